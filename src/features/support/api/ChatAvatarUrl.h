#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <optional>

namespace mz {

// The signed-in user's avatar URL for the user's own chat bubbles; none by default (the root scope gives the
// loaded profile's).
extern const Provider<std::optional<QString>> chatAvatarUrlProvider;

} // namespace mz
