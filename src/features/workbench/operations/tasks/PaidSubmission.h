#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"

#include "core/async/TimerSource.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

namespace paidSubmissionMessages {
// What the user is told of a paid submission whose answer never arrived: it may be running, it is not a failure,
// and the next press asks again with the same key instead of buying a second task.
inline const QString submitting = QStringLiteral("任务正在提交中，请稍后在项目中查看");
// The diagnostic text of the failure that carries that state (an UnavailableFailure).
inline const QString unsettled = QStringLiteral("Paid submission outcome is unknown.");
// The diagnostic text of an accepted task whose end the client could not read (a poll that could not be read):
// it is still running as far as anyone knows, and its reference stays for recovery.
inline const QString followed = QStringLiteral("Paid task is still running.");
// The business code of a task the service ran and that failed (its message is the task's own words).
inline const QString taskFailedCode = QStringLiteral("paid_task_failed");
} // namespace paidSubmissionMessages

// The one road every paid submission takes: the request is sent with the quote's key and token; an answer that
// did not arrive or could not be read, after the request may have reached the service, is asked for again with the
// same key and token (the service answers the same task), a few times with a growing pause. While no answer settles
// it, the key and token stay with the target, so that the next press of the same target asks again instead of
// buying a second task; a definite answer (a task, a refusal) lets them go.
class PaidSubmission {
public:
    struct Settings {
        Settings() {}
        // Asks again this many times after the first request.
        int resends = 2;
        // Waits this long before the first resend, twice as long before each further one.
        std::chrono::milliseconds pause{2'000};
    };
    using Attempt = std::function<QCoro::Task<qint64>(PricingOperationAuthorization)>;

    explicit PaidSubmission(TimerSource* timers, Settings settings = {});

    // The task id the service answered for the target, sent with the target's unsettled authorization if it has
    // one, else with `authorization`. Throws the attempt's refusal as it is, and an UnavailableFailure with
    // paidSubmissionMessages::unsettled when every answer was lost.
    static QCoro::Task<qint64> submit(std::shared_ptr<PaidSubmission> self, QString target,
                                      PricingOperationAuthorization authorization, Attempt attempt);

    // True when a failed request may have reached the service without its answer arriving: a transport failure
    // or a reply that could not be read (a format error of the reply counts as one too).
    static bool outcomeUnknown(const AppFailure& failure);
    // True for the failure submit() throws when no answer settled the submission.
    static bool isUnsettled(const AppFailure& failure);
    // True when a run that ended with this failure keeps its quote for the next press: its submission is still
    // unsettled (the same key must be asked again). Every other failure after a submission drops it.
    static bool keepsQuote(const AppFailure& failure) { return isUnsettled(failure); }
    // What the user is told of a paid run that ended with this failure, where the road has a text of its own:
    // submitting, still running (both said in the info tone, never as a failure), or the failed task's words.
    static std::optional<QString> userText(const AppFailure& failure);
    // True for the texts of userText() that are news, not a failure (shown in the info tone).
    static bool isQuietText(const QString& text);

    // The failure of a task the service ran and that ended failed or cancelled: the task's message, else
    // `fallback`.
    static BusinessFailure taskFailed(const std::optional<QString>& message, const QString& fallback);
    static bool isTaskFailure(const AppFailure& failure);
    // The failure of an accepted task that is still running as far as the client knows.
    static UnavailableFailure stillRunning();
    // True for stillRunning() and for an observation that outlived its polls.
    static bool isStillRunning(const AppFailure& failure);

    // The authorization an unsettled submission of the target still holds.
    std::optional<PricingOperationAuthorization> unsettledFor(const QString& target) const;

private:
    TimerSource* m_timers;
    Settings m_settings;
    QHash<QString, PricingOperationAuthorization> m_unsettled;
};

// One per signed-in identity, on the root timers.
extern const Provider<std::shared_ptr<PaidSubmission>> paidSubmissionProvider;

} // namespace mz
