#pragma once

#include "core/result/AppFailure.h"

#include <QString>

#include <memory>
#include <optional>

namespace mz {

// The active-session record; defined with the active-session store.
struct WorkbenchActiveSession;

// The result of every operation that opens or changes a workbench session: exactly one of the four variants.
class WorkbenchOpenOutcome {
public:
    enum class Variant { opened, draftFallback, failed, superseded };

    // The session is active; no project id when it is a draft.
    static WorkbenchOpenOutcome opened(std::optional<qint64> projectId);
    // The project is missing or forbidden; a new draft session is active instead.
    static WorkbenchOpenOutcome draftFallback(AppFailure failure,
                                              std::shared_ptr<const WorkbenchActiveSession> session);
    // The session was not changed.
    static WorkbenchOpenOutcome failed(AppFailure failure);
    // A newer request of the same user, or a reset, made this one stale.
    static WorkbenchOpenOutcome superseded();

    Variant variant() const { return m_variant; }
    bool isOpened() const { return m_variant == Variant::opened; }
    bool isDraftFallback() const { return m_variant == Variant::draftFallback; }
    bool isFailed() const { return m_variant == Variant::failed; }
    bool isSuperseded() const { return m_variant == Variant::superseded; }

    // opened only.
    std::optional<qint64> projectId() const { return m_projectId; }
    // draftFallback and failed.
    const std::optional<AppFailure>& failure() const { return m_failure; }
    // draftFallback only.
    const std::shared_ptr<const WorkbenchActiveSession>& session() const { return m_session; }

    QString toString() const;

private:
    explicit WorkbenchOpenOutcome(Variant variant) : m_variant(variant) {}

    Variant m_variant;
    std::optional<qint64> m_projectId;
    std::optional<AppFailure> m_failure;
    std::shared_ptr<const WorkbenchActiveSession> m_session;
};

QString toString(WorkbenchOpenOutcome::Variant variant);

} // namespace mz
