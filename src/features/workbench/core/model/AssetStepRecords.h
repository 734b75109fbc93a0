#pragma once

// Values of the assets step that the workbench state holds; the assets step owns their meaning.
#include <QList>
#include <QString>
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

// An asset of a script copy.
struct WorkbenchV2Asset {
    // "pending-<kind>-<n>" for a placeholder.
    QString id;
    WorkbenchAssetKind kind = WorkbenchAssetKind::scene;
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> scriptVersion;
    std::optional<qint64> assetVersion;
    QString name;
    QString description;
    // The asset record's "url".
    QString imageUrl;
    QString thumbnailUrl;
    QList<WorkbenchAssetImage> slotImages;
    std::optional<qint64> mainImageId;
    std::optional<qint64> selectedVideoReferenceImageId;
    QString generationStatus;
    bool placeholder = false;
    // Further fields (voice and other texts), carried unchanged.
    QVariantMap extra;

    bool operator==(const WorkbenchV2Asset&) const = default;
    QString toString() const;
};

} // namespace mz
