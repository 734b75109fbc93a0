#pragma once

// Checks every asset request makes before anything is sent; a failure is an ArgumentError naming the argument.
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h" // requirePositiveId, shared with the projects

#include <QString>

#include <optional>

namespace mz {

// "must not be blank" unless the text has something besides blanks.
void requireNonBlank(const QString& text, const QString& name);
// "projectId", "scriptCopyId" and, when given, "assetId" must be positive.
void validateCopyScope(qint64 projectId, qint64 scriptCopyId, std::optional<qint64> assetId = std::nullopt);
// Not blank, and at most 64 characters after trimming ("must not exceed 64 characters"); answers the trimmed id.
QString validateClientMutationId(const QString& clientMutationId);
// One of the seven slot types of any kind ("slotType" "is unsupported").
void validateSlotType(const QString& slotType);
// "person", "scene" or "prop" ("kind" "is unsupported").
void validateAssetKindText(const QString& kind);

} // namespace mz
