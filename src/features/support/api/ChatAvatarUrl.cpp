/*
 * Defines the avatar URL provider, whose own default is no URL.
 */
#include "features/support/api/ChatAvatarUrl.h"

namespace mz {

const Provider<std::optional<QString>> chatAvatarUrlProvider{
    "chatAvatarUrlProvider", [](Ref&) -> std::optional<QString> { return std::nullopt; }};

} // namespace mz
