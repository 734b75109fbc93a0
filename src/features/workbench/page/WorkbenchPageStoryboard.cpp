#include "WorkbenchPageStoryboard.h"

#include "WorkbenchPageMembers.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardRepository.h"

#include <QPointer>

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;

std::shared_ptr<StoryboardProjectionUpdater> pageStoryboardUpdaterOf(WorkbenchController& controller) {
    if (const auto projection = std::dynamic_pointer_cast<PageStoryboardProjection>(controller.storyboardProjection()))
        return projection->updater();
    return std::make_shared<StoryboardProjectionUpdater>(&controller);
}

QCoro::Task<CommandResult> pageStoryboardGenerate(QPointer<WorkbenchController> controller,
                                                  WorkbenchV2Storyboard storyboard,
                                                  std::optional<StoryboardVideoGenerationRequest> request) {
    const std::shared_ptr<PageStoryboardMember> member =
        controller && !controller->isDisposed() ? pageStoryboardMember(*controller) : nullptr;
    if (!member)
        co_return CommandResult::cancelled();
    // The member keeps its controller alive for the run.
    const std::shared_ptr<StoryboardController> storyboards = member->controller();
    QCoro::Task<CommandResult> running = storyboards->generateShotVideo(std::move(storyboard), std::move(request));
    co_return co_await std::move(running);
}

WorkbenchStoryboardDataState pageStoryboardDataOf(KeyedLoadOutcome outcome) {
    return WorkbenchStoryboardDataState{false, outcome == KeyedLoadOutcome::failed};
}

// The value's end once the load has ended, while the value is still the one that started it.
QCoro::Task<> pageStoryboardDataSettle(Ref self, SharedFuture<KeyedLoadOutcome> load) {
    const KeyedLoadOutcome outcome = co_await load;
    if (self.isAlive())
        self.setSelf(pageStoryboardDataOf(outcome));
}

// The shot's versions and resolved reference hash as its storyboard detail gives them.
QCoro::Task<WorkbenchQuoteSources::ShotVersions>
pageQuoteShotVersions(std::shared_ptr<WorkbenchV2StoryboardRepository> repository, qint64 projectId,
                      qint64 scriptCopyId, qint64 storyboardId) {
    QCoro::Task<WorkbenchV2Storyboard> loading =
        repository->fetchStoryboardDetail(projectId, scriptCopyId, storyboardId);
    const WorkbenchV2Storyboard storyboard = co_await std::move(loading);
    WorkbenchQuoteSources::ShotVersions versions;
    versions.contentVersion = storyboard.contentVersion;
    versions.promptVersion = storyboard.promptVersion;
    versions.resolvedReferenceImagesHash = storyboard.resolvedReferenceImagesHash;
    co_return versions;
}

} // namespace

PageStoryboardProjection::PageStoryboardProjection(WorkbenchController& controller)
    : m_updater(std::make_shared<StoryboardProjectionUpdater>(&controller)) {}

WorkbenchCommandResult<> PageStoryboardProjection::selectAspectRatio(const WorkbenchOperation& operation,
                                                                     const QString& ratio) {
    return m_updater->selectAspectRatio(operation, ratio);
}

WorkbenchCommandResult<> PageStoryboardProjection::applySelectedStyle(const WorkbenchOperation& operation,
                                                                      const SelectedStyle& style) {
    return m_updater->applySelectedStyle(operation, style);
}

PageStoryboardMember::PageStoryboardMember(WorkbenchController& controller, Scope& scope) {
    const std::shared_ptr<StoryboardProjectionUpdater> updater = pageStoryboardUpdaterOf(controller);
    Scope* held = &scope;
    m_loader =
        std::make_shared<StoryboardListLoader>(&controller, updater, [held]() -> std::shared_ptr<StoryboardGateway> {
            return held->isDisposed() ? nullptr : held->read(storyboardGatewayProvider);
        });
    m_controller = makeStoryboardController(controller, scope, updater, m_loader);
}

PageStoryboardMember::~PageStoryboardMember() = default;

bool PageStoryboardMember::cancelQueuedRegeneration(const QString& storyboardKey) {
    return StoryboardDeletion::cancelQueuedRegeneration(*m_controller, storyboardKey).isApplied();
}

QCoro::Task<WorkbenchCommandResult<>> PageStoryboardMember::deleteStoryboard(WorkbenchV2Storyboard storyboard) {
    return StoryboardDeletion::deleteStoryboard(m_controller, std::move(storyboard));
}

std::shared_ptr<PageStoryboardMember> pageStoryboardMember(WorkbenchController& controller) {
    return std::dynamic_pointer_cast<PageStoryboardMember>(controller.storyboardController());
}

ShotVideoAction::GenerateCallback pageShotVideoGenerate(WorkbenchController* controller) {
    const QPointer<WorkbenchController> held(controller);
    return [held](WorkbenchV2Storyboard storyboard, std::optional<StoryboardVideoGenerationRequest> request) {
        return pageStoryboardGenerate(held, std::move(storyboard), std::move(request));
    };
}

Override pageQuoteSourcesOverride() {
    return workbenchQuoteSourcesProvider.overrideWith([](Ref& ref) {
        auto sources = std::make_shared<WorkbenchQuoteSources>(projectQuoteSources(ref));
        const std::shared_ptr<WorkbenchV2StoryboardRepository> storyboards = ref.watch(storyboardRepositoryProvider);
        sources->shotVersions = [storyboards](qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) {
            return pageQuoteShotVersions(storyboards, projectId, scriptCopyId, storyboardId);
        };
        addExportQuoteSources(*sources, &ref.scope());
        return std::shared_ptr<const WorkbenchQuoteSources>(std::move(sources));
    });
}

Override pageStoryboardDataOverride() {
    return projectStoryboardDataProvider.overrideWith([](Ref& ref, const qint64& projectId) {
        const WorkbenchStoryboardDataState loading;
        if (projectId < 1)
            return loading;
        const std::shared_ptr<WorkbenchController> controller = ref.read(workbenchControllerProvider(projectId));
        const std::shared_ptr<PageStoryboardMember> member = controller ? pageStoryboardMember(*controller) : nullptr;
        if (!member)
            return WorkbenchStoryboardDataState{false, true};
        const auto load = SharedFuture<KeyedLoadOutcome>::fromTask(member->loader()->loadForBoard(projectId));
        // A load refused before any request ends at once.
        if (load.isDone())
            return pageStoryboardDataOf(load.hasError() ? KeyedLoadOutcome::failed : load.peek());
        runDetached(QStringLiteral("workbench.page.storyboard-data"), pageStoryboardDataSettle(ref, load));
        return loading;
    });
}

} // namespace mz
