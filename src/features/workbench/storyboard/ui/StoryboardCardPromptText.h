#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mz {

// One run of a plain prompt: text, or an asset whose name was found in it.
struct StoryboardPromptRun {
    QString text;
    // Set for an asset run.
    QString assetId;
    std::optional<WorkbenchAssetKind> assetKind;

    bool isAsset() const { return assetKind.has_value(); }
    bool operator==(const StoryboardPromptRun&) const = default;
};

// The prompt split at every occurrence of an asset name (trimmed, non-empty), longest first at one start, never
// overlapping.
// The picture of an asset's 16 px mention chip: the service's thumbnail, else the object-storage resize of its main
// image, else none (never the full main image).
QString storyboardMentionChipUrl(const WorkbenchV2Asset& asset);

QList<StoryboardPromptRun> splitPromptByAssetNames(const QString& text, const QList<WorkbenchV2Asset>& assets);

// A card's prompt as the text element shows it. `rich` is false when no mention is there: the text is then shown as
// plain text. The rich form is built here from escaped text only, with a 16 px inline thumbnail after each mention
// (an http(s) image or an empty slot); `imageKeys` names each thumbnail in order.
struct StoryboardCardPrompt {
    bool rich = false;
    QString text;
    QStringList imageKeys;

    bool operator==(const StoryboardCardPrompt&) const = default;
};
StoryboardCardPrompt storyboardCardPrompt(const QString& finalPrompt, const QString& visualDescription,
                                          const StoryboardPromptDocument& document,
                                          const QList<WorkbenchV2Asset>& assets);

} // namespace mz
