#pragma once

#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <QList>
#include <QVariantMap>

#include <optional>

namespace mz {

// The first-step input of a project (no copy id) or of one script copy.
struct WorkbenchInput {
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    qint64 inputVersion = 0;
    QString ideaText;
    // Read-only maps: "sourceAssetId", "assetId", "kind", "nameSnapshot", "imageUrl", "tokenId" as present.
    QList<QVariantMap> referencedAssets;
    bool canUploadNewFile = false;
    std::optional<WorkbenchInputFile> file;
    std::optional<WorkbenchProjectContextRecord> context;

    // Only the idea text and the referenced assets can be replaced.
    WorkbenchInput withIdea(QString newIdeaText) const;
    WorkbenchInput withReferencedAssets(QList<QVariantMap> assets) const;

    bool operator==(const WorkbenchInput&) const = default;
    QString toString() const;
};

} // namespace mz
