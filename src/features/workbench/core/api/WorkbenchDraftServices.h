#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchDraftState.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the draft-session actions reach of the workbench and the home page. Project key 0 is the unsaved project.
// The workbench implements it; until it does, the provider gives IdleWorkbenchDraftServices.
class WorkbenchDraftServices {
public:
    virtual ~WorkbenchDraftServices() = default;
    virtual std::optional<qint64> activeSessionProjectId() = 0;
    virtual void invalidateController(qint64 projectKey) = 0;
    virtual void invalidateProjectState(qint64 projectId) = 0;
    virtual void invalidateProjectTracker() = 0;
    virtual void invalidateHydrationHandoff() = 0;
    virtual void clearPendingUploads() = 0;
    // Completes when the unsaved project's controller has finished building; throws when it fails to.
    virtual QCoro::Task<> awaitDraftController() = 0;
    virtual QCoro::Task<> loadModelOptions() = 0;
    // Rebuilds the inspirations page controller and refreshes the new one (the home feature's, until it exists).
    virtual QCoro::Task<> refreshInspirations() = 0;
    virtual WorkbenchDraftState draftState() = 0;
    virtual void publishDraftState(WorkbenchDraftState state) = 0;
};

// No workbench yet: the unsaved controller is always built and holds the last published state (empty at first);
// everything else does nothing.
class IdleWorkbenchDraftServices final : public WorkbenchDraftServices {
public:
    std::optional<qint64> activeSessionProjectId() override { return std::nullopt; }
    void invalidateController(qint64) override {}
    void invalidateProjectState(qint64) override {}
    void invalidateProjectTracker() override {}
    void invalidateHydrationHandoff() override {}
    void clearPendingUploads() override {}
    QCoro::Task<> awaitDraftController() override;
    QCoro::Task<> loadModelOptions() override;
    QCoro::Task<> refreshInspirations() override;
    WorkbenchDraftState draftState() override { return m_state; }
    void publishDraftState(WorkbenchDraftState state) override { m_state = std::move(state); }

private:
    WorkbenchDraftState m_state;
};

extern const Provider<std::shared_ptr<WorkbenchDraftServices>> workbenchDraftServicesProvider;

} // namespace mz
