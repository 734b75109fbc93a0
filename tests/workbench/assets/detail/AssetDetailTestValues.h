/*
 * Builds the fixed values the asset detail tests start from: a priced quote session and a
 * well-filled prop. Both functions are inline, so more than one test source can include this
 * header without duplicate definitions at link time.
 */
#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include <QStringList>

namespace mz::test {

// The request and the quote name the same task, so the two halves agree. Callers vary only the
// points text and the enough flag, and the default TimePoint keeps the result independent of the
// clock.
inline PricingOperationSession assetDetailSession(const QString& points, bool enough = true) {
    PricingQuote quote;
    quote.task = PricingTask::propGeneration;
    quote.payablePointsText = points;
    quote.enough = enough;
    return PricingOperationSession(PricingOperationRequest(PricingTask::propGeneration, 7), quote,
                                   QStringLiteral("key"), QStringLiteral("token"), TimePoint{});
}

// A prop with four slots (the third empty), history entries and a reference image of its own.
inline WorkbenchV2Asset assetDetailProp(const QString& id = QStringLiteral("41")) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.kind = WorkbenchAssetKind::prop;
    asset.name = QStringLiteral("灯笼");
    asset.description = QStringLiteral("红灯笼");
    asset.category = QStringLiteral("灯具");
    asset.promptText = QStringLiteral("暖光");
    asset.mainImageUrl = QStringLiteral("https://img/41/1.png");
    asset.slotImageUrls = {QStringLiteral("https://img/41/1.png"), QStringLiteral("https://img/41/2.png"), QString(),
                           QStringLiteral("https://img/41/4.png")};
    // Thumbnails pair with the slot URLs by position, so the empty third entry has to stay in both
    // lists.
    asset.slotThumbnailUrls = {QStringLiteral("https://thumb/41/1.png"), QStringLiteral("https://thumb/41/2.png"),
                               QString(), QStringLiteral("https://thumb/41/4.png")};
    asset.scriptCopyId = 9;
    asset.scriptVersion = 3;
    asset.assetVersion = 5;
    asset.referenceImageUrl = QStringLiteral("https://ref/41.png");
    return asset;
}

} // namespace mz::test
