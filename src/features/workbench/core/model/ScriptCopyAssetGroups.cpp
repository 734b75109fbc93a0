/*
 * Converts the scenes, people and props of a copy detail into grouped asset records, each list
 * tagged with its kind. Assets are made afresh through convert or, when earlier groups are given,
 * pass through convertSharing, which reuses held ones. The public functions differ in this and in
 * which explicit counts they fill in.
 */
#include "ScriptCopyAssetGroups.h"

#include "RecordSharing.h"
#include "WorkbenchV2Assets.h"

namespace mz {

namespace {

QList<WorkbenchV2Asset> convert(const QList<WorkbenchV2ScriptAsset>& list, WorkbenchAssetKind kind,
                                const WorkbenchV2ScriptCopy& copy) {
    QList<WorkbenchV2Asset> assets;
    assets.reserve(list.size());
    for (const WorkbenchV2ScriptAsset& asset : list)
        assets.append(fromScriptAsset(asset, kind, copy));
    return assets;
}

// Each asset that reads as one of `held` (a re-read after a write: the copy one version higher, the rest as it
// was) is the held one with the new version.
QList<WorkbenchV2Asset> convertSharing(const QList<WorkbenchV2ScriptAsset>& list, WorkbenchAssetKind kind,
                                       const WorkbenchV2ScriptCopy& copy, const QList<WorkbenchV2Asset>& held) {
    if (held.isEmpty())
        return convert(list, kind, copy);
    // recordsSharing tries the held asset at the same place first, comparing its text id with the
    // numeric one without allocating. Only a miss there builds the index, for which the held ids
    // are parsed back to numbers.
    return recordsSharing(
        list, held,
        [](const WorkbenchV2Asset& before, const WorkbenchV2ScriptAsset& asset) {
            return isDecimalText(before.id, asset.assetId);
        },
        [](const WorkbenchV2Asset& asset) { return asset.id.toLongLong(); },
        [](const WorkbenchV2ScriptAsset& asset) { return asset.assetId; },
        [kind, &copy](const WorkbenchV2Asset& before, const WorkbenchV2ScriptAsset& asset) {
            if (!readsAsScriptAsset(before, asset, kind, copy))
                return HeldRecord::differs;
            // With a held asset at version 4 and the copy at 5, a matching asset is copied and set
            // to 5. At equal versions it counts as unchanged, and if that holds for the whole list
            // in its order, the held list itself comes back.
            return before.scriptVersion == copy.scriptVersion ? HeldRecord::same : HeldRecord::restamped;
        },
        [&copy](WorkbenchV2Asset& taken, const WorkbenchV2ScriptAsset&) { taken.scriptVersion = copy.scriptVersion; },
        [kind, &copy](const WorkbenchV2ScriptAsset& asset) { return fromScriptAsset(asset, kind, copy); });
}

ScriptCopyAssetGroups grouped(const WorkbenchV2ScriptCopyDetail& detail) {
    ScriptCopyAssetGroups groups;
    groups.scenes = convert(detail.scriptData.scenes, WorkbenchAssetKind::scene, detail.scriptCopy);
    groups.characters = convert(detail.scriptData.people, WorkbenchAssetKind::character, detail.scriptCopy);
    groups.props = convert(detail.scriptData.props, WorkbenchAssetKind::prop, detail.scriptCopy);
    return groups;
}

} // namespace

ScriptCopyAssetGroups groupScriptCopyAssets(const WorkbenchV2ScriptCopyDetail& detail) {
    ScriptCopyAssetGroups groups = grouped(detail);
    // This count is the copy's own number and may differ from scenes.size(). The character and
    // prop counts stay as ScriptCopyAssetGroups initializes them.
    groups.explicitSceneCount = detail.scriptData.sceneCount;
    return groups;
}

ScriptCopyAssetGroups groupScriptCopyAssets(const WorkbenchV2ScriptCopyDetail& detail,
                                            const ScriptCopyAssetGroups& held) {
    ScriptCopyAssetGroups groups;
    const WorkbenchV2ScriptCopy& copy = detail.scriptCopy;
    groups.scenes = convertSharing(detail.scriptData.scenes, WorkbenchAssetKind::scene, copy, held.scenes);
    groups.characters =
        convertSharing(detail.scriptData.people, WorkbenchAssetKind::character, copy, held.characters);
    groups.props = convertSharing(detail.scriptData.props, WorkbenchAssetKind::prop, copy, held.props);
    groups.explicitSceneCount = detail.scriptData.sceneCount;
    return groups;
}

ScriptCopyAssetGroups groupCopyDetailAssets(const WorkbenchV2ScriptCopyDetail& detail) {
    ScriptCopyAssetGroups groups = grouped(detail);
    // Here the copy's sceneCount is ignored, and all three counts are set because grouped leaves
    // them alone.
    groups.explicitSceneCount = detail.scriptData.scenes.size();
    groups.explicitCharacterCount = detail.scriptData.people.size();
    groups.explicitPropCount = detail.scriptData.props.size();
    return groups;
}

} // namespace mz
