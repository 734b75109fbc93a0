/*
 * Keeps one shared version tracker per project and copy, so that writes to a copy from different
 * callers meet in the same queue. Only a request for a tracker creates one; waiting and recording
 * look up what is there and do nothing for an unknown copy. The shared pointers let a waiting
 * coroutine hold its tracker without returning to the map.
 */
#include "ScriptCopyVersionRegistry.h"

#include "core/result/Exceptions.h"

#include <vector>

namespace mz {

std::shared_ptr<ScriptCopyVersionTracker> ScriptCopyVersionRegistry::trackerFor(qint64 version, qint64 projectId,
                                                                                qint64 scriptCopyId) {
    // Checked before the map is touched, because operator[] inserts an empty entry for a new key.
    if (version <= 0 || projectId <= 0 || scriptCopyId <= 0)
        throw ArgumentError(QStringLiteral("Project, copy, and version identities must be positive"));
    auto& tracker = m_trackers[{projectId, scriptCopyId}];
    if (!tracker)
        tracker = std::make_shared<ScriptCopyVersionTracker>(version);
    return tracker;
}

std::shared_ptr<ScriptCopyVersionTracker> ScriptCopyVersionRegistry::existing(qint64 projectId,
                                                                              qint64 scriptCopyId) const {
    const auto it = m_trackers.find({projectId, scriptCopyId});
    return it == m_trackers.end() ? nullptr : it->second;
}

void ScriptCopyVersionRegistry::recordServerVersion(qint64 projectId, qint64 scriptCopyId, qint64 version) {
    const auto tracker = existing(projectId, scriptCopyId);
    // A read can be overtaken by a write: with the tracker at 8, a reply still carrying 7 would
    // make the next write expect an outdated version.
    if (tracker && tracker->blockingFailure())
        tracker->recordServerVersion(version);
}

QCoro::Task<> ScriptCopyVersionRegistry::waitIdle(qint64 projectId, qint64 scriptCopyId) {
    const auto tracker = existing(projectId, scriptCopyId);
    if (!tracker)
        co_return;
    co_await tracker->waitIdle();
}

QCoro::Task<> ScriptCopyVersionRegistry::waitProjectIdle(qint64 projectId) {
    // Copied before the first suspension, so trackers added during the wait are not waited for.
    std::vector<std::shared_ptr<ScriptCopyVersionTracker>> trackers;
    for (const auto& [key, tracker] : m_trackers)
        if (key.first == projectId)
            trackers.push_back(tracker);
    // Each wait ends only once its tracker is idle, so waiting for them one after another ends when all are.
    for (const auto& tracker : trackers)
        co_await tracker->waitIdle(true);
}

const Provider<std::shared_ptr<ScriptCopyVersionRegistry>> scriptCopyVersionRegistryProvider{
    "scriptCopyVersionRegistryProvider",
    [](Ref&) -> std::shared_ptr<ScriptCopyVersionRegistry> { return std::make_shared<ScriptCopyVersionRegistry>(); }};

} // namespace mz
