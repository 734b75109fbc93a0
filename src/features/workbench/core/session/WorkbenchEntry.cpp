/*
 * Runs the ways into the workbench: check the user, start a session operation, then turn its
 * outcome into navigation or a toast. Opening a given project goes through the coordinator, which
 * joins equal entries, while resuming starts directly. The public functions read what they need
 * from the scope before returning; the coroutines behind them work on copies and shared pointers.
 * Errors, early or late, reach the caller through the returned task.
 */
#include "features/workbench/core/session/WorkbenchEntry.h"

#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"
#include "core/routing/AppNavigator.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/session/WorkbenchEntryCoordinator.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QPointer>

namespace mz {

namespace {

std::shared_ptr<WorkbenchSessionOpener> requireOpener(std::shared_ptr<WorkbenchSessionOpener> opener) {
    if (!opener)
        throw StateError(QStringLiteral("Workbench session opener is not composed."));
    return opener;
}

struct Presentation {
    std::shared_ptr<AppNavigator> navigator;
    AppToastPresenter toast;
};

// The parameters are taken by value because they live in the coroutine frame and must survive the
// wait for the open. The caller's lambda may be gone by then.
QCoro::Task<> entryAction(std::shared_ptr<WorkbenchSessionOpener> opener, Presentation show, QPointer<QObject> context,
                          QString userId, qint64 projectId, int step, QString title, bool replace) {
    std::optional<WorkbenchOpenOutcome> outcome;
    std::exception_ptr error;
    try {
        QCoro::Task<WorkbenchOpenOutcome> open = opener->openFromEntry(userId, projectId, step, title);
        outcome.emplace(co_await std::move(open));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logEvent(QStringLiteral("entry_action.open_project.error"),
                 {{QStringLiteral("projectId"), projectId}, {QStringLiteral("step"), step}});
        std::rethrow_exception(error);
    }
    // The screen went away meanwhile: the session change stays, its outcome is not shown.
    if (context)
        handleWorkbenchEntryResult(*show.navigator, show.toast, context, *outcome, replace);
}

// Unlike entryAction it logs nothing; an error of the resume leaves through the task as it is. The
// outcome always replaces the stack.
QCoro::Task<> resumeAction(std::shared_ptr<WorkbenchSessionOpener> opener, Presentation show, QPointer<QObject> context,
                           QString userId) {
    QCoro::Task<WorkbenchOpenOutcome> resume = opener->resumeForUser(userId);
    const WorkbenchOpenOutcome outcome = co_await std::move(resume);
    if (context)
        handleWorkbenchEntryResult(*show.navigator, show.toast, context, outcome, true);
}

// Gives each caller a task of its own over the future they share.
QCoro::Task<> awaitEntry(SharedFuture<void> entry) {
    co_await entry;
}

// Errors found before anything started still arrive through the task, as every later one does.
QCoro::Task<> rethrown(std::exception_ptr error) {
    // The co_return after this is never reached, but it makes the function a coroutine; without it
    // the error would be thrown at the call instead of travelling in the task.
    std::rethrow_exception(error);
    co_return;
}

} // namespace

QString requireWorkbenchUser(Scope& scope) {
    const std::optional<QString> userId = scope.read(workbenchUserIdProvider);
    // An id of blanks only counts as signed out, the same as no id.
    const QString trimmed = userId ? userId->trimmed() : QString();
    if (trimmed.isEmpty())
        throw StateError(QStringLiteral("Workbench entry requires an authenticated user."));
    return trimmed;
}

void openWorkbenchProject(AppNavigator& navigator, std::optional<qint64> projectId, bool replace) {
    const QString location = WorkbenchRouteData{projectId}.location();
    if (replace)
        navigator.go(location);
    else
        navigator.push(location);
}

bool handleWorkbenchEntryResult(AppNavigator& navigator, const AppToastPresenter& toast, QObject* context,
                                const WorkbenchOpenOutcome& outcome, bool replace) {
    switch (outcome.variant()) {
    case WorkbenchOpenOutcome::Variant::opened:
        openWorkbenchProject(navigator, outcome.projectId(), replace);
        return true;
    case WorkbenchOpenOutcome::Variant::draftFallback: {
        // Outcomes of the draftFallback and failed variants must carry a failure, since it is
        // dereferenced unchecked.
        const QString message = outcome.failure()->userMessage() + QStringLiteral("，已为你开启新的创作草稿");
        toast(context, AppToastMessage{AppFeedbackTone::warning, message});
        // Without a session, or with one that has no project yet, this opens the draft route.
        openWorkbenchProject(navigator, outcome.session() ? outcome.session()->projectId() : std::nullopt, replace);
        return true;
    }
    case WorkbenchOpenOutcome::Variant::failed:
        toast(context, AppToastMessage{AppFeedbackTone::error, outcome.failure()->userMessage()});
        return false;
    // Silent on purpose of the outcome: a newer request has taken over, so neither a toast nor
    // navigation may disturb it.
    case WorkbenchOpenOutcome::Variant::superseded:
        return false;
    }
    return false;
}

QCoro::Task<> openProjectFromEntry(Scope& scope, std::shared_ptr<WorkbenchSessionOpener> opener, QObject* context,
                                   QString fallbackTitle, qint64 projectId, int step, bool replace) {
    try {
        const QString userId = requireWorkbenchUser(scope);
        const auto checkedOpener = requireOpener(std::move(opener));
        // The key has the trimmed title, so " A " and "A" join as one entry, while the open itself
        // receives the title untrimmed.
        const WorkbenchEntryKey key{userId, projectId, step, fallbackTitle.trimmed(), replace};
        const Presentation show{scope.read(appNavigatorProvider), scope.read(appToastPresenterProvider)};
        // The pointer turns null when the screen is destroyed, which entryAction checks after its
        // wait.
        const QPointer<QObject> screen(context);
        const auto coordinator = scope.read(workbenchEntryCoordinatorProvider);
        // A joined tap does not run its own lambda: the outcome is shown on the screen of the tap
        // that started the entry.
        const SharedFuture<void> entry =
            coordinator->open(key, [checkedOpener, show, screen, userId, projectId, step, fallbackTitle, replace]() {
                return entryAction(checkedOpener, show, screen, userId, projectId, step, fallbackTitle, replace);
            });
        return awaitEntry(entry);
    } catch (...) {
        return rethrown(std::current_exception());
    }
}

QCoro::Task<> openProjectInSession(Scope& scope, std::shared_ptr<WorkbenchSessionOpener> opener, QObject* context) {
    try {
        const QString userId = requireWorkbenchUser(scope);
        const Presentation show{scope.read(appNavigatorProvider), scope.read(appToastPresenterProvider)};
        // No coordinator is involved, so each call starts a resume of its own.
        return resumeAction(requireOpener(std::move(opener)), show, QPointer<QObject>(context), userId);
    } catch (...) {
        return rethrown(std::current_exception());
    }
}

} // namespace mz
