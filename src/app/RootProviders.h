#pragma once

#include "features/support/api/ChatAvatarUrl.h"

#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// The parts of the signed-in user's profile that the shell shows.
struct ProfileSummary {
    QString id;
    QString nickname;
    QString avatar;
    QString userNo;
    bool operator==(const ProfileSummary&) const = default;
};

// The signed-in user's avatar URL for the shell's avatar menu; none by default.
extern const Provider<std::optional<QString>> shellAvatarUrlProvider;
extern const Provider<LoadState<ProfileSummary>> profileSummaryProvider;

// Called by the workbench after it changed the user's projects; does nothing by default.
using WorksChangedCallback = std::function<QCoro::Task<>(bool includeInspirations)>;
extern const Provider<WorksChangedCallback> worksChangedCallbackProvider;

} // namespace mz
