#pragma once

#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace mz {

// One request under the given idempotency key; it answers the id of what the service made, throws its refusal.
using KeyedSend = std::function<QCoro::Task<qint64>(QString idempotencyKey)>;
// A request of another feature sent through the paid submissions' road: under the target's kept key when an earlier
// outcome stayed unknown, else under `freshKey`; a lost or unreadable answer is asked for again under the same key,
// and while none arrives the key stays kept (across a restart too) for the next press of the target. Throws the
// refusal as it is, and a failure for which isUnsettledSubmission() holds when no answer arrived.
using KeyedSubmit = std::function<QCoro::Task<qint64>(QString target, QString freshKey, KeyedSend send)>;

// The signed-in identity's road (one request under `freshKey` when no storage is signed in).
extern const Provider<KeyedSubmit> keyedSubmitProvider;

// True for the failure of a request whose outcome is unknown: not a failure to show, the service may have made it.
bool isUnsettledSubmission(const AppFailure& failure);

} // namespace mz
