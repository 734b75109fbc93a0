/*
 * Loads one project's preview by fetching the timeline and the clip context side by side, then the
 * dialogue of the clips, and composing the three into one state. A new load cancels the token of
 * the last one and raises m_loadCounter; after its awaits a load compares its number, project and
 * copy with the controller's and answers stale if they moved. Selecting an episode builds on the
 * earlier state, while a refresh starts from an empty one. A failing timeline or context becomes a
 * state with a failure kind and message rather than an exception.
 */
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"

#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/preview/data/PreviewContextService.h"
#include "features/workbench/preview/data/PreviewEpisodeSelection.h"

namespace mz {

namespace {

// After settleLoad exactly one of the two is set, so a non-null error also means there is no value
// to read.
template <class T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs the load (a synchronous throw counts as its error); never fails.
template <class T> QCoro::Task<Settled<T>> settleLoad(std::function<QCoro::Task<T>()> start) {
    Settled<T> settled;
    try {
        QCoro::Task<T> running = start();
        settled.value.emplace(co_await std::move(running));
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

QCoro::Task<std::optional<StoryboardDialogue>> noDialogue(qint64, qint64, CancelToken) {
    co_return std::nullopt;
}

// Takes the service by shared_ptr so that it stays alive until the load has finished, even if the
// scope drops it meanwhile.
QCoro::Task<EpisodeTimeline> timelineHalf(std::shared_ptr<PreviewContextService> service, qint64 projectId,
                                          qint64 scriptCopyId, std::optional<qint64> episodeId, CancelToken token) {
    SharedFuture<PreviewLoad> loading = service->load(std::move(token), episodeId, projectId, scriptCopyId);
    const PreviewLoad load = co_await loading;
    co_return load.timeline;
}

// Turns a loader's failure into entry.error, so one bad storyboard does not take down the rest of
// its batch. An entry with neither dialogue nor error means the loader had none or the token was
// cancelled.
QCoro::Task<PreviewDialogueEntry> loadOneDialogue(PreviewDialogueLoader loader, qint64 projectId, qint64 storyboardId,
                                                  CancelToken token) {
    PreviewDialogueEntry entry;
    if (token.isCancelled())
        co_return entry;
    try {
        QCoro::Task<std::optional<StoryboardDialogue>> loading = loader(projectId, storyboardId, token);
        entry.dialogue = co_await std::move(loading);
    } catch (...) {
        logEvent(QStringLiteral("preview_controller.dialogue.error"),
                 {{QStringLiteral("projectId"), QString::number(projectId)},
                  {QStringLiteral("storyboardId"), QString::number(storyboardId)}});
        entry.error = std::current_exception();
    }
    co_return entry;
}

} // namespace

const Provider<PreviewDialogueLoader> previewDialogueLoaderProvider("previewDialogueLoaderProvider", [](Ref&) {
    return PreviewDialogueLoader(&noDialogue);
});

QString previewFailureText(std::exception_ptr error) {
    try {
        // std::rethrow_exception must not get a null pointer, so a null error skips it and ends in
        // the general text, as does an exception that is no AppFailure.
        if (error)
            std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.userFacing().message;
    } catch (...) {
    }
    return QStringLiteral("预览加载失败，请稍后重试");
}

WorkbenchPreviewController::WorkbenchPreviewController(Loaders loaders) : m_loaders(std::move(loaders)) {}

std::shared_ptr<WorkbenchPreviewController> WorkbenchPreviewController::create(Scope& scope) {
    Loaders loaders;
    std::weak_ptr<PreviewContextService> service = scope.read(previewContextServiceProvider);
    loaders.timeline = [service](qint64 projectId, qint64 scriptCopyId, std::optional<qint64> episodeId,
                                 CancelToken token) -> QCoro::Task<EpisodeTimeline> {
        const std::shared_ptr<PreviewContextService> held = service.lock();
        // This lambda is no coroutine, so the throw leaves before a Task exists; settleLoad calls
        // the loader inside its try and records the error.
        if (!held)
            throw StateError(QStringLiteral("Workbench preview status remote is unavailable"));
        return timelineHalf(held, projectId, scriptCopyId, episodeId, std::move(token));
    };
    loaders.context = scope.read(previewContextLoaderProvider);
    loaders.dialogue = scope.read(previewDialogueLoaderProvider);
    return std::make_shared<WorkbenchPreviewController>(std::move(loaders));
}

// Cancelling alone is not enough, since a loader may already have finished or may not react to the
// token; the raised counter rejects its result. If load 5 is running, the next call makes the
// counter 6 and load 5 no longer matches.
CancelToken WorkbenchPreviewController::startLoad() {
    if (m_token.canCancel())
        m_token.cancel(QStringLiteral("workbench preview cancelled"));
    m_token = CancelToken::create();
    ++m_loadCounter;
    return m_token;
}

void WorkbenchPreviewController::cancelPendingLoad() {
    if (m_token.canCancel())
        m_token.cancel(QStringLiteral("workbench preview cancelled"));
    m_token = CancelToken();
    ++m_loadCounter;
}

// Project and copy are compared with m_state, not with a stored request, so each load has to write
// m_state before it first awaits.
bool WorkbenchPreviewController::isCurrent(int load, qint64 projectId, qint64 scriptCopyId) const {
    return load == m_loadCounter && m_state.projectId == projectId && m_state.scriptCopyId == scriptCopyId;
}

QCoro::Task<WorkbenchPreviewState> WorkbenchPreviewController::loadEpisode(qint64 episodeId, qint64 projectId,
                                                                           qint64 scriptCopyId) {
    // shared_from_this throws unless a shared_ptr owns the controller, as create arranges. The
    // static coroutine keeps self in its frame, so the controller lives until the load ends even
    // if its owner lets go.
    return runLoadEpisode(shared_from_this(), episodeId, projectId, scriptCopyId);
}

QCoro::Task<WorkbenchPreviewState>
WorkbenchPreviewController::refreshForStoryboards(std::optional<qint64> contentVersion, qint64 projectId,
                                                  qint64 scriptCopyId, QList<WorkbenchV2Storyboard> storyboards) {
    return runRefresh(shared_from_this(), contentVersion, projectId, scriptCopyId, std::move(storyboards));
}

QCoro::Task<WorkbenchPreviewState>
WorkbenchPreviewController::runLoadEpisode(std::shared_ptr<WorkbenchPreviewController> self, qint64 episodeId,
                                           qint64 projectId, qint64 scriptCopyId) {
    const CancelToken token = self->startLoad();
    const int n = self->m_loadCounter;
    const WorkbenchPreviewState before = self->m_state;
    // A project other than 0 is not replaced: with 7 in the state, a selection for project 9 fails
    // isCurrent after its loads and answers stale, and it takes a refresh to move the state from 7
    // to 9. The copy id, in contrast, is overwritten each time.
    WorkbenchPreviewState loading = before;
    // A first selection before any refresh told the controller its project would always come back stale and leave
    // the preview empty: the load takes the project it was asked for.
    if (loading.projectId == 0)
        loading.projectId = projectId;
    loading.scriptCopyId = scriptCopyId;
    loading.status = WorkbenchPreviewLoadStatus::loading;
    loading.timeline.reset();
    loading.context.reset();
    loading.message.reset();
    loading.clips.clear();
    loading.selectedEpisodeId = episodeId;
    self->m_state = loading;
    const WorkbenchPreviewState stale = WorkbenchPreviewState::stale(projectId, scriptCopyId, before.contentVersion);

    const Loaders loaders = self->m_loaders;
    const std::optional<qint64> requested = episodeId;
    std::function<QCoro::Task<EpisodeTimeline>()> startTimeline = [loaders, projectId, scriptCopyId, requested,
                                                                   token]() {
        return loaders.timeline(projectId, scriptCopyId, requested, token);
    };
    std::function<QCoro::Task<PreviewContext>()> startContext = [loaders, projectId, scriptCopyId, requested,
                                                                 token]() -> QCoro::Task<PreviewContext> {
        if (!loaders.context)
            throw StateError(QStringLiteral("Workbench preview status remote is unavailable"));
        return loaders.context(token, requested, projectId, scriptCopyId);
    };
    // Both tasks start here, before either is awaited, so the halves load at the same time.
    // settleLoad keeps a timeline failure from throwing past the context load and lets the code
    // below judge both outcomes together.
    QCoro::Task<Settled<EpisodeTimeline>> timelineLoad = settleLoad<EpisodeTimeline>(std::move(startTimeline));
    QCoro::Task<Settled<PreviewContext>> contextLoad = settleLoad<PreviewContext>(std::move(startContext));
    const Settled<EpisodeTimeline> timeline = co_await std::move(timelineLoad);
    const Settled<PreviewContext> context = co_await std::move(contextLoad);
    if (!self->isCurrent(n, projectId, scriptCopyId))
        co_return stale;

    // Built from the loading state, so clips, timeline and context are empty and the selected
    // episode is kept. It writes m_state, so isCurrent has to be checked before the call. Its
    // by-reference captures live in this coroutine's frame, so it must not be handed out.
    const auto failed = [&](std::exception_ptr error) {
        WorkbenchPreviewState state = loading;
        state.status = WorkbenchPreviewLoadStatus::partialFailure;
        state.failureKind = WorkbenchPreviewFailureKind::previewUnavailable;
        state.message = previewFailureText(error);
        self->m_state = state;
        return state;
    };
    // A selection cannot do without the context and ends here even when the timeline arrived; a
    // refresh goes on with the timeline alone.
    if (context.error)
        co_return failed(context.error);
    try {
        QCoro::Task<PreviewDialogueEntries> dialogues = self->loadStoryboardDialogues(projectId, context.value, token);
        const PreviewDialogueEntries entries = co_await std::move(dialogues);
        // A missing timeline only degrades the result. Loaded with version 12, the state is
        // composed as success with 12; failed after a state at version 11, it is composed as
        // partialFailure with 11 and the timeline's error text.
        const bool loaded = timeline.value.has_value();
        WorkbenchPreviewState composed = composePreviewState(
            entries, loaded ? std::optional<qint64>(timeline.value->header.timelineVersion) : before.contentVersion,
            context.value, projectId, scriptCopyId,
            loaded ? WorkbenchPreviewLoadStatus::success : WorkbenchPreviewLoadStatus::partialFailure,
            before.storyboards, timeline.value,
            loaded ? WorkbenchPreviewFailureKind::none : WorkbenchPreviewFailureKind::timelineUnavailable,
            loaded ? std::nullopt : std::optional<QString>(previewFailureText(timeline.error)));
        // Asked again because the dialogue loads may have suspended the coroutine since the last
        // check, and a newer load may own m_state by now.
        if (!self->isCurrent(n, projectId, scriptCopyId))
            co_return stale;
        self->m_state = composed;
        co_return composed;
    } catch (...) {
        if (!self->isCurrent(n, projectId, scriptCopyId))
            co_return stale;
        co_return failed(std::current_exception());
    }
}

QCoro::Task<WorkbenchPreviewState>
WorkbenchPreviewController::runRefresh(std::shared_ptr<WorkbenchPreviewController> self,
                                       std::optional<qint64> contentVersion, qint64 projectId, qint64 scriptCopyId,
                                       QList<WorkbenchV2Storyboard> storyboards) {
    const CancelToken token = self->startLoad();
    const int n = self->m_loadCounter;
    // Starts empty rather than from m_state, so the earlier selection, clips and storyboards leave
    // the controller's state as soon as a refresh begins, whatever it ends in.
    WorkbenchPreviewState fresh;
    fresh.projectId = projectId;
    fresh.scriptCopyId = scriptCopyId;
    fresh.contentVersion = contentVersion;
    fresh.status = WorkbenchPreviewLoadStatus::loading;
    self->m_state = fresh;
    const WorkbenchPreviewState stale = WorkbenchPreviewState::stale(projectId, scriptCopyId, contentVersion);

    const Loaders loaders = self->m_loaders;
    std::function<QCoro::Task<EpisodeTimeline>()> startTimeline = [loaders, projectId, scriptCopyId, token]() {
        return loaders.timeline(projectId, scriptCopyId, std::nullopt, token);
    };
    std::function<QCoro::Task<PreviewContext>()> startContext = [loaders, projectId, scriptCopyId,
                                                                 token]() -> QCoro::Task<PreviewContext> {
        if (!loaders.context)
            throw StateError(QStringLiteral("Workbench preview status remote is unavailable"));
        return loaders.context(token, std::nullopt, projectId, scriptCopyId);
    };
    QCoro::Task<Settled<EpisodeTimeline>> timelineLoad = settleLoad<EpisodeTimeline>(std::move(startTimeline));
    QCoro::Task<Settled<PreviewContext>> contextLoad = settleLoad<PreviewContext>(std::move(startContext));
    const Settled<EpisodeTimeline> timeline = co_await std::move(timelineLoad);
    const Settled<PreviewContext> context = co_await std::move(contextLoad);
    if (!self->isCurrent(n, projectId, scriptCopyId))
        co_return stale;
    // Only a double failure is an error; one surviving half still gives a partialFailure below.
    // The timeline's error supplies the message here.
    if (timeline.error && context.error) {
        WorkbenchPreviewState state = fresh;
        state.status = WorkbenchPreviewLoadStatus::error;
        state.failureKind = WorkbenchPreviewFailureKind::timelineUnavailable;
        state.message = previewFailureText(timeline.error ? timeline.error : context.error);
        self->m_state = state;
        co_return state;
    }
    QCoro::Task<PreviewDialogueEntries> dialogues = self->loadStoryboardDialogues(projectId, context.value, token);
    const PreviewDialogueEntries entries = co_await std::move(dialogues);
    WorkbenchPreviewState composed;
    // The version has to come from the caller here, because there is no timeline header to read;
    // the other two branches use the timeline's own version.
    if (timeline.error) {
        composed =
            composePreviewState(entries, contentVersion, context.value, projectId, scriptCopyId,
                                WorkbenchPreviewLoadStatus::partialFailure, storyboards, std::nullopt,
                                WorkbenchPreviewFailureKind::timelineUnavailable, previewFailureText(timeline.error));
    } else if (context.error) {
        composed =
            composePreviewState(entries, timeline.value->header.timelineVersion, std::nullopt, projectId, scriptCopyId,
                                WorkbenchPreviewLoadStatus::partialFailure, storyboards, timeline.value,
                                WorkbenchPreviewFailureKind::previewUnavailable, previewFailureText(context.error));
    } else {
        composed = composePreviewState(entries, timeline.value->header.timelineVersion, context.value, projectId,
                                       scriptCopyId, WorkbenchPreviewLoadStatus::success, storyboards, timeline.value,
                                       WorkbenchPreviewFailureKind::none, std::nullopt);
    }
    if (!self->isCurrent(n, projectId, scriptCopyId))
        co_return stale;
    self->m_state = composed;
    co_return composed;
}

QCoro::Task<PreviewDialogueEntries>
WorkbenchPreviewController::loadStoryboardDialogues(qint64 projectId, std::optional<PreviewContext> context,
                                                    CancelToken token) {
    PreviewDialogueEntries entries;
    if (!context)
        co_return entries;
    // Clip ids are text: those that are no whole number are skipped and repeats are dropped, in
    // order of first appearance. Clips 12, x, 12, 7 give the ids 12 and 7, so a storyboard is
    // asked for once.
    QList<qint64> ids;
    for (const PreviewClip& clip : previewClipsOf(*context)) {
        bool ok = false;
        const qint64 id = clip.id.toLongLong(&ok);
        if (ok && !ids.contains(id))
            ids.append(id);
    }
    // Copied out of m_loaders before the first await, so the rest of the coroutine does not read
    // the controller's fields.
    const PreviewDialogueLoader loader = m_loaders.dialogue ? m_loaders.dialogue : PreviewDialogueLoader(&noDialogue);
    // At most four in flight: each batch starts together and is awaited before the next starts.
    for (qsizetype start = 0; start < ids.size(); start += maxDialogueLoads) {
        // Ten ids run as batches of 4, 4 and 2. After a cancellation the loop still goes through
        // the remaining ids, but loadOneDialogue answers an empty entry for them without calling
        // the loader.
        std::vector<std::pair<qint64, QCoro::Task<PreviewDialogueEntry>>> batch;
        for (qsizetype i = start; i < std::min<qsizetype>(ids.size(), start + maxDialogueLoads); ++i)
            batch.emplace_back(ids[i], loadOneDialogue(loader, projectId, ids[i], token));
        for (auto& [id, running] : batch) {
            PreviewDialogueEntry entry = co_await std::move(running);
            entries.insert(QString::number(id), std::move(entry));
        }
    }
    co_return entries;
}

} // namespace mz
