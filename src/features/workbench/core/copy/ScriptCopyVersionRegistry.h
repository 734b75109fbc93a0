#pragma once

#include "ScriptCopyVersionTracker.h"

#include "core/scope/Scope.h"

#include <map>
#include <memory>
#include <utility>

namespace mz {

// The version trackers of the script copies, one per (project, copy), kept for the scope's life.
class ScriptCopyVersionRegistry {
public:
    // The key's tracker, made at `version` on first use (the version is ignored afterwards). ArgumentError
    // "Project, copy, and version identities must be positive" unless all three are above 0.
    std::shared_ptr<ScriptCopyVersionTracker> trackerFor(qint64 version, qint64 projectId, qint64 scriptCopyId);
    // Hands a version the service reported to a tracker that is blocked; a healthy tracker keeps its own.
    void recordServerVersion(qint64 projectId, qint64 scriptCopyId, qint64 version);
    // Waits for the copy's tracker to go idle and rethrows its blocking failure; nothing when it has none.
    QCoro::Task<> waitIdle(qint64 projectId, qint64 scriptCopyId);
    // Waits for every tracker of the project to go idle, ignoring their failures.
    QCoro::Task<> waitProjectIdle(qint64 projectId);

    // The key's tracker, or null.
    std::shared_ptr<ScriptCopyVersionTracker> existing(qint64 projectId, qint64 scriptCopyId) const;

private:
    std::map<std::pair<qint64, qint64>, std::shared_ptr<ScriptCopyVersionTracker>> m_trackers;
};

extern const Provider<std::shared_ptr<ScriptCopyVersionRegistry>> scriptCopyVersionRegistryProvider;

} // namespace mz
