#pragma once

#include "core/scope/Scope.h"

#include <functional>
#include <optional>

namespace mz {

// Disposes the draft's workbench controller when, and only when, the project id handed in is absent.
class WorkbenchDraftDiscarder {
public:
    using DiscardDraft = std::function<void(std::optional<qint64> projectId)>;
    explicit WorkbenchDraftDiscarder(DiscardDraft discardDraft) : m_discardDraft(std::move(discardDraft)) {}

    void discardIfDraft(std::optional<qint64> projectId) const {
        if (!projectId && m_discardDraft)
            m_discardDraft(std::nullopt);
    }

private:
    DiscardDraft m_discardDraft;
};

// Over the draft session actions; rebuilt when they change.
extern const Provider<WorkbenchDraftDiscarder> workbenchDraftDiscarderProvider;

} // namespace mz
