/*
 * Holds two separate sets of rules for asset images: how large a picture to decode, and which
 * status chip a card shows. The functions keep no state, and the chip shares its busy test with
 * the card through assetCardBusy().
 */
#include "WorkbenchImageRules.h"

#include "design/Palette.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <cmath>

namespace mz {

int decodeExtent(AppImageUseCase useCase, double extent, double devicePixelRatio) {
    if (useCase == AppImageUseCase::original)
        return 0;
    // NaN, infinite, zero and negative sizes give no limit.
    if (!std::isfinite(extent) || !(extent > 0))
        return 0;
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double upper = useCase == AppImageUseCase::thumbnail ? 1024.0 : 2560.0;
    // A thumbnail of 120 at ratio 2 gives 240; one of 600 gives 1200 and is cut to 1024. The lower
    // bound matters as well: 0.2 rounds to 0, which would mean no limit, and becomes 2.
    const double scaled = std::round(extent * ratio);
    return int(std::clamp(scaled, 2.0, upper));
}

QString AssetCardStatus::toString() const {
    return QStringLiteral("AssetCardStatus(%1, %2)").arg(label, color.name(QColor::HexRgb).toUpper());
}

bool assetCardBusy(const WorkbenchV2Asset& asset, bool isGenerating) {
    return asset.isPending || isGenerating;
}

AssetCardStatus assetCardStatus(const WorkbenchV2Asset& asset, bool isGenerating, bool isQueued) {
    const QColor gold = QColor::fromRgba(palette::gold);
    const QColor red = QColor::fromRgba(palette::statusError);
    const QColor grey = QColor::fromRgba(palette::textMuted);
    if (isQueued)
        return {QStringLiteral("排队中"), gold};
    if (assetCardBusy(asset, isGenerating))
        return {QStringLiteral("生成中"), gold};
    // Trimming and lowercasing let " Failed " match "failed".
    const QString status = asset.generationStatus.trimmed().toLower();
    if (status == u"generated" || status == u"success" || status == u"ready")
        return {QStringLiteral("已生成"), gold};
    if (status == u"failed")
        return {QStringLiteral("生成失败"), red};
    if (status == u"cancelled" || status == u"canceled")
        return {QStringLiteral("已取消"), grey};
    if (status == u"queued" || status == u"pending" || status == u"running" || status == u"processing" ||
        status == u"generating")
        return {QStringLiteral("生成中"), gold};
    // Reached only when the status is empty or not listed above, so an existing image does not
    // hide a failed status.
    if (asset.mainImageId || !asset.mainImageUrl.trimmed().isEmpty())
        return {QStringLiteral("已生成"), gold};
    return {QStringLiteral("未生成"), grey};
}

} // namespace mz
