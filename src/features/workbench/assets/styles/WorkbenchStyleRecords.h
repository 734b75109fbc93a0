#pragma once

// The visual style catalog of the service, the create and delete replies, and the gallery sections built from the
// catalog. Values only; the readers are in WorkbenchStyleReaders.h.
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// How far a custom style's reference image generation got.
enum class WorkbenchStyleTaskStatus { none, queued, running, succeeded, failed };
// "WorkbenchStyleTaskStatus.<name>".
QString toString(WorkbenchStyleTaskStatus status);
// The wire text: the value's name.
QString wireName(WorkbenchStyleTaskStatus status);

struct WorkbenchPresetStyle {
    qint64 styleId = 0;
    QString name;
    QString prompt;
    qint64 categoryId = 0;
    std::optional<QString> referenceImageUrl;

    bool operator==(const WorkbenchPresetStyle&) const = default;
};

struct WorkbenchCustomStyle {
    qint64 styleId = 0;
    QString name;
    QString prompt;
    std::optional<QString> referenceImageUrl;
    std::optional<QString> generatedImageUrl;
    WorkbenchStyleTaskStatus taskStatus = WorkbenchStyleTaskStatus::none;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    bool operator==(const WorkbenchCustomStyle&) const = default;
};

struct WorkbenchStyleCategory {
    qint64 categoryId = 0;
    QString categoryName;
    bool isDefault = false;
    qint64 sort = 0;
    QList<WorkbenchPresetStyle> presets;

    bool operator==(const WorkbenchStyleCategory&) const = default;
};

// The quota of custom styles.
struct WorkbenchStyleLimit {
    qint64 max = 1;
    qint64 used = 0;

    bool reached() const { return used >= max; }
    bool operator==(const WorkbenchStyleLimit&) const = default;
};

// An image model that can generate a reference image; unitPoints is the price of one.
struct ImageModelOption {
    qint64 imageModelId = 0;
    QString name;
    qint64 unitPoints = 0;
    bool isDefault = false;

    bool operator==(const ImageModelOption&) const = default;
};

struct WorkbenchStyleCatalog {
    // Every preset; in the grouped reply forms the presets of every category in reply order.
    QList<WorkbenchPresetStyle> presets;
    // Empty in the flat reply form.
    QList<WorkbenchStyleCategory> categories;
    QList<WorkbenchCustomStyle> customStyles;
    WorkbenchStyleLimit limit;
    // Empty when the service cannot generate a reference image; otherwise exactly one is the default.
    QList<ImageModelOption> imageModelOptions;

    bool operator==(const WorkbenchStyleCatalog&) const = default;
};

// The reference image task a creation started (queued or running).
struct StyleReferenceTask {
    qint64 taskId = 0;
    WorkbenchStyleTaskStatus taskStatus = WorkbenchStyleTaskStatus::queued;
    qint64 styleId = 0;
    qint64 quotedCredits = 0;
    qint64 frozenCredits = 0;

    bool operator==(const StyleReferenceTask&) const = default;
};

struct WorkbenchStyleCreation {
    WorkbenchCustomStyle style;
    std::optional<StyleReferenceTask> referenceTask;

    bool operator==(const WorkbenchStyleCreation&) const = default;
};

struct WorkbenchStyleDeletion {
    qint64 styleId = 0;

    bool operator==(const WorkbenchStyleDeletion&) const = default;
};

// One card of the style gallery.
struct VisualStyle {
    qint64 styleId = 0;
    QString name;
    // Empty when the style has no image.
    QString imageUrl;
    QString prompt;
    // 0-based place in its section.
    int position = 0;
    // The wire name of a custom style's task status; none for presets.
    std::optional<QString> taskStatus;
    bool isCustom = false;

    bool operator==(const VisualStyle&) const = default;
};

// One section of the style gallery; id 0 is the custom section.
struct StyleCategory {
    qint64 id = 0;
    QString title;
    qint64 order = 0;
    bool isDefault = false;
    QList<VisualStyle> items;

    bool operator==(const StyleCategory&) const = default;
};

// The title of the custom section and the category of a style made in the custom-style form.
inline const QString customStyleCategoryName = QStringLiteral("自定义");

// The sections of the gallery, in display order.
QList<StyleCategory> buildStyleGallerySections(const WorkbenchStyleCatalog& catalog);
// The catalog's name of a style (a preset first, then the user's own); none when it has no such named style.
std::optional<QString> catalogStyleName(const WorkbenchStyleCatalog& catalog, qint64 styleId);

// A style chosen in the gallery from `section`.
SelectedStyle selectedStyleOf(const StyleCategory& section, const VisualStyle& item);

} // namespace mz
