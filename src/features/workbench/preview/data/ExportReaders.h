#pragma once

#include "core/async/CancelToken.h"
#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// Lenient readers of the export replies: each takes one JSON value and never throws.
// An integer as is; a finite real or a number written as text (blanks around allowed), fraction dropped.
std::optional<qint64> readLenientInt(const Json& value);
std::optional<qint64> readNonNegativeInt(const Json& value);
std::optional<qint64> readPositiveId(const Json& value);
// A date-time text, else a positive number: milliseconds above 99999999999, Unix seconds otherwise.
std::optional<TimePoint> readLenientInstant(const Json& value);
// A positive number unchanged, else a date-time text in milliseconds since the epoch.
std::optional<qint64> readEpochMillis(const Json& value);
// A JSON list with every element that is not an object read as an empty object; anything else an empty list.
QList<Json> readJsonList(const Json& value);

// The lower-cased "status" (else "batch"."status") and "completionStatus" (else "batch"."completionStatus").
QString exportBatchStatusText(const Json& object);
QString exportCompletionStatusText(const Json& object);
bool isSuccessStatusText(const QString& status);
bool isFailedExportStatus(const QString& status);

// The download token of a reply that is ready (no status, a success word or "ready"), or none.
std::optional<QString> readyDownloadToken(const Json& reply);
// "errorMessage", else "message", else "导出已取消" for a cancelled status, else "导出失败".
QString exportFailureMessage(const Json& data);

// Sorted ascending; ArgumentError "episodeIds" "must contain positive ids" when empty or holding an id below 1.
QList<qint64> checkExportEpisodeIds(QList<qint64> ids);
// Trimmed; blank: ArgumentError `name` "must not be blank"; over 64 characters: "must not exceed 64 characters".
QString checkClientMutationId(const QString& text, const QString& name);
// CancelledFailure "操作已取消" once the token is cancelled.
void checkNotCancelled(const CancelToken& token);

// The script copy's exports path: ".../projects/<p>/script-copies/<c>/exports".
QString buildScriptCopyExportsPath(qint64 projectId, qint64 scriptCopyId);

// The member of an object, or null.
const Json& exportMember(const Json& object, const char* key);

} // namespace mz
