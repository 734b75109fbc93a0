/*
 * Translates chat transport events into the payment channel's signals and leaves connecting to the
 * token refresher. Events flow from the transport through the constructor's connection to whoever
 * listens to this object. Connection requests go the other way and never touch the transport
 * directly here.
 */
#include "features/commerce/payment/ChatPaymentRealtimeChannel.h"

#include "features/account/api/TokenRefresher.h"
#include "features/support/api/ChatTransport.h"

#include <variant>

namespace mz {

namespace {
// Copies the fields in the order that the aggregate declares them, so a reordering there must be
// repeated here.
PaymentRealtimeNotice noticeOf(const ChatPayResult& result) {
    return PaymentRealtimeNotice{result.orderId, result.status, result.statusText, result.transactionNo,
                                 result.payTime};
}
} // namespace

ChatPaymentRealtimeChannel::ChatPaymentRealtimeChannel(std::shared_ptr<ChatTransport> transport,
                                                       std::shared_ptr<TokenRefresher> refresher)
    : m_transport(std::move(transport)), m_refresher(std::move(refresher)) {
    // The transport already delivers its events after the call that caused them, so they pass straight through.
    connect(m_transport.get(), &ChatTransport::events, this, [this](const ChatEvent& event) {
        // Other event types emit nothing. The connection has this object as its context, so Qt
        // drops it when the object is destroyed.
        if (const auto* notice = std::get_if<ChatPayResultEvent>(&event))
            emit payResult(noticeOf(notice->result));
        else if (std::holds_alternative<ChatDisconnectedEvent>(event))
            emit disconnected();
        else if (std::holds_alternative<ChatAuthFailedEvent>(event))
            emit authenticationFailed();
    });
}

ChatPaymentRealtimeChannel::~ChatPaymentRealtimeChannel() = default;

// Returns the refresher's task itself; no coroutine here keeps using this object while connecting.
QCoro::Task<bool> ChatPaymentRealtimeChannel::ensureConnected(std::function<bool()> stillWanted) {
    return m_refresher->ensureChatConnected(std::move(stillWanted));
}

Override chatPaymentRealtimeChannelOverride() {
    return paymentRealtimeChannelProvider.overrideWith([](Ref& ref) -> std::shared_ptr<PaymentRealtimeChannel> {
        return std::make_shared<ChatPaymentRealtimeChannel>(ref.watch(chatTransportProvider),
                                                            ref.watch(tokenRefresherProvider));
    });
}

} // namespace mz
