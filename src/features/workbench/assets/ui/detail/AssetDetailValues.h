#pragma once

// What the asset detail dialog derives from its working asset and inputs at each change: the slot and history lists,
// the selection, the reference image, the grids that are busy, the switcher's list, the slot types and the edited
// asset its image actions send. Values only, no Qt objects.
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

// The dialog's inputs that the edited asset takes.
struct AssetDetailInputs {
    QString name;
    QString description;
    QString voiceName;
    QString voiceAvatarUrl;
    std::optional<qint64> voiceId;
    QString referenceImageUrl;

    bool operator==(const AssetDetailInputs&) const = default;
};

// The working asset's slot URLs; without any, its main image alone, else nine empty slots.
QStringList assetDetailSlotUrls(const WorkbenchV2Asset& asset);
// The history URLs that are not blank.
QStringList assetDetailHistoryUrls(const WorkbenchV2Asset& asset);
// The position whose slot URL is the main image: -1 without a main image or without a match, 0 without slots.
int assetDetailSelectedPosition(const WorkbenchV2Asset& asset);
// The reference image URL, trimmed, unless it is blank or one of the asset's own images (then empty).
QString assetDetailReferenceUrl(const WorkbenchV2Asset& asset);
// The slot type at a position ("main", "three_view", "long_shot", …), none outside the asset's slots.
std::optional<QString> assetDetailSlotType(const WorkbenchV2Asset& asset, int position);
// `selectedPosition` when it lies inside the slot list, else none.
std::optional<int> assetDetailValidSelection(int selectedPosition, const QStringList& slotUrls);

// The grids of this asset's grid regenerations among the project's tasks: queued ones, or queued and running ones.
QSet<int> assetDetailQueuedGrids(const QList<WorkbenchAiTaskRecord>& tasks, const WorkbenchV2Asset& asset,
                                 std::optional<qint64> currentScriptCopyId);
QSet<int> assetDetailRegeneratingGrids(const QSet<int>& started, const QList<WorkbenchAiTaskRecord>& tasks,
                                       const WorkbenchV2Asset& asset, std::optional<qint64> currentScriptCopyId);

// The narrow switcher's list: the kind's list with the working asset in place of its entry, or in front of it.
QList<WorkbenchV2Asset> assetDetailSameKindAssets(const QList<WorkbenchV2Asset>& kindList,
                                                  const WorkbenchV2Asset& working);

// The asset the image actions send: the working asset with the inputs applied and `mainImageUrl` as main image.
WorkbenchV2Asset assetDetailEditedAsset(const WorkbenchV2Asset& working, const AssetDetailInputs& inputs,
                                        const QString& mainImageUrl);

// A late regeneration result merged into the working asset: its images, texts and voice; the working asset keeps
// its identity, versions and status.
WorkbenchV2Asset mergeAssetRegeneration(const WorkbenchV2Asset& working, const WorkbenchV2Asset& result);

// The single-image quote of a slot type for the working asset; none without a positive project id or slot type.
std::optional<AssetImageQuoteKey> assetDetailQuoteKey(const WorkbenchV2Asset& asset, std::optional<qint64> projectId,
                                                      const std::optional<QString>& slotType);

// "重新生成 消耗<points>积分", "重新生成 价格加载中" or "重新生成" (also without a key).
QString assetDetailRegenerateLabel(bool priced, const QuoteProviderState& quote);

// Which of a slot tile's actions act (a disabled one shows but does nothing).
struct AssetSlotTileActionStates {
    bool selectEnabled = false;
    // The select icon in the accent colour.
    bool selectHighlighted = false;
    bool regenerateEnabled = false;
    bool uploadEnabled = false;
    bool downloadEnabled = false;
    // The cancel action is shown (and acts) only while queued.
    bool cancelShown = false;

    bool operator==(const AssetSlotTileActionStates&) const = default;
};
AssetSlotTileActionStates assetSlotTileActionStates(bool hasImage, bool selected, bool regenerating, bool queued,
                                                    bool regenerationAllowed);

// Slot names by grid (1 to 4): "主视图", then "远景", "中景", "近景" for scenes and "三视图", "六视图", "九视图"
// otherwise.
QString assetDetailSlotLabel(WorkbenchAssetKind kind, int grid);
// "场景详情", "角色详情" or "道具详情".
QString assetDetailTitle(WorkbenchAssetKind kind);

} // namespace mz
