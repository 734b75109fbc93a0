#pragma once

// Values of the assets step that the workbench state holds; the assets step owns their meaning.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace mz {

// An asset of kind scene lives in the state's scenes, character in characters, prop in props.
enum class WorkbenchAssetKind { scene, character, prop };
QString toString(WorkbenchAssetKind kind);

// The visual style chosen for a project.
struct SelectedStyle {
    QString styleId;
    QString name;
    // "自定义" for a custom style.
    QString categoryName;
    QString imageUrl;

    bool operator==(const SelectedStyle&) const = default;
    QString toString() const;
};

// One image of an asset's slot list.
struct WorkbenchAssetImage {
    std::optional<qint64> id;
    QString url;
    QString thumbnailUrl;

    bool operator==(const WorkbenchAssetImage&) const = default;
};

// One entry of an asset's main-image history.
struct AssetHistoryEntry {
    qint64 imageId = 0;
    // The first entry gets the entry count, each later one one less, the last one 1.
    int ordinal = 0;
    QStringList imageUrls;
    QStringList thumbnailUrls;
    int imageCount = 1;
    int selectedIndex = 0;
    qint64 createdAt = 0;

    bool operator==(const AssetHistoryEntry&) const = default;
    QString toString() const;
};

// An asset of a script copy; compared by all of its fields.
struct WorkbenchV2Asset {
    // The service's asset id as decimal text, or "pending-<kind>-<microseconds>" for a placeholder.
    QString id;
    WorkbenchAssetKind kind = WorkbenchAssetKind::scene;
    QString name;
    QString description;
    // Empty when the asset has no image.
    QString mainImageUrl;
    QString thumbnailUrl;
    QString promptText;
    // One entry per image slot in grid order; empty for a slot without image.
    QStringList slotImageUrls;
    QStringList slotThumbnailUrls;
    QStringList historyImageUrls;
    QStringList historyThumbnailUrls;
    QList<AssetHistoryEntry> historyEntries;
    std::optional<qint64> currentImageId;
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<qint64> assetVersion;
    std::optional<qint64> mainImageId;
    std::optional<qint64> selectedVideoReferenceImageId;
    QString generationStatus;
    QString voiceName;
    QString voiceAvatarUrl;
    std::optional<qint64> voiceId;
    QString referenceImageUrl;
    QString location;
    QString atmosphere;
    QString category;
    // A placeholder the service has not confirmed yet.
    bool isPending = false;

    bool operator==(const WorkbenchV2Asset&) const;
    QString toString() const;
};

// Names each field of the asset. A field added to it breaks this binding, and the build, until the readers that go
// through every field read it too: the comparisons below, fromScriptAsset and readsAsScriptAsset. (Their size checks
// alone miss a flag that fits the padding.)
inline void bindEveryAssetField(const WorkbenchV2Asset& asset) {
    [[maybe_unused]] const auto& [id, kind, name, description, mainImageUrl, thumbnailUrl, promptText, slotImageUrls,
                                  slotThumbnailUrls, historyImageUrls, historyThumbnailUrls, historyEntries,
                                  currentImageId, scriptCopyId, scriptVersion, assetVersion, mainImageId,
                                  selectedVideoReferenceImageId, generationStatus, voiceName, voiceAvatarUrl, voiceId,
                                  referenceImageUrl, location, atmosphere, category, isPending] = asset;
}

// Whether the two assets are equal in all but their script and asset versions (which a new script version stamps
// on every asset of the copy).
bool sameAssetApartFromVersions(const WorkbenchV2Asset& a, const WorkbenchV2Asset& b);

// The assets of one script copy split by kind, with the counts the copy carries (the list's length where it carries
// none).
struct ScriptCopyAssetGroups {
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    std::optional<qint64> explicitSceneCount;
    std::optional<qint64> explicitCharacterCount;
    std::optional<qint64> explicitPropCount;

    qint64 sceneCount() const { return explicitSceneCount.value_or(scenes.size()); }
    qint64 characterCount() const { return explicitCharacterCount.value_or(characters.size()); }
    qint64 propCount() const { return explicitPropCount.value_or(props.size()); }
    // Nothing listed and every count 0: the copy's assets were never generated.
    bool isEmpty() const {
        return scenes.isEmpty() && characters.isEmpty() && props.isEmpty() && sceneCount() == 0 &&
               characterCount() == 0 && propCount() == 0;
    }

    bool operator==(const ScriptCopyAssetGroups&) const = default;
};

} // namespace mz
