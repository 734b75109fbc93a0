#pragma once

#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QObject>

#include <optional>

namespace mz {

// A state holder of the active session; never rebuilt, the controller writes it.
class ActiveWorkbenchSessionHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<WorkbenchActiveSession>& state() const { return m_session; }
    void setState(std::optional<WorkbenchActiveSession> session);
signals:
    void stateChanged();

private:
    std::optional<WorkbenchActiveSession> m_session;
};

} // namespace mz
