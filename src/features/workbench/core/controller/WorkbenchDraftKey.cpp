/*
 * Builds, prints and hashes the keys under which drafts are stored. Keys made by the factory in
 * the same scope differ only in their kind.
 */
#include "WorkbenchDraftKey.h"

#include <QHashFunctions>

namespace mz {

QString toString(WorkbenchDraftKind kind) {
    switch (kind) {
    case WorkbenchDraftKind::projectTitle:
        return QStringLiteral("WorkbenchDraftKind.projectTitle");
    case WorkbenchDraftKind::scriptIdea:
        return QStringLiteral("WorkbenchDraftKind.scriptIdea");
    case WorkbenchDraftKind::scriptText:
        return QStringLiteral("WorkbenchDraftKind.scriptText");
    case WorkbenchDraftKind::regenerationPrompt:
        return QStringLiteral("WorkbenchDraftKind.regenerationPrompt");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

WorkbenchDraftKey WorkbenchDraftKey::of(const WorkbenchRuntimeScope& scope, WorkbenchDraftKind kind) {
    return {scope, scope.projectId, kind};
}

QString WorkbenchDraftKey::toString() const {
    return QStringLiteral("WorkbenchDraftKey(scope: %1, resourceId: %2, kind: %3)")
        .arg(scope.toString())
        .arg(resourceId)
        .arg(mz::toString(kind));
}

size_t qHash(const WorkbenchDraftKey& key, size_t seed) {
    // Hashes the same three fields that the defaulted equality compares, so equal keys get equal
    // hashes, as QHash requires. A field added to the key takes part in equality by itself but
    // must be added here by hand.
    return qHashMulti(seed, key.scope, key.resourceId, static_cast<int>(key.kind));
}

} // namespace mz
