#pragma once

#include "features/commerce/api/PaymentRealtimeChannel.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

class ChatTransport;
class TokenRefresher;

// The payment watcher's channel over the customer-service connection: its pay-result notices, its end and its
// refused authentication become the channel's signals, and connecting goes through the token refresher, which owns
// the connection's token.
class ChatPaymentRealtimeChannel final : public PaymentRealtimeChannel {
    Q_OBJECT
public:
    ChatPaymentRealtimeChannel(std::shared_ptr<ChatTransport> transport, std::shared_ptr<TokenRefresher> refresher);
    ~ChatPaymentRealtimeChannel() override;

    QCoro::Task<bool> ensureConnected(std::function<bool()> stillWanted) override;

private:
    std::shared_ptr<ChatTransport> m_transport;
    std::shared_ptr<TokenRefresher> m_refresher;
};

// The root scope's override that gives the payment watcher this channel.
Override chatPaymentRealtimeChannelOverride();

} // namespace mz
