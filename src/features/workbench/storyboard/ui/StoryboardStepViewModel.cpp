/*
 * Turns the page's storyboard data, tasks and port into the state of a wide board with a prompt
 * panel and of a narrow card with a rail. setInputs() derives the shared sets, rebuilds the
 * actions from the port and calls publish(), which refreshes the board, the rail and the prompt
 * editor from that one state. In the wide layout a choice loads the shot's detail, the detail
 * creates a priced action, and a press on it ends in runMarkedGenerateAction(), which marks the
 * shot while it is submitted. The narrow layout follows a focused shot with its inline player and
 * the next episode's quote. Waiting work holds the model through a QPointer and tests it again
 * after resuming, because the screen may be gone.
 */
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include "core/async/Detached.h"
#include "design/AppToastQueue.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/data/ShotVideoAction.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"
#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"
#include "features/workbench/widgets/settings/StoryboardMobileSettingsModel.h"

namespace mz {

namespace {

// Takes the future by value, so the coroutine's own frame keeps it while the answer is awaited,
// even if the model that asked is destroyed.
QCoro::Task<bool> storyboardStepViewModelAnswer(SharedFuture<bool> answer) {
    co_return co_await answer;
}

// Returns the text and, where rich is not null, also whether it is rich; callers that need just
// the text pass nullptr.
QString storyboardStepViewModelPrompt(const WorkbenchV2Storyboard& s, const QList<WorkbenchV2Asset>& assets,
                                      bool* rich) {
    const StoryboardCardPrompt prompt =
        storyboardCardPrompt(s.finalPrompt, s.visualDescription, s.promptDocument, assets);
    if (rich)
        *rich = prompt.rich;
    return prompt.text;
}

QList<WorkbenchV2Asset> storyboardStepViewModelAssets(const StoryboardStepViewData& view) {
    return view.scenes + view.characters + view.props;
}

// This and the next helper give plain lambdas a finished task to return. Such lambdas run their
// body at the call, unlike a coroutine that may stop at a wait.
QCoro::Task<WorkbenchCommandResult<>> storyboardStepViewModelCancelled() {
    co_return WorkbenchCommandResult<>::cancelled();
}

QCoro::Task<WorkbenchCommandResult<>> storyboardStepViewModelStarted() {
    co_return WorkbenchCommandResult<>::applied();
}

// The question before a paid generation: its texts, "取消" and "确认生成", and nothing destructive about it.
StoryboardConfirmation storyboardStepViewModelPriced(QString title, QString message) {
    StoryboardConfirmation confirmation;
    confirmation.title = std::move(title);
    confirmation.message = std::move(message);
    confirmation.cancelText = QStringLiteral("取消");
    confirmation.confirmText = QStringLiteral("确认生成");
    confirmation.destructive = false;
    return confirmation;
}

} // namespace

// The actions are built once from the still empty port, so m_actions exists before the first
// setInputs(). The toast route set here sends the editors' messages through toast(), and so to
// whichever port is current.
StoryboardStepViewModel::StoryboardStepViewModel(QObject* parent)
    : QObject(parent), m_board(new StoryboardBoardModel(this)),
      m_rail(new KeyedListModel({"storyboardId", "shotLabel", "coverUrl", "thumbnailUrl", "focused", "accessibleName"},
                                this)),
      m_settings(new StoryboardMobileSettingsModel(this)), m_editors(new StoryboardEditorOpener(this)) {
    connect(m_editors, &StoryboardEditorOpener::dialogsChanged, this, &StoryboardStepViewModel::dialogsChanged);
    QPointer<StoryboardStepViewModel> self(this);
    m_editors->setToast([self](AppFeedbackTone tone, QString message) {
        if (self)
            self->toast(tone, message);
    });
    // The detail's submission runs on under the step's press guard; the dialog closes at once. A shot already being
    // submitted from its card keeps the dialog open and says so instead.
    m_editors->setDetailGenerate(
        [self](WorkbenchV2Storyboard storyboard,
               std::optional<StoryboardVideoGenerationRequest> request) -> QCoro::Task<WorkbenchCommandResult<>> {
            if (!self)
                return storyboardStepViewModelCancelled();
            const QString mark = storyboard.id;
            // Tested here although runMarkedGenerateAction() tests it too: there a duplicate ends
            // silently, while here the user is told and the dialog stays open.
            if (self->m_submitting.contains(mark)) {
                self->toast(AppFeedbackTone::info, QStringLiteral("该镜头正在生成中"));
                return storyboardStepViewModelCancelled();
            }
            ++self->m_generateRuns;
            std::function<QCoro::Task<WorkbenchCommandResult<>>()> action = [self, storyboard, request]() {
                return self ? self->m_actions.generateShotVideo(storyboard, request)
                            : storyboardStepViewModelCancelled();
            };
            runDetached(QStringLiteral("storyboard.step.detail-generate"),
                        runMarkedGenerateAction(self, mark, std::move(action)));
            // Tested again because the run starts at once and publishes before its first wait;
            // slots reached from there could have destroyed the model.
            if (self)
                self->closeDetail();
            // Says that the submission has started, not how it ends. A later refusal is shown by
            // runMarkedGenerateAction().
            return storyboardStepViewModelStarted();
        });
    rebuildActions();
}

StoryboardStepViewModel::~StoryboardStepViewModel() {
    // Answers an open question with no, so the coroutine waiting for it can finish and does not go
    // on to spend anything.
    if (m_confirmAnswer)
        m_confirmAnswer->complete(false);
}

void StoryboardStepViewModel::setWidth(qreal width) {
    if (width == m_width)
        return;
    // Taken before the width changes. A resize within the same layout keeps the choice and focus
    // and just publishes again; one that crosses the line also clears them.
    const bool wasWide = wide();
    m_width = width;
    if (wasWide != wide()) {
        // Crossing the line replaces one workspace by the other: the state of the one left goes.
        m_targetId.reset();
        m_pinnedId.reset();
        m_loadedTarget.reset();
        m_focusedId.reset();
        m_settingsOpen = false;
        followTargetAction();
        emit dialogsChanged();
    }
    emit layoutChanged();
    publish();
}

// The order matters: the derived sets come first because later steps read them, dropped ids are
// cleared before the target's action is followed, and publishing comes after all of it so that the
// views see one consistent state.
void StoryboardStepViewModel::setInputs(const StoryboardStepViewData& view, const QList<WorkbenchAiTaskRecord>& tasks,
                                        StoryboardStepPort port) {
    m_view = view;
    m_tasks = tasks;
    m_port = std::move(port);
    m_editors->setPort(m_port);
    if (m_port.scope)
        m_board->cardVideo()->useScope(*m_port.scope);
    const std::optional<qint64> projectId = view.projectId;
    m_effective = applyActiveRegenerationStatus(projectId, view.currentScriptCopyId, view.storyboards, tasks);
    m_active =
        projectId ? activeStoryboardRegenerationTargets(tasks, *projectId, view.currentScriptCopyId) : QSet<QString>{};
    m_queued = queuedRegenerationTaskIds(projectId, view.currentScriptCopyId, tasks);
    m_placeholders = pendingStoryboardPlaceholders(view.busy, m_effective, view.expectedStoryboardCount);
    // Placeholders stand before the real shots. findShown() looks through this list and can
    // therefore return a placeholder, which is why requestDelete() tests for one.
    m_display = m_placeholders + m_effective;

    // Collected from the page's storyboards and not from m_display, so a placeholder never keeps a
    // target, pin or focus alive.
    QSet<QString> ids;
    for (const WorkbenchV2Storyboard& storyboard : view.storyboards)
        ids.insert(storyboard.id);
    // Desktop: a target or pin that is gone is dropped; the board then falls back to the first storyboard.
    if (m_targetId && !ids.contains(*m_targetId)) {
        m_targetId.reset();
        m_loadedTarget.reset();
    }
    if (m_pinnedId && !ids.contains(*m_pinnedId))
        m_pinnedId.reset();
    if (m_generateWhenPriced && !ids.contains(*m_generateWhenPriced))
        m_generateWhenPriced.reset();
    // A reloaded target with newer versions (its video just generated) is fetched again, so the panel and the pill
    // price what the service now holds.
    std::optional<WorkbenchV2Storyboard> refetch;
    // The old detail stays in place while the newer one is fetched, so the panel does not go
    // empty. Only the request is noted here; the load starts at the end.
    if (m_loadedTarget && m_targetId && m_loadedTarget->id == *m_targetId)
        for (const WorkbenchV2Storyboard& storyboard : view.storyboards)
            if (storyboard.id == *m_targetId && !StoryboardController::isFreshFor(*m_loadedTarget, storyboard))
                refetch = storyboard;
    // Narrow: the focus stays on a storyboard that is still there, else moves to the first.
    if (!m_focusedId || !ids.contains(*m_focusedId))
        m_focusedId = view.storyboards.isEmpty() ? std::nullopt : std::optional(view.storyboards.first().id);

    StoryboardMobileSettingsModel::Handlers handlers;
    QPointer<StoryboardStepViewModel> self(this);
    handlers.selectRatio = [self](const QString& ratio) {
        if (self && self->m_port.selectAspectRatio)
            self->m_port.selectAspectRatio(ratio);
    };
    handlers.openStyleGallery = [self] {
        if (self)
            self->openStyleGallery();
    };
    handlers.retry = [self] {
        if (self && self->m_port.retrySettings)
            self->m_port.retrySettings();
    };
    handlers.createCustomStyle = [self] {
        if (self)
            self->m_actions.openCustomStyleDialog();
    };
    handlers.close = [self] {
        if (self)
            self->closeSettings();
    };
    m_settings->setHandlers(std::move(handlers));
    m_settings->setInputs(view.aspectRatio, view.selectedStyle, view.storyboardDataFailed);
    rebuildActions();
    followTargetAction();
    publish();
    // Started last because the coroutine runs at once up to its first wait and calls m_actions,
    // which has just been rebuilt from the new port.
    if (refetch)
        runDetached(QStringLiteral("storyboard.step.refetch"), loadSelectedStoryboardDetail(this, *refetch));
}

// The port's functions are copied into the hooks, so a changed port has no effect on the actions
// until this runs again. The model's own hooks go through a QPointer, since an action may still be
// running when the screen has gone.
void StoryboardStepViewModel::rebuildActions() {
    QPointer<StoryboardStepViewModel> self(this);
    StoryboardActionHooks hooks;
    hooks.state = m_port.state;
    hooks.mounted = [self] { return !self.isNull(); };
    hooks.toast = [self](AppFeedbackTone tone, QString message) {
        if (self)
            self->toast(tone, message);
    };
    // Passed on without a test: awaitConfirmation() answers false itself when the model is gone.
    hooks.confirm = [self](StoryboardConfirmation confirmation) { return awaitConfirmation(self, confirmation); };
    hooks.showDetailEditor = [self](StoryboardDetailWithHistory detail) {
        if (self)
            self->m_editors->presentDetail(std::move(detail));
    };
    hooks.showVoiceSubtitleEditor = [self](StoryboardDetailWithHistory detail, qint64 projectId, qint64 storyboardId) {
        if (self)
            self->m_editors->presentVoice(detail, projectId, storyboardId);
    };
    hooks.invalidateAssetSources = m_port.invalidateAssetSources;
    hooks.showStyleGallery = m_port.showStyleGallery;
    hooks.showCustomStyleDialog = m_port.showCustomStyleDialog;
    hooks.goToPreview = m_port.goToPreview;
    StoryboardStepForwarders forwarders = m_port.forwarders;
    m_actions = makeStoryboardStepActionSet(std::move(forwarders), std::move(hooks));
}

void StoryboardStepViewModel::followTargetAction() {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    // One action per priced storyboard and project: a new detail or another project makes a new one.
    if (m_targetAction && target && m_targetActionFor == std::pair(*target, m_view.projectId.value_or(0)))
        return;
    // Also reached when the target is gone or still loading, so no price of the shot chosen before
    // remains. The comparison above takes the whole detail and not just its id: a refetched
    // version of the same shot gets a fresh action.
    delete m_targetAction;
    m_targetAction = nullptr;
    if (!target || !m_port.scope)
        return;
    m_targetAction = new ShotVideoAction(*m_port.scope, *target, m_view.projectId, m_view.currentScriptCopyId, this,
                                         m_port.controllerKey);
    // A missing project is stored as 0, the same way the comparison above reads it.
    m_targetActionFor = std::pair(*target, m_view.projectId.value_or(0));
    connect(m_targetAction, &ShotVideoAction::changed, this, &StoryboardStepViewModel::onTargetActionChanged);
}

// The new price is published first, so the pill is up to date before a waiting press opens its
// question or submits.
void StoryboardStepViewModel::onTargetActionChanged() {
    publish();
    pressWhenPriced();
}

// A press that came before the price: once the chosen storyboard's detail is in and its quote has answered, it
// submits as a press on the priced pill would; a quote that cannot be had leaves the pill saying why.
void StoryboardStepViewModel::pressWhenPriced() {
    if (!m_generateWhenPriced)
        return;
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    // Two cases share this branch. With a press waiting for "12" and "12" chosen but its detail
    // not in yet, the press stays and this method is called again after the load. With "15" chosen
    // instead, the press is dropped.
    if (!target || target->id != *m_generateWhenPriced) {
        if (m_targetId != m_generateWhenPriced) {
            m_generateWhenPriced.reset();
            publish();
        }
        return;
    }
    // The quote is still on its way; the action's next changed signal leads back here.
    if (m_targetAction && m_targetAction->busy())
        return;
    // Cleared before anything is asked or submitted, so a further changed signal cannot use the
    // same press twice.
    m_generateWhenPriced.reset();
    publish();
    // The press came before its price was shown: the price is named and confirmed before anything is spent.
    const std::optional<QString> points = m_targetAction ? m_targetAction->confirmablePoints() : std::nullopt;
    // Without confirmable points there is no price to name in a question. generateTarget() then
    // lets the action itself decide whether the press leads to a submission.
    if (!points) {
        generateTarget();
        return;
    }
    runDetached(QStringLiteral("storyboard.step.confirm-generate"),
                confirmPricedGenerate(QPointer<StoryboardStepViewModel>(this), *target, *points));
}

QCoro::Task<> StoryboardStepViewModel::confirmPricedGenerate(QPointer<StoryboardStepViewModel> self,
                                                             WorkbenchV2Storyboard target, QString points) {
    const StoryboardConfirmation confirmation = storyboardStepViewModelPriced(
        QStringLiteral("确认生成视频？"), QStringLiteral("将为分镜") + storyboardTwoDigits(target.shotNo) +
                                              QStringLiteral("生成视频，并消耗") + points +
                                              QStringLiteral("积分，请确认后继续。"));
    QCoro::Task<bool> asking = awaitConfirmation(self, confirmation);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    // Only what was confirmed is bought: another shot chosen meanwhile, or a new price, spends nothing.
    const std::optional<WorkbenchV2Storyboard> now = self->targetDetail();
    // Read again because the question may have stayed open for long. If "30" points were confirmed
    // and the action now says "35", or has no points to confirm, the method ends without
    // submitting.
    const std::optional<QString> still =
        self->m_targetAction ? self->m_targetAction->confirmablePoints() : std::nullopt;
    if (!now || now->id != target.id || still != std::optional<QString>(points))
        co_return;
    self->generateTarget();
}

// Before any choice the first storyboard counts as the chosen one, but just by its id:
// targetDetail() stays empty until a detail has been loaded for a real choice.
QString StoryboardStepViewModel::currentTargetId() const {
    if (m_targetId)
        return *m_targetId;
    return m_view.storyboards.isEmpty() ? QString() : m_view.storyboards.first().id;
}

// Compares the loaded detail with the chosen id, so a detail left over from another shot is never
// taken for the current one. An empty result means that there is no choice or its detail is not
// in.
std::optional<WorkbenchV2Storyboard> StoryboardStepViewModel::targetDetail() const {
    if (m_loadedTarget && m_targetId && m_loadedTarget->id == *m_targetId)
        return m_loadedTarget;
    return std::nullopt;
}

std::optional<WorkbenchV2Storyboard> StoryboardStepViewModel::pinnedDetail() const {
    if (m_loadedTarget && m_pinnedId && m_loadedTarget->id == *m_pinnedId)
        return m_loadedTarget;
    return std::nullopt;
}

QString StoryboardStepViewModel::panelTitle() const {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    if (!target)
        return QStringLiteral("请先选择分镜");
    return QStringLiteral("分镜") + storyboardTwoDigits(target->shotNo) +
           (target->title.trimmed().isEmpty() ? QString() : QStringLiteral(" · ") + target->title);
}

QString StoryboardStepViewModel::panelPrompt() const {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    return target ? storyboardStepViewModelPrompt(*target, storyboardStepViewModelAssets(m_view), nullptr) : QString();
}

bool StoryboardStepViewModel::panelPromptRich() const {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    bool rich = false;
    if (target)
        storyboardStepViewModelPrompt(*target, storyboardStepViewModelAssets(m_view), &rich);
    return rich;
}

bool StoryboardStepViewModel::panelGenerateBusy() const {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    return target && m_submitting.contains(target->id);
}

bool StoryboardStepViewModel::panelGenerateEnabled() const {
    if (panelGenerateBusy() || !targetDetail())
        return false;
    // With a scope the shot needs an action that allows generating. Without one nothing can be
    // priced, and a loaded detail is enough.
    return m_port.scope ? m_targetAction && m_targetAction->canGenerate() : true;
}

QString StoryboardStepViewModel::panelGenerateTooltip() const {
    if (!targetDetail())
        return QStringLiteral("请先选择分镜");
    return m_targetAction ? m_targetAction->priceLabel() : QString();
}

QString StoryboardStepViewModel::styleLabel() const {
    return m_view.selectedStyle && !m_view.selectedStyle->name.isEmpty() ? m_view.selectedStyle->name
                                                                         : QStringLiteral("未选择风格");
}

QString StoryboardStepViewModel::focusedCamera() const {
    if (!m_focused)
        return {};
    return m_focused->camera.isEmpty() ? QStringLiteral("镜头待完善") : m_focused->camera;
}

QString StoryboardStepViewModel::focusedShotLabel() const {
    return m_focused ? QStringLiteral("镜头 ") + storyboardTwoDigits(m_focused->shotNo) : QString();
}

QString StoryboardStepViewModel::focusedStatusLabel() const {
    return m_focused ? storyboardStatusChip(m_focused->status).label : QString();
}

QColor StoryboardStepViewModel::focusedStatusColor() const {
    if (!m_focused)
        return {};
    // The overlay names a finished shot in the muted tone, like a pending one.
    return m_focused->status == StoryboardStatus::done ? QColor(0xB9, 0xB1, 0xA3)
                                                       : storyboardStatusChip(m_focused->status).colour;
}

QString StoryboardStepViewModel::focusedCoverUrl() const {
    return m_focused ? storyboardMediaUrl(m_focused->coverUrl) : QString();
}

QString StoryboardStepViewModel::focusedThumbnailUrl() const {
    return m_focused ? storyboardMediaUrl(m_focused->thumbnailUrl) : QString();
}

bool StoryboardStepViewModel::focusedHasVideo() const {
    return m_focused && !storyboardMediaUrl(m_focused->videoUrl).isEmpty();
}

QObject* StoryboardStepViewModel::focusedPlayerObject() const {
    return m_focusedPlayer.data();
}

// Used the next time a player is created; one that already exists keeps its services. The timer
// source is held as a pointer and must outlive the players.
void StoryboardStepViewModel::setPlayerServices(VideoPathResolver resolve, VideoControllerCreate create,
                                                TimerSource& timers) {
    m_playerResolve = std::move(resolve);
    m_playerCreate = std::move(create);
    m_playerTimers = &timers;
}

// The narrow card plays the focused shot's video inline: one player, loaded only while the narrow layout shows a
// shot with an http(s) video, released as soon as it does not.
void StoryboardStepViewModel::followFocusedVideo() {
    std::optional<StoryboardVideoSource> source;
    if (!wide() && m_focused && focusedHasVideo())
        source = StoryboardVideoSource{m_focused->id, m_focused->playableVideoUrl(), m_focused->contentVersion, 0};
    if (!source) {
        if (m_focusedPlayer) {
            StoryboardShotPlayerModel* gone = m_focusedPlayer;
            // The member is cleared before the player is disposed of, so code reached during
            // disposal finds no focused player. deleteLater() leaves the object in place until the
            // view has been told to let go of it.
            m_focusedPlayer.clear();
            gone->dispose();
            gone->deleteLater();
            emit focusedPlayerChanged();
        }
        return;
    }
    if (!m_focusedPlayer) {
        if (m_playerCreate && m_playerTimers)
            m_focusedPlayer = new StoryboardShotPlayerModel(m_playerResolve, m_playerCreate, *m_playerTimers, {}, this);
        else if (m_port.scope)
            m_focusedPlayer = StoryboardShotPlayerModel::overScope(*m_port.scope, this);
        else
            return;
        // The source is set before the signal, so a view that binds to the new player finds its
        // load already under way.
        m_focusedPlayer->setSource(source);
        emit focusedPlayerChanged();
        return;
    }
    // Runs on each publish. The player ignores an unchanged source, so repeated publishing does
    // not restart the video; a new content version makes the source differ.
    m_focusedPlayer->setSource(source);
}

bool StoryboardStepViewModel::focusedBusy() const {
    return m_focused && (m_active.contains(m_focused->id) || m_focused->status == StoryboardStatus::generating);
}

bool StoryboardStepViewModel::focusedCancellable() const {
    return m_focused && m_queued.contains(m_focused->id);
}

QString StoryboardStepViewModel::railTitle() const {
    if (!m_focused)
        return {};
    const QMap<qint64, int> ordinals = episodeOrdinals(m_effective);
    // The ordinals come from the real shots. An episode without one there, such as that of a
    // placeholder, falls back to its own id. The count is the rail's, which holds the focused
    // episode alone.
    const qint64 ordinal = ordinals.value(m_focused->episodeId, int(m_focused->episodeId));
    return QStringLiteral("第 %1 集 · %2 个分镜").arg(ordinal).arg(m_rail->count());
}

bool StoryboardStepViewModel::showNextEpisode() const {
    return m_focused.has_value() && nextEpisodeQuoteKey().has_value() && bool(m_port.forwarders.generateNextEpisode);
}

QString StoryboardStepViewModel::nextEpisodeLabel() const {
    return quoteBadgeLabel(QStringLiteral("生成下一集"), m_nextQuote);
}

// Besides the price, this refuses while a next episode is already running or the page is busy with
// storyboards. Without a scope no quote is asked for, so none is required.
bool StoryboardStepViewModel::nextEpisodeEnabled() const {
    return showNextEpisode() && !m_nextRunning && m_view.busy != WorkbenchBusy::storyboard &&
           (!m_port.scope || quoteAllowsAction(m_nextQuote));
}

// The next episode is always a first generation of the copy's next storyboards: priced as "storyboard_create".
std::optional<StoryboardGenerationQuoteKey> StoryboardStepViewModel::nextEpisodeQuoteKey() const {
    // No key means no offer and no quote: the wide layout does not show this action, and a missing
    // script version counts as 0, below the first usable version 1.
    if (wide() || !m_view.projectId || !m_view.currentScriptCopyId || m_view.scriptVersion.value_or(0) < 1)
        return std::nullopt;
    return StoryboardGenerationQuoteKey{*m_view.projectId, *m_view.currentScriptCopyId, *m_view.scriptVersion,
                                        QStringLiteral("storyboard_create")};
}

// The price is followed only while the narrow rail offers the action.
void StoryboardStepViewModel::followNextEpisodeQuote() {
    std::optional<StoryboardGenerationQuoteKey> key = showNextEpisode() ? nextEpisodeQuoteKey() : std::nullopt;
    if (!m_port.scope || m_port.scope->isDisposed())
        key.reset();
    // publish() comes through here often; an unchanged key keeps its subscription and the quote
    // already received.
    if (key == m_nextKey)
        return;
    // The old subscription is closed and its quote emptied before the new one starts, so the price
    // of an earlier script version cannot show for, or be spent on, the new key.
    m_nextSubscription.close();
    m_nextKey = key;
    m_nextQuote = {};
    if (!key)
        return;
    using Quote = AsyncValue<PricingOperationSession>;
    QPointer<StoryboardStepViewModel> self(this);
    std::function<void(const std::optional<Quote>&, const Quote&)> listener = [self](const std::optional<Quote>&,
                                                                                     const Quote& next) {
        if (!self)
            return;
        // Emits changed() and does not call publish(), which would lead back into
        // followNextEpisodeQuote() from within its own listener.
        self->m_nextQuote = QuoteProviderState{next.value, next.isLoading(), next.hasError()};
        emit self->changed();
    };
    m_nextSubscription =
        m_port.scope->listen(storyboardGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
}

void StoryboardStepViewModel::generateNextEpisode() {
    if (!nextEpisodeEnabled())
        return;
    // Only the price the label shows is spent: "报价加载中…" waits, "报价失败，点击重试" asks for it again.
    if (m_port.scope && !quoteShownForPress(m_nextQuote)) {
        if (m_nextQuote.failed && m_nextKey && !m_port.scope->isDisposed())
            m_port.scope->invalidate(storyboardGenerationQuoteProvider(*m_nextKey));
        return;
    }
    // Set before the command is handed over, so a second press is refused by nextEpisodeEnabled()
    // while the first is under way.
    m_nextRunning = true;
    emit changed();
    QPointer<StoryboardStepViewModel> self(this);
    // Copied, because setInputs() may replace the port before or while the command runs.
    const auto generate = m_port.forwarders.generateNextEpisode;
    runCommand([self, generate]() -> QCoro::Task<WorkbenchCommandResult<>> {
        auto running = generate();
        const WorkbenchCommandResult<> result = co_await std::move(running);
        if (self) {
            self->m_nextRunning = false;
            emit self->changed();
        }
        co_return result;
    });
}

QString StoryboardStepViewModel::detailTitle() const {
    const std::optional<StoryboardDetailWithHistory>& detail = m_editors->detail();
    if (!detail)
        return {};
    const WorkbenchV2Storyboard& s = detail->storyboard;
    return QStringLiteral("分镜") + storyboardTwoDigits(s.shotNo) +
           (s.title.trimmed().isEmpty() ? QString() : QStringLiteral(" · ") + s.title);
}

QString StoryboardStepViewModel::detailPrompt() const {
    const std::optional<StoryboardDetailWithHistory>& detail = m_editors->detail();
    return detail ? storyboardStepViewModelPrompt(detail->storyboard, storyboardStepViewModelAssets(m_view), nullptr)
                  : QString();
}

bool StoryboardStepViewModel::detailPromptRich() const {
    bool rich = false;
    if (const std::optional<StoryboardDetailWithHistory>& detail = m_editors->detail())
        storyboardStepViewModelPrompt(detail->storyboard, storyboardStepViewModelAssets(m_view), &rich);
    return rich;
}

QString StoryboardStepViewModel::detailCoverUrl() const {
    const std::optional<StoryboardDetailWithHistory>& detail = m_editors->detail();
    return detail ? storyboardMediaUrl(detail->storyboard.coverUrl) : QString();
}

std::optional<WorkbenchV2Storyboard> StoryboardStepViewModel::findShown(const QString& storyboardId) const {
    for (const WorkbenchV2Storyboard& storyboard : m_display)
        if (storyboard.id == storyboardId)
            return storyboard;
    return std::nullopt;
}

// The single refresh after a state change. The parts are updated before changed() is emitted,
// since that signal makes the views read getters such as m_focused's, which publishMobile() sets.
void StoryboardStepViewModel::publish() {
    publishBoard();
    publishMobile();
    syncPromptEditor();
    emit changed();
}

// The desktop prompt panel edits and prices the chosen storyboard, the card the board shows as chosen: a panel left
// on the shot pinned earlier would show another shot's text under this one's card. Its add button opens the
// candidates.
void StoryboardStepViewModel::syncPromptEditor() {
    if (!m_port.scope)
        return;
    QPointer<StoryboardStepViewModel> self(this);
    PromptEditorInputs inputs;
    inputs.projectId = m_view.projectId;
    inputs.controllerKey = m_port.controllerKey;
    inputs.scriptCopyId = m_view.currentScriptCopyId;
    // Empty while the chosen shot's detail is loading, so the editor gets no target until the full
    // text is there.
    inputs.targetStoryboard = targetDetail();
    inputs.storyboard = targetDetail();
    inputs.assets = storyboardStepViewModelAssets(m_view);
    inputs.generate = [self](WorkbenchV2Storyboard storyboard,
                             std::optional<StoryboardVideoGenerationRequest> request) {
        return runPanelGenerate(self, std::move(storyboard), std::move(request));
    };
    if (!m_promptEditor) {
        // Created once and then just given new inputs. The add button has to call the editor
        // itself, which does not exist when its first inputs are built, hence the second
        // setInputs() below.
        m_promptEditor = new PromptEditorController(*m_port.scope, std::move(inputs), this);
        QPointer<PromptEditorController> editor(m_promptEditor);
        PromptEditorInputs withAdd = m_promptEditor->inputs();
        withAdd.addReference = [editor]() {
            if (editor)
                editor->openPickerAtCaret();
        };
        m_promptEditor->setInputs(std::move(withAdd));
        emit promptEditorChanged();
        return;
    }
    // Freshly built inputs have no add handler; without carrying the old one over, the button
    // would stop working at the second publish.
    inputs.addReference = m_promptEditor->inputs().addReference;
    m_promptEditor->setInputs(std::move(inputs));
}

void StoryboardStepViewModel::publishBoard() {
    StoryboardBoardCardState state;
    state.wide = isStoryboardWideWidth(m_width);
    state.hasActions = state.wide;
    state.selectedId = currentTargetId();
    state.deleting = m_deleting;
    state.submitting = m_submitting;
    // A press that still waits for its price is shown like a running submission, so the card
    // reacts to the click at once.
    if (m_generateWhenPriced)
        state.submitting.insert(*m_generateWhenPriced);
    state.queued = m_queued;
    state.cancelGeneration = cancelGenerationIds();
    state.assets = storyboardStepViewModelAssets(m_view);
    // The labels and the enabled state come from the action just when its detail is the chosen
    // one. Otherwise a press may be taken in advance, unless one is already waiting.
    if (m_targetAction && targetDetail()) {
        state.priced = true;
        state.generateLabel = m_targetAction->label();
        state.priceLabel = m_targetAction->priceLabel();
        state.generateEnabled = m_targetAction->canGenerate() && !m_submitting.contains(targetDetail()->id);
    } else {
        state.pressBeforePriced = !targetDetail() && !m_generateWhenPriced;
    }
    // A chosen card whose detail has neither arrived nor failed is still being fetched.
    state.detailLoading = m_targetId && !targetDetail() && !m_targetLoadFailed;
    // Groups the real shots and the placeholders separately passed in, so the board need not tell
    // them apart within one list.
    m_board->apply(storyboardBoardGroups(m_effective, m_placeholders, m_active, state.wide), state);
}

void StoryboardStepViewModel::publishMobile() {
    // m_focusedId is the wish and m_focused the shot actually shown, copied anew here. If the id
    // is unset or not displayed, the first displayed shot is taken, so the narrow card is empty
    // just when nothing is displayed.
    m_focused.reset();
    if (!m_display.isEmpty()) {
        m_focused = m_display.first();
        if (m_focusedId)
            if (const std::optional<WorkbenchV2Storyboard> found = findShown(*m_focusedId))
                m_focused = found;
    }
    QList<KeyedListModel::Row> rows;
    if (m_focused) {
        for (const WorkbenchV2Storyboard& s : m_display) {
            // The rail holds the focused shot's episode alone; moving the focus to another episode
            // replaces its rows.
            if (s.episodeId != m_focused->episodeId)
                continue;
            rows.append({s.id,
                         {s.id, storyboardTwoDigits(s.shotNo), storyboardMediaUrl(s.coverUrl),
                          storyboardMediaUrl(s.thumbnailUrl), s.id == m_focused->id,
                          QStringLiteral("选择镜头 %1").arg(s.shotNo)}});
        }
    }
    m_rail->apply(std::move(rows));
    // Both followers read m_focused, and the quote's listener may fire at once, so they run after
    // the focus and the rail are settled.
    followFocusedVideo();
    followNextEpisodeQuote();
}

void StoryboardStepViewModel::toast(AppFeedbackTone tone, const QString& message) {
    if (m_port.toast) {
        m_port.toast(tone, message);
        return;
    }
    showAppToast(m_toastContext, AppToastMessage{tone, message});
}

// The page's hook gets the function and starts it itself, showing the result. Without the hook the
// command is started here and its result is not shown.
void StoryboardStepViewModel::runCommand(std::function<QCoro::Task<WorkbenchCommandResult<>>()> command) {
    if (m_port.runWithResultToast) {
        m_port.runWithResultToast(std::move(command));
        return;
    }
    runDetached(QStringLiteral("storyboard.step.command"), command());
}

void StoryboardStepViewModel::select(const QString& storyboardId) {
    choose(storyboardId, false);
}

void StoryboardStepViewModel::selectAndPin(const QString& storyboardId) {
    choose(storyboardId, true);
}

void StoryboardStepViewModel::choose(const QString& storyboardId, bool pin) {
    const std::optional<WorkbenchV2Storyboard> storyboard = findShown(storyboardId);
    if (!storyboard)
        return;
    // The card's own tap also comes with a press of its buttons: choosing the loaded target again keeps its detail
    // and price, so the pill under the pointer stays pressable and one click submits.
    if (m_targetId == storyboardId && targetDetail()) {
        if (pin && m_pinnedId != storyboardId) {
            m_pinnedId = storyboardId;
            publish();
        }
        return;
    }
    // A press waiting for another shot is given up with this choice. generate() sets the wait to
    // the same id before it calls here, so its own press survives.
    if (m_generateWhenPriced != storyboardId)
        m_generateWhenPriced.reset();
    m_targetId = storyboardId;
    // Dropped before followTargetAction(), which then deletes the previous shot's priced action
    // instead of leaving it usable during the load.
    m_loadedTarget.reset();
    m_targetLoadFailed = false;
    // A plain choice leaves the earlier pin as it is; pinnedDetail() is then empty, because the
    // loaded detail belongs to the target.
    if (pin)
        m_pinnedId = storyboardId;
    followTargetAction();
    publish();
    runDetached(QStringLiteral("storyboard.step.select"), loadSelectedStoryboardDetail(this, *storyboard));
}

QCoro::Task<> StoryboardStepViewModel::loadSelectedStoryboardDetail(QPointer<StoryboardStepViewModel> self,
                                                                    WorkbenchV2Storyboard storyboard) {
    std::optional<WorkbenchV2Storyboard> detail;
    bool failed = false;
    if (self->m_actions.prefetchDetail) {
        // Copied before the wait, since rebuildActions() may replace m_actions meanwhile.
        const auto prefetch = self->m_actions.prefetchDetail;
        try {
            detail = co_await prefetch(storyboard);
        } catch (...) {
            failed = true;
        }
    }
    // If "15" was chosen while "12" was loading, the answer for "12" is dropped here, its failure
    // included, so no error appears for a shot the user has left.
    if (!self || self->m_targetId != storyboard.id)
        co_return;
    // Out of reach (or refused): the press that chose the card is told, and a 生视频 waiting for the price gives up.
    if (failed) {
        self->m_targetLoadFailed = true;
        self->m_generateWhenPriced.reset();
        self->publish();
        self->toast(AppFeedbackTone::error, storyboardActionTexts::detailLoadFailed);
        co_return;
    }
    // If the prefetch gives no detail, or there is no prefetch, the storyboard from the list
    // serves as the detail, so the shot can still be shown and priced.
    self->m_loadedTarget = detail.value_or(storyboard);
    self->followTargetAction();
    self->publish();
    // The quote is started ahead of a press. A storyboard for which no pricing key can be made is
    // left without one.
    const std::optional<ShotVideoQuoteKey> key = storyboardVideoPricingOperation(
        std::nullopt, *self->m_loadedTarget, self->m_view.projectId, self->m_view.currentScriptCopyId);
    if (key && self->m_port.warmQuote)
        self->m_port.warmQuote(*key);
    // The quote may already have answered while the detail was loading, and then no changed signal
    // need follow; a waiting press is therefore tried here too. The model is tested again after
    // the calls out of it.
    if (self)
        self->pressWhenPriced();
}

void StoryboardStepViewModel::openDetail(const QString& storyboardId) {
    m_editors->openStoryboardDetail(storyboardId);
}

void StoryboardStepViewModel::requestDelete(const QString& storyboardId) {
    const std::optional<WorkbenchV2Storyboard> storyboard = findShown(storyboardId);
    // A placeholder stands for a shot that does not exist yet, and a shot already marked is being
    // deleted, so neither may start a deletion.
    if (!storyboard || m_deleting.contains(storyboardId) || isPendingStoryboardPlaceholder(storyboardId))
        return;
    // Like the card's delete button, which a processing card does not show.
    if (m_active.contains(storyboardId) || storyboard->status == StoryboardStatus::generating)
        return;
    runDetached(QStringLiteral("storyboard.step.delete"), deleteWithMark(this, *storyboard));
}

QCoro::Task<> StoryboardStepViewModel::deleteWithMark(QPointer<StoryboardStepViewModel> self,
                                                      WorkbenchV2Storyboard storyboard) {
    // Marked before the first wait, so a second request for the same shot is refused by
    // requestDelete() from this moment on.
    self->m_deleting.insert(storyboard.id);
    self->publish();
    const auto remove = self->m_actions.deleteStoryboard;
    std::exception_ptr error;
    try {
        co_await remove(storyboard);
    } catch (...) {
        error = std::current_exception();
    }
    // The mark is taken off after success and failure alike. The exception is thrown on after
    // that, so a failed deletion does not leave the card locked.
    if (self) {
        self->m_deleting.remove(storyboard.id);
        self->publish();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<bool> StoryboardStepViewModel::awaitConfirmation(QPointer<StoryboardStepViewModel> self,
                                                             StoryboardConfirmation confirmation) {
    if (!self)
        co_return false;
    // A confirmation still open counts as declined.
    self->answerConfirm(false);
    // The promise exists before the dialog is announced, so an answer given straight from the
    // signal is not lost.
    self->m_confirmAnswer.emplace();
    self->m_confirmation = std::move(confirmation);
    emit self->dialogsChanged();
    const bool confirmed = co_await storyboardStepViewModelAnswer(self->m_confirmAnswer->future());
    // A yes counts just while the model lives; callers can then go on without acting for a closed
    // screen.
    co_return confirmed&& self;
}

void StoryboardStepViewModel::answerConfirm(bool confirmed) {
    if (!m_confirmation || !m_confirmAnswer)
        return;
    // Question and promise are cleared before the promise is completed, because completing it may
    // run the waiting coroutine, which could ask its next question at once. A second click finds
    // nothing open and returns above.
    m_confirmation.reset();
    SharedPromise<bool> pending = *m_confirmAnswer;
    m_confirmAnswer.reset();
    emit dialogsChanged();
    pending.complete(confirmed);
}

void StoryboardStepViewModel::generate(const QString& storyboardId) {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    if (target && target->id == storyboardId) {
        generateTarget();
        return;
    }
    // The selected card before its detail and price are in (the board's first card before any choice): the press
    // chooses it and submits once priced, so one click is enough.
    if (storyboardId != currentTargetId() || !findShown(storyboardId))
        return;
    m_generateWhenPriced = storyboardId;
    // A shot not yet really chosen, or whose load failed, has to be loaded now. If its load is
    // already running, the press is merely recorded, and loadSelectedStoryboardDetail() picks it
    // up when the detail arrives.
    if (m_targetId != storyboardId || m_targetLoadFailed)
        choose(storyboardId, false);
    else
        publish();
}

void StoryboardStepViewModel::generateTarget() {
    const std::optional<WorkbenchV2Storyboard> target = targetDetail();
    if (!target)
        return;
    QPointer<StoryboardStepViewModel> self(this);
    // A missing action with a scope present means that the shot cannot be priced, so nothing is
    // submitted.
    if (!m_targetAction) {
        // Without a scope to price in (a bare screen), the press hands the storyboard on without a priced request.
        if (m_port.scope)
            return;
        const WorkbenchV2Storyboard storyboard = *target;
        runDetached(
            QStringLiteral("storyboard.step.generate"),
            runMarkedGenerateAction(this, target->id, [self, storyboard]() -> QCoro::Task<WorkbenchCommandResult<>> {
                if (!self)
                    return storyboardStepViewModelCancelled();
                ++self->m_generateRuns;
                return self->m_actions.generateShotVideo(storyboard, std::nullopt);
            }));
        return;
    }
    // The action receives what to run and gives back the press to carry out, if there is one. An
    // empty result ends the press with nothing marked or submitted.
    const std::optional<ShotVideoAction::Press> press = m_targetAction->pressAction(
        [self](WorkbenchV2Storyboard storyboard,
               std::optional<StoryboardVideoGenerationRequest> request) -> QCoro::Task<WorkbenchCommandResult<>> {
            if (!self)
                return storyboardStepViewModelCancelled();
            ++self->m_generateRuns;
            return self->m_actions.generateShotVideo(std::move(storyboard), std::move(request));
        });
    if (!press)
        return;
    runDetached(QStringLiteral("storyboard.step.generate"), runMarkedGenerateAction(this, target->id, *press));
}

// The panel's submission runs as the board's do: marked while it runs, a refusal or failure shown in its tone.
QCoro::Task<WorkbenchCommandResult<>>
StoryboardStepViewModel::runPanelGenerate(QPointer<StoryboardStepViewModel> self, WorkbenchV2Storyboard storyboard,
                                          std::optional<StoryboardVideoGenerationRequest> request) {
    if (!self)
        co_return WorkbenchCommandResult<>::cancelled();
    const QString mark = storyboard.id;
    std::function<QCoro::Task<WorkbenchCommandResult<>>()> action = [self, storyboard, request]() {
        if (!self)
            return storyboardStepViewModelCancelled();
        ++self->m_generateRuns;
        return self->m_actions.generateShotVideo(storyboard, request);
    };
    // Unlike the detail's submission, this one is awaited to its end, so the panel's own caller
    // stays busy as long as the shot is marked.
    QCoro::Task<> marked = runMarkedGenerateAction(self, mark, std::move(action));
    co_await std::move(marked);
    co_return WorkbenchCommandResult<>::applied();
}

QCoro::Task<>
StoryboardStepViewModel::runMarkedGenerateAction(QPointer<StoryboardStepViewModel> self, QString mark,
                                                 std::function<QCoro::Task<WorkbenchCommandResult<>>()> action) {
    // The mark works as a lock for one shot: a second submission of "12" ends here, while "15" can
    // run beside it. Board, panel and detail all pass through this check.
    if (!self || self->m_submitting.contains(mark))
        co_return;
    self->m_submitting.insert(mark);
    // Published at once, so the cards and the panel show the shot as busy before the action
    // starts.
    self->publish();
    std::exception_ptr error;
    try {
        const WorkbenchCommandResult<> result = co_await action();
        // Handles a command that came back with a refusal. An exception skips this and is kept
        // until the mark is off again.
        toastStoryboardCommandFailure(result, QStringLiteral("storyboard.step.generate_refused"),
                                      [self](AppFeedbackTone tone, QString message) {
                                          if (self)
                                              self->toast(tone, message);
                                      });
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // Removed after success, refusal and exception alike; a mark left behind would block the
        // shot's generation for as long as the model lives.
        self->m_submitting.remove(mark);
        self->publish();
    }
    if (error)
        std::rethrow_exception(error);
}

void StoryboardStepViewModel::cancelQueue(const QString& storyboardId) {
    // A queued task is tried first and ends the method, so a shot is never cancelled both as
    // queued and as running. The map leads from the shot's id to the task to cancel.
    const auto found = m_queued.constFind(storyboardId);
    if (found != m_queued.cend()) {
        if (m_actions.cancelQueuedRegeneration)
            m_actions.cancelQueuedRegeneration(*found);
        return;
    }
    if (!cancelGenerationIds().contains(storyboardId) || !m_actions.cancelGeneration)
        return;
    if (const std::optional<WorkbenchV2Storyboard> shown = findShown(storyboardId))
        m_actions.cancelGeneration(*shown);
}

// A shot of the copy that is being generated and is no longer queued: its cancel is offered, and answered by the
// controller's notice that the service does not cancel a running generation.
QSet<QString> StoryboardStepViewModel::cancelGenerationIds() const {
    QSet<QString> ids;
    // Goes through the effective list, which holds no placeholders, and leaves out shots without a
    // numeric id. A shot counts as running by its task or by its own status.
    for (const WorkbenchV2Storyboard& storyboard : m_effective)
        if (storyboard.numericId() && !m_queued.contains(storyboard.id) &&
            (m_active.contains(storyboard.id) || storyboard.status == StoryboardStatus::generating))
            ids.insert(storyboard.id);
    return ids;
}

void StoryboardStepViewModel::goToPreview() {
    m_actions.goToPreview();
}

void StoryboardStepViewModel::goToAssets() {
    if (m_port.goToAssets)
        m_port.goToAssets();
}

void StoryboardStepViewModel::openStyleGallery() {
    m_actions.openStyleGallery();
}

void StoryboardStepViewModel::generateStoryboards() {
    const auto generate = m_actions.generateStoryboards;
    // Without a scope, project, script copy or usable script version no quote key can be made; the
    // command then goes out without a question about its price.
    if (!m_port.scope || !m_view.projectId || !m_view.currentScriptCopyId || m_view.scriptVersion.value_or(0) < 1) {
        runCommand([generate] { return generate(); });
        return;
    }
    // Priced as the generation prices it: a first generation of the copy creates, a later one retries.
    const StoryboardGenerationQuoteKey key{*m_view.projectId, *m_view.currentScriptCopyId, *m_view.scriptVersion,
                                           m_view.storyboardGenerated ? QStringLiteral("storyboard_retry")
                                                                      : QStringLiteral("storyboard_create")};
    runDetached(QStringLiteral("storyboard.step.confirm-storyboards"),
                confirmStoryboardGeneration(QPointer<StoryboardStepViewModel>(this), key));
}

// The empty card's generation is confirmed with its price as the assets step's is; without a price nothing is asked
// or spent.
QCoro::Task<> StoryboardStepViewModel::confirmStoryboardGeneration(QPointer<StoryboardStepViewModel> self,
                                                                   StoryboardGenerationQuoteKey key) {
    // A second press while the price is being fetched is ignored, so two presses do not lead to
    // two questions.
    if (!self || !self->m_port.scope || self->m_confirmingStoryboards)
        co_return;
    self->m_confirmingStoryboards = true;
    QCoro::Task<QString> pricing = storyboardGenerationPoints(*self->m_port.scope, key);
    const QString points = co_await std::move(pricing);
    if (!self)
        co_return;
    // Lowered before the question opens: from here on the open confirmation stands for the
    // request, and a new press would replace it through awaitConfirmation().
    self->m_confirmingStoryboards = false;
    if (points.isEmpty()) {
        self->toast(AppFeedbackTone::error, QStringLiteral("报价获取失败，请重试"));
        co_return;
    }
    const StoryboardConfirmation confirmation = storyboardStepViewModelPriced(
        QStringLiteral("确认生成分镜？"),
        QStringLiteral("将根据当前剧本和资产生成分镜，并消耗") + points + QStringLiteral("积分，请确认后继续。"));
    QCoro::Task<bool> asking = awaitConfirmation(self, confirmation);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    // Read now and not before the waits, since new inputs may have rebuilt the actions while the
    // question was open.
    const auto generate = self->m_actions.generateStoryboards;
    self->runCommand([generate] { return generate(); });
}

void StoryboardStepViewModel::reloadData() {
    if (m_port.retrySettings)
        m_port.retrySettings();
}

void StoryboardStepViewModel::focus(const QString& storyboardId) {
    if (!findShown(storyboardId))
        return;
    // Stores the id and leaves it to publish() to find the shot, refill the rail and move the
    // inline player and the quote along.
    m_focusedId = storyboardId;
    publish();
}

void StoryboardStepViewModel::editFocused() {
    if (m_focused)
        openDetail(m_focused->id);
}

void StoryboardStepViewModel::openVoiceForFocused() {
    // Goes through the step's own action; the hook set in rebuildActions() then hands the loaded
    // detail to the shared editors.
    if (m_focused)
        runDetached(QStringLiteral("storyboard.step.open-voice"), m_actions.openVoiceSubtitleEditor(*m_focused));
}

void StoryboardStepViewModel::regenerateFocused() {
    // Regeneration starts from the detail editor.
    editFocused();
}

void StoryboardStepViewModel::cancelSelectedShotTask() {
    // Takes the same way as a card's cancel, so a queued shot and a running one are told apart
    // there.
    if (m_focused)
        cancelQueue(m_focused->id);
}

void StoryboardStepViewModel::openSettings() {
    if (m_settingsOpen)
        return;
    m_settingsOpen = true;
    emit dialogsChanged();
}

void StoryboardStepViewModel::closeSettings() {
    if (!m_settingsOpen)
        return;
    m_settingsOpen = false;
    emit dialogsChanged();
}

QObject* StoryboardStepViewModel::detailEditorObject() const {
    return m_editors->detailEditorObject();
}

StoryboardDetailEditorModel* StoryboardStepViewModel::detailEditor() const {
    return m_editors->detailEditor();
}

void StoryboardStepViewModel::closeDetail() {
    m_editors->closeDetail();
}

void StoryboardStepViewModel::closeVoice() {
    m_editors->closeVoice();
}

// Closes one layer per call, the topmost first, and returns false when nothing was open, so the
// caller can handle the press itself. With a question over the detail editor, the first call
// declines the question and the second closes the editor. A detail still loading counts as open,
// so its load can be abandoned as well.
bool StoryboardStepViewModel::closeTopDialog() {
    if (m_confirmation) {
        answerConfirm(false);
        return true;
    }
    if (detailOpen() || detailLoading()) {
        closeDetail();
        return true;
    }
    if (voiceOpen()) {
        closeVoice();
        return true;
    }
    if (m_settingsOpen) {
        closeSettings();
        return true;
    }
    return false;
}

QObject* StoryboardStepViewModel::promptEditorObject() const {
    // Null until the first publish with a scope, which creates the editor and announces it through
    // promptEditorChanged().
    return m_promptEditor;
}

} // namespace mz
