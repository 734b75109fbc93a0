/*
 * Follows up the stored payment attempts of an account until their orders are settled or their
 * time runs out. A shell trigger calls recover, which joins a run already under way for the same
 * session and account or starts a detached one; runShared drives runRecovery and hands its result
 * to every waiter through a shared promise. For a paid order the account data is refreshed first
 * and the attempt removed after, so a failed refresh leaves the attempt stored for a later run.
 * The service and its runs share one State, which holds the table of runs and the counter of paid
 * ones.
 */
#include "features/commerce/payment/PaymentRecoveryService.h"

#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/payment/PaymentCheckout.h"
#include "features/commerce/payment/PaymentCoordinator.h"
#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentInFlightRegistry.h"
#include "features/commerce/payment/PurchaseRefresh.h"

#include "core/async/CancelToken.h"
#include "core/async/Clock.h"
#include "core/async/Race.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace mz {

// Held by shared_ptr from the service and from each run, so a detached run can finish after the
// service is gone.
struct PaymentRecoveryService::State {
    Parts parts;
    struct Running {
        // Tells this run from another one entered under the same key, so that a finishing run
        // takes out only its own entry.
        quint64 id = 0;
        SharedFuture<PaymentRecoveryResult> future;
        // Set when a later trigger joined the run: attempts stored since it listed them are taken in.
        std::shared_ptr<bool> joined;
    };
    QHash<QPair<qint64, QString>, Running> running;
    quint64 nextRunId = 1;
    int runCounter = 0;
};

namespace {

using RecoveryState = PaymentRecoveryService::State;
using RecoveryParts = PaymentRecoveryService::Parts;
using Wanted = std::function<bool()>;
using Milliseconds = std::chrono::milliseconds;

// Diagnostics are optional: with a null recorder the event is dropped and the recovery goes on
// unchanged.
void record(const RecoveryState& state, PaymentDiagnosticEvent event, PaymentDiagnosticFields fields) {
    if (state.parts.diagnostics)
        state.parts.diagnostics->record(event, fields);
}

PaymentDiagnosticFields fieldsFor(PaymentDiagnosticSource source,
                                  std::optional<PendingPaymentKind> kind = std::nullopt) {
    PaymentDiagnosticFields fields;
    fields.source = source;
    fields.kind = kind;
    return fields;
}

// Writes the answer to `out` instead of returning it, because the race in queryWithin reports only
// which side won.
QCoro::Task<> captureQuery(std::shared_ptr<std::optional<Result<AddonOrderStatus>>> out,
                           std::shared_ptr<RecoveryState> state, qint64 orderId) {
    auto querying = state->parts.queryAddonOrder(orderId);
    Result<AddonOrderStatus> answered = co_await std::move(querying);
    out->emplace(std::move(answered));
}

// The order's status, or none when the query failed, threw or ran past `limit`.
QCoro::Task<std::optional<PaymentSessionStatus>> queryWithin(std::shared_ptr<RecoveryState> state, qint64 orderId,
                                                             Milliseconds limit) {
    // Shared with captureQuery, so a query that answers after the time limit still has a valid
    // place to write. With a limit of 3 s, an answer after 1 s is used and one after 5 s is not.
    auto answer = std::make_shared<std::optional<Result<AddonOrderStatus>>>();
    // Cancelled once the query has answered, so no timer outlives it.
    const CancelToken deadline = CancelToken::create();
    bool timedOut = false;
    bool failed = false;
    try {
        auto querying = captureQuery(answer, state, orderId);
        auto waiting = state->parts.timers->sleep(limit, deadline);
        auto racing = race(std::move(querying), std::move(waiting));
        const RaceWinner winner = co_await std::move(racing);
        timedOut = winner == RaceWinner::second;
    } catch (...) {
        // Only a flag is set here, so that the timer is cancelled below on this path as well.
        failed = true;
    }
    deadline.cancel();
    if (timedOut || failed)
        co_return std::nullopt;
    if (!*answer || (*answer)->isFailure())
        co_return std::nullopt;
    co_return (*answer)->value().status;
}

enum class Removal { removed, notFound, storageError };

// Keeps three outcomes apart because the caller treats them differently: `removed` counts as a
// payment found by this run, `notFound` settles the order without counting it, and `storageError`
// leaves the attempt unresolved.
QCoro::Task<Removal> removeAttempt(std::shared_ptr<RecoveryState> state, PendingPaymentAttempt attempt) {
    try {
        auto removing = state->parts.coordinator->remove(attempt);
        const bool removed = co_await std::move(removing);
        co_return removed ? Removal::removed : Removal::notFound;
    } catch (...) {
    }
    co_return Removal::storageError;
}

// An exception counts the same as an incomplete refresh: both return false, and the caller then
// keeps the attempt stored.
QCoro::Task<bool> refreshFor(std::shared_ptr<RecoveryState> state, PendingPaymentKind kind) {
    try {
        auto refreshing = state->parts.refresh(kind);
        const PurchaseRefreshResult result = co_await std::move(refreshing);
        co_return result == PurchaseRefreshResult::complete;
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<PaymentRecoveryResult> runRecovery(std::shared_ptr<RecoveryState> state, QString account,
                                               Wanted stillWanted, PaymentDiagnosticSource source,
                                               std::shared_ptr<bool> joined) {
    // A reference into the shared state, valid across every co_await because the coroutine holds
    // `state` by value.
    const RecoveryParts& parts = state->parts;
    PendingAttemptList listed;
    bool unreadable = false;
    try {
        auto listing = parts.coordinator->listForAccount(account);
        listed = co_await std::move(listing);
    } catch (...) {
        unreadable = true;
    }
    // Without a list there is nothing to query. The result carries the current counter and no
    // payments, so the shell shows no toast for it.
    if (unreadable) {
        record(*state, PaymentDiagnosticEvent::attemptStorageFailed, fieldsFor(source));
        co_return PaymentRecoveryResult{state->runCounter, 0};
    }
    if (!stillWanted())
        co_return PaymentRecoveryResult{state->runCounter, 0};
    // Dropped entries are reported, but the run continues with the attempts that were listed.
    if (listed.dropped > 0)
        record(*state, PaymentDiagnosticEvent::attemptStorageFailed, fieldsFor(source));
    record(*state, PaymentDiagnosticEvent::recoveryStarted, fieldsFor(source));

    // An attempt a checkout still follows is left to it, but stays on the list: its checkout may end while this
    // run goes on, and a trigger it makes then joins this run rather than starting one that would query it.
    QList<PendingPaymentAttempt> attempts = listed.attempts;
    // any_of is false for an empty list, so a run without attempts ends here too. If at least one
    // attempt is free, the whole list is kept, including those a checkout still follows.
    const bool anyFree = std::any_of(attempts.cbegin(), attempts.cend(), [&parts](const PendingPaymentAttempt& a) {
        return !parts.registry->containsKey(keyOf(a));
    });
    if (!anyFree)
        co_return PaymentRecoveryResult{state->runCounter, 0};

    const TimePoint deadline = parts.clock->now() + std::chrono::duration_cast<std::chrono::microseconds>(parts.budget);
    // The pass each attempt joined at and the end of its budget: one stored after the run began has its own.
    QList<int> firstPass(attempts.size(), 0);
    QList<TimePoint> deadlines(attempts.size(), deadline);
    // An attempt stored without an expiry is taken to live for codeOrderLifetime from its
    // creation.
    const auto expiryOf = [](const PendingPaymentAttempt& a) {
        return a.expiresAt.value_or(a.createdAt + PaymentCoordinator::codeOrderLifetime);
    };
    // The code a user may still be paying: the newest unexpired one of its kind, the one the last checkout showed.
    // Older codes were most likely abandoned and get the schedule and the budget only.
    const auto stillShown = [&parts, &attempts, expiryOf](int i) {
        const PendingPaymentAttempt& attempt = attempts[i];
        const TimePoint now = parts.clock->now();
        if (!attempt.code || expiryOf(attempt) <= now)
            return false;
        for (int k = 0; k < attempts.size(); ++k) {
            const PendingPaymentAttempt& other = attempts[k];
            if (k == i || !other.code || other.kind != attempt.kind || expiryOf(other) <= now)
                continue;
            // Equal creation times are decided by list position, so exactly one code wins. With
            // unexpired codes of one kind created at 10:00 and 10:05, only the second is still
            // shown; when it expires, the first qualifies again if its own expiry is later.
            if (other.createdAt > attempt.createdAt || (other.createdAt == attempt.createdAt && k > i))
                return false;
        }
        return true;
    };
    // How long an attempt is still followed from pass `j` on: the schedule and the budget bound it, and the code
    // still shown is followed at the schedule's pace until its stored expiry.
    auto timeLeftFor = [&parts, &attempts, &firstPass, &deadlines, expiryOf, stillShown](int i, int j) {
        std::optional<TimePoint> until;
        // Passes are counted from the one the attempt joined at. With a queryLimit of 3, an
        // attempt that joined at pass 5 has its budget on passes 5, 6 and 7, and none from pass 8
        // on.
        if (j - firstPass[i] < parts.schedule.queryLimit)
            until = deadlines[i];
        // The later end wins: with 2 minutes of budget left and a code that expires in 10, the
        // attempt is followed for 10. TimePoint::min() stands in when the schedule has already
        // ended.
        if (stillShown(i))
            until = std::max(until.value_or(TimePoint::min()), expiryOf(attempts[i]));
        if (!until)
            return Milliseconds(0);
        // Can be zero or negative once the end has passed, and a rest below one millisecond is cut
        // to zero. Callers take anything not above zero as out of time.
        return std::chrono::duration_cast<Milliseconds>(*until - parts.clock->now());
    };
    // `resolved`, `skipped` and `lastStatus` are keyed by index into `attempts`, as are
    // `firstPass` and `deadlines`. Entries are therefore only appended, to all three lists
    // together, and never removed or reordered during a run. `settled` is keyed by order id
    // because it leaves the run.
    QSet<int> resolved;
    QHash<qint64, PaymentSessionStatus> settled;
    QSet<int> skipped;
    QHash<int, PaymentSessionStatus> lastStatus;
    int paidCount = 0;
    // The loop has no bound of its own: it ends when the run is no longer wanted or when no
    // attempt has time left to wait for.
    for (int j = 0;; ++j) {
        if (!stillWanted())
            break;
        // Pass 0 has only just read the list, so a join is taken up from pass 1 on. The flag is
        // cleared before the await, so a trigger that joins during the relisting sets it again and
        // gets another one.
        if (j > 0 && *joined) {
            *joined = false;
            try {
                auto relisting = parts.coordinator->listForAccount(account);
                const PendingAttemptList now = co_await std::move(relisting);
                for (const PendingPaymentAttempt& attempt : now.attempts) {
                    // Attempts already settled or skipped are still in the list and count as
                    // known, so they are not queried a second time under a new index.
                    const bool known = std::any_of(attempts.cbegin(), attempts.cend(),
                                                   [&attempt](const auto& a) { return keyOf(a) == keyOf(attempt); });
                    if (known)
                        continue;
                    attempts.append(attempt);
                    firstPass.append(j);
                    deadlines.append(parts.clock->now() +
                                     std::chrono::duration_cast<std::chrono::microseconds>(parts.budget));
                }
            } catch (...) {
                record(*state, PaymentDiagnosticEvent::attemptStorageFailed, fieldsFor(source));
            }
            if (!stillWanted())
                break;
        }
        bool anyPending = false;
        for (int i = 0; i < attempts.size(); ++i) {
            if (resolved.contains(i) || skipped.contains(i))
                continue;
            if (!stillWanted())
                break;
            const PendingPaymentAttempt attempt = attempts[i];
            const Milliseconds left = timeLeftFor(i, j);
            // Leaves anyPending alone, so an attempt that is out of time does not keep the run
            // going; it is still reported as deferred at the end.
            if (left <= Milliseconds(0))
                continue;
            // Left to its checkout for this pass, but counted as pending, so this run can take
            // over if the checkout ends while the attempt has time left.
            if (parts.registry->containsKey(keyOf(attempt))) {
                anyPending = true;
                continue;
            }
            // The time left is also the limit of the query, so a hanging request cannot hold the
            // run past the end of this attempt.
            auto querying = queryWithin(state, attempt.orderId, left);
            const std::optional<PaymentSessionStatus> status = co_await std::move(querying);
            if (!status) {
                // A code can be paid until its order expires: one failed query is an answer not known yet, as in
                // its checkout. An app payment's is left to the next run.
                if (attempt.code)
                    anyPending = true;
                else
                    skipped.insert(i);
                continue;
            }
            lastStatus.insert(i, *status);
            if (*status == PaymentSessionStatus::paid) {
                // The refresh must come before the removal: once the attempt is gone, no later run
                // would refresh the account for this payment.
                auto refreshing = refreshFor(state, attempt.kind);
                const bool refreshed = co_await std::move(refreshing);
                if (!refreshed) {
                    skipped.insert(i);
                    continue;
                }
                auto removing = removeAttempt(state, attempt);
                const Removal removal = co_await std::move(removing);
                if (removal == Removal::storageError) {
                    record(*state, PaymentDiagnosticEvent::attemptStorageFailed, fieldsFor(source, attempt.kind));
                    skipped.insert(i);
                    continue;
                }
                // Only a removal done by this run counts. If the attempt was already gone, the
                // order is still settled as paid, but it adds nothing to paidCount and so brings
                // no toast.
                if (removal == Removal::removed) {
                    PaymentDiagnosticFields fields = fieldsFor(source, attempt.kind);
                    // Measured from the attempt's own first pass: one that joined at pass 5 and is
                    // found paid at pass 7 is placed by 2, not 7.
                    fields.bucket = bucketOf(j - firstPass[i], parts.schedule.queryLimit);
                    fields.serverStatus = memberName(PaymentSessionStatus::paid);
                    record(*state, PaymentDiagnosticEvent::recoveryPaid, fields);
                    ++paidCount;
                }
                resolved.insert(i);
                settled.insert(attempt.orderId, PaymentSessionStatus::paid);
            } else if (isTerminalFailure(*status)) {
                // A terminal failure needs no refresh, so the attempt is removed directly. One
                // that was already gone counts as resolved too.
                auto removing = removeAttempt(state, attempt);
                const Removal removal = co_await std::move(removing);
                if (removal == Removal::storageError) {
                    skipped.insert(i);
                } else {
                    resolved.insert(i);
                    settled.insert(attempt.orderId, *status);
                }
            } else {
                anyPending = true;
            }
        }
        if (!stillWanted())
            break;
        // The longest time any open attempt has left on the next pass. It stays zero when nothing
        // is pending, which makes the pause zero and ends the loop.
        Milliseconds followed(0);
        for (int i = 0; anyPending && i < attempts.size(); ++i) {
            if (!resolved.contains(i) && !skipped.contains(i))
                followed = std::max(followed, timeLeftFor(i, j + 1));
        }
        // The wait grows by a second per pass up to maxDelay, and never exceeds the time still
        // followed. With a baseDelay of 2 s and a maxDelay of 5 s, the passes are followed by
        // waits of 2, 3, 4, 5 and 5 s; if only 1 s is left, the wait is 1 s.
        const Milliseconds pause =
            std::min(std::min(parts.schedule.baseDelay + std::chrono::seconds(j), parts.schedule.maxDelay), followed);
        if (pause <= Milliseconds(0)) {
            // A trigger that joined during this pass waits for the attempts stored since the run began: one more
            // pass takes them in.
            if (*joined)
                continue;
            break;
        }
        auto waiting = parts.schedule.delay(pause);
        co_await std::move(waiting);
        if (!stillWanted())
            break;
    }
    // Reports what stays open, once per kind: three unresolved attempts of one kind give one
    // event, with the last status of the first of them in the list. The status is left out if that
    // attempt's queries never gave one.
    if (stillWanted()) {
        QSet<int> reportedKinds;
        for (int i = 0; i < attempts.size(); ++i) {
            if (resolved.contains(i))
                continue;
            const int kindKey = static_cast<int>(attempts[i].kind);
            if (reportedKinds.contains(kindKey))
                continue;
            reportedKinds.insert(kindKey);
            PaymentDiagnosticFields fields = fieldsFor(source, attempts[i].kind);
            fields.bucket = PaymentAttemptBucket::finalAttempt;
            if (lastStatus.contains(i))
                fields.serverStatus = memberName(lastStatus.value(i));
            record(*state, PaymentDiagnosticEvent::recoveryDeferred, fields);
        }
    }
    // Raised before the result is built, so the result carries this run's own number: a paid run
    // that finds the counter at 4 returns 5. Runs without a payment return the counter as it
    // stands.
    if (paidCount > 0)
        ++state->runCounter;
    co_return PaymentRecoveryResult{state->runCounter, paidCount, std::move(settled)};
}

// Runs one recovery and settles its shared result; the run leaves the table first, so a later trigger starts anew.
QCoro::Task<> runShared(std::shared_ptr<RecoveryState> state, QPair<qint64, QString> key, quint64 id,
                        SharedPromise<PaymentRecoveryResult> promise, Wanted stillWanted,
                        PaymentDiagnosticSource source, std::shared_ptr<bool> joined) {
    // Held back until the table entry is gone; only then is the promise failed or completed, so
    // each waiter gets either the error or the result.
    std::exception_ptr error;
    PaymentRecoveryResult result;
    try {
        auto running = runRecovery(state, key.second, std::move(stillWanted), source, std::move(joined));
        result = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    const auto found = state->running.constFind(key);
    // The entry is removed only if it is still this run's, as the key alone does not identify a
    // run.
    if (found != state->running.constEnd() && found->id == id)
        state->running.remove(key);
    if (error) {
        promise.fail(error);
    } else {
        promise.complete(result);
    }
}

// Gives each trigger a task of its own over the one shared result. The future is taken by value,
// so the waiting frame keeps it.
QCoro::Task<PaymentRecoveryResult> awaitShared(SharedFuture<PaymentRecoveryResult> future) {
    co_return co_await future;
}

// The shell's trigger: one toast per run that confirmed a payment, however many triggers share that run.
class ShellPaymentRecovery final : public PendingPaymentRecovery {
public:
    explicit ShellPaymentRecovery(std::shared_ptr<PaymentRecoveryService> service)
        : m_state(std::make_shared<Notified>()) {
        m_state->service = std::move(service);
    }

    QCoro::Task<> runPendingPaymentRecovery(SessionIdentity identity, PaymentDiagnosticSource source,
                                            std::function<bool()> stillWanted) override {
        return trigger(m_state, std::move(identity), source, std::move(stillWanted));
    }

private:
    // Kept apart from the object so that the static trigger coroutine can hold it by shared_ptr
    // and never needs `this` after a suspension.
    struct Notified {
        std::shared_ptr<PaymentRecoveryService> service;
        int lastNotifiedRun = 0;
    };

    static QCoro::Task<> trigger(std::shared_ptr<Notified> state, SessionIdentity identity,
                                 PaymentDiagnosticSource source, std::function<bool()> stillWanted) {
        try {
            // stillWanted is passed as a copy because it is asked again after the await, when the
            // session may have changed.
            auto recovering = state->service->recover(identity.sessionEpoch, identity.userId, stillWanted, source);
            const PaymentRecoveryResult result = co_await std::move(recovering);
            // Triggers that share a run receive the same runCounter. If two wait for run 3, the
            // first sets lastNotifiedRun to 3 and shows the toast; the second finds 3 >= 3 and
            // returns silently.
            if (!stillWanted() || result.paidCount <= 0 || state->lastNotifiedRun >= result.runCounter)
                co_return;
            state->lastNotifiedRun = result.runCounter;
            showAppToast(nullptr,
                         AppToastMessage{AppFeedbackTone::success, QStringLiteral("支付已完成，账户权益已更新")});
        } catch (...) {
        }
    }

    std::shared_ptr<Notified> m_state;
};

} // namespace

PaymentRecoveryService::PaymentRecoveryService(Parts parts) : m_state(std::make_shared<RecoveryState>()) {
    m_state->parts = std::move(parts);
}

QCoro::Task<PaymentRecoveryResult> PaymentRecoveryService::recover(qint64 sessionEpoch, QString account,
                                                                   std::function<bool()> stillWanted,
                                                                   PaymentDiagnosticSource source) {
    // The session epoch is part of the key, so a new session of the same account starts its own
    // run instead of joining one from the session before.
    const QPair<qint64, QString> key{sessionEpoch, account};
    const auto found = m_state->running.constFind(key);
    // Joining sets the flag that makes the run list the stored attempts again. The run keeps the
    // source and stillWanted of the trigger that started it.
    if (found != m_state->running.constEnd()) {
        *found->joined = true;
        return awaitShared(found->future);
    }
    const quint64 id = m_state->nextRunId++;
    // Entered before the run starts: a run that finishes at once must not leave its entry behind.
    SharedPromise<PaymentRecoveryResult> promise;
    auto joined = std::make_shared<bool>(false);
    m_state->running.insert(key, RecoveryState::Running{id, promise.future(), joined});
    // The run is detached, so it does not depend on a trigger that waits for it; the triggers only
    // hold its shared future.
    runDetached(QStringLiteral("payment_recovery.run"),
                runShared(m_state, key, id, promise, std::move(stillWanted), source, std::move(joined)));
    return awaitShared(promise.future());
}

const Provider<std::shared_ptr<PaymentRecoveryService>> paymentRecoveryServiceProvider{
    "paymentRecoveryServiceProvider", [](Ref& ref) {
        // `budget` is not set here, so the default declared in Parts applies.
        PaymentRecoveryService::Parts parts;
        parts.coordinator = ref.watch(paymentCoordinatorProvider);
        parts.registry = ref.watch(paymentInFlightRegistryProvider);
        auto repo = ref.watch(addonPackageRepoProvider);
        // The lambda owns a copy of `repo`, which the recovery needs for as long as it can send
        // queries.
        parts.queryAddonOrder = [repo](qint64 orderId) { return repo->querySession(orderId); };
        const PurchaseRefreshers refreshers = ref.watch(addonRefreshersProvider);
        // The kind is ignored: a paid attempt of either sort runs the same set of refreshers.
        parts.refresh = [refreshers](PendingPaymentKind) { return refreshAfterPayment(refreshers); };
        parts.schedule = ref.watch(paymentConfirmationScheduleProvider);
        parts.clock = ref.watch(clockProvider);
        parts.timers = ref.watch(timerSourceProvider);
        parts.diagnostics = ref.watch(paymentDiagnosticsProvider);
        return std::make_shared<PaymentRecoveryService>(std::move(parts));
    }};

const Provider<std::shared_ptr<PendingPaymentRecovery>> pendingPaymentRecoveryProvider{
    "pendingPaymentRecoveryProvider", [](Ref& ref) -> std::shared_ptr<PendingPaymentRecovery> {
        return std::make_shared<ShellPaymentRecovery>(ref.watch(paymentRecoveryServiceProvider));
    }};

} // namespace mz
