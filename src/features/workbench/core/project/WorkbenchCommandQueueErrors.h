#pragma once

#include "core/result/Exceptions.h"

#include <optional>

namespace mz {

// The queue closed (its user signed out or changed) before or while the command could run.
class WorkbenchCommandQueueClosed : public Exception {
public:
    WorkbenchCommandQueueClosed(QString label, std::optional<QString> closeReason);
    const QString& label() const { return m_label; }
    const std::optional<QString>& closeReason() const { return m_closeReason; }
    QString toString() const override;

private:
    QString m_label;
    std::optional<QString> m_closeReason;
};

// The project's lane is paused (a conflict is being recovered) or was ended by an earlier command.
class WorkbenchCommandQueuePaused : public Exception {
public:
    WorkbenchCommandQueuePaused(qint64 projectId, QString label);
    qint64 projectId() const { return m_projectId; }
    const QString& label() const { return m_label; }
    QString toString() const override;

private:
    qint64 m_projectId;
    QString m_label;
};

// A newer command with the same coalesce key took this one's place before it ran.
class WorkbenchCommandSuperseded : public Exception {
public:
    WorkbenchCommandSuperseded();
    QString toString() const override;
};

} // namespace mz
