#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/operations/model/PricingTaskKey.h"

#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// "idea" without an upload, "idea_upload" with an upload and a non-blank idea, "upload" with an upload only.
QString scriptSourceType(const QString& ideaText, std::optional<qint64> uploadFileId);

// The inputs of a script generation quote. Equal when project, context version, input version, source type, upload
// file id and the creation form of the referenced assets are: the idea text itself is not compared, so typing does
// not refetch while the source type stays.
struct ScriptGenerationQuoteKey {
    qint64 projectId = 0;
    qint64 contextVersion = 0;
    qint64 inputVersion = 0;
    QString ideaText;
    std::optional<qint64> uploadFileId;
    // The idea's referenced assets as the state holds them (a JSON list).
    Json referencedAssets = Json::array();

    bool operator==(const ScriptGenerationQuoteKey& other) const;
    QString toString() const;
};
size_t qHash(const ScriptGenerationQuoteKey& key, size_t seed = 0);

struct AssetImageQuoteKey {
    WorkbenchAssetKind kind = WorkbenchAssetKind::scene;
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<qint64> assetId;
    std::optional<qint64> assetVersion;
    std::optional<QString> slotType;
    bool batch = false;
    // The priced operation: a main image and a regeneration of the same slot hold quotes of their own.
    std::optional<PricingTask> pricingTask;

    bool operator==(const AssetImageQuoteKey&) const = default;
    QString toString() const;
};
size_t qHash(const AssetImageQuoteKey& key, size_t seed = 0);

struct StoryboardGenerationQuoteKey {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    qint64 scriptVersion = 0;
    // "storyboard_create" or "storyboard_retry".
    QString type;

    bool operator==(const StoryboardGenerationQuoteKey&) const = default;
    QString toString() const;
};
size_t qHash(const StoryboardGenerationQuoteKey& key, size_t seed = 0);

// One prompt reference of a shot's video draft.
struct StoryboardPromptAssetRef {
    QString canonicalRefKey;
    bool useAsReferenceImage = false;
    bool operator==(const StoryboardPromptAssetRef&) const = default;
};

// The video draft of a shot as a quote prices it.
struct StoryboardVideoDraft {
    QString finalPrompt;
    bool useAutoPrompt = false;
    std::optional<qint64> videoModelId;
    std::optional<qint64> videoDuration;
    QList<StoryboardPromptAssetRef> promptAssetRefs;

    bool operator==(const StoryboardVideoDraft&) const = default;
    // "finalPrompt", "useAutoPrompt", "videoModelId" and "videoDuration" (each when present), "promptAssetRefs".
    Json toJson() const;
    // None when the value is not a readable draft; an absent or null "useAutoPrompt" reads as false.
    static std::optional<StoryboardVideoDraft> read(const Json& value);
};

struct ShotVideoQuoteKey {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    qint64 storyboardId = 0;
    qint64 contentVersion = 0;
    qint64 promptVersion = 0;
    QString resolvedReferenceImagesHash;
    std::optional<QString> draftHash;
    bool videoConfigTouched = false;
    std::optional<qint64> storyboardVideoConfigVersion;
    std::optional<StoryboardVideoDraft> draft;

    bool operator==(const ShotVideoQuoteKey&) const = default;
    QString toString() const;
};
size_t qHash(const ShotVideoQuoteKey& key, size_t seed = 0);

struct ScriptCopyQuoteKey {
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    bool operator==(const ScriptCopyQuoteKey&) const = default;
};
size_t qHash(const ScriptCopyQuoteKey& key, size_t seed = 0);

struct ResolvedScriptCopy {
    qint64 scriptCopyId = 0;
    qint64 scriptVersion = 0;
    bool operator==(const ResolvedScriptCopy&) const = default;
};

} // namespace mz
