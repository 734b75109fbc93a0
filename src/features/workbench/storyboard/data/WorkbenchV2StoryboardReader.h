#pragma once

#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

#include "core/result/JsonFwd.h"

#include <QList>
#include <QStringList>

namespace mz {

// One storyboard object of the service, read tolerantly: each field from its alternative keys, wrong scalar types
// as 0 or the empty text. Only structure fails (FormatException "V2 storyboard item must be an object" and those
// of readPromptDocument). The reference hash is kept as sent (attachLocalReferenceHash completes it).
WorkbenchV2Storyboard readWorkbenchV2Storyboard(const Json& object);

// The status from "status", then the task status, then the previewable flag and the video availability.
StoryboardStatus readStoryboardStatus(const Json& status, const Json& previewable, const Json& taskStatus,
                                      const Json& videoAvailability);

// The "assets" object of a list reply: its values in order (keys unused); absent or null gives none. Throws
// FormatException "V2 storyboard assets must be an object", "V2 storyboard item must be an object" or
// "V2 storyboard asset kind is invalid".
QList<WorkbenchV2Asset> readStoryboardAssets(const Json& value, qint64 scriptCopyId);

// SHA-256 (lowercase hex) of the compact JSON list [{"assetId", "mainImageId"}, ...] over the distinct keys sorted
// as text: the key as an integer when it is integer text, the main image id of the asset with that id or null.
QString localReferenceHash(const QStringList& linkedAssetKeys, const QList<WorkbenchV2Asset>& assets);
// The storyboard as it is when its hash has 64 characters, else with the local hash of its linked assets.
WorkbenchV2Storyboard attachLocalReferenceHash(const WorkbenchV2Storyboard& storyboard,
                                               const QList<WorkbenchV2Asset>& assets);

// The data object of a list reply: "list" ?? "storyboards" (FormatException "V2 storyboard list must be a list")
// and "assets"; every storyboard completed with the list's assets.
WorkbenchV2StoryboardList readStoryboardList(const Json& data, qint64 scriptCopyId);
// The data object of a detail reply: its "storyboard" when that is an object, else the data itself, completed with
// no assets.
WorkbenchV2Storyboard readStoryboardDetail(const Json& data);

} // namespace mz
