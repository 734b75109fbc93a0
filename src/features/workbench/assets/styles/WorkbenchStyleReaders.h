#pragma once

#include "WorkbenchStyleRecords.h"

#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

namespace mz {

// Readers of the style replies (the unwrapped data objects). Every broken rule throws the InvalidResponseFailure of
// the first one met; nothing partial is returned.
WorkbenchStyleCatalog parseWorkbenchStyleCatalog(const Json& data);
WorkbenchStyleCreation parseStyleCreation(const Json& data);
// Fails unless "deleted" is the JSON value true.
WorkbenchStyleDeletion parseStyleDeletion(const Json& data);

// "taskStatus" of `object`, optionally restricted to `allowed` (empty: every status).
WorkbenchStyleTaskStatus parseStyleTaskStatus(const Json& object, const QString& context,
                                              const QList<WorkbenchStyleTaskStatus>& allowed = {});
WorkbenchPresetStyle parsePresetStyle(const Json& object, const QString& context);
WorkbenchCustomStyle parseCustomStyle(const Json& object, const QString& context);

} // namespace mz
