#pragma once

#include "core/async/CancelToken.h"
#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ScriptCopiesApi;
class WorkbenchPreviewApi;
class WorkbenchPrimedPreviewContextSlot;
class WorkbenchV2ProjectApi;

// What one preview load brings: the context and the lanes of one episode.
struct PreviewLoad {
    PreviewContext context;
    EpisodeTimeline timeline;
};

// Resolves a script copy's preview context (title, ratio, episodes) for a project; a copy id below 1 means the
// project's current copy.
using PreviewScriptCopyResolver =
    std::function<QCoro::Task<WorkbenchPreviewContext>(qint64 projectId, qint64 scriptCopyId)>;

// The default resolver: the primed context of the seed slot when it is for this project (and copy, when one is
// asked for) saves the project read; the copy's detail is read every time.
PreviewScriptCopyResolver makePreviewScriptCopyResolver(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                        std::shared_ptr<ScriptCopiesApi> copies,
                                                        std::shared_ptr<WorkbenchPrimedPreviewContextSlot> seed);

// What there is to play for a project, copy and episode. Loads in flight are shared by key (project, copy,
// requested episode), except that a load whose first caller's token was cancelled is never joined; resolved copy
// contexts are kept until the caches are cleared (a new seed).
class PreviewContextService : public std::enable_shared_from_this<PreviewContextService> {
public:
    PreviewContextService(std::shared_ptr<WorkbenchPreviewApi> api, PreviewScriptCopyResolver resolver);

    SharedFuture<PreviewLoad> load(CancelToken token, std::optional<qint64> episodeId, qint64 projectId,
                                   qint64 scriptCopyId);
    SharedFuture<WorkbenchPreviewContext> resolveScriptCopyContext(qint64 projectId, qint64 scriptCopyId);
    // Empties the resolved and in-flight contexts; loads in flight go on.
    void clearCaches();

private:
    struct LoadKey {
        qint64 projectId = 0;
        qint64 scriptCopyId = 0;
        std::optional<qint64> episodeId;
        bool operator==(const LoadKey&) const = default;
    };
    struct ContextKey {
        qint64 projectId = 0;
        qint64 scriptCopyId = 0;
        bool operator==(const ContextKey&) const = default;
    };
    friend size_t qHash(const LoadKey& key, size_t seed) {
        return qHashMulti(seed, key.projectId, key.scriptCopyId, key.episodeId.value_or(-1));
    }
    friend size_t qHash(const ContextKey& key, size_t seed) {
        return qHashMulti(seed, key.projectId, key.scriptCopyId);
    }
    struct InFlightLoad {
        quint64 id = 0;
        CancelToken token;
        SharedFuture<PreviewLoad> future;
    };
    struct InFlightContext {
        quint64 id = 0;
        SharedFuture<WorkbenchPreviewContext> future;
    };

    static QCoro::Task<PreviewLoad> runLoad(std::weak_ptr<PreviewContextService> self,
                                            std::shared_ptr<WorkbenchPreviewApi> api, LoadKey key, quint64 id,
                                            CancelToken token);
    static QCoro::Task<WorkbenchPreviewContext> runResolve(std::weak_ptr<PreviewContextService> self,
                                                           PreviewScriptCopyResolver resolver, ContextKey key,
                                                           quint64 id);

    std::shared_ptr<WorkbenchPreviewApi> m_api;
    PreviewScriptCopyResolver m_resolver;
    quint64 m_nextId = 1;
    QHash<LoadKey, InFlightLoad> m_loads;
    QHash<ContextKey, WorkbenchPreviewContext> m_resolved;
    QHash<ContextKey, InFlightContext> m_contexts;
};

// The service of the scope, rebuilt when the project, copy or preview API changes.
extern const Provider<std::shared_ptr<PreviewContextService>> previewContextServiceProvider;

// The preview's context loader: the context half of the service's load. Null means no loader is configured.
using PreviewContextLoader = std::function<QCoro::Task<PreviewContext>(
    CancelToken token, std::optional<qint64> episodeId, qint64 projectId, qint64 scriptCopyId)>;
extern const Provider<PreviewContextLoader> previewContextLoaderProvider;

} // namespace mz
