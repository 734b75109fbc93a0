/*
 * Replaces the outer edges of a payment with scripted ones: the provider bridges, the breadcrumb
 * sink and the clock. A test sets the answer of a scripted channel, runs the code, then reads the
 * recorded calls and breadcrumb lines. The small builders at the end make matching prepay, payload
 * and status values from an order id or a status. The breadcrumb sink is shared by the whole
 * program, so the catcher puts the previous one back when it ends.
 */
#pragma once

// Test doubles of the commerce tests: a scriptable bridge channel, breadcrumbs caught from the sink, and the
// inputs of a checkout over scripted functions on a manual clock.
#include "features/commerce/payment/PaymentCheckout.h"
#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentLauncher.h"
#include "features/commerce/payment/PaymentMethodChannel.h"

#include "core/async/ManualClock.h"
#include "core/logging/Breadcrumbs.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace mz::test {

// A bridge that answers with `answer` (which may throw a PaymentPlatformError) and keeps every call.
class ScriptedChannel final : public PaymentMethodChannel {
public:
    // Grows in step with calls: entry i of both lists belongs to the same invocation.
    QStringList methods;
    QList<QVariantMap> calls;
    std::function<QVariant(const QVariantMap&)> answer = [](const QVariantMap&) { return QVariant(); };

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override {
        // The call is recorded before the answer runs, so it is kept even when the answer throws.
        // The error then reaches whoever awaits the task.
        methods.append(method);
        calls.append(arguments);
        co_return answer(arguments);
    }
};

class ScriptedBridges final : public PaymentBridgeRegistry {
public:
    std::shared_ptr<ScriptedChannel> wechat = std::make_shared<ScriptedChannel>();
    std::shared_ptr<ScriptedChannel> alipay = std::make_shared<ScriptedChannel>();
    std::shared_ptr<PaymentMethodChannel> channel(const QString& name) const override {
        if (name == wechatPaymentChannelName)
            return wechat;
        if (name == alipayPaymentChannelName)
            return alipay;
        // Names other than the two payment channels keep the registry's own lookup.
        return PaymentBridgeRegistry::channel(name);
    }
};

// Breadcrumbs recorded while it lives, each as "name key=value ...".
class CaughtBreadcrumbs {
public:
    CaughtBreadcrumbs() {
        // The sink holds a pointer to this object, so the object must stay at its address while it
        // lives. With several alive, the last one made has to end first, or an outdated sink is
        // put back.
        m_previous = setBreadcrumbSink([this](const Breadcrumb& crumb) {
            QString line = crumb.message;
            for (const auto& [key, value] : crumb.data)
                line += QLatin1Char(' ') + key + QLatin1Char('=') + value;
            lines.append(line);
            categories.append(crumb.category);
        });
    }
    ~CaughtBreadcrumbs() { setBreadcrumbSink(std::move(m_previous)); }
    QStringList named(const QString& name) const {
        QStringList out;
        for (const auto& line : lines) {
            // Compares the whole first word, so asking for "server_confirmation" would not match
            // "server_confirmation_paid".
            if (line.section(QLatin1Char(' '), 0, 0) == name)
                out.append(line);
        }
        return out;
    }
    QStringList lines;
    QStringList categories;

private:
    BreadcrumbSink m_previous;
};

// The clock is held by pointer and must outlive the task. QCoro tasks start at the call, so the
// sleep is requested before the caller awaits it.
inline QCoro::Task<> sleepOnClock(ManualClock* clock, std::chrono::milliseconds duration) {
    auto sleeping = clock->sleep(duration);
    co_await std::move(sleeping);
}

// The task is already finished when it is returned, so awaiting it takes no clock time.
template <class T> QCoro::Task<T> ready(T value) {
    co_return value;
}

inline PaymentPrepay nativePrepayOf(qint64 orderId) {
    PaymentPrepay prepay;
    prepay.orderId = orderId;
    prepay.payType = 2;
    prepay.orderNo = QStringLiteral("MZ") + QString::number(orderId);
    prepay.tradeType = PaymentTradeType::native;
    prepay.payload = NativePaymentPayload{QStringLiteral("https://pay.example/") + QString::number(orderId)};
    return prepay;
}

inline PaymentPrepay appPrepayOf(qint64 orderId, PaymentPayload payload) {
    // Starts from the native prepay to share its id and order number, then replaces the trade
    // type, payload and pay type.
    PaymentPrepay prepay = nativePrepayOf(orderId);
    prepay.tradeType = PaymentTradeType::app;
    prepay.payload = std::move(payload);
    // Reads prepay.payload because the parameter was moved from on the line above. A WeChat
    // payload gives 1, any other gives 2.
    prepay.payType = std::holds_alternative<WechatAppPaymentPayload>(prepay.payload) ? 1 : 2;
    return prepay;
}

inline WechatAppPaymentPayload wechatPayload() {
    return WechatAppPaymentPayload{
        QStringLiteral("wxapp"), QStringLiteral("1900000109"), QStringLiteral("wx123"),    QStringLiteral("Sign=WXPay"),
        QStringLiteral("nonce"), QStringLiteral("1700000000"), QStringLiteral("signature")};
}

// Only the status and its text are filled in; the rest, such as an expiry, stays at its default.
inline PaymentStatusSnapshot snapshotOf(PaymentSessionStatus status) {
    PaymentStatusSnapshot snapshot;
    snapshot.status = status;
    snapshot.statusText = memberName(status);
    return snapshot;
}

} // namespace mz::test
