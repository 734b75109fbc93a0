#include "ScriptCopyAssetGroups.h"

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
    groups.explicitSceneCount = detail.scriptData.sceneCount;
    return groups;
}

ScriptCopyAssetGroups groupCopyDetailAssets(const WorkbenchV2ScriptCopyDetail& detail) {
    ScriptCopyAssetGroups groups = grouped(detail);
    groups.explicitSceneCount = detail.scriptData.scenes.size();
    groups.explicitCharacterCount = detail.scriptData.people.size();
    groups.explicitPropCount = detail.scriptData.props.size();
    return groups;
}

} // namespace mz
