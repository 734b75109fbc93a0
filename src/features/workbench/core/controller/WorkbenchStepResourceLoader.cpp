/*
 * Turns a step and its ids into that step's data. makeWorkbenchStepResourceLoader binds the ports
 * and a weak controller into four functions, and loadStepResources picks the ones a step needs, so
 * the choice of step stays apart from where the data comes from. Script, assets and storyboard
 * await a single load each; preview can run two side by side and joins their results. Failures
 * travel as exceptions in the returned task. The coroutines take the loader and ports by value,
 * since references could dangle once a load suspends.
 */
#include "WorkbenchStepResourceLoader.h"

#include "WorkbenchController.h"
#include "WorkbenchStepPorts.h"
#include "core/result/AppFailure.h"

#include <QPointer>

namespace mz {

namespace {

// An absent id, 0 and negative ids are all refused. The call sits inside the loadStepResources
// coroutine, so the error surfaces when that task is awaited.
qint64 requirePositiveCopyId(std::optional<qint64> scriptCopyId) {
    if (!scriptCopyId || *scriptCopyId < 1)
        throw StateError(QStringLiteral("A positive V2 script copy id is required"));
    return *scriptCopyId;
}

QCoro::Task<QString> scriptInputTextOf(qint64 projectId) {
    if (projectId < 1)
        throw ValidationFailure(QStringLiteral("Project id is required"));
    co_return QString();
}

QCoro::Task<WorkbenchStoryboardLoad> storyboardsOf(std::shared_ptr<WorkbenchStepPorts> ports, qint64 projectId,
                                                   qint64 scriptCopyId) {
    auto listing = ports->listStoryboards(projectId, scriptCopyId);
    std::optional<WorkbenchStoryboardLoad> load = co_await std::move(listing);
    // An empty optional means that nothing serves the project, which is an error here; a load
    // holding an empty list passes through as a valid result.
    if (!load)
        throw StateError(QStringLiteral("Storyboard repository is unavailable for project %1").arg(projectId));
    co_return std::move(*load);
}

QCoro::Task<WorkbenchPreviewState> previewOf(QPointer<WorkbenchController> controller,
                                             std::shared_ptr<WorkbenchStepPorts> ports, qint64 projectId,
                                             qint64 scriptCopyId, QList<WorkbenchV2Storyboard> storyboards) {
    // State and version are read together before the first suspension, so both describe the
    // controller at the time of the call. A controller that is gone gives the initial state and no
    // version.
    const WorkbenchState state = controller ? controller->state() : WorkbenchState::initial();
    const std::optional<qint64> version = controller ? controller->projectVersion() : std::nullopt;
    // The context must be handed over before the refresh starts, and the seed reads the
    // storyboards before the next statement moves them away.
    ports->handOverPreviewContext(previewContextSeedOf(state, projectId, scriptCopyId, storyboards));
    auto refreshing = ports->refreshPreview(version, projectId, scriptCopyId, std::move(storyboards));
    co_return co_await std::move(refreshing);
}

QCoro::Task<WorkbenchStepData> assetsData(WorkbenchStepResourceLoader loader, qint64 projectId, qint64 copyId) {
    auto reading = loader.scriptCopy(projectId, copyId);
    WorkbenchAssetsStepData data;
    data.copy = co_await std::move(reading);
    co_return WorkbenchStepData(std::move(data));
}

QCoro::Task<WorkbenchStepData> storyboardData(WorkbenchStepResourceLoader loader, qint64 projectId, qint64 copyId) {
    auto loading = loader.storyboards(projectId, copyId);
    WorkbenchStoryboardStepData data;
    data.load = co_await std::move(loading);
    co_return WorkbenchStepData(std::move(data));
}

// Shared result slots of the two preview loads. Each half fills its own slot or records an error,
// and the first error recorded is kept.
struct PreviewHalves {
    std::optional<WorkbenchPreviewState> preview;
    std::optional<WorkbenchStoryboardLoad> storyboards;
    std::exception_ptr error;
    int open = 0;
};

// Catching here keeps a failed half from ending previewData while the other half is still running;
// the error is stored and thrown after both have finished.
QCoro::Task<> runPreviewHalf(QCoro::Task<WorkbenchPreviewState> task, std::shared_ptr<PreviewHalves> halves) {
    try {
        halves->preview = co_await std::move(task);
    } catch (...) {
        if (!halves->error)
            halves->error = std::current_exception();
    }
    --halves->open;
}

QCoro::Task<> runStoryboardHalf(QCoro::Task<WorkbenchStoryboardLoad> task, std::shared_ptr<PreviewHalves> halves) {
    try {
        halves->storyboards = co_await std::move(task);
    } catch (...) {
        if (!halves->error)
            halves->error = std::current_exception();
    }
    --halves->open;
}

QCoro::Task<WorkbenchStepData> previewData(WorkbenchStepResourceLoader loader, QList<WorkbenchV2Storyboard> storyboards,
                                           qint64 projectId, qint64 copyId, bool reloadStoryboards) {
    // Both loads start at once; the preview waits for the two.
    auto halves = std::make_shared<PreviewHalves>();
    halves->open = reloadStoryboards ? 2 : 1;
    std::optional<QCoro::Task<>> storyboardHalf;
    // QCoro tasks start running when called, so this load is already under way before the preview
    // load begins. The optional stays empty when no reload is asked.
    if (reloadStoryboards)
        storyboardHalf.emplace(runStoryboardHalf(loader.storyboards(projectId, copyId), halves));
    QCoro::Task<> previewHalf = runPreviewHalf(loader.preview(projectId, copyId, storyboards), halves);
    co_await std::move(previewHalf);
    if (storyboardHalf)
        co_await std::move(*storyboardHalf);
    // Checked after both awaits. If the storyboards fail first and the preview fails later, the
    // caller gets the storyboard error. Without an error the preview slot is filled, so the
    // dereference below holds.
    if (halves->error)
        std::rethrow_exception(halves->error);
    WorkbenchPreviewStepData data;
    data.previewState = std::move(*halves->preview);
    // A fresh list replaces the one in the preview state and is also reported on its own, so both
    // agree. Without a reload the preview keeps the list it came with.
    if (halves->storyboards) {
        data.previewState.storyboards = halves->storyboards->storyboards;
        data.reloadedStoryboards = halves->storyboards->storyboards;
    }
    co_return WorkbenchStepData(std::move(data));
}

} // namespace

WorkbenchStepResourceLoader makeWorkbenchStepResourceLoader(WorkbenchController* controller,
                                                            std::shared_ptr<WorkbenchStepPorts> ports) {
    QPointer<WorkbenchController> held(controller);
    WorkbenchStepResourceLoader loader;
    // These lambdas are plain functions that pass their captures on by value, so a running load
    // does not depend on the loader object staying alive.
    loader.scriptInputText = [](qint64 projectId) { return scriptInputTextOf(projectId); };
    loader.storyboards = [ports](qint64 projectId, qint64 copyId) { return storyboardsOf(ports, projectId, copyId); };
    loader.preview = [held, ports](qint64 projectId, qint64 copyId, QList<WorkbenchV2Storyboard> storyboards) {
        return previewOf(held, ports, projectId, copyId, std::move(storyboards));
    };
    loader.scriptCopy = [ports](qint64 projectId, qint64 copyId) { return ports->readScriptCopy(projectId, copyId); };
    return loader;
}

WorkbenchPreviewContextSeed previewContextSeedOf(const WorkbenchState& state, qint64 projectId, qint64 scriptCopyId,
                                                 const QList<WorkbenchV2Storyboard>& storyboards) {
    WorkbenchPreviewContextSeed seed;
    seed.projectId = projectId;
    seed.scriptCopyId = scriptCopyId;
    seed.title = state.projectTitle;
    seed.aspectRatio = state.aspectRatio;
    // Blank counts as missing: a state ratio of two spaces with a context ratio of 16:9 gives
    // 16:9, and if the context's is blank too, the result is 9:16.
    if (seed.aspectRatio.trimmed().isEmpty() && state.projectContext)
        seed.aspectRatio = state.projectContext->videoRatio;
    if (seed.aspectRatio.trimmed().isEmpty())
        seed.aspectRatio = QStringLiteral("9:16");
    seed.episodes = state.episodes;
    // Episode ids 3, 0, 3, 5 become 3, 3, 5: ids below 1 are dropped, repeats and order stay.
    for (const WorkbenchV2Storyboard& storyboard : storyboards) {
        if (storyboard.episodeId >= 1)
            seed.episodeIds.append(storyboard.episodeId);
    }
    return seed;
}

QCoro::Task<WorkbenchStepData> loadStepResources(WorkbenchStepResourceLoader loader,
                                                 QList<WorkbenchV2Storyboard> storyboards, qint64 projectId,
                                                 std::optional<qint64> scriptCopyId, WorkbenchStep step,
                                                 bool reloadStoryboards) {
    switch (step) {
    case WorkbenchStep::script: {
        auto reading = loader.scriptInputText(projectId);
        WorkbenchScriptStepData data;
        data.scriptText = co_await std::move(reading);
        co_return WorkbenchStepData(std::move(data));
    }
    case WorkbenchStep::assets: {
        const qint64 copyId = requirePositiveCopyId(scriptCopyId);
        auto loading = assetsData(std::move(loader), projectId, copyId);
        co_return co_await std::move(loading);
    }
    case WorkbenchStep::storyboard: {
        const qint64 copyId = requirePositiveCopyId(scriptCopyId);
        auto loading = storyboardData(std::move(loader), projectId, copyId);
        co_return co_await std::move(loading);
    }
    // Leaves the switch for the shared tail below, which checks the copy id just as the assets and
    // storyboard cases do.
    case WorkbenchStep::preview:
        break;
    }
    const qint64 copyId = requirePositiveCopyId(scriptCopyId);
    auto loading = previewData(std::move(loader), std::move(storyboards), projectId, copyId, reloadStoryboards);
    co_return co_await std::move(loading);
}

} // namespace mz
