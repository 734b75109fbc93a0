/*
 * Decides whether a failed next page can still be continued, and merges a loaded page into the
 * works already held.
 */
#include "features/home/controller/InspirationPaging.h"

#include "core/result/AppFailure.h"

#include <QSet>

namespace mz {

bool inspirationContinuationRefused(const AppFailure& failure) {
    switch (failure.kind()) {
    case AppFailureKind::business:
    case AppFailureKind::conflict:
    case AppFailureKind::notFound:
    case AppFailureKind::validation:
        return true;
    // A 4xx that comes under the server kind counts as refused too; 500 does not.
    case AppFailureKind::server:
        return failure.statusCode() >= 400 && failure.statusCode() < 500;
    default:
        return false;
    }
}

void appendUnseenInspirationWorks(QList<InspirationWork>& list, QList<InspirationWork> page) {
    QSet<QString> seen;
    for (const InspirationWork& work : list)
        seen.insert(work.workRef.toString());
    // `seen` grows with each append, so a work repeated within the page is dropped too.
    for (InspirationWork& work : page)
        if (!seen.contains(work.workRef.toString())) {
            seen.insert(work.workRef.toString());
            list.append(std::move(work));
        }
}

} // namespace mz
