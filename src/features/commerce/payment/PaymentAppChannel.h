#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class PaymentMethodChannel;

// One provider's app-payment bridge: hands the payload to the host's "pay" method and maps what comes back to the
// provider's hint. The provider's own checks and mapping are `call`; `pay` stays virtual for fakes.
template <class Payload, class Hint> class PaymentAppChannel {
public:
    using Call = QCoro::Task<Hint> (*)(std::shared_ptr<PaymentMethodChannel> channel, Payload payload);

    PaymentAppChannel(std::shared_ptr<PaymentMethodChannel> channel, Call call)
        : m_channel(std::move(channel)), m_call(call) {}
    virtual ~PaymentAppChannel() = default;

    virtual QCoro::Task<Hint> pay(Payload payload) { return m_call(m_channel, std::move(payload)); }

private:
    std::shared_ptr<PaymentMethodChannel> m_channel;
    Call m_call;
};

} // namespace mz
