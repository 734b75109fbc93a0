#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"

#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace mz {

class SecureStorage;

namespace paidSubmissionMessages {
// What the user is told of a paid submission whose answer never arrived: it may be running, it is not a failure,
// and the next press asks again with the same key instead of buying a second task.
inline const QString submitting = QStringLiteral("任务正在提交中，请稍后在项目中查看");
// The diagnostic text of the failure that carries that state (an UnavailableFailure).
inline const QString unsettled = QStringLiteral("Paid submission outcome is unknown.");
// The diagnostic text of an accepted task whose end the client could not read (a poll that could not be read):
// it is still running as far as anyone knows, and its reference stays for recovery.
inline const QString followed = QStringLiteral("Paid task is still running.");
// The diagnostic text of a paid task that succeeded and whose result could not be read yet (a later load shows it).
inline const QString readLater = QStringLiteral("Paid task succeeded; its result is read later.");
// The business code of a task the service ran and that failed (its message is the task's own words).
inline const QString taskFailedCode = QStringLiteral("paid_task_failed");
} // namespace paidSubmissionMessages

// Says that the unsettled submissions changed: one was kept, let go, or read back from an earlier run.
class PaidSubmissionChanges final : public QObject {
    Q_OBJECT

signals:
    void changed();
};

// What a paid submission works on: its key among the unsettled submissions (one per asset slot, kind, episode,
// shot), and where a task of it would show in the service's list of the project's unfinished tasks.
struct PaidTarget {
    QString key;
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    WorkbenchRecoverableTaskType type = WorkbenchRecoverableTaskType::assetImageGeneration;
    // A submission whose answer is no task (a fork answers the project it made): only its key is kept and sent
    // again; no list of tasks settles it, and its type and pricing task mean nothing.
    bool keyOnly = false;

    bool operator==(const PaidTarget&) const = default;
};

// The one road every paid submission takes: the request is sent with the quote's key and token; an answer that
// did not arrive or could not be read, after the request may have reached the service, is asked for again with the
// same key and token (the service answers the same task), a few times with a growing pause. While no answer settles
// it, the key and token stay with the target, so that the next press of the same target asks again instead of
// buying a second task; a definite answer (a task, a refusal) lets them go. When every answer was lost, the
// service's list of the project's unfinished tasks settles it: the one task of the target's kind that nobody here
// claimed is the one that was bought. The unsettled keys are kept in secure storage (the token is a credential), so
// that a press after a restart still asks with the same key; the next start's recovery, which reads the same list,
// lets go of a key whose task it found. A submission of the user's own (no project) is kept alike: the next press of
// its target after a restart asks with the same key, and a road that finds the task by its own reference (an asset
// that names the task it runs) lets the key go through settle().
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
    // A road's own read of what the service runs for the target (the task or record id), used in place of the
    // project's unfinished tasks when every answer was lost; none, or a failed read, leaves it unsettled.
    using Settle = std::function<QCoro::Task<std::optional<qint64>>()>;

    // `storage` and `activeTasks` may be null (nothing kept across runs; nothing read to settle). `userId` names
    // whose submissions are kept.
    PaidSubmission(TimerSource* timers, std::shared_ptr<SecureStorage> storage, QString userId,
                   ProjectTasksFetch activeTasks, Settings settings = {});

    // The task id the service answered for the target, sent with the target's unsettled authorization if it has
    // one, else with `authorization`. Throws the attempt's refusal as it is, and an UnavailableFailure with
    // paidSubmissionMessages::unsettled when every answer was lost and the project's task list did not settle it.
    static QCoro::Task<qint64> submit(std::shared_ptr<PaidSubmission> self, PaidTarget target,
                                      PricingOperationAuthorization authorization, Attempt attempt, Settle settle = {});

    // Lets go of every kept submission of the project whose task shows in `tasks` (the project's unfinished
    // tasks as recovery read them; `known`: the ones it already had references of): recovery follows that task
    // from here on.
    static QCoro::Task<> settleKept(std::shared_ptr<PaidSubmission> self, qint64 projectId,
                                    QList<WorkbenchV2AiTask> tasks, QList<qint64> known);

    // True when a failed request may have reached the service without its answer arriving: a transport failure,
    // a reply that could not be read (a format error of the reply counts as one too), or a gateway's 502 / 504.
    static bool outcomeUnknown(const AppFailure& failure);
    // True for the failure submit() throws when no answer settled the submission.
    static bool isUnsettled(const AppFailure& failure);
    // True when a run that ended with this failure keeps its quote for the next press: its submission is still
    // unsettled (the same key must be asked again). Every other failure after a submission drops it.
    static bool keepsQuote(const AppFailure& failure) { return isUnsettled(failure); }
    // True when a paid run that ended (`applied` or not, with `failure` when it failed with one) lets its held
    // quote go: its submission went out and was settled (the service spent or refused the token), so the next press
    // prices afresh with a new key. A run that sent nothing keeps it, and so does one whose submission is still
    // unsettled (the next press asks again under the same key). Every paid road ends its runs by this rule.
    static bool dropsQuote(bool applied, const PricingSubmissionTrace& trace, const AppFailure* failure);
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
    // The failure of a read after a task that succeeded: the work is done and paid, only its result is not read.
    static UnavailableFailure readPending();
    static bool isReadPending(const AppFailure& failure);
    // True for stillRunning() and for an observation that outlived its polls.
    static bool isStillRunning(const AppFailure& failure);

    // Reads the submissions an earlier run left unsettled; every submission and settling waits for it. The
    // provider starts it at once, so that a project opened later already knows whether it has any.
    static void beginLoading(std::shared_ptr<PaidSubmission> self);
    // True when a submission of the project is still unsettled (as far as the kept ones are loaded): its project's
    // recovery must read the project's unfinished tasks even without task references.
    bool keepsFor(qint64 projectId) const;

    // Lets go of the target's unsettled submission: its road found the task it bought by its own reference.
    static QCoro::Task<> settle(std::shared_ptr<PaidSubmission> self, QString target);

    // The authorization an unsettled submission of the target still holds (once the kept ones are loaded).
    std::optional<PricingOperationAuthorization> unsettledFor(const QString& target) const;
    // The target an unsettled submission was kept with (once the kept ones are loaded): where it goes again.
    std::optional<PaidTarget> unsettledTarget(const QString& target) const;
    // The same, once the kept ones are loaded: a road that prices inside its own submission asks this first, so
    // that a press after a lost answer sends the same key and token instead of pricing afresh.
    static QCoro::Task<std::optional<PricingOperationAuthorization>> heldFor(std::shared_ptr<PaidSubmission> self,
                                                                             QString target);
    // The targets of every unsettled submission (as far as the kept ones are loaded), and the same once they are:
    // a road whose targets overlap (an episode set inside another) guards the overlap, not only the same key.
    QStringList unsettledTargets() const;
    static QCoro::Task<QStringList> heldTargets(std::shared_ptr<PaidSubmission> self);
    // Emits once the unsettled targets changed, so that a view showing whether a target is kept reads it again.
    PaidSubmissionChanges* changes() const { return m_changes.get(); }

    // The secure-storage text of unsettled submissions, and back (entries that cannot be read are left out).
    struct Unsettled {
        PaidTarget target;
        PricingOperationAuthorization authorization;
        bool operator==(const Unsettled&) const = default;
    };
    static QString encode(const QList<Unsettled>& entries);
    static QList<Unsettled> decode(const QString& text);
    // The storage key of a user's unsettled submissions.
    static QString storageKey(const QString& userId);

private:
    static QCoro::Task<> load(std::shared_ptr<PaidSubmission> self);
    static QCoro::Task<> persist(std::shared_ptr<PaidSubmission> self);
    static QCoro::Task<std::optional<qint64>> readActiveTask(std::shared_ptr<PaidSubmission> self, PaidTarget target,
                                                             Settle settle);
    // The one unfinished task of the target's kind in `tasks` that nobody here claimed.
    std::optional<qint64> soleCandidate(const PaidTarget& target, const QList<WorkbenchV2AiTask>& tasks) const;
    void hold(const PaidTarget& target, const PricingOperationAuthorization& authorization);
    void letGo(const QString& key);

    TimerSource* m_timers;
    std::shared_ptr<SecureStorage> m_storage;
    QString m_userId;
    ProjectTasksFetch m_activeTasks;
    Settings m_settings;
    QHash<QString, Unsettled> m_unsettled;
    std::unique_ptr<PaidSubmissionChanges> m_changes = std::make_unique<PaidSubmissionChanges>();
    // The tasks this identity's submissions were answered (or settled) with: never another target's candidate.
    std::set<qint64> m_claimed;
    bool m_loaded = false;
    SharedFuture<void> m_loading;
    bool m_writing = false;
    bool m_dirty = false;
};

// One per signed-in identity, on the root timers.
extern const Provider<std::shared_ptr<PaidSubmission>> paidSubmissionProvider;

} // namespace mz
