/*
 * Builds the texts of the errors with which the command queue turns commands away. The closed and
 * paused errors carry the command's label in their message; the superseded one has no message and
 * shows its class name.
 */
#include "WorkbenchCommandQueueErrors.h"

namespace mz {

namespace {
QString closedText(const QString& label, const std::optional<QString>& reason) {
    QString text = QStringLiteral("项目命令队列已关闭，无法执行 ") + label;
    if (reason)
        text += QStringLiteral("：") + *reason;
    return text;
}
} // namespace

// The base class is built before the members, so closedText still reads label and closeReason
// before they are moved from.
WorkbenchCommandQueueClosed::WorkbenchCommandQueueClosed(QString label, std::optional<QString> closeReason)
    : Exception(closedText(label, closeReason)), m_label(std::move(label)), m_closeReason(std::move(closeReason)) {}

QString WorkbenchCommandQueueClosed::toString() const {
    return message();
}

WorkbenchCommandQueuePaused::WorkbenchCommandQueuePaused(qint64 projectId, QString label)
    : Exception(QStringLiteral("项目 %1 的命令队列已暂停，无法执行 ").arg(projectId) + label), m_projectId(projectId),
      m_label(std::move(label)) {}

QString WorkbenchCommandQueuePaused::toString() const {
    return message();
}

WorkbenchCommandSuperseded::WorkbenchCommandSuperseded() : Exception() {}

QString WorkbenchCommandSuperseded::toString() const {
    return QStringLiteral("WorkbenchCommandSuperseded");
}

} // namespace mz
