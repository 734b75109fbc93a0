#pragma once

#include "features/home/data/InspirationWork.h"

#include <QList>

namespace mz {

class AppFailure;

// The rules both inspiration lists page by.
// The service refused the continuation itself (its query snapshot or cursor has expired or is unknown): the same
// request cannot succeed again. A transport failure or a fault of the service may pass on the next try.
bool inspirationContinuationRefused(const AppFailure& failure);
// Appends the works of a next page that `list` does not hold yet, in their order.
void appendUnseenInspirationWorks(QList<InspirationWork>& list, QList<InspirationWork> page);

} // namespace mz
