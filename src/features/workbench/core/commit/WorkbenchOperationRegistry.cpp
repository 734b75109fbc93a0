/*
 * Keeps one lease per key in a hash and decides by object identity whether a caller's lease is
 * still the stored one. Issuing overwrites the entry, which silently retires the previous holder;
 * releasing and rekeying first pass the same currency check, so a retired holder cannot disturb
 * its successor.
 */
#include "WorkbenchOperationRegistry.h"

#include "features/workbench/core/model/RecordText.h"

#include <QHashFunctions>

namespace mz {

using namespace recordtext;

QString toString(WorkbenchOperationKind kind) {
    // Indexed by the enum's numeric value, so the order must match the declaration and a new kind
    // needs a name here too.
    static const char* const names[] = {"projectTitle", "previewLoad", "scriptFile", "assetImage", "sceneGrid"};
    return QStringLiteral("WorkbenchOperationKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString WorkbenchOperationKey::toString() const {
    return record("WorkbenchOperationKey",
                  {field("projectId", value(projectId)), field("projectEpoch", value(projectEpoch)),
                   field("resource", resource), field("kind", mz::toString(kind)), field("grid", value(grid))});
}

size_t qHash(const WorkbenchOperationKey& key, size_t seed) {
    // Hashing has_value separately lets a missing project id and a real id of -1 hash differently,
    // matching their inequality.
    return qHashMulti(seed, key.projectId.value_or(-1), key.projectId.has_value(), key.projectEpoch, key.resource,
                      static_cast<int>(key.kind), key.grid);
}

QString WorkbenchOperationLease::toString() const {
    return record("WorkbenchOperationLease",
                  {field("key", key.toString()), field("sessionGeneration", value(sessionGeneration)),
                   field("sequence", value(sequence))});
}

WorkbenchOperationLeaseRef WorkbenchOperationRegistry::issue(const WorkbenchOperationKey& key, int sessionGeneration) {
    // One counter serves all keys: issuing for A, B and A again gives sequences 1, 2 and 3, and
    // the first lease for A is then no longer current.
    ++m_counter;
    auto lease =
        std::make_shared<const WorkbenchOperationLease>(WorkbenchOperationLease{key, sessionGeneration, m_counter});
    m_leases.insert(key, lease);
    return lease;
}

WorkbenchOperationLeaseRef WorkbenchOperationRegistry::tryIssue(const WorkbenchOperationKey& key,
                                                                int sessionGeneration) {
    if (m_leases.contains(key))
        return nullptr;
    return issue(key, sessionGeneration);
}

bool WorkbenchOperationRegistry::isCurrent(const WorkbenchOperationLeaseRef& lease) const {
    if (!lease)
        return false;
    const auto found = m_leases.constFind(lease->key);
    // This compares shared pointers, not lease contents, so an equal copy of the stored lease does
    // not count as current.
    return found != m_leases.cend() && found.value() == lease;
}

bool WorkbenchOperationRegistry::release(const WorkbenchOperationLeaseRef& lease) {
    if (!isCurrent(lease))
        return false;
    m_leases.remove(lease->key);
    return true;
}

WorkbenchOperationLeaseRef WorkbenchOperationRegistry::rekey(const WorkbenchOperationLeaseRef& lease,
                                                             std::optional<qint64> projectId, int projectEpoch) {
    if (!isCurrent(lease))
        return nullptr;
    WorkbenchOperationKey newKey = lease->key;
    newKey.projectId = projectId;
    newKey.projectEpoch = projectEpoch;
    const auto holder = m_leases.constFind(newKey);
    // Moving to the key the lease already has is allowed, since the holder found is then the lease
    // itself.
    if (holder != m_leases.cend() && holder.value() != lease)
        return nullptr;
    auto moved = std::make_shared<const WorkbenchOperationLease>(
        WorkbenchOperationLease{newKey, lease->sessionGeneration, lease->sequence});
    // Removal comes first because both keys may be equal; the other order would delete the moved
    // lease. The old reference stops being current, so the caller must continue with the returned
    // one, which keeps its sequence.
    m_leases.remove(lease->key);
    m_leases.insert(newKey, moved);
    return moved;
}

} // namespace mz
