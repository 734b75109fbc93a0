#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchDraftServices.h"

namespace mz {

// The draft-session services over the root scope: the workbench's controllers, its session, hand-over and
// pending uploads, the model options and the home feature's inspirations gallery. The scope outlives it (the
// root scope holds it as a provider's value).
class AppWorkbenchDraftServices final : public WorkbenchDraftServices {
public:
    explicit AppWorkbenchDraftServices(Scope& scope) : m_scope(&scope) {}

    std::optional<qint64> activeSessionProjectId() override;
    void invalidateController(qint64 projectKey) override;
    // This client keeps no per-project state beside the controller, and its task tracking follows the signed-in
    // identity on its own: nothing else to discard.
    void invalidateProjectState(qint64) override {}
    void invalidateProjectTracker() override {}
    void invalidateHydrationHandoff() override;
    void clearPendingUploads() override;
    QCoro::Task<> awaitDraftController() override;
    QCoro::Task<> loadModelOptions() override;
    QCoro::Task<> refreshInspirations() override;
    WorkbenchDraftState draftState() override;
    void publishDraftState(WorkbenchDraftState state) override;

private:
    Scope* m_scope;
};

// The root scope's override of workbenchDraftServicesProvider.
Override appWorkbenchDraftServicesOverride();

} // namespace mz
