#pragma once

#include "core/result/JsonFwd.h"
#include "features/home/data/InspirationWork.h"

namespace mz {

// The strict readers of the inspiration replies. Each throws InvalidResponseFailure with the English message of
// the first field that does not hold what it must ("Inspiration field <name> must be ..."); none of these texts is
// ever shown to the user.

// One element of a list reply's "list".
InspirationWork readInspirationListItem(const Json& item);
// The "data" of a list reply: "list" read item by item, then "querySnapshotId", "nextCursor" and "hasMore". The
// page and page size are the caller's.
InspirationPage readInspirationListData(const Json& data, int page, int pageSize);
// The "data" of "/api/mobile/inspirations/<id>".
InspirationWork readUserInspirationDetail(const Json& data);
// The "data" of "/api/mobile/inspirations/official/<id>".
InspirationWork readOfficialInspirationDetail(const Json& data);
InspirationPlayToken readInspirationPlayToken(const Json& data);
ForkedProject readForkedProject(const Json& data);

} // namespace mz
