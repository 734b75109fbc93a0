/*
 * Actions the home pages start on workbench projects: forgetting a deleted one, renaming one,
 * opening the workbench and tapping a project card. The functions that take a scope read what they
 * need from it and hand that to the session controller or to a coroutine. A rename goes to the
 * repository first, and the title it answers is then published on the project's controller if
 * there is one. A card tap settles its step, runs the opener and logs a failure before passing it
 * on.
 */
#include "features/workbench/core/api/WorkbenchHomeEntries.h"

#include "core/logging/LogEvent.h"
#include "core/routing/AppNavigator.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <algorithm>

namespace mz {

namespace {
QCoro::Task<> workbenchHomeEntriesNothing() {
    co_return;
}
} // namespace

// Without a signed-in user, or with a blank id, nothing is forgotten and the caller gets a task
// that is already finished.
QCoro::Task<> forgetDeletedDramaProject(Scope& scope, qint64 projectId) {
    const std::optional<QString> signedIn = scope.read(workbenchUserIdProvider);
    if (!signedIn || signedIn->trimmed().isEmpty())
        return workbenchHomeEntriesNothing();
    return scope.read(workbenchSessionControllerProvider)->forgetDeletedProject(*signedIn, projectId);
}

namespace {
// The workbench open on the renamed project shows the new title and edits on from the renamed version.
void adoptRenamedTitle(Scope& scope, qint64 projectId, const QString& title, std::optional<qint64> version) {
    if (scope.isDisposed() || !scope.exists(workbenchControllerProvider(projectId)))
        return;
    const std::shared_ptr<WorkbenchController> controller = scope.read(workbenchControllerProvider(projectId));
    if (!controller || controller->isDisposed() || !controller->storedState() || !controller->projectionStore() ||
        controller->storedState()->projectId != projectId)
        return;
    // Changes a copy of the stored state, so that every field but the title carries over into the
    // publish.
    WorkbenchState next = *controller->storedState();
    next.projectTitle = title;
    // Without a known version the controller keeps the one it has.
    if (version)
        controller->setProjectVersion(version);
    controller->publish(next);
}

QCoro::Task<> renameAndAdopt(Scope* scope, std::shared_ptr<WorkbenchV2ProjectRepository> repository, qint64 projectId,
                             QString title) {
    auto renaming = repository->renameProject(projectId, title);
    const QString stored = co_await std::move(renaming);
    // The title is the one the repository answered, which may differ from the one asked for. The
    // version is looked up only after the rename has ended, so it is the one the registry holds
    // then.
    adoptRenamedTitle(*scope, projectId, stored, repository->versions()->version(projectId));
}
} // namespace

QCoro::Task<> renameDramaProject(Scope& scope, qint64 projectId, QString title) {
    return renameAndAdopt(&scope, scope.read(workbenchV2ProjectRepositoryProvider), projectId, std::move(title));
}

void homeOpenWorkbench(AppNavigator& navigator) {
    navigator.push(WorkbenchRouteData{std::nullopt}.location());
}

// The resume step wins over the progress step, 1 stands in when both are absent, and the result is
// held to 1..4. No resume step and progress 6 gives 4; resume 0 and progress 3 gives 1, because a
// resume step that is present counts even when out of range.
int dramaCardStep(std::optional<int> resumeStep, std::optional<int> progressStep) {
    return std::clamp(resumeStep.value_or(progressStep.value_or(1)), 1, 4);
}

namespace {
QCoro::Task<> tapCard(WorkbenchEntryOpener open, QObject* context, QString projectName, qint64 projectId, int step) {
    // Keeps the error beyond the handler, so that it can be logged with its project and step and
    // then rethrown: the caller still sees the failure.
    std::exception_ptr error;
    try {
        auto opening = open(context, projectName, projectId, step, true);
        co_await std::move(opening);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    logEvent(QStringLiteral("my_dramas.card_tap.error"),
             {{QStringLiteral("projectId"), projectId}, {QStringLiteral("step"), step}});
    std::rethrow_exception(error);
}
} // namespace

QCoro::Task<> myDramasCardTap(Scope& scope, QObject* context, QString projectName, qint64 projectId,
                              std::optional<int> resumeStep, std::optional<int> progressStep) {
    return tapCard(scope.read(workbenchEntryOpenerProvider), context, std::move(projectName), projectId,
                   dramaCardStep(resumeStep, progressStep));
}

} // namespace mz
