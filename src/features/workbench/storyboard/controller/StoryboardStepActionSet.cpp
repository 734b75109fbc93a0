/*
 * Builds the callbacks the storyboard screen calls, joining the forwarders that do the work with
 * the hooks of the screen that shows it. Both are moved into one constant context, which each
 * callback captures as a shared pointer and passes by value to its coroutine, so it lives through
 * every wait. The editor paths check the id, ask whether the shot may be edited, load, and look
 * again whether the screen is still there before they show anything. An empty hook or forwarder
 * turns its action into a no-op, a cancelled result or an error toast.
 */
#include "features/workbench/storyboard/controller/StoryboardStepActionSet.h"

#include "core/logging/LogEvent.h"

namespace mz {

namespace {

struct StoryboardActionSetContext {
    StoryboardStepForwarders forwarders;
    StoryboardActionHooks hooks;

    // A screen that gives no `mounted` hook counts as shown, so the guards after a wait let it
    // through.
    bool mounted() const { return !hooks.mounted || hooks.mounted(); }
    void toast(AppFeedbackTone tone, const QString& message) const {
        if (hooks.toast)
            hooks.toast(tone, message);
    }
    // Not a plain query: the forwarder may show its message while it answers. Without a forwarder
    // no storyboard is refused.
    bool refuse(const QString& storyboardId) const {
        return forwarders.refuseWhileRegenerating && forwarders.refuseWhileRegenerating(storyboardId);
    }
};
using StoryboardActionSetContextPtr = std::shared_ptr<const StoryboardActionSetContext>;

// Reads an id of at least 1: "12" gives 12, while "0", "-3", "abc", an empty text and a number too
// large for 64 bits give nullopt, so callers have one case to handle.
std::optional<qint64> storyboardActionSetPositiveId(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok && id >= 1 ? std::optional<qint64>(id) : std::nullopt;
}

// Arguments come by value because the frame outlives the callback's call once the load suspends;
// references would dangle by then. A bad id ends in the error toast, whereas a refusal or an
// absent loader ends with no toast from here.
QCoro::Task<> storyboardActionSetOpenDetail(StoryboardActionSetContextPtr c, QString storyboardId) {
    const std::optional<qint64> id = storyboardActionSetPositiveId(storyboardId);
    if (!id) {
        c->toast(AppFeedbackTone::error, storyboardActionTexts::detailLoadFailed);
        co_return;
    }
    if (c->refuse(storyboardId) || !c->forwarders.loadDetail)
        co_return;
    std::optional<StoryboardDetailWithHistory> detail;
    // The catch notes the failure and logs it, but the toast has to wait for the mounted check
    // below. A failure is thus logged even when the screen has gone.
    bool failed = false;
    try {
        detail = co_await c->forwarders.loadDetail(*id);
    } catch (...) {
        failed = true;
        logEvent(QStringLiteral("storyboard.actions.detail_failed"), {{QStringLiteral("storyboard"), storyboardId}});
    }
    // The screen may have closed during the load, so this stands before both the toast and the
    // editor.
    if (!c->mounted())
        co_return;
    if (failed || !detail) {
        c->toast(AppFeedbackTone::error, storyboardActionTexts::detailLoadFailed);
        co_return;
    }
    if (c->hooks.showDetailEditor)
        c->hooks.showDetailEditor(*detail);
}

using StoryboardActionSetDetailLoad = std::function<QCoro::Task<std::optional<StoryboardDetailWithHistory>>()>;

// Both entries of the voice editor end alike: a failed or empty load is the one error toast, a screen gone by then
// shows nothing.
QCoro::Task<> storyboardActionSetLoadVoice(StoryboardActionSetContextPtr c, qint64 projectId, qint64 id,
                                           StoryboardActionSetDetailLoad load) {
    std::optional<StoryboardDetailWithHistory> detail;
    bool failed = false;
    try {
        // `load` is a parameter and so part of this frame: the closure and all it captured stay
        // alive until the awaited task ends.
        detail = co_await load();
    } catch (...) {
        failed = true;
        logEvent(QStringLiteral("storyboard.actions.voice_failed"),
                 {{QStringLiteral("storyboard"), QString::number(id)}});
    }
    if (!c->mounted())
        co_return;
    if (failed || !detail) {
        c->toast(AppFeedbackTone::error, storyboardActionTexts::voiceLoadFailed);
        co_return;
    }
    // Both ids are the ones taken when the editor was asked for. They are not read again after the
    // load, so a change of project in the meantime does not pair the detail with another project.
    if (c->hooks.showVoiceSubtitleEditor)
        c->hooks.showVoiceSubtitleEditor(*detail, projectId, id);
}

// Reads the state at the time of the call. An absent state hook, a state without a project and an
// id below 1 all give nullopt.
std::optional<qint64> storyboardActionSetProjectId(const StoryboardActionSetContext& c) {
    const std::optional<qint64> projectId = c.hooks.state ? c.hooks.state().projectId : std::nullopt;
    return projectId && *projectId >= 1 ? projectId : std::nullopt;
}

// Unlike the detail editor, an absent loader is reported here with the same toast as a bad project
// or storyboard id.
QCoro::Task<> storyboardActionSetOpenVoice(StoryboardActionSetContextPtr c, WorkbenchV2Storyboard storyboard) {
    const std::optional<qint64> projectId = storyboardActionSetProjectId(*c);
    const std::optional<qint64> id = storyboardActionSetPositiveId(storyboard.id);
    if (!projectId || !id || !c->forwarders.loadDetailWithHistory) {
        c->toast(AppFeedbackTone::error, storyboardActionTexts::voiceLoadFailed);
        co_return;
    }
    // Asked after the ids were checked, so a malformed id gets the load error and not the message
    // about a running regeneration.
    if (c->refuse(storyboard.id))
        co_return;
    // The closure holds its own copies of the loader and the storyboard, so it depends on nothing
    // in this frame when the shared loading path calls it.
    const auto loadWithHistory = c->forwarders.loadDetailWithHistory;
    StoryboardActionSetDetailLoad load = [loadWithHistory, storyboard] { return loadWithHistory(storyboard); };
    QCoro::Task<> loading = storyboardActionSetLoadVoice(c, *projectId, *id, std::move(load));
    co_await std::move(loading);
}

QCoro::Task<> storyboardActionSetOpenVoiceById(StoryboardActionSetContextPtr c, QString storyboardId) {
    const std::optional<qint64> projectId = storyboardActionSetProjectId(*c);
    const std::optional<qint64> id = storyboardActionSetPositiveId(storyboardId);
    if (!projectId || !id || !c->forwarders.loadDetail) {
        c->toast(AppFeedbackTone::error, storyboardActionTexts::voiceLoadFailed);
        co_return;
    }
    if (c->refuse(storyboardId))
        co_return;
    const auto loadDetail = c->forwarders.loadDetail;
    const qint64 storyboard = *id;
    // With nothing but an id at hand, this entry uses the loader that takes a number; from here on
    // it runs the same path as the entry that has the storyboard.
    StoryboardActionSetDetailLoad load = [loadDetail, storyboard] { return loadDetail(storyboard); };
    QCoro::Task<> loading = storyboardActionSetLoadVoice(c, *projectId, *id, std::move(load));
    co_await std::move(loading);
}

// Without a way to ask, nothing is deleted: an absent `confirm` hook gives cancelled just as an
// absent forwarder does. The outcome of the deletion is returned without a toast, so reporting it
// is up to the caller.
QCoro::Task<WorkbenchCommandResult<>> storyboardActionSetDelete(StoryboardActionSetContextPtr c,
                                                                WorkbenchV2Storyboard storyboard) {
    if (!c->hooks.confirm || !c->forwarders.deleteStoryboard)
        co_return WorkbenchCommandResult<>::cancelled();
    const StoryboardConfirmation confirmation = storyboardActionTexts::deleteConfirmation();
    const bool confirmed = co_await c->hooks.confirm(confirmation);
    // A yes that arrives after the screen has closed does not count. Once the deletion has
    // started, the screen is not checked again and the result is returned either way.
    if (!confirmed || !c->mounted())
        co_return WorkbenchCommandResult<>::cancelled();
    const WorkbenchCommandResult<> result = co_await c->forwarders.deleteStoryboard(std::move(storyboard));
    co_return result;
}

// Gives the plain lambdas of the set a task to return when there is no forwarder. Writing
// co_return in such a lambda would make it a coroutine itself, whose captures live in the lambda
// object and not in the frame.
QCoro::Task<std::optional<WorkbenchV2Storyboard>> storyboardActionSetNoDetail() {
    co_return std::nullopt;
}

QCoro::Task<WorkbenchCommandResult<>> storyboardActionSetCancelled() {
    co_return WorkbenchCommandResult<>::cancelled();
}

} // namespace

// `destructive` and `barrierDismissible` keep their default of true.
StoryboardConfirmation storyboardActionTexts::deleteConfirmation() {
    StoryboardConfirmation c;
    c.title = QStringLiteral("确认删除分镜？");
    c.message = QStringLiteral("删除后该分镜及其视频记录将从当前副本中移除，此操作不可撤销。");
    c.cancelText = QStringLiteral("取消");
    c.confirmText = QStringLiteral("确认删除");
    return c;
}

// Needs both a message and a tone; if the result lacks either, it is neither logged nor toasted.
void toastStoryboardCommandFailure(const WorkbenchCommandResult<>& result, const QString& event,
                                   const std::function<void(AppFeedbackTone tone, QString message)>& toast) {
    const std::optional<QString> failure = workbenchCommandFailureMessage(result);
    const std::optional<AppFeedbackTone> tone = workbenchCommandToastTone(result.status);
    if (!failure || !tone)
        return;
    // Logged before the toast callback is looked at, so a failure leaves a trace even where no
    // toast can be shown.
    logEvent(event, {{QStringLiteral("result"), result.toString()}});
    if (toast)
        toast(*tone, *failure);
}

// Copies of the set share the one context, which goes when the last callback and the last running
// coroutine let go of it. The context is constant, so a hook cannot be replaced once the set is
// made.
StoryboardStepActionSet makeStoryboardStepActionSet(StoryboardStepForwarders forwarders, StoryboardActionHooks hooks) {
    const auto c = std::make_shared<const StoryboardActionSetContext>(
        StoryboardActionSetContext{std::move(forwarders), std::move(hooks)});
    StoryboardStepActionSet set;
    set.openStyleGallery = [c] {
        // Runs before the gallery is shown, so that the gallery opens after the sources were
        // invalidated.
        if (c->hooks.invalidateAssetSources)
            c->hooks.invalidateAssetSources();
        if (c->hooks.showStyleGallery)
            c->hooks.showStyleGallery();
    };
    set.openCustomStyleDialog = [c] {
        if (c->hooks.showCustomStyleDialog)
            c->hooks.showCustomStyleDialog();
    };
    // Forwards without asking whether the shot regenerates and without a mounted check; both are
    // left to the forwarder and the caller.
    set.generateShotVideo = [c](WorkbenchV2Storyboard storyboard,
                                std::optional<StoryboardVideoGenerationRequest> request) {
        if (!c->forwarders.generateShotVideo)
            return storyboardActionSetCancelled();
        return c->forwarders.generateShotVideo(std::move(storyboard), std::move(request));
    };
    set.deleteStoryboard = [c](WorkbenchV2Storyboard storyboard) {
        return storyboardActionSetDelete(c, std::move(storyboard));
    };
    set.openVoiceSubtitleEditor = [c](WorkbenchV2Storyboard storyboard) {
        return storyboardActionSetOpenVoice(c, std::move(storyboard));
    };
    set.openVoiceSubtitleEditorById = [c](QString storyboardId) {
        return storyboardActionSetOpenVoiceById(c, std::move(storyboardId));
    };
    // Asks the cache forwarder and reports nothing to the user: nullopt stands for no detail, also
    // when the forwarder is absent.
    set.prefetchDetail = [c](WorkbenchV2Storyboard storyboard) {
        if (!c->forwarders.cachedDetail)
            return storyboardActionSetNoDetail();
        return c->forwarders.cachedDetail(std::move(storyboard));
    };
    set.openStoryboardDetail = [c](QString storyboardId) {
        return storyboardActionSetOpenDetail(c, std::move(storyboardId));
    };
    // Answers at once and not through a task, as does `cancelGeneration`; an absent forwarder
    // counts as cancelled, which a caller can treat like any other result.
    set.cancelQueuedRegeneration = [c](QString taskId) {
        return c->forwarders.cancelQueuedRegeneration ? c->forwarders.cancelQueuedRegeneration(taskId)
                                                      : WorkbenchCommandResult<>::cancelled();
    };
    set.cancelGeneration = [c](WorkbenchV2Storyboard storyboard) {
        return c->forwarders.cancelGeneration ? c->forwarders.cancelGeneration(storyboard)
                                              : WorkbenchCommandResult<>::cancelled();
    };
    set.generateStoryboards = [c] {
        if (!c->forwarders.generateStoryboards)
            return storyboardActionSetCancelled();
        return c->forwarders.generateStoryboards();
    };
    set.goToPreview = [c] {
        if (c->hooks.goToPreview)
            c->hooks.goToPreview();
    };
    // Can show a message as a side effect, so call it when the user tries to edit and not to
    // decide how something is drawn.
    set.refuseWhileRegenerating = [c](QString storyboardId) { return c->refuse(storyboardId); };
    set.showActionError = [c](QString message) { c->toast(AppFeedbackTone::error, message); };
    return set;
}

} // namespace mz
