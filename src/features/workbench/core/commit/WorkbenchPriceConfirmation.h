#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

// Asks the user to spend the points named (a quote's payable points text); true to go on. A paid command that has
// one asks it with the price it is about to spend, before anything is sent.
using WorkbenchPriceConfirmation = std::function<QCoro::Task<bool>(QString points)>;

} // namespace mz
