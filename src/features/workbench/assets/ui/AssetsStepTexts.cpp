/*
 * Turns an asset or an asset kind into the labels, icon names and image settings of the assets
 * step's screens. The functions are stateless and can be called in any order. Wording that depends
 * on the kind comes from the AssetKinds helpers, so a renamed kind changes here too.
 */
#include "AssetsStepTexts.h"

#include "features/workbench/core/model/AssetKinds.h"

namespace mz {

QString assetSectionTitle(WorkbenchAssetKind kind) {
    return assetKindSectionWord(kind) + QStringLiteral("列表");
}

QString assetDeleteConfirmMessage(const QString& assetName) {
    return QStringLiteral("删除后将从当前副本中移除“") + assetName + QStringLiteral("”，此操作不可撤销。");
}

QString assetAddLabel(WorkbenchAssetKind kind) {
    return QStringLiteral("新增") + assetKindDisplayWord(kind);
}

QString assetRowSubtitle(const WorkbenchV2Asset& asset) {
    // Trimming comes before the empty test, so an atmosphere of only spaces falls through to the
    // description.
    const QString first = (asset.kind == WorkbenchAssetKind::scene ? asset.atmosphere : asset.category).trimmed();
    if (!first.isEmpty())
        return first;
    const QString description = asset.description.trimmed();
    if (!description.isEmpty())
        return description;
    return assetKindDisplayWord(asset.kind) + QStringLiteral("素材");
}

QString assetStatusIcon(const QString& statusLabel) {
    if (statusLabel == u"已生成")
        return QStringLiteral("check");
    if (statusLabel == u"生成失败")
        return QStringLiteral("error_outline");
    if (statusLabel == u"未生成")
        return QStringLiteral("image_not_supported");
    // Every label not matched above gets the hourglass, an empty one included.
    return QStringLiteral("hourglass");
}

QString assetRowNumber(int number) {
    // Pads but never cuts: 7 gives "07" and 100 stays "100".
    return QString::number(number).rightJustified(2, QLatin1Char('0'));
}

QString assetImageUseCase(WorkbenchAssetKind kind) {
    return kind == WorkbenchAssetKind::scene ? QStringLiteral("thumbnail") : QStringLiteral("original");
}

QString assetImageFit(WorkbenchAssetKind kind) {
    return kind == WorkbenchAssetKind::scene ? QStringLiteral("cover") : QStringLiteral("contain");
}

bool assetHasPreview(const WorkbenchV2Asset& asset) {
    return !asset.mainImageUrl.trimmed().isEmpty();
}

std::optional<WorkbenchAssetKind> assetKindFromValueName(const QString& name) {
    // Compares with the names assetKindValueName() gives, case included. A new kind must be added
    // to this list or its name yields none.
    for (const WorkbenchAssetKind kind :
         {WorkbenchAssetKind::scene, WorkbenchAssetKind::character, WorkbenchAssetKind::prop}) {
        if (assetKindValueName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace mz
