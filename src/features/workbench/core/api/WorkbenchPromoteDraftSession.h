#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

// Promotes the signed-in user's draft session to the project just created for it (keeping the session id); throws
// the carried failure when the outcome is a failure or a draft fallback. Does nothing while nobody is signed in.
using PromoteDraftSession = std::function<QCoro::Task<>(qint64 projectId, qint64 contentVersion)>;
extern const Provider<PromoteDraftSession> promoteDraftSessionProvider;

} // namespace mz
