#pragma once

#include "AppFailure.h"
#include "HttpError.h"

namespace mz {

// The failure kind of an HTTP client error.
AppFailure failureFromHttpError(const HttpError& error);

// The one shared failure of an error nobody recognised.
const AppFailure& sharedUnexpectedFailure();

} // namespace mz
