/*
 * Builds the exceptions that report how a script task ended or why it could not be followed or
 * submitted, together with the start status and the display texts of a run. The failed and
 * cancelled exceptions take their message from the task and keep the whole task, so a catcher can
 * read both. The toString overrides add the ids, the code or the task to what is reported.
 */
#include "ScriptTaskRecords.h"

namespace mz {

// The reply data sits behind a shared pointer to const, so copies of the exception share one
// unchanging object.
ScriptTaskBusinessError::ScriptTaskBusinessError(QString code, QString message, Json data)
    : Exception(std::move(message)), m_code(std::move(code)), m_data(std::make_shared<const Json>(std::move(data))) {}

QString ScriptTaskBusinessError::toString() const {
    return QStringLiteral("ScriptTaskBusinessError(code: %1, message: %2)").arg(m_code, message());
}

// The message is read before the task is moved, because the base class is initialised ahead of
// m_task. A task without a message gets the fixed text.
ScriptTaskFailed::ScriptTaskFailed(SupervisedTask task)
    : Exception(task.message.value_or(QStringLiteral("Script task failed"))), m_task(std::move(task)) {}

QString ScriptTaskFailed::toString() const {
    return QStringLiteral("ScriptTaskFailed(") + m_task.toString() + QLatin1Char(')');
}

ScriptTaskStillRunning::ScriptTaskStillRunning(qint64 taskId, qint64 projectId, QString reason, bool followed)
    : Exception(std::move(reason)), m_taskId(taskId), m_projectId(projectId), m_followed(followed) {}

QString ScriptTaskStillRunning::toString() const {
    // The message goes in last, so a "%1" inside the reason is not taken for a placeholder.
    return QStringLiteral("ScriptTaskStillRunning(taskId: %1, projectId: %2, %3)")
        .arg(m_taskId)
        .arg(m_projectId)
        .arg(message());
}

ScriptTaskCancelled::ScriptTaskCancelled(SupervisedTask task)
    : Exception(task.message.value_or(QStringLiteral("Script task cancelled"))), m_task(std::move(task)) {}

QString ScriptTaskCancelled::toString() const {
    return QStringLiteral("ScriptTaskCancelled(") + m_task.toString() + QLatin1Char(')');
}

ScriptQuoteNotSubmittable::ScriptQuoteNotSubmittable()
    : Exception(QStringLiteral("Script quote cannot be submitted")) {}

ScriptEpisodeCountUnsupported::ScriptEpisodeCountUnsupported()
    : Exception(QStringLiteral("Script episode count is not supported")) {}

ScriptTaskStart ScriptTaskStart::of(qint64 taskId, WorkbenchTaskStatus ticketStatus) {
    // Queued, like every status but running, becomes pending.
    return {taskId, ticketStatus == WorkbenchTaskStatus::running ? ScriptGenerationTaskStatus::running
                                                                 : ScriptGenerationTaskStatus::pending};
}

ScriptTaskPresentation ScriptTaskPresentation::generation(QString ideaText) {
    ScriptTaskPresentation presentation;
    presentation.blockingTask = WorkbenchBlockingTask::scriptGeneration;
    presentation.runningText = QStringLiteral("AI 正在为您生成剧本...");
    presentation.successText = QStringLiteral("剧本生成完成");
    presentation.failureText = QStringLiteral("剧本生成失败，请稍后重试");
    presentation.ideaText = std::move(ideaText);
    return presentation;
}

} // namespace mz
