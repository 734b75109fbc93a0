/*
 * Turns payment events into breadcrumbs: record combines the event's recorded name, the clock's
 * time and the fields that are set, and hands the result to addBreadcrumb. Names of events come
 * from a table indexed by the enum, names of buckets from switches. The toString forms carry the
 * enum's name as a prefix and are not what gets recorded.
 */
#include "features/commerce/payment/PaymentDiagnostics.h"

#include "core/async/Clock.h"
#include "core/logging/Breadcrumbs.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

namespace {
// Rows must follow the order of PaymentDiagnosticEvent and cover each member: attemptPersisted has
// the value 1 and picks the second row. An enumerator inserted without its row shifts the names
// after it, and lookups can run past the end. Column 0 serves toString, column 1 recordedName.
const char* const eventNames[][2] = {
    {"prepayCreated", "prepay_created"},
    {"attemptPersisted", "attempt_persisted"},
    {"sdkLaunchStarted", "sdk_launch_started"},
    {"sdkReturned", "sdk_returned"},
    {"serverConfirmationStarted", "server_confirmation_started"},
    {"serverConfirmationPaid", "server_confirmation_paid"},
    {"serverConfirmationDeferred", "server_confirmation_deferred"},
    {"recoveryStarted", "recovery_started"},
    {"recoveryPaid", "recovery_paid"},
    {"recoveryDeferred", "recovery_deferred"},
    {"attemptStorageFailed", "attempt_storage_failed"},
};
} // namespace

QString toString(PaymentDiagnosticEvent event) {
    return QStringLiteral("PaymentDiagnosticEvent.") + QLatin1String(eventNames[static_cast<int>(event)][0]);
}

QString recordedName(PaymentDiagnosticEvent event) {
    return QLatin1String(eventNames[static_cast<int>(event)][1]);
}

QString toString(PaymentAttemptBucket bucket) {
    switch (bucket) {
    case PaymentAttemptBucket::first:
        return QStringLiteral("PaymentAttemptBucket.first");
    case PaymentAttemptBucket::retry:
        return QStringLiteral("PaymentAttemptBucket.retry");
    case PaymentAttemptBucket::finalAttempt:
        // Leaves for the return below the switch, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("PaymentAttemptBucket.finalAttempt");
}

QString recordedName(PaymentAttemptBucket bucket) {
    switch (bucket) {
    case PaymentAttemptBucket::first:
        return QStringLiteral("first");
    case PaymentAttemptBucket::retry:
        return QStringLiteral("retry");
    case PaymentAttemptBucket::finalAttempt:
        break;
    }
    return QStringLiteral("final");
}

PaymentAttemptBucket bucketOf(int j, int limit) {
    // Tested first, so a schedule of one query gives first, not finalAttempt. With a limit of 4, j
    // = 0 gives first, 1 and 2 give retry, and 3 gives finalAttempt.
    if (j == 0)
        return PaymentAttemptBucket::first;
    if (j == limit - 1)
        return PaymentAttemptBucket::finalAttempt;
    return PaymentAttemptBucket::retry;
}

void PaymentDiagnostics::record(PaymentDiagnosticEvent event, const PaymentDiagnosticFields& fields) const noexcept {
    // An exception leaving a noexcept function would terminate the program, so a failure here
    // costs only the breadcrumb and the payment goes on.
    try {
        Breadcrumb crumb;
        crumb.message = recordedName(event);
        crumb.category = QStringLiteral("payment");
        crumb.timestampMs = m_clock->nowMsSinceEpoch();
        crumb.data.append({QStringLiteral("source"), memberName(fields.source)});
        if (fields.kind)
            crumb.data.append({QStringLiteral("paymentKind"), memberName(*fields.kind)});
        if (fields.sdkHint)
            crumb.data.append({QStringLiteral("sdkHint"), *fields.sdkHint});
        if (fields.sdkProvider)
            crumb.data.append({QStringLiteral("sdkProvider"), *fields.sdkProvider});
        if (fields.serverStatus)
            crumb.data.append({QStringLiteral("serverStatus"), *fields.serverStatus});
        if (fields.bucket)
            crumb.data.append({QStringLiteral("attemptBucket"), recordedName(*fields.bucket)});
        addBreadcrumb(crumb);
    } catch (...) {
    }
}

const Provider<std::shared_ptr<const PaymentDiagnostics>> paymentDiagnosticsProvider{
    "paymentDiagnosticsProvider", [](Ref& ref) -> std::shared_ptr<const PaymentDiagnostics> {
        // The clock is kept by address, so it must outlive the diagnostics.
        return std::make_shared<PaymentDiagnostics>(*ref.watch(clockProvider));
    }};

} // namespace mz
