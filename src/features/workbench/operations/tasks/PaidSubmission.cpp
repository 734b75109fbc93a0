#include "PaidSubmission.h"

#include "WorkbenchTaskObserver.h"

#include "core/result/Exceptions.h"
#include "core/result/FailureMapping.h"
#include "core/result/HttpError.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"

namespace mz {

PaidSubmission::PaidSubmission(TimerSource* timers, Settings settings) : m_timers(timers), m_settings(settings) {}

bool PaidSubmission::outcomeUnknown(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::network || failure.kind() == AppFailureKind::invalidResponse;
}

bool PaidSubmission::isUnsettled(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::unavailable && failure.message() == paidSubmissionMessages::unsettled;
}

BusinessFailure PaidSubmission::taskFailed(const std::optional<QString>& message, const QString& fallback) {
    const QString said = message ? message->trimmed() : QString();
    return BusinessFailure(paidSubmissionMessages::taskFailedCode, said.isEmpty() ? fallback : said);
}

bool PaidSubmission::isTaskFailure(const AppFailure& failure) {
    return failure.kind() == AppFailureKind::business && failure.code() == paidSubmissionMessages::taskFailedCode;
}

UnavailableFailure PaidSubmission::stillRunning() {
    return UnavailableFailure(paidSubmissionMessages::followed);
}

bool PaidSubmission::isStillRunning(const AppFailure& failure) {
    if (failure.kind() == AppFailureKind::unavailable && failure.message() == paidSubmissionMessages::followed)
        return true;
    return observationStopOf(failure) == WorkbenchTaskObservationStopReason::timedOut;
}

std::optional<QString> PaidSubmission::userText(const AppFailure& failure) {
    if (isUnsettled(failure))
        return paidSubmissionMessages::submitting;
    if (isStillRunning(failure))
        return taskStillRunningNotice;
    if (isTaskFailure(failure))
        return failure.message();
    return std::nullopt;
}

bool PaidSubmission::isQuietText(const QString& text) {
    return text == paidSubmissionMessages::submitting || text == taskStillRunningNotice;
}

std::optional<PricingOperationAuthorization> PaidSubmission::unsettledFor(const QString& target) const {
    const auto it = m_unsettled.constFind(target);
    if (it == m_unsettled.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<qint64> PaidSubmission::submit(std::shared_ptr<PaidSubmission> self, QString target,
                                           PricingOperationAuthorization authorization, Attempt attempt) {
    if (!self) {
        QCoro::Task<qint64> once = attempt(authorization);
        co_return co_await std::move(once);
    }
    if (const std::optional<PricingOperationAuthorization> held = self->unsettledFor(target))
        authorization = *held;
    // Held before the first byte goes out: a press while this one waits for its answer asks with the same key.
    self->m_unsettled.insert(target, authorization);
    std::chrono::milliseconds pause = self->m_settings.pause;
    for (int round = 0;; ++round) {
        std::optional<AppFailure> lost;
        try {
            QCoro::Task<qint64> sending = attempt(authorization);
            const qint64 taskId = co_await std::move(sending);
            self->m_unsettled.remove(target);
            co_return taskId;
        } catch (const AppFailure& failure) {
            if (!outcomeUnknown(failure)) {
                self->m_unsettled.remove(target);
                throw;
            }
            lost = failure;
        } catch (const FormatException& error) {
            // A reply that could not be read.
            lost = InvalidResponseFailure(error.message());
        } catch (const HttpError& error) {
            const AppFailure failure = failureFromHttpError(error);
            if (!outcomeUnknown(failure)) {
                self->m_unsettled.remove(target);
                throw;
            }
            lost = failure;
        }
        if (round >= self->m_settings.resends || !self->m_timers)
            break;
        QCoro::Task<bool> waiting = self->m_timers->sleep(pause);
        co_await std::move(waiting);
        pause *= 2;
    }
    throw UnavailableFailure(paidSubmissionMessages::unsettled);
}

const Provider<std::shared_ptr<PaidSubmission>> paidSubmissionProvider{"paidSubmissionProvider", [](Ref& ref) {
                                                                           ref.watch(sessionIdentityProvider);
                                                                           return std::make_shared<PaidSubmission>(
                                                                               ref.read(timerSourceProvider));
                                                                       }};

} // namespace mz
