/*
 * Provides the default channel, which answers each connection request with false without
 * suspending or asking `stillWanted`, and itself emits none of the signals.
 */
#include "features/commerce/api/PaymentRealtimeChannel.h"

namespace mz {

namespace {
class UnconnectedRealtimeChannel final : public PaymentRealtimeChannel {
public:
    QCoro::Task<bool> ensureConnected(std::function<bool()>) override { co_return false; }
};
} // namespace

PaymentRealtimeChannel::~PaymentRealtimeChannel() = default;

const Provider<std::shared_ptr<PaymentRealtimeChannel>> paymentRealtimeChannelProvider{
    "paymentRealtimeChannelProvider",
    [](Ref&) -> std::shared_ptr<PaymentRealtimeChannel> { return std::make_shared<UnconnectedRealtimeChannel>(); }};

} // namespace mz
