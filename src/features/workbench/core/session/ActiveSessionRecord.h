#pragma once

#include "core/result/JsonFwd.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QString>

namespace mz {

// The stored form of the active session: JSON of schema version 3, read back from versions 1 to 3.
namespace activeSessionRecord {

inline constexpr int schemaVersion = 3;

// "workbench.active-session.v1." followed by the trimmed user id; ArgumentError "userId" "must not be empty" when
// nothing is left.
QString storageKey(const QString& userId);

// The schema-3 object, members in their fixed order.
Json toJson(const WorkbenchActiveSession& session);
// Its compact text, as stored.
QString encode(const WorkbenchActiveSession& session);

} // namespace activeSessionRecord

// Reads a decoded record object of schema version 1, 2 or 3; FormatException naming the member that fails, or
// "Invalid active-session record." when a rule of the record is broken.
WorkbenchActiveSession parseActiveSession(const Json& object);

} // namespace mz
