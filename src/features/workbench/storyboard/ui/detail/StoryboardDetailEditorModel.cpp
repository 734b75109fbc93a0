/*
 * Holds the state of one storyboard's detail editor, working from an input snapshot taken at
 * construction. Drafts arrive by one path: a projection listener hands each state to takeDraft,
 * which updates the title and, on the first draft, creates the prompt editor. When a published
 * state has no draft, a queued bootstrap asks for one to be made, and the listener picks it up.
 * Title edits travel the other way, through the controller into the store. Generation runs as a
 * detached coroutine, with m_submitting holding the footer and the video settings until it ends.
 */
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailGeometry.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailPromptArea.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"

#include "core/async/Detached.h"

namespace mz {

// A playable video wins over a cover, and a cover URL of only whitespace counts as none, so " "
// without a video gives the placeholder.
StoryboardDetailPreviewKind storyboardDetailPreviewKind(const WorkbenchV2Storyboard& storyboard) {
    if (!storyboard.playableVideoUrl().isEmpty())
        return StoryboardDetailPreviewKind::player;
    if (storyboard.coverUrl.trimmed().isEmpty())
        return StoryboardDetailPreviewKind::placeholder;
    return StoryboardDetailPreviewKind::cover;
}

QList<WorkbenchV2Asset> storyboardDetailLinkedAssets(const WorkbenchState& state,
                                                     const WorkbenchV2Storyboard& storyboard) {
    // The result follows the state's order, scenes then characters then props, not the order of
    // the keys: keys {c1, s1} give s1 before c1. A key that matches no asset is dropped.
    QList<WorkbenchV2Asset> linked;
    for (const QList<WorkbenchV2Asset>* group : {&state.scenes, &state.characters, &state.props}) {
        for (const WorkbenchV2Asset& asset : *group) {
            if (storyboard.linkedAssetKeys.contains(asset.id))
                linked.append(asset);
        }
    }
    return linked;
}

StoryboardDetailEditorModel::StoryboardDetailEditorModel(Scope& scope, Inputs inputs, QObject* parent)
    : QObject(parent), m_scope(&scope), m_inputs(std::move(inputs)), m_title(m_inputs.storyboard.title) {
    const WorkbenchV2Storyboard& storyboard = m_inputs.storyboard;
    const std::optional<qint64> project = projectId();
    m_action =
        new ShotVideoAction(scope, storyboard, project, m_inputs.state.currentScriptCopyId, this, controllerKey());
    connect(m_action, &ShotVideoAction::changed, this, &StoryboardDetailEditorModel::footerChanged);
    // The settings are offered while a generation can be sent from here; not while one is being submitted.
    m_videoConfig =
        new StoryboardVideoConfigEditorModel(scope, controllerKey(), storyboard.id, QStringLiteral("footer"),
                                             bool(m_inputs.onGenerate), m_inputs.errorToast, this);
    // Without a player here, previewKind falls back to the cover even though the storyboard has a
    // video.
    if (m_inputs.withPlayer && storyboardDetailPreviewKind(storyboard) == StoryboardDetailPreviewKind::player) {
        m_player = StoryboardShotPlayerModel::overScope(scope, this);
        m_player->setSource(StoryboardVideoSource{storyboard.id, storyboard.videoUrl, storyboard.contentVersion, 0});
    }
    // Without a project nothing is watched, so no draft arrives and no prompt editor is made.
    if (project) {
        const QString id = storyboard.id.trimmed();
        QPointer<StoryboardDetailEditorModel> self(this);
        std::function<void(const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr&)> listener =
            [self, id](const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr& projection) {
                if (!self)
                    return;
                const StoryboardShotDraft* stored = projection ? storedStoryboardDraft(projection->state, id) : nullptr;
                // Copied out because the stored pointer leads into the projection's state, while
                // the model keeps its draft beyond this call.
                const std::optional<StoryboardShotDraft> draft = stored ? std::optional(*stored) : std::nullopt;
                self->takeDraft(draft, projection != nullptr);
            };
        // Comes last because fireImmediately can run the listener, and with it takeDraft, before
        // the constructor returns; the inputs and scope it uses must already be set.
        m_draftWatch = scope.listen(workbenchProjectionProvider(controllerKey()), std::move(listener), fireImmediately);
    }
}

StoryboardDetailEditorModel::~StoryboardDetailEditorModel() {
    m_draftWatch.close();
}

qint64 StoryboardDetailEditorModel::controllerKey() const {
    return m_inputs.controllerKey ? *m_inputs.controllerKey : workbenchControllerKeyOf(projectId());
}

std::optional<qint64> StoryboardDetailEditorModel::projectId() const {
    // Absent, zero and negative ids all mean no project: 0 gives nullopt, 7 gives 7.
    return m_inputs.state.projectId.value_or(0) > 0 ? m_inputs.state.projectId : std::nullopt;
}

// An absent draft clears m_draft but leaves the title and any prompt editor in place. An unchanged
// draft returns early, so projections that changed something else cause no signals.
void StoryboardDetailEditorModel::takeDraft(const std::optional<StoryboardShotDraft>& draft, bool published) {
    if (!draft) {
        // The draft is made only once the project's state is there to hold it.
        if (published)
            scheduleBootstrap();
        if (m_draft) {
            m_draft.reset();
            emit draftChanged();
        }
        return;
    }
    if (draft == m_draft)
        return;
    // Stored before the two calls below, since both read m_draft.
    m_draft = draft;
    syncTitleFromDraft();
    ensurePromptEditor();
    emit draftChanged();
}

void StoryboardDetailEditorModel::scheduleBootstrap() {
    const QString id = m_inputs.storyboard.id.trimmed();
    // The id stays pending until bootstrap has run, so several draftless projections in a row
    // queue it only once.
    if (id.isEmpty() || m_pendingDraftIds.contains(id))
        return;
    m_pendingDraftIds.insert(id);
    // After the frame that found no draft, never while the state is being published.
    QPointer<StoryboardDetailEditorModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, id] {
            if (self)
                self->bootstrap(id);
        },
        Qt::QueuedConnection);
}

void StoryboardDetailEditorModel::bootstrap(const QString& storyboardId) {
    const std::optional<qint64> project = projectId();
    // Checked again because this runs from the event queue, by which time the scope may have been
    // disposed.
    if (project && !m_scope->isDisposed()) {
        ++m_bootstraps;
        const std::shared_ptr<WorkbenchController> controller =
            m_scope->read(workbenchControllerProvider(controllerKey()));
        ensureStoryboardDraft(*controller, m_inputs.storyboard);
    }
    // Removed on the skipped path too, so a later projection can schedule another attempt. It
    // follows the draft call so that a projection published during that call finds the id still
    // pending.
    m_pendingDraftIds.remove(storyboardId);
}

void StoryboardDetailEditorModel::syncTitleFromDraft() {
    if (!m_draft || m_draft->title() == m_title)
        return;
    // A titleChanged handler may write the text straight back through editTitle; the flag drops
    // that echo instead of saving it.
    m_syncingTitle = true;
    m_title = m_draft->title();
    emit titleChanged();
    m_syncingTitle = false;
}

// The local title changes first, then the store, and only if a draft exists with a different
// title. With "A" stored and "AB" typed, "AB" is saved; when that draft returns through takeDraft
// the titles already match, so titleChanged is not emitted again.
void StoryboardDetailEditorModel::editTitle(const QString& text) {
    if (m_syncingTitle)
        return;
    if (text != m_title) {
        m_title = text;
        emit titleChanged();
    }
    const std::optional<qint64> project = projectId();
    if (!project || m_scope->isDisposed())
        return;
    const std::shared_ptr<WorkbenchController> controller = m_scope->read(workbenchControllerProvider(controllerKey()));
    // This local state must outlive found, which points into it and is still read in the save
    // below.
    const WorkbenchState state = controller->state();
    const QString id = m_inputs.storyboard.id.trimmed();
    const StoryboardShotDraft* found = storedStoryboardDraft(state, id);
    if (!found || found->title() == text)
        return;
    StoryboardShotDraftChanges changes;
    changes.title = text;
    saveStoryboardDraft(*controller, id, found->copyWith(changes));
}

void StoryboardDetailEditorModel::ensurePromptEditor() {
    // Made once, from the input snapshot; later drafts do not rebuild it.
    if (m_promptEditor || !m_draft)
        return;
    StoryboardDetailPromptInputs inputs;
    inputs.projectId = projectId();
    inputs.controllerKey = controllerKey();
    inputs.scriptCopyId = m_inputs.state.currentScriptCopyId;
    inputs.storyboard = m_inputs.storyboard;
    inputs.assets = storyboardDetailLinkedAssets(m_inputs.state, m_inputs.storyboard);
    m_promptEditor = makeStoryboardDetailPromptArea(*m_scope, inputs, this);
}

QString StoryboardDetailEditorModel::promptText() const {
    return m_draft ? composeFinalPrompt(m_draft->promptDocument()) : QString();
}

QString StoryboardDetailEditorModel::previewKind() const {
    switch (storyboardDetailPreviewKind(m_inputs.storyboard)) {
    case StoryboardDetailPreviewKind::player:
        // The player object exists only if the inputs asked for one, hence the second check.
        return m_player ? QStringLiteral("player") : QStringLiteral("cover");
    case StoryboardDetailPreviewKind::placeholder:
        return QStringLiteral("placeholder");
    case StoryboardDetailPreviewKind::cover:
        return QStringLiteral("cover");
    }
    return QStringLiteral("placeholder");
}

QString StoryboardDetailEditorModel::coverUrl() const {
    return storyboardMediaUrl(m_inputs.storyboard.coverUrl);
}

bool StoryboardDetailEditorModel::generating() const {
    return m_inputs.storyboard.status == StoryboardStatus::generating;
}

QString StoryboardDetailEditorModel::statusIcon() const {
    return storyboardStatusChip(m_inputs.storyboard.status).icon;
}

QColor StoryboardDetailEditorModel::statusColor() const {
    return storyboardStatusChip(m_inputs.storyboard.status).colour;
}

QStringList StoryboardDetailEditorModel::historyCovers() const {
    QStringList shown;
    for (const QString& url : storyboardDetailHistoryCovers(m_inputs.storyboard.historyCoverUrls))
        shown.append(storyboardMediaUrl(url));
    return shown;
}

QString StoryboardDetailEditorModel::generateLabel() const {
    // m_submitting covers the time the press is running, whatever the action itself reports.
    return m_submitting ? QStringLiteral("提交中...") : m_action->label();
}

bool StoryboardDetailEditorModel::generateBusy() const {
    return m_submitting || m_action->busy();
}

bool StoryboardDetailEditorModel::generateEnabled() const {
    return !m_submitting && m_inputs.onGenerate && m_action->canGenerate();
}

void StoryboardDetailEditorModel::generate() {
    if (!generateEnabled())
        return;
    const std::optional<ShotVideoAction::Press> press = m_action->pressAction(m_inputs.onGenerate);
    // No press means nothing has been changed yet, so there is nothing to undo.
    if (!press)
        return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. A press that finished immediately would otherwise clear the flag before it was
    // set, leaving the footer busy.
    m_submitting = true;
    m_videoConfig->setAvailable(false);
    emit footerChanged();
    runDetached(QStringLiteral("storyboard.detail.generate"), runPress(this, *press));
}

// Static with a QPointer, because the model can be destroyed while the press is awaited; the
// by-value press keeps the callable alive in the coroutine frame.
QCoro::Task<> StoryboardDetailEditorModel::runPress(QPointer<StoryboardDetailEditorModel> self,
                                                    ShotVideoAction::Press press) {
    std::exception_ptr error;
    try {
        const WorkbenchCommandResult<> result = co_await press();
        (void)result;
    } catch (...) {
        // Held back so the footer and settings are restored after a failure as well, then rethrown
        // to the detached runner.
        error = std::current_exception();
    }
    if (self) {
        self->m_submitting = false;
        self->m_videoConfig->setAvailable(bool(self->m_inputs.onGenerate));
        emit self->footerChanged();
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace mz
