#pragma once

#include "features/workbench/storyboard/controller/StoryboardController.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

namespace storyboardDeletionMessages {
inline const QString deleteFailed = QStringLiteral("删除分镜失败，请稍后重试");
inline const QString regenerationCancelled = QStringLiteral("分镜重新生成已取消");
inline const QString cancelUnavailable = QStringLiteral("后端尚未提供取消分镜生成");
inline const QString restoreUnavailable = QStringLiteral("后端尚未提供恢复分镜版本");
} // namespace storyboardDeletionMessages

// Deleting a storyboard, cancelling a shot regeneration still queued locally, and the two operations the service
// does not offer (cancelling a running generation, restoring a history version), which only say so in the notice
// and send nothing. All run over the storyboard controller's services and report through operations of its
// workbench controller.
class StoryboardDeletion {
public:
    // Blocked (validation) without a project, a copy or a positive storyboard id; any failure of the request or
    // the reload gives the notice "删除分镜失败，请稍后重试" and failed (unknown) while the operation is current.
    static QCoro::Task<WorkbenchCommandResult<>> deleteStoryboard(std::shared_ptr<StoryboardController> storyboards,
                                                                  WorkbenchV2Storyboard storyboard);
    // The scheduler's queued shot regeneration `taskId` of the project, cancelled; blocked (unknown) otherwise.
    static WorkbenchCommandResult<> cancelQueuedRegeneration(const StoryboardController& storyboards,
                                                             const QString& taskId);
    // Always blocked (unknown); with a project, a copy and a positive id the notice says the service lacks it.
    static WorkbenchCommandResult<> cancelGeneration(const StoryboardController& storyboards,
                                                     const WorkbenchV2Storyboard& storyboard);
    // The current storyboard, unchanged; the notice says the service lacks it while the operation is current.
    static WorkbenchV2Storyboard restoreStoryboardVersion(const StoryboardController& storyboards,
                                                          const WorkbenchV2Storyboard& current,
                                                          const WorkbenchV2Storyboard& storyboard, int version);
};

} // namespace mz
