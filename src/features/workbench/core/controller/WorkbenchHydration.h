#pragma once

#include "core/async/ListenerHandle.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/controller/WorkbenchHydrationErrors.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/core/model/WorkbenchProjection.h"
#include "features/workbench/core/project/ScriptCopyList.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mz {

class WorkbenchController;
class WorkbenchDraftRegistry;
class WorkbenchHydrationHandoff;
class WorkbenchProjectRepository;
class WorkbenchStepNavigator;
class WorkbenchStepPorts;

// The task signal hub's listener side: a call on every task signal while the handle lives.
class WorkbenchTaskSignals {
public:
    virtual ~WorkbenchTaskSignals() = default;
    [[nodiscard]] virtual ListenerHandle addListener(std::function<void()> onSignal) = 0;
};

// The asset library's stream of deleted personal-asset ids.
class WorkbenchDeletedAssetSource {
public:
    virtual ~WorkbenchDeletedAssetSource() = default;
    [[nodiscard]] virtual ListenerHandle subscribe(std::function<void(qint64 assetId)> onDeleted) = 0;
};

// What a hydration reaches outside its controller. Only the repository and the hand-off are required.
struct WorkbenchHydrationServices {
    std::shared_ptr<WorkbenchProjectRepository> repository;
    std::shared_ptr<WorkbenchHydrationHandoff> handoff;
    // The signed-in user's active session, read when the hydration needs it.
    std::function<std::optional<WorkbenchActiveSession>()> activeSession;
    // The project's script copies, for the default copy of a project without a current one.
    ScriptCopyLister listCopies;
    // The step features (IdleWorkbenchStepPorts when null).
    std::shared_ptr<WorkbenchStepPorts> ports;
    // Absent until the AI operations and the asset library exist.
    std::shared_ptr<WorkbenchTaskSignals> taskSignals;
    std::shared_ptr<WorkbenchDeletedAssetSource> deletedAssets;
    // Closed by the teardown.
    std::shared_ptr<WorkbenchStepNavigator> navigator;
    // Keeps the controller's provider alive once a hydration published.
    std::function<void()> keepAlive;
    // Listens to the project's storyboard data for as long as the controller's provider lives; called once the
    // storyboard step's read has started.
    std::function<void(qint64 projectId)> listenStoryboardData;
    // Registers the teardown with the controller's provider.
    std::function<void(std::function<void()> teardown)> registerDispose;
    // The texts of a saved project that an earlier run or hydration left unsaved, and the draft registry of a
    // runtime scope; without them nothing is restored.
    std::function<std::optional<WorkbenchUnsavedTexts>(qint64 projectId)> unsavedTexts;
    std::function<std::shared_ptr<WorkbenchDraftRegistry>(const WorkbenchRuntimeScope& scope)> draftRegistryOf;
};

// The unsaved texts one hydration put back into its scope's drafts. The first page that shows the hydration takes
// them (and makes them pending again, so that they are saved); every later page of the same hydration, such as the
// page of a kept controller opened again, finds nothing, so a restored text never comes back over a newer edit.
class WorkbenchRestoredTexts {
public:
    explicit WorkbenchRestoredTexts(WorkbenchUnsavedTexts texts) : m_texts(std::move(texts)) {}
    const std::optional<WorkbenchUnsavedTexts>& peek() const { return m_texts; }
    std::optional<WorkbenchUnsavedTexts> take() { return std::exchange(m_texts, std::nullopt); }

private:
    std::optional<WorkbenchUnsavedTexts> m_texts;
};

// The first projection of a hydration, and the unsaved texts it restored (null when none).
struct WorkbenchHydrated {
    WorkbenchProjectionPtr projection;
    std::shared_ptr<WorkbenchRestoredTexts> restoredTexts;
};

// Builds the controller's state for its project (0: the draft): a new projection store, the hand-off's snapshot or
// a fetched one, the default copy, the current step's data, then the first publish. Ends with
// WorkbenchHydrationFailure when a load failed, WorkbenchHydrationSuperseded when the controller was disposed or
// hydrated again meanwhile, and the StateError "Project <P> was not opened before hydration" for a missing or
// foreign snapshot. The controller is held weakly.
QCoro::Task<WorkbenchHydrated> hydrateWorkbenchController(WorkbenchController* controller,
                                                          WorkbenchHydrationServices services);

} // namespace mz
