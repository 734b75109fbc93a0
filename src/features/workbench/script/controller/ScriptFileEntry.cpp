/*
 * Turns a picked script file into the project it will be imported into. The file is checked before
 * the commands are touched, so a refused file leaves no project behind.
 */
#include "ScriptFileEntry.h"

#include "ScriptFileController.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/script/data/ScriptFilesApi.h"

namespace mz {

QString untitledDramaTitle(const QString& fileName) {
    const QString trimmed = fileName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("未命名短剧");
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    // Covers no dot (-1) and a leading dot (0), where cutting would leave an empty title; "a.md"
    // has its dot at 1 and gives "a".
    if (dot <= 0)
        return trimmed;
    return trimmed.left(dot);
}

QCoro::Task<WorkbenchCommandResult<qint64>>
createProjectForImportedFile(std::shared_ptr<WorkbenchProjectCommands> commands, QString fileName, QByteArray bytes) {
    using Result = WorkbenchCommandResult<qint64>;
    bool acceptable = true;
    try {
        // Only ArgumentError counts as a refusal; another exception ends the coroutine and reaches
        // whoever awaits it.
        ScriptFilesApi::checkScriptFile(fileName, bytes);
    } catch (const ArgumentError&) {
        acceptable = false;
    }
    if (!acceptable)
        co_return Result::failed(WorkbenchCommandReason::validation, ScriptFileController::invalidFileMessage);
    if (!commands)
        co_return Result::failed(WorkbenchCommandReason::unknown);
    const QString title = untitledDramaTitle(fileName);
    auto creating = commands->ensureProjectForDraft(WorkbenchProjectCreateSource::upload, title);
    const std::optional<qint64> projectId = co_await std::move(creating);
    if (!projectId)
        co_return Result::failed(WorkbenchCommandReason::unknown);
    co_return Result::applied(*projectId);
}

} // namespace mz
