/*
 * Builds the outcomes of an open and renders them as text. Each factory starts from the private
 * constructor, which sets only the variant, and fills in just the fields that variant carries, so
 * the others stay empty.
 */
#include "WorkbenchOpenOutcome.h"

namespace mz {

WorkbenchOpenOutcome WorkbenchOpenOutcome::opened(std::optional<qint64> projectId) {
    WorkbenchOpenOutcome outcome(Variant::opened);
    outcome.m_projectId = projectId;
    return outcome;
}

WorkbenchOpenOutcome WorkbenchOpenOutcome::draftFallback(AppFailure failure,
                                                         std::shared_ptr<const WorkbenchActiveSession> session) {
    WorkbenchOpenOutcome outcome(Variant::draftFallback);
    outcome.m_failure = std::move(failure);
    outcome.m_session = std::move(session);
    return outcome;
}

WorkbenchOpenOutcome WorkbenchOpenOutcome::failed(AppFailure failure) {
    WorkbenchOpenOutcome outcome(Variant::failed);
    outcome.m_failure = std::move(failure);
    return outcome;
}

WorkbenchOpenOutcome WorkbenchOpenOutcome::superseded() {
    return WorkbenchOpenOutcome(Variant::superseded);
}

// The enumerator's value is the index into the names, so the array must keep the order of Variant:
// draftFallback has the value 1 and picks the second name. A new variant needs its name at the
// matching place.
QString toString(WorkbenchOpenOutcome::Variant variant) {
    static const char* const names[] = {"opened", "draftFallback", "failed", "superseded"};
    return QStringLiteral("WorkbenchOpenOutcome.") + QLatin1String(names[static_cast<int>(variant)]);
}

QString WorkbenchOpenOutcome::toString() const {
    switch (m_variant) {
    case Variant::opened:
        return QStringLiteral("WorkbenchOpenOutcome.opened(projectId: %1)")
            .arg(m_projectId ? QString::number(*m_projectId) : QStringLiteral("null"));
    case Variant::draftFallback:
        // The failure is read without a test because only the factories make outcomes, and those
        // of draftFallback and failed both set it.
        return QStringLiteral("WorkbenchOpenOutcome.draftFallback(failure: %1)").arg(m_failure->toString());
    case Variant::failed:
        return QStringLiteral("WorkbenchOpenOutcome.failed(failure: %1)").arg(m_failure->toString());
    case Variant::superseded:
        break;
    }
    return QStringLiteral("WorkbenchOpenOutcome.superseded");
}

} // namespace mz
