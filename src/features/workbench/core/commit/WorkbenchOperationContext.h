#pragma once

#include "features/account/api/AuthSessionView.h"

#include <QString>

#include <optional>

namespace mz {

struct WorkbenchOperationContextChanges;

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

    // A copy with the given fields replaced; identity and scriptCopyId are always kept, and a field not given
    // keeps its value.
    WorkbenchOperationContext copyWith(const WorkbenchOperationContextChanges& changes) const;

    bool operator==(const WorkbenchOperationContext&) const = default;
    QString toString() const;
};

// The arguments of WorkbenchOperationContext::copyWith, in the context's field order.
struct WorkbenchOperationContextChanges {
    std::optional<qint64> projectId;
    std::optional<int> projectEpoch;
    std::optional<int> sessionGeneration;
    std::optional<int> revision;
    std::optional<QString> leasedTaskId;
    std::optional<QString> taskLeaseKey;
    std::optional<int> taskLeaseSequence;
};

} // namespace mz
