/*
 * Gathers what a regeneration needs in two service reads, one after the other: the project first,
 * then the input of the named copy. The second read starts only once the first has shown that the
 * copy is still the project's current one. Each reply is checked against the requested ids before
 * it is used, so the two records in the result belong together.
 */
#include "ScriptRegenerationSource.h"

#include "core/result/AppFailure.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"

namespace mz {

QCoro::Task<ScriptGenerationSource> prepareScriptRegeneration(std::shared_ptr<WorkbenchV2ProjectRepository> repository,
                                                              qint64 projectId, qint64 scriptCopyId, QString prompt) {
    if (projectId < 1 || scriptCopyId < 1)
        throw ValidationFailure(QStringLiteral("Project id is required"));
    if (!repository)
        throw UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
    auto fetchingProject = repository->fetchProjectUnder(
        QStringLiteral("WorkbenchV2ProjectRepository.prepareScriptRegeneration.project"), projectId);
    const WorkbenchV2Project project = co_await std::move(fetchingProject);
    // An absent id never equals a present one, so a project without a current copy is refused here
    // as well.
    if (project.currentScriptCopyId != std::optional<qint64>(scriptCopyId))
        throw InvalidResponseFailure(QStringLiteral("Workbench V2 regeneration source is not the current copy"));
    auto fetchingInput = repository->fetchInputUnder(
        QStringLiteral("WorkbenchV2ProjectRepository.prepareScriptRegeneration.input"), projectId, scriptCopyId);
    WorkbenchInput input = co_await std::move(fetchingInput);
    if (input.projectId != projectId || input.scriptCopyId != std::optional<qint64>(scriptCopyId))
        throw InvalidResponseFailure(QStringLiteral("Workbench V2 copy input identity is invalid"));
    // Only the local record changes; with an equal prompt the fetched input goes on untouched.
    if (input.ideaText != prompt)
        input = input.withIdea(prompt);
    co_return ScriptGenerationSource{project, input};
}

} // namespace mz
