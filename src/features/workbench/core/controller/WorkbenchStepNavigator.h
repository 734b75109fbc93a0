#pragma once

#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/controller/WorkbenchStepData.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class WorkbenchController;
class WorkbenchStepPorts;

enum class WorkbenchStepFollowUp { none, generateAssets };
QString toString(WorkbenchStepFollowUp followUp);

// The answer of a step switch; one that did not move is (false, none, no context).
struct WorkbenchStepSwitch {
    bool moved = false;
    WorkbenchStepFollowUp followUp = WorkbenchStepFollowUp::none;
    // Only with the follow-up generateAssets.
    std::optional<WorkbenchOperationContext> context;

    static WorkbenchStepSwitch notMoved() { return {}; }
};

// Moves one project controller between its steps: refuses while a task runs or when the guards say no, loads the
// target step's data for the current copy, commits the new current step through the switch's own ticket, tells
// the service the step without waiting, and publishes a loaded preview. Only the newest load is handed over; after
// close() none is. UI thread only; work in flight holds the controller weakly.
class WorkbenchStepNavigator {
public:
    using SwitchCurrentStep = std::function<QCoro::Task<CurrentStepSwitch>(WorkbenchStep step, qint64 projectId)>;

    WorkbenchStepNavigator(WorkbenchController* controller, std::shared_ptr<WorkbenchStepPorts> ports,
                           SwitchCurrentStep switchCurrentStep);
    ~WorkbenchStepNavigator();
    WorkbenchStepNavigator(const WorkbenchStepNavigator&) = delete;
    WorkbenchStepNavigator& operator=(const WorkbenchStepNavigator&) = delete;

    // Unexpected errors are logged ("session_controller.go_to_step.error") and reach the caller.
    QCoro::Task<WorkbenchStepSwitch> goToStep(WorkbenchStep target);
    // canEnterStep, more lenient for a saved project: assets always, preview once the storyboards were generated.
    bool canEnter(WorkbenchStep target) const;
    // Writes the step's refusal into the notice: through the operation when given, else by publishing.
    void rejectStep(WorkbenchStep target, const WorkbenchOperation* operation = nullptr);

    // The controller's teardown: no load is handed over any more.
    void close();
    bool isClosed() const;
    int loadNumber() const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
