#pragma once

#include "core/result/AppFailure.h"
#include "core/result/JsonFwd.h"

#include <QString>

namespace mz {

// What a screen says when an action of the user failed: the service's own words when it refused the action with a
// message (a BusinessFailure whose message is not blank), else the failure's fixed user-facing text.
QString shownFailureMessage(const AppFailure& failure);

// Throws the BusinessFailure of a reply whose envelope refuses the request ("code" other than 0) with a message
// that is not blank; returns for any other reply, which the caller's own checks then read.
void throwExplainedRefusal(const Json& body);

} // namespace mz
