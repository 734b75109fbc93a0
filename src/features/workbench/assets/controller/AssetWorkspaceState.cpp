/*
 * Computes new workbench states from old ones for the asset lists, and looks assets up in them.
 * Each step copies the given state, changes the copy and returns it, so a caller has to publish
 * the result for it to show. An asset's kind selects both its list and its count, and the two are
 * handled together because a count may be larger than the number of entries listed. The lookups
 * match by id, some of them also by kind and script copy.
 */
#include "AssetWorkspaceState.h"

#include "features/workbench/core/model/WorkbenchV2Assets.h"

namespace mz {

namespace {

QList<WorkbenchV2Asset>& assetWorkspaceList(WorkbenchState& state, WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return state.scenes;
    case WorkbenchAssetKind::character:
        return state.characters;
    case WorkbenchAssetKind::prop:
        break;
    }
    // Props are also the answer for a value outside the enumeration, here and in
    // assetWorkspaceCount, so list and count stay a pair.
    return state.props;
}

const QList<WorkbenchV2Asset>& assetWorkspaceList(const WorkbenchState& state, WorkbenchAssetKind kind) {
    // The cast only reaches the overload above, which picks a list and writes nothing; the
    // reference goes back as const.
    return assetWorkspaceList(const_cast<WorkbenchState&>(state), kind);
}

int& assetWorkspaceCount(WorkbenchState& state, WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::scene:
        return state.sceneCount;
    case WorkbenchAssetKind::character:
        return state.characterCount;
    case WorkbenchAssetKind::prop:
        break;
    }
    return state.propCount;
}

} // namespace

WorkbenchState upsertAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset) {
    WorkbenchState next = state;
    QList<WorkbenchV2Asset>& list = assetWorkspaceList(next, asset.kind);
    int& count = assetWorkspaceCount(next, asset.kind);
    for (WorkbenchV2Asset& entry : list) {
        if (entry.id == asset.id) {
            entry = asset;
            return next;
        }
    }
    // Has to be read before the append. With 9 listed of 10 the new count is 11; measured
    // afterwards, 10 of 10 would look complete and the count would stay 10. With 3 listed of 3 it
    // becomes 4.
    const bool fewerListed = list.size() < count;
    list.append(asset);
    count = fewerListed ? count + 1 : static_cast<int>(list.size());
    return next;
}

WorkbenchState removeAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset) {
    WorkbenchState next = state;
    QList<WorkbenchV2Asset>& list = assetWorkspaceList(next, asset.kind);
    int& count = assetWorkspaceCount(next, asset.kind);
    // Read before the removal, which would itself make a complete list look short. With 3 listed
    // of 10 the count becomes 9, whether or not the id was among the three, so a second call for
    // the same asset lowers it again.
    const bool fewerListed = list.size() < count;
    list.removeIf([&](const WorkbenchV2Asset& entry) { return entry.id == asset.id; });
    count = fewerListed ? count - 1 : static_cast<int>(list.size());
    return next;
}

WorkbenchState replaceAsset(const WorkbenchState& state, const WorkbenchV2Asset& oldAsset,
                            const WorkbenchV2Asset& newAsset) {
    WorkbenchState next = state;
    // Searches the new asset's kind only: an old asset listed under another kind is not found, and
    // the state comes back unchanged. The first match ends the search.
    for (WorkbenchV2Asset& entry : assetWorkspaceList(next, newAsset.kind)) {
        if (entry.id == oldAsset.id) {
            entry = newAsset;
            break;
        }
    }
    return next;
}

WorkbenchState stampScriptVersion(const WorkbenchState& state, std::optional<qint64> version) {
    if (!version)
        return state;
    WorkbenchState next = state;
    next.scriptVersion = version;
    for (QList<WorkbenchV2Asset>* list : {&next.scenes, &next.characters, &next.props}) {
        for (WorkbenchV2Asset& entry : *list) {
            // Entries that already carry the version are not rebuilt.
            if (entry.scriptVersion != version) {
                WorkbenchV2AssetChanges changes;
                changes.scriptVersion = *version;
                entry = copyWith(entry, changes);
            }
        }
    }
    return next;
}

std::optional<WorkbenchV2Asset> findListedAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset) {
    // A state showing copy 5 has no match for an asset of copy 6, nor for one without a copy. When
    // both are absent the search goes on.
    if ((state.currentScriptCopyId || asset.scriptCopyId) && state.currentScriptCopyId != asset.scriptCopyId)
        return std::nullopt;
    for (const WorkbenchV2Asset& entry : assetWorkspaceList(state, asset.kind)) {
        if (entry.id == asset.id && entry.kind == asset.kind && entry.scriptCopyId == asset.scriptCopyId)
            return entry;
    }
    return std::nullopt;
}

bool isAssetUnchanged(const WorkbenchState& state, const WorkbenchV2Asset& asset) {
    const std::optional<WorkbenchV2Asset> listed = findListedAsset(state, asset);
    if (!listed)
        return false;
    // The fields to ignore are taken over from the given asset, so the comparison below can use
    // the whole asset and only the other fields can make it differ.
    WorkbenchV2Asset comparable = *listed;
    comparable.scriptVersion = asset.scriptVersion;
    comparable.assetVersion = asset.assetVersion;
    comparable.generationStatus = asset.generationStatus;
    comparable.isPending = asset.isPending;
    return comparable == asset;
}

std::optional<WorkbenchV2Asset> latestCopy(const WorkbenchState& state, const QSet<QString>& removedAssetIds,
                                           const WorkbenchV2Asset& asset) {
    // Being listed wins over the removed mark: an id found in one of the lists is returned even if
    // it was once marked as removed.
    for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props}) {
        for (const WorkbenchV2Asset& entry : *list)
            if (entry.id == asset.id)
                return entry;
    }
    if (removedAssetIds.contains(asset.id))
        return std::nullopt;
    return asset;
}

} // namespace mz
