#pragma once

#include "features/account/api/AuthSessionView.h"

#include <QString>

#include <optional>

namespace mz {

// The situation captured when an operation starts; its commits are measured against it.
struct WorkbenchOperationContext {
    std::optional<SessionIdentity> identity;
    // None while the project is not yet saved.
    std::optional<qint64> projectId;
    std::optional<qint64> scriptCopyId;
    int projectEpoch = 0;
    int sessionGeneration = 0;
    int revision = 0;
    // The scheduled task run whose lease the operation holds.
    std::optional<QString> leasedTaskId;
    std::optional<QString> taskLeaseKey;
    std::optional<int> taskLeaseSequence;

    bool operator==(const WorkbenchOperationContext&) const = default;
    QString toString() const;
};

} // namespace mz
