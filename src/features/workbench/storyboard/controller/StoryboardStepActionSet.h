#pragma once

#include "features/workbench/storyboard/controller/StoryboardStepActions.h"

#include "design/DesignEnums.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// A confirmation the step asks before a destructive action.
struct StoryboardConfirmation {
    QString title;
    QString message;
    QString cancelText;
    QString confirmText;
    bool destructive = true;
    bool barrierDismissible = true;

    bool operator==(const StoryboardConfirmation&) const = default;
};

namespace storyboardActionTexts {
inline const QString detailLoadFailed = QStringLiteral("分镜详情加载失败");
inline const QString voiceLoadFailed = QStringLiteral("配音与字幕数据加载失败");
StoryboardConfirmation deleteConfirmation();
} // namespace storyboardActionTexts

// What the step's screen lends the actions: whether it is still shown, its toasts, its confirmation and the dialogs
// it opens, and the page's moves.
struct StoryboardActionHooks {
    std::function<WorkbenchState()> state;
    std::function<bool()> mounted;
    std::function<void(AppFeedbackTone tone, QString message)> toast;
    // True only when the user confirmed.
    std::function<QCoro::Task<bool>(StoryboardConfirmation confirmation)> confirm;
    std::function<void(StoryboardDetailWithHistory detail)> showDetailEditor;
    std::function<void(StoryboardDetailWithHistory detail, qint64 projectId, qint64 storyboardId)>
        showVoiceSubtitleEditor;
    std::function<void()> invalidateAssetSources;
    std::function<void()> showStyleGallery;
    std::function<void()> showCustomStyleDialog;
    std::function<void()> goToPreview;
};

// The one action set the storyboard workspace is handed: it opens the editors of a storyboard (refused while the
// shot regenerates; load failures end in an error toast, never in a raw error), generates a shot's video, deletes
// a storyboard after a confirmation, opens the style gallery and the custom style dialog, prefetches a detail and
// leads to the preview step.
struct StoryboardStepActionSet {
    using Result = QCoro::Task<WorkbenchCommandResult<>>;
    std::function<void()> openStyleGallery;
    std::function<void()> openCustomStyleDialog;
    std::function<Result(WorkbenchV2Storyboard, std::optional<StoryboardVideoGenerationRequest>)> generateShotVideo;
    // Asks first; (cancelled, cancelled) unless confirmed while the screen is shown.
    std::function<Result(WorkbenchV2Storyboard)> deleteStoryboard;
    std::function<QCoro::Task<>(WorkbenchV2Storyboard)> openVoiceSubtitleEditor;
    // The entry of a screen that only knows the id (the preview's timeline): the id checked first, then refused
    // while the shot regenerates, then the storyboard loaded with its history.
    std::function<QCoro::Task<>(QString storyboardId)> openVoiceSubtitleEditorById;
    std::function<QCoro::Task<std::optional<WorkbenchV2Storyboard>>(WorkbenchV2Storyboard)> prefetchDetail;
    std::function<QCoro::Task<>(QString storyboardId)> openStoryboardDetail;
    std::function<WorkbenchCommandResult<>(QString taskId)> cancelQueuedRegeneration;
    std::function<WorkbenchCommandResult<>(WorkbenchV2Storyboard)> cancelGeneration;
    std::function<Result()> generateStoryboards;
    std::function<void()> goToPreview;
    std::function<bool(QString storyboardId)> refuseWhileRegenerating;
    std::function<void(QString message)> showActionError;
};

// A refused or failed submission says why in its warning or error tone (and is logged as `event`); nothing else
// reports it. An applied or cancelled one says nothing.
void toastStoryboardCommandFailure(const WorkbenchCommandResult<>& result, const QString& event,
                                   const std::function<void(AppFeedbackTone tone, QString message)>& toast);

StoryboardStepActionSet makeStoryboardStepActionSet(StoryboardStepForwarders forwarders, StoryboardActionHooks hooks);

} // namespace mz
