/*
 * Finds which script copy and episode to preview, then fetches and reads that episode's timeline.
 * A load first resolves the copy's context, from the kept contexts, a resolve already running or a
 * new one, and then asks the preview API for the timeline. Running work sits in maps by key, and
 * each entry's id lets a finishing coroutine remove its own entry and leave a newer one alone. The
 * providers at the end build the service and expose the context half of a load through a loader
 * that does not own the service.
 */
#include "features/workbench/preview/data/PreviewContextService.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/data/EpisodeTimelineReader.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString kIdentityInvalid = QStringLiteral("V2 preview context identity is invalid");

QCoro::Task<WorkbenchPreviewContext> resolvePreviewScriptCopy(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                              std::shared_ptr<ScriptCopiesApi> copies,
                                                              std::optional<WorkbenchPreviewContext> seed,
                                                              qint64 projectId, qint64 requested) {
    // A seed is used only when it fits the request. One for project 7, copy 12 serves the request
    // (7, 0) but is dropped for (7, 15) or for another project.
    if (seed &&
        (seed->projectId != projectId || seed->scriptCopyId < 1 || (requested >= 1 && seed->scriptCopyId != requested)))
        seed.reset();
    // An explicit copy id wins, then the seed's; 0 means the project has to be asked.
    qint64 scriptCopyId = requested >= 1 ? requested : (seed ? seed->scriptCopyId : 0);
    QString title = seed ? seed->title.trimmed() : QString();
    QString aspect = seed ? seed->aspectRatio.trimmed() : QString();
    // A known copy id skips the project read, so title and ratio may still be empty afterwards;
    // the fallbacks below cover that.
    if (scriptCopyId < 1) {
        QCoro::Task<WorkbenchV2Project> fetching = projects->fetchProject(projectId);
        const WorkbenchV2Project project = co_await std::move(fetching);
        scriptCopyId = project.currentScriptCopyId.value_or(0);
        if (title.isEmpty())
            title = project.title;
        // The seed's ratio, when it has one, is kept over the project's.
        if (aspect.isEmpty())
            aspect = project.context.context.videoRatio;
    }
    if (scriptCopyId < 1)
        throw StateError(QStringLiteral("当前项目没有可预览的剧本副本"));
    // Read even with a matching seed, because the episodes are taken from this detail.
    QCoro::Task<WorkbenchV2ScriptCopyDetail> reading = copies->fetchCopyDetail(projectId, scriptCopyId);
    const WorkbenchV2ScriptCopyDetail detail = co_await std::move(reading);
    WorkbenchPreviewContext context;
    context.projectId = projectId;
    context.scriptCopyId = scriptCopyId;
    const QString detailTitle = detail.title.trimmed();
    // The copy's own title wins over the one from the seed or project, which is used only when the
    // copy's is blank.
    context.title = detailTitle.isEmpty() ? title : detailTitle;
    context.aspectRatio = aspect.isEmpty() ? QStringLiteral("9:16") : aspect;
    context.episodes = detail.scriptData.episodes;
    co_return context;
}

} // namespace

PreviewScriptCopyResolver makePreviewScriptCopyResolver(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                        std::shared_ptr<ScriptCopiesApi> copies,
                                                        std::shared_ptr<WorkbenchPrimedPreviewContextSlot> seed) {
    return [projects, copies, seed](qint64 projectId, qint64 scriptCopyId) {
        // A plain read of the seed at the moment of the call.
        std::optional<WorkbenchPreviewContext> primed = seed ? seed->value() : std::nullopt;
        return resolvePreviewScriptCopy(projects, copies, std::move(primed), projectId, scriptCopyId);
    };
}

// The service must be owned by a shared_ptr: its coroutines get weak_from_this(), and without an
// owner each load would fail with "Preview context service is gone".
PreviewContextService::PreviewContextService(std::shared_ptr<WorkbenchPreviewApi> api,
                                             PreviewScriptCopyResolver resolver)
    : m_api(std::move(api)), m_resolver(std::move(resolver)) {}

SharedFuture<PreviewLoad> PreviewContextService::load(CancelToken token, std::optional<qint64> episodeId,
                                                      qint64 projectId, qint64 scriptCopyId) {
    if (projectId < 1) {
        // The error travels through the future, so callers handle it like any other failed load.
        // The id is a parameter because a coroutine lambda's captures die with the lambda object,
        // while its parameters live in the frame.
        auto failing = [](qint64 id) -> QCoro::Task<PreviewLoad> {
            throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("projectId"), id);
            co_return PreviewLoad();
        };
        return SharedFuture<PreviewLoad>::fromTask(failing(projectId));
    }
    // The key holds the ids as asked, not as resolved: a request for copy 0 and one for copy 12
    // run separately even if 12 is the current copy. The same goes for a missing episode id and
    // the first episode's id.
    const LoadKey key{projectId, scriptCopyId, episodeId};
    const auto found = m_loads.constFind(key);
    // A load whose token was cancelled ends with the cancel error: a newer caller starts its own instead.
    if (found != m_loads.constEnd() && !found->token.isCancelled())
        return found->future;
    const quint64 id = m_nextId++;
    SharedFuture<PreviewLoad> future =
        SharedFuture<PreviewLoad>::fromTask(runLoad(weak_from_this(), m_api, key, id, token));
    // The task starts running inside runLoad's call and may already be finished. Its forget()
    // would then have run before this insert, leaving an entry that nothing removes at the end of
    // the load.
    if (!future.isDone())
        m_loads.insert(key, InFlightLoad{id, token, future});
    return future;
}

QCoro::Task<PreviewLoad> PreviewContextService::runLoad(std::weak_ptr<PreviewContextService> self,
                                                        std::shared_ptr<WorkbenchPreviewApi> api, LoadKey key,
                                                        quint64 id, CancelToken token) {
    const auto forget = [self, key, id] {
        if (const auto service = self.lock()) {
            const auto entry = service->m_loads.constFind(key);
            // The id guards a replaced entry. If load 4 was cancelled and load 5 took over its
            // key, the end of load 4 finds id 5 and leaves it in place.
            if (entry != service->m_loads.constEnd() && entry->id == id)
                service->m_loads.erase(entry);
        }
    };
    try {
        // Held until the try block ends, so the service stays alive across both awaits even if its
        // other owners let go.
        const std::shared_ptr<PreviewContextService> service = self.lock();
        if (!service)
            throw StateError(QStringLiteral("Preview context service is gone"));
        SharedFuture<WorkbenchPreviewContext> resolving =
            service->resolveScriptCopyContext(key.projectId, key.scriptCopyId);
        // The token is not passed to this step, since other loads may be waiting for the same
        // resolve.
        const WorkbenchPreviewContext context = co_await resolving;
        if (context.projectId != key.projectId || context.scriptCopyId < 1)
            throw StateError(kIdentityInvalid);
        // The asked episode wins, else the first of the copy; a copy without episodes gives 0 and
        // fails the check below.
        const qint64 episodeId =
            key.episodeId.value_or(context.episodes.isEmpty() ? 0 : context.episodes.first().episodeId);
        if (episodeId < 1)
            throw StateError(QStringLiteral("当前剧本副本没有可预览的分集"));
        // The resolved copy id is sent, not the key's, which may be below 1 for "current copy".
        QCoro::Task<Json> fetching = api->fetchEpisodeTimeline(episodeId, key.projectId, context.scriptCopyId, token);
        const Json data = co_await std::move(fetching);
        auto read = readEpisodeTimeline(data, context.aspectRatio, context.episodes, key.projectId, context.title);
        // Removed before the result is delivered: finished loads are not kept, so a later call
        // fetches the timeline again.
        forget();
        co_return PreviewLoad{std::move(read.first), std::move(read.second)};
    } catch (...) {
        forget();
        throw;
    }
}

SharedFuture<WorkbenchPreviewContext> PreviewContextService::resolveScriptCopyContext(qint64 projectId,
                                                                                      qint64 scriptCopyId) {
    const ContextKey key{projectId, scriptCopyId};
    const auto resolved = m_resolved.constFind(key);
    if (resolved != m_resolved.constEnd()) {
        // Wraps the kept value in a finished task so that both paths return the same future type.
        auto ready = [](WorkbenchPreviewContext value) -> QCoro::Task<WorkbenchPreviewContext> { co_return value; };
        return SharedFuture<WorkbenchPreviewContext>::fromTask(ready(*resolved));
    }
    const auto inFlight = m_contexts.constFind(key);
    if (inFlight != m_contexts.constEnd())
        return inFlight->future;
    // Ids come from the same counter as the loads' and are not reused, so an old resolve cannot
    // mistake a newer entry for its own.
    const quint64 id = m_nextId++;
    SharedFuture<WorkbenchPreviewContext> future =
        SharedFuture<WorkbenchPreviewContext>::fromTask(runResolve(weak_from_this(), m_resolver, key, id));
    // As in load(), a resolve that is already done must not leave an entry behind, or later
    // callers would keep getting its future, failures included.
    if (!future.isDone())
        m_contexts.insert(key, InFlightContext{id, future});
    return future;
}

QCoro::Task<WorkbenchPreviewContext> PreviewContextService::runResolve(std::weak_ptr<PreviewContextService> self,
                                                                       PreviewScriptCopyResolver resolver,
                                                                       ContextKey key, quint64 id) {
    // Removes this resolve's entry and tells whether it was still there; false means the map was
    // cleared or the key now belongs to a newer resolve.
    const auto forget = [self, key, id] {
        if (const auto service = self.lock()) {
            const auto entry = service->m_contexts.constFind(key);
            if (entry != service->m_contexts.constEnd() && entry->id == id) {
                service->m_contexts.erase(entry);
                return true;
            }
        }
        return false;
    };
    try {
        QCoro::Task<WorkbenchPreviewContext> resolving = resolver(key.projectId, key.scriptCopyId);
        const WorkbenchPreviewContext context = co_await std::move(resolving);
        // A request below 1 accepts whichever real copy was found; otherwise the ids must match,
        // so an answer for copy 12 to a request for copy 15 is refused.
        const bool sameCopy =
            key.scriptCopyId < 1 ? context.scriptCopyId >= 1 : context.scriptCopyId == key.scriptCopyId;
        if (context.projectId != key.projectId || !sameCopy)
            throw StateError(kIdentityInvalid);
        // Cleared caches (a new seed) meanwhile: the answer is given but not kept.
        if (forget()) {
            if (const auto service = self.lock())
                service->m_resolved.insert(key, context);
        }
        co_return context;
    } catch (...) {
        // A failure is not remembered, so the next call for this key resolves again.
        forget();
        throw;
    }
}

void PreviewContextService::clearCaches() {
    m_resolved.clear();
    // Emptying this map also stops running resolves from storing an answer based on the old seed:
    // they no longer find their id. Their waiting callers still get the result.
    m_contexts.clear();
}

const Provider<std::shared_ptr<PreviewContextService>>
    previewContextServiceProvider("previewContextServiceProvider", [](Ref& ref) {
        std::shared_ptr<WorkbenchV2ProjectApi> projects = ref.watch(workbenchV2ProjectApiProvider);
        std::shared_ptr<ScriptCopiesApi> copies = ref.watch(scriptCopiesApiProvider);
        std::shared_ptr<WorkbenchPreviewApi> api = ref.watch(workbenchPreviewApiProvider);
        // Read, not watched: filling the slot does not rebuild the service, and the resolver looks
        // at its value on each call. The three APIs above are watched, and a rebuild starts with
        // empty caches.
        std::shared_ptr<WorkbenchPrimedPreviewContextSlot> seed = ref.read(primedPreviewContextProvider);
        return std::make_shared<PreviewContextService>(
            std::move(api), makePreviewScriptCopyResolver(std::move(projects), std::move(copies), std::move(seed)));
    });

namespace {

// Taking the service by value keeps it alive in the coroutine frame until the load has finished.
QCoro::Task<PreviewContext> previewContextHalf(std::shared_ptr<PreviewContextService> service, CancelToken token,
                                               std::optional<qint64> episodeId, qint64 projectId, qint64 scriptCopyId) {
    SharedFuture<PreviewLoad> loading = service->load(std::move(token), episodeId, projectId, scriptCopyId);
    const PreviewLoad load = co_await loading;
    co_return load.context;
}

} // namespace

const Provider<PreviewContextLoader> previewContextLoaderProvider("previewContextLoaderProvider", [](Ref& ref) {
    // The weak pointer keeps a stored loader from prolonging the service's life, so each call has
    // to lock it first.
    std::weak_ptr<PreviewContextService> service = ref.watch(previewContextServiceProvider);
    return PreviewContextLoader([service](CancelToken token, std::optional<qint64> episodeId, qint64 projectId,
                                          qint64 scriptCopyId) -> QCoro::Task<PreviewContext> {
        const std::shared_ptr<PreviewContextService> held = service.lock();
        // This lambda is a plain function that returns a task, so the error is thrown at the call
        // itself and not when the task is awaited.
        if (!held)
            throw StateError(QStringLiteral("Workbench preview status remote is unavailable"));
        return previewContextHalf(held, std::move(token), episodeId, projectId, scriptCopyId);
    });
});

} // namespace mz
