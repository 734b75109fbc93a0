/*
 * Gives the defaults that hold until rootOverrides replaces them: no avatar, an idle profile
 * summary and a callback without effect.
 */
#include "RootProviders.h"

namespace mz {

const Provider<std::optional<QString>> shellAvatarUrlProvider{"shellAvatarUrlProvider",
                                                              [](Ref&) -> std::optional<QString> { return std::nullopt; }};
const Provider<LoadState<ProfileSummary>> profileSummaryProvider{"profileSummaryProvider",
                                                                  [](Ref&) { return LoadState<ProfileSummary>::idle(); }};

const Provider<WorksChangedCallback> worksChangedCallbackProvider{"worksChangedCallbackProvider", [](Ref&) {
    // The co_return makes this lambda a coroutine, so callers can await the default just like a
    // real refresh.
    return WorksChangedCallback([](bool) -> QCoro::Task<> { co_return; });
}};

} // namespace mz
