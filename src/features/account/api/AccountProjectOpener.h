#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;

namespace mz {

// How the account's screens open one of the user's projects at a step (1..4) from a screen (`context`), keeping
// that screen below it unless `replace`. The workbench sits above the account feature, so the app composes this
// over the workbench's entry opener; uncomposed it opens nothing.
using AccountProjectOpener =
    std::function<QCoro::Task<>(QObject* context, QString fallbackTitle, qint64 projectId, int step, bool replace)>;
extern const Provider<AccountProjectOpener> accountProjectOpenerProvider;

} // namespace mz
