/*
 * Supplies the counters and the session check that keyed loads use to tell whether they still
 * matter. A load keeps the number its bump returned and later compares it with the current one, so
 * a second bump of the same triple makes the first load stale.
 */
#include "KeyedLoadGenerations.h"

#include "features/workbench/core/controller/WorkbenchController.h"

#include <QPointer>

namespace mz {

QString toString(KeyedLoadOutcome outcome) {
    switch (outcome) {
    case KeyedLoadOutcome::applied:
        return QStringLiteral("KeyedLoadOutcome.applied");
    case KeyedLoadOutcome::rejected:
        return QStringLiteral("KeyedLoadOutcome.rejected");
    case KeyedLoadOutcome::failed:
        return QStringLiteral("KeyedLoadOutcome.failed");
    case KeyedLoadOutcome::stale:
        break;
    }
    return QStringLiteral("KeyedLoadOutcome.stale");
}

int KeyedLoadGenerations::bump(qint64 projectId, int sessionGeneration, const QString& key) {
    // The subscript inserts 0 for a new slot, so the first bump returns 1 and never equals the
    // absent value.
    int& counter = m_counters[Slot{projectId, sessionGeneration, key}];
    return ++counter;
}

int KeyedLoadGenerations::current(qint64 projectId, int sessionGeneration, const QString& key) const {
    return m_counters.value(Slot{projectId, sessionGeneration, key}, 0);
}

KeyedLoadSessionCheck keyedLoadSessionOf(WorkbenchController* controller) {
    // The guarded pointer becomes null when the controller is destroyed, so the check may outlive
    // it.
    const QPointer<WorkbenchController> held(controller);
    return [held](qint64 projectId, int sessionGeneration) {
        return held && !held->isDisposed() && held->stateProjectId() == std::optional<qint64>(projectId) &&
               held->sessionGeneration() == sessionGeneration;
    };
}

} // namespace mz
