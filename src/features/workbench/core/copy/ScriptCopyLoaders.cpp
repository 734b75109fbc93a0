/*
 * Builds two loaders that turn a project id into its default copy id or its current copy's detail,
 * each through a coroutine that shares ownership of the api objects while it runs.
 */
#include "ScriptCopyLoaders.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"

namespace mz {

namespace {

QCoro::Task<std::optional<qint64>> loadDefaultCopyId(std::shared_ptr<ScriptCopiesApi> api, qint64 projectId) {
    const QList<WorkbenchV2ScriptCopySummary> copies = co_await api->fetchCopies(projectId);
    co_return pickDefaultScriptCopyId(copies);
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> loadCurrentDetail(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                           std::shared_ptr<ScriptCopiesApi> api, qint64 projectId) {
    const WorkbenchV2Project project = co_await projects->fetchProject(projectId);
    // Checked before the second request, so a project without a current copy costs one request and
    // ends in the error.
    if (!project.currentScriptCopyId)
        throw StateError(QStringLiteral("Current V2 script copy is unavailable."));
    co_return co_await api->fetchCopyDetail(projectId, *project.currentScriptCopyId);
}

} // namespace

DefaultScriptCopyIdLoader defaultScriptCopyIdLoader(std::shared_ptr<ScriptCopiesApi> api) {
    // The lambda only forwards to a named coroutine, whose by-value parameters live in its frame;
    // the captures of a coroutine lambda would die with the lambda object.
    return [api](qint64 projectId) { return loadDefaultCopyId(api, projectId); };
}

CurrentScriptCopyDetailLoader currentScriptCopyDetailLoader(std::shared_ptr<WorkbenchV2ProjectApi> projects,
                                                            std::shared_ptr<ScriptCopiesApi> api) {
    return [projects, api](qint64 projectId) { return loadCurrentDetail(projects, api, projectId); };
}

} // namespace mz
