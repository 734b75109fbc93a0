#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// One entry into the workbench: who opens which project at which step, under which title, replacing the screen or
// not.
struct WorkbenchEntryKey {
    QString userId;
    qint64 projectId = 0;
    int step = 1;
    // Trimmed.
    QString title;
    bool replace = true;

    bool operator==(const WorkbenchEntryKey&) const = default;
    QString toString() const;
};

// Joins repeated taps on the same entry: while an entry runs, the same key gets its future and starts nothing. An
// entry with another key starts at once; the session controller's request numbers decide which open wins. Forgets
// an entry once it, and no newer one, has completed.
class WorkbenchEntryCoordinator {
public:
    WorkbenchEntryCoordinator();
    WorkbenchEntryCoordinator(const WorkbenchEntryCoordinator&) = delete;
    WorkbenchEntryCoordinator& operator=(const WorkbenchEntryCoordinator&) = delete;

    SharedFuture<void> open(const WorkbenchEntryKey& key, std::function<QCoro::Task<>()> action);

    std::optional<WorkbenchEntryKey> currentKey() const;
    quint64 counter() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// One for the whole run (the root scope's).
extern const Provider<std::shared_ptr<WorkbenchEntryCoordinator>> workbenchEntryCoordinatorProvider;

} // namespace mz
