#pragma once

#include <QObject>

#include <optional>

namespace mz {

// Handed down by the app shell to the screens below it: whether the current location is the workbench's.
struct WorkbenchRouteScope {
    bool isWorkbenchRoute = false;
    bool operator==(const WorkbenchRouteScope&) const = default;
};

// Where the app shell publishes the route scope; none until the shell has shown a location. Announces only
// changes of the flag.
class WorkbenchRouteScopeHolder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<WorkbenchRouteScope> state() const { return m_scope; }
    void publish(bool isWorkbenchRoute);
signals:
    void stateChanged();

private:
    std::optional<WorkbenchRouteScope> m_scope;
};

} // namespace mz
