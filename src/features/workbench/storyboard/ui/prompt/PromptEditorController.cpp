/*
 * Keeps one storyboard's prompt in step between the text input, the model that pairs the text with
 * its mentions, and the shot's draft in the workbench controller. Input goes through edited into
 * the model, and commitEdit stores the resulting document in the draft. Changes of the draft
 * return through the projection watch to draftArrived, which leaves the model alone when the
 * document is the same, so an edit does not echo. A storyboard without a draft gets one from a
 * queued call. The chips, references, price action and video settings are derived from the same
 * inputs, and setInputs rebuilds them after a change.
 */
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"

#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"
#include "features/workbench/widgets/mention/MentionInlineSpans.h"
#include "features/workbench/widgets/mention/MentionTrigger.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <QMetaObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace mz {

namespace {

MentionTextValue promptEditorInputValue(const QString& text, int selectionStart, int selectionEnd, int cursorPosition) {
    MentionTextValue value;
    value.text = text;
    // The caret is the extent; the other end of a selection is its base.
    value.extent = cursorPosition;
    // With 3 to 7 selected, a caret at 3 gives base 7 and extent 3, and a caret at 7 gives base 3
    // and extent 7. Without a selection both ends are equal.
    value.base = cursorPosition == selectionStart ? selectionEnd : selectionStart;
    return value;
}

// The fetch made in makeLoader is a plain function that passes a task on, so it needs a finished,
// empty task to return once the editor is gone.
QCoro::Task<MentionCandidatePages> promptEditorEmptyPages() {
    MentionCandidatePages pages;
    co_return pages;
}

// The prompt's lines stand 1.75 times the font apart; a text set anew brings fresh blocks, so this runs after each.
void promptEditorLineHeight(QTextDocument* document) {
    constexpr qreal percent = 175;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Setting a format changes the document, and the input reports that as well; blocks that
        // already have the height are left untouched to avoid needless rounds.
        if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight && format.lineHeight() == percent)
            continue;
        // Setting a block format replaces the whole format, so the new one starts from the block's
        // own to keep its other properties.
        QTextBlockFormat next = format;
        next.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
        QTextCursor cursor(block);
        cursor.setBlockFormat(next);
    }
}

} // namespace

// The timers come from the scope, or from the system source when it offers none. The chip and
// reference lists are made in the initializer list because watchProject can deliver the current
// projection at once, which runs draftArrived and fills them before the constructor ends.
PromptEditorController::PromptEditorController(Scope& scope, PromptEditorInputs inputs, QObject* parent,
                                               PromptEditorOptions options)
    : QObject(parent), m_scope(&scope), m_inputs(std::move(inputs)), m_options(options),
      m_timers(scope.read(timerSourceProvider) ? scope.read(timerSourceProvider) : &TimerSource::system()),
      m_delayTimer(*m_timers), m_chips(new KeyedListModel({"offset", "mentionId", "imageUrl"}, this)),
      m_references(new KeyedListModel({"assetId", "name", "description", "imageUrl", "thumbnailUrl", "kindBadge",
                                       "tileX", "tileY", "tileRotation", "tileWidth", "tileHeight", "previewShown",
                                       "pinned", "visibleInStack"},
                                      this)) {
    makeLoader();
    watchProject();
    rebuildReferences();
    rebuildAction();
    rebuildVideoConfig();
}

PromptEditorController::~PromptEditorController() {
    // The highlighter belongs to the input's document, which outlives this editor.
    delete m_highlighter;
    // Timers and watches are ended here, before the members they would touch are destroyed.
    m_delayTimer.stop();
    m_hideTimers.clear();
    m_projectionWatch.close();
    m_personalWatch.close();
    if (m_loader) {
        // Disconnected first, so that a change signalled during dispose does not reach
        // onLoaderChanged while this object is being taken down.
        disconnect(m_loader, nullptr, this, nullptr);
        m_loader->dispose();
        m_loader->deleteLater();
        m_loader = nullptr;
    }
}

// An explicit key wins over the one derived from the project. Reading, saving and watching the
// draft all use this key and so meet the same controller.
qint64 PromptEditorController::controllerKey() const {
    return m_inputs.controllerKey ? *m_inputs.controllerKey : workbenchControllerKeyOf(m_inputs.projectId);
}

std::shared_ptr<WorkbenchController> PromptEditorController::workbench() const {
    return m_scope->read(workbenchControllerProvider(controllerKey()));
}

void PromptEditorController::makeLoader() {
    QPointer<PromptEditorController> self(this);
    MentionCandidateFetch fetch = [self](MentionCandidateRequest request) -> QCoro::Task<MentionCandidatePages> {
        if (!self)
            return promptEditorEmptyPages();
        // The editor's project and copy as they stand when the request goes out.
        MentionCandidateSourceConfig source;
        source.sourceKind = AssetMentionCandidateSourceKind::projectPromptAssets;
        source.projectId = self->m_inputs.projectId;
        source.scriptCopyId = self->m_inputs.scriptCopyId;
        return mentionFieldCandidateFetch(*self->m_scope, source, nullptr)(std::move(request));
    };
    m_loader = new MentionCandidateLoader(std::move(fetch), this);
    connect(m_loader, &MentionCandidateLoader::changed, this, &PromptEditorController::onLoaderChanged);
}

// Sorts a change by how much it invalidates. Equal inputs only swap the callbacks; another
// project, controller or copy drops the open candidate list; another storyboard clears all editing
// state. The callbacks are compared by presence alone, since functions cannot be compared, and
// presence is what decides whether a generation can be started.
void PromptEditorController::setInputs(PromptEditorInputs inputs) {
    const bool same = inputs.projectId == m_inputs.projectId && inputs.controllerKey == m_inputs.controllerKey &&
                      inputs.scriptCopyId == m_inputs.scriptCopyId &&
                      inputs.targetStoryboard == m_inputs.targetStoryboard &&
                      inputs.storyboard == m_inputs.storyboard && inputs.assets == m_inputs.assets &&
                      inputs.layout == m_inputs.layout && bool(inputs.addReference) == bool(m_inputs.addReference) &&
                      bool(inputs.generate) == bool(m_inputs.generate);
    if (same) {
        // Only the callbacks are new.
        m_inputs.addReference = std::move(inputs.addReference);
        m_inputs.generate = std::move(inputs.generate);
        return;
    }
    // These comparisons need the old inputs, so they are made before m_inputs is overwritten.
    const bool projectChanged =
        inputs.projectId != m_inputs.projectId || inputs.controllerKey != m_inputs.controllerKey;
    const bool scopeChanged = projectChanged || inputs.scriptCopyId != m_inputs.scriptCopyId;
    const std::optional<QString> oldId = m_inputs.storyboard ? std::optional(m_inputs.storyboard->id) : std::nullopt;
    const std::optional<QString> newId = inputs.storyboard ? std::optional(inputs.storyboard->id) : std::nullopt;
    m_inputs = std::move(inputs);
    if (scopeChanged) {
        // Candidates asked for under the old project or copy must not be offered under the new
        // one.
        forgetTriggers();
        hideList();
        m_loader->reset();
    }
    // Only another id resets the editor. New data for the same storyboard keeps the model, and
    // with it the caret, the pins and the open references. After a reset the input shows empty
    // text until draftArrived has built the new model.
    if (oldId != newId) {
        m_model.reset();
        m_modelStoryboardId.reset();
        m_pendingBootstrapId.reset();
        m_mentionCounter = 0;
        forgetTriggers();
        hideList();
        m_delayTimer.stop();
        m_referencesActive = false;
        m_expanded = false;
        m_pinned.clear();
        m_previewShown.clear();
        m_hovered.clear();
        m_hideTimers.clear();
        emit valueChanged();
        refreshChips();
    }
    // A new watch reports the current projection at once and so runs draftArrived itself; with the
    // old watch kept, it has to be called here for the new inputs.
    if (projectChanged)
        watchProject();
    else
        draftArrived();
    rebuildReferences();
    rebuildAction();
    rebuildVideoConfig();
    emit inputsChanged();
}

QString PromptEditorController::layoutName() const {
    return m_inputs.layout == StoryboardPromptWorkspaceLayout::detailDialog ? QStringLiteral("detailDialog")
                                                                            : QStringLiteral("workspace");
}

QString PromptEditorController::headerTitle() const {
    if (!m_inputs.targetStoryboard)
        return QStringLiteral("分镜");
    return QStringLiteral("分镜") + storyboardTwoDigits(m_inputs.targetStoryboard->shotNo);
}

QString PromptEditorController::storyboardId() const {
    return m_inputs.storyboard ? m_inputs.storyboard->id : QString();
}

StoryboardPromptDocument PromptEditorController::document() const {
    return m_model ? m_model->document() : StoryboardPromptDocument();
}

PromptEditorAssetSources PromptEditorController::sources() const {
    return PromptEditorAssetSources{m_inputs.assets, m_personalAssets, m_selectedCandidates};
}

MentionNameResolver PromptEditorController::resolver() const {
    // The resolver lives in the model, which this object owns: it reads the current sources at each call.
    const PromptEditorController* self = this;
    return [self](const MentionSegment& mention) {
        const PromptEditorAssetSources s{self->m_inputs.assets, self->m_personalAssets, self->m_selectedCandidates};
        return promptEditorChipName(mention, s) + kMentionPlaceholder;
    };
}

std::optional<StoryboardShotDraft> PromptEditorController::currentDraft() const {
    if (!m_inputs.storyboard)
        return std::nullopt;
    const WorkbenchState state = workbench()->state();
    const StoryboardShotDraft* found = storedStoryboardDraft(state, m_inputs.storyboard->id);
    if (!found)
        return std::nullopt;
    // The pointer leads into the local state, so the draft is copied out before that state goes.
    return *found;
}

void PromptEditorController::saveDraft(const StoryboardShotDraft& draft) {
    if (!m_inputs.storyboard)
        return;
    saveStoryboardDraft(*workbench(), m_inputs.storyboard->id.trimmed(), draft);
}

// The old watch is closed first, so the previous controller's projections no longer arrive after
// the key has changed.
void PromptEditorController::watchProject() {
    m_projectionWatch.close();
    QPointer<PromptEditorController> self(this);
    std::function<void(const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr&)> listener =
        [self](const std::optional<WorkbenchProjectionPtr>&, const WorkbenchProjectionPtr&) {
            if (self)
                self->draftArrived();
        };
    m_projectionWatch =
        m_scope->listen(workbenchProjectionProvider(controllerKey()), std::move(listener), fireImmediately);
}

// Brings the stored draft into the model. For the storyboard already loaded it updates document
// and names in place, which can keep the caret; for another one it builds a new model. When the
// projection was caused by this editor's own save, the documents are equal and the text stays as
// it is.
void PromptEditorController::draftArrived() {
    if (!m_inputs.storyboard)
        return;
    const WorkbenchProjectionPtr projection = m_scope->read(workbenchProjectionProvider(controllerKey()));
    if (!projection)
        return;
    const StoryboardShotDraft* found = storedStoryboardDraft(projection->state, m_inputs.storyboard->id);
    if (!found) {
        scheduleBootstrap();
        return;
    }
    const StoryboardShotDraft draft = *found;
    // Done before a new model is made, so personal asset names already at hand go into its first
    // rendering.
    watchPersonalAssets();
    if (m_model && m_modelStoryboardId == m_inputs.storyboard->id) {
        setDocument(draft.promptDocument());
        refresh();
    } else {
        m_modelStoryboardId = m_inputs.storyboard->id;
        m_model.emplace(draft.promptDocument(), resolver());
        emit valueChanged();
        refreshChips();
    }
    rebuildReferences();
}

// Expects a storyboard to be set, which draftArrived has checked. The pending id makes several
// projections without a draft, arriving before the queued call runs, lead to a single call.
void PromptEditorController::scheduleBootstrap() {
    const QString id = m_inputs.storyboard->id;
    if (m_pendingBootstrapId == id)
        return;
    m_pendingBootstrapId = id;
    QPointer<PromptEditorController> self(this);
    // After the frame that showed the editor: the draft is made once, for the storyboard still shown.
    QMetaObject::invokeMethod(
        this,
        [self, id]() {
            if (!self || !self->m_inputs.storyboard || self->m_inputs.storyboard->id != id)
                return;
            // One bootstrap at a time: a draft that goes away later (the project's drafts dropped) is made again.
            if (self->m_pendingBootstrapId == id)
                self->m_pendingBootstrapId.reset();
            // An exception must not leave a call run by Qt's event loop. The pending id is cleared
            // by then, so the next projection without a draft schedules another attempt.
            try {
                ensureStoryboardDraft(*self->workbench(), *self->m_inputs.storyboard);
            } catch (const std::exception& e) {
                diagnostics::debugLine(QStringLiteral("prompt editor: no draft for storyboard: ") +
                                       QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

// Follows the personal assets that the draft's prompt mentions. The subscription is replaced only
// when the set of ids changes, so ordinary typing does not restart it.
void PromptEditorController::watchPersonalAssets() {
    const std::optional<StoryboardShotDraft> draft = currentDraft();
    const QSet<qint64> mentioned = draft ? draft->promptDocument().mentionedSourceAssetIds() : QSet<qint64>();
    const std::set<qint64> ids(mentioned.begin(), mentioned.end());
    if (ids == m_personalIds)
        return;
    m_personalIds = ids;
    m_personalWatch.close();
    if (ids.empty()) {
        m_personalAssets.clear();
        return;
    }
    QPointer<PromptEditorController> self(this);
    using Value = AsyncValue<PersonalAssetsById>;
    std::function<void(const std::optional<Value>&, const Value&)> listener = [self](const std::optional<Value>&,
                                                                                     const Value& next) {
        if (!self)
            return;
        // While the assets load, or after a failure without a value, this is an empty map.
        const PersonalAssetsById assets = next.value.value_or(PersonalAssetsById());
        if (assets == self->m_personalAssets)
            return;
        self->m_personalAssets = assets;
        // Names may have arrived: the chips show them and the caret keeps its place.
        self->refresh();
        self->rebuildReferences();
    };
    // If the assets cannot be watched, the editor goes on without them; the failure is only
    // logged.
    try {
        m_personalWatch = m_scope->listen(personalAssetsByIdProvider(PersonalAssetWatchKey{ids}), std::move(listener),
                                          fireImmediately);
    } catch (const std::exception& e) {
        diagnostics::debugLine(QStringLiteral("prompt editor: personal assets unavailable: ") +
                               QString::fromUtf8(e.what()));
    }
}

QString PromptEditorController::text() const {
    return m_model ? m_model->value().text : QString();
}

int PromptEditorController::selectionStart() const {
    return m_model ? m_model->value().selectionStart() : 0;
}

int PromptEditorController::selectionEnd() const {
    return m_model ? m_model->value().selectionEnd() : 0;
}

// The caret is the moving end: with 3 to 7 selected backwards it is 3, the same as selectionStart.
int PromptEditorController::cursorPosition() const {
    return m_model ? m_model->value().extent : 0;
}

// Replaces the document from outside, not by typing. The resolver passed to the new model reads
// the asset sources at each call, so later names reach it too.
void PromptEditorController::setDocument(const StoryboardPromptDocument& document) {
    if (!m_model || m_model->document() == document)
        return;
    const QString rendering = renderPromptDocument(document, resolver());
    const MentionTextValue current = m_model->value();
    std::optional<MentionTextValue> initial;
    // When the text on screen already equals the new rendering, the current value is handed over,
    // so caret and selection survive the new model.
    if (current.text == rendering)
        initial = current;
    m_model.emplace(document, resolver(), initial);
    emit valueChanged();
    refreshChips();
}

// Mention names are part of the text, so a newly known name can change the text and shift the
// caret. The chips are refreshed even if the value stays equal, because an image may have arrived
// without a change of name.
void PromptEditorController::refresh() {
    if (!m_model)
        return;
    const MentionTextValue before = m_model->value();
    m_model->refreshNames();
    if (!(m_model->value() == before))
        emit valueChanged();
    refreshChips();
}

// The start becomes the base and the end the extent, so the caret lands at the end. Any composing
// range is dropped. No valueChanged is emitted here, so the input does not learn of the new
// selection from this call.
void PromptEditorController::selectRange(int start, int end) {
    if (!m_model)
        return;
    MentionTextValue value = m_model->value();
    value.base = start;
    value.extent = end;
    value.composingStart = value.composingEnd = -1;
    m_model->applyValue(value);
}

// Changes the model and what is shown; the draft is not written here but in commitEdit.
void PromptEditorController::insertMention(const MentionSegment& mention) {
    if (!m_model)
        return;
    m_model->insertMention(mention);
    emit valueChanged();
    refreshChips();
}

// Takes the input's full state after each change and lets the model work out what was edited. The
// model has the last word: where its result differs from what the input sent, valueChanged makes
// the input take the model's value. That update reports back here, equals the model's value and
// stops at the check below.
void PromptEditorController::edited(const QString& text, int selectionStart, int selectionEnd, int cursorPosition) {
    if (!m_model || !m_inputs.storyboard)
        return;
    const MentionTextValue input = promptEditorInputValue(text, selectionStart, selectionEnd, cursorPosition);
    // The input reports after every change of its document, formats included: what it holds already is no edit.
    if (input == m_model->value())
        return;
    try {
        m_model->applyValue(input);
    } catch (const std::exception&) {
        // A diff that does not add up leaves the document as it was; the input shows it again.
        emit valueChanged();
        return;
    }
    if (!(m_model->value() == input))
        emit valueChanged();
    refreshChips();
    commitEdit();
}

// Runs after each accepted edit, caret moves included. It first brings the candidate list in line
// with the mention trigger at the caret, then stores the document.
void PromptEditorController::commitEdit() {
    const std::optional<EditorMentionTrigger> trigger =
        findEditorMentionTrigger(m_model->value(), m_model->positionedSegments());
    // Acting only on a different trigger keeps the same one from requesting its candidates twice.
    if (trigger != m_displayedTrigger) {
        m_displayedTrigger = trigger;
        if (!trigger) {
            m_requestedTrigger.reset();
            hideList();
        } else {
            requestCandidates(*trigger);
        }
    } else if (!trigger && m_requestedTrigger) {
        // The list the add button opened at the caret: once the caret or selection moves, a choice would land
        // where it no longer is.
        const MentionTextValue& value = m_model->value();
        if (value.selectionStart() != m_requestedTrigger->start || value.selectionEnd() != m_requestedTrigger->end) {
            m_requestedTrigger.reset();
            hideList();
        }
    }
    const std::optional<StoryboardShotDraft> draft = currentDraft();
    // A mere caret move leaves the document equal and saves nothing. The draft is read afresh and
    // only its prompt and links are replaced, so a title or video setting stored elsewhere is
    // kept.
    if (draft && !(draft->promptDocument() == m_model->document())) {
        StoryboardShotDraftChanges changes;
        changes.promptDocument = m_model->document();
        // The links are derived from the same document and saved together with it, so the two
        // agree in the draft.
        changes.linkedAssetIds = linkedScriptAssetIds(m_model->document());
        saveDraft(draft->copyWith(changes));
    }
}

// A null document is ignored and leaves the present highlighter in place. A new highlighter is
// made only for another document; calling again with the same one just refreshes chips and line
// heights.
void PromptEditorController::attachDocument(QQuickTextDocument* document) {
    if (!document || !document->textDocument())
        return;
    if (!m_highlighter || m_highlighter->document() != document->textDocument()) {
        delete m_highlighter;
        m_highlighter = new MentionChipHighlighter(document->textDocument());
    }
    refreshChips();
}

// The chip rows and the highlighter get the same spans, so images and highlighted names agree on
// their offsets. Without a model both lists are empty, which removes the old chips.
void PromptEditorController::refreshChips() {
    QList<KeyedListModel::Row> rows;
    QList<MentionInlineSpan> spans;
    if (m_model) {
        spans = mentionInlineSpans(m_model->positionedSegments());
        const PromptEditorAssetSources s = sources();
        for (const MentionInlineSpan& span : std::as_const(spans)) {
            const std::optional<WorkbenchV2Asset> asset = resolveMentionAsset(*span.mention, s);
            // A 16-px chip never downloads the full picture: without a thumbnail form its slot stays empty.
            const QString image = asset ? storyboardMentionChipUrl(*asset) : QString();
            // The mention id is the row's key; the values follow the role order given in the
            // constructor: offset, mentionId, imageUrl.
            rows.append({span.mentionId, {span.imageOffset(), span.mentionId, image}});
        }
    }
    m_chips->apply(std::move(rows));
    if (m_highlighter) {
        // The highlighter can be without a document, so it is checked before the line heights are
        // set.
        if (QTextDocument* document = m_highlighter->document())
            promptEditorLineHeight(document);
        m_highlighter->setSpans(spans);
    }
}

void PromptEditorController::rebuildAction() {
    // The target storyboard is the one priced when there is one, even if another storyboard's
    // prompt is being edited.
    const std::optional<WorkbenchV2Storyboard>& priced =
        m_inputs.targetStoryboard ? m_inputs.targetStoryboard : m_inputs.storyboard;
    // One action per priced storyboard, project and copy.
    std::optional<std::tuple<WorkbenchV2Storyboard, qint64, qint64>> key;
    // A missing id counts as 0 in the key only; the action itself receives the optional values.
    // The storyboard is compared as a whole, so a change in its data also makes a new action.
    if (priced)
        key = std::tuple(*priced, m_inputs.projectId.value_or(0), m_inputs.scriptCopyId.value_or(0));
    // The action is kept together with its price and busy state. The signal is still needed,
    // because the generate callback may have been added or removed.
    if (key == m_actionKey) {
        emit generateChanged();
        return;
    }
    m_actionKey = key;
    delete m_action;
    m_action = nullptr;
    if (priced) {
        m_action =
            new ShotVideoAction(*m_scope, *priced, m_inputs.projectId, m_inputs.scriptCopyId, this, controllerKey());
        connect(m_action, &ShotVideoAction::changed, this, &PromptEditorController::generateChanged);
    }
    emit generateChanged();
}

void PromptEditorController::rebuildVideoConfig() {
    // One editor per controller and edited storyboard; without a storyboard it shows the project's settings.
    const qint64 project = controllerKey();
    const std::optional<std::pair<qint64, QString>> key =
        m_inputs.storyboard ? std::optional(std::pair(project, m_inputs.storyboard->id.trimmed())) : std::nullopt;
    // The key alone is not enough: without a storyboard it is empty, just like the initial one,
    // and the first call must still create an editor.
    if (m_videoConfig && key == m_videoConfigKey)
        return;
    m_videoConfigKey = key;
    // Deleted later, so the old editor stays valid until videoConfigChanged has moved the view to
    // the new one.
    if (m_videoConfig)
        m_videoConfig->deleteLater();
    QPointer<PromptEditorController> self(this);
    const AppToastPresenter toast = m_scope->read(appToastPresenterProvider);
    // The toast is shown on behalf of this editor, so the message is dropped once the editor is
    // gone.
    StoryboardVideoConfigEditorModel::Toast errorToast = [self, toast](const QString& message) {
        if (self && toast)
            toast(self, AppToastMessage{AppFeedbackTone::error, message});
    };
    m_videoConfig =
        new StoryboardVideoConfigEditorModel(*m_scope, project, key ? key->second : QString(),
                                             QStringLiteral("compact"), true, std::move(errorToast), this);
    emit videoConfigChanged();
}

bool PromptEditorController::hasGenerateRunner() const {
    return m_inputs.generate && m_action && m_action->pressAction(m_inputs.generate).has_value();
}

ShotGenerateBarFace PromptEditorController::generateFace() const {
    // Two kinds of busy go in: m_busy covers a press started here, and the action reports its own.
    return shotGenerateBarFace(m_busy, m_action != nullptr, m_action ? m_action->label() : QString(),
                               m_action ? m_action->priceLabel() : QString(), m_action && m_action->busy(),
                               hasGenerateRunner());
}

void PromptEditorController::generate() {
    if (m_busy || !m_inputs.generate || !m_action)
        return;
    // Asked again at the press, because the action's state may have changed since the button was
    // last drawn.
    const std::optional<ShotVideoAction::Press> press = m_action->pressAction(m_inputs.generate);
    if (!press)
        return;
    runDetached(QStringLiteral("storyboard.prompt.generate"), runGenerate(this, *press));
}

// The editor can be destroyed while the press is awaited, so it is held by a QPointer and checked
// again afterwards. The second busy check makes a press that comes while another runs do nothing.
QCoro::Task<> PromptEditorController::runGenerate(QPointer<PromptEditorController> self, ShotVideoAction::Press press) {
    if (!self || self->m_busy)
        co_return;
    self->m_busy = true;
    emit self->generateChanged();
    std::exception_ptr error;
    try {
        QCoro::Task<WorkbenchCommandResult<>> running = press();
        co_await std::move(running);
    } catch (...) {
        // The exception is kept until the busy flag is cleared, since rethrowing at once would
        // leave the button busy; it then goes on to the detached runner.
        error = std::current_exception();
    }
    if (self) {
        self->m_busy = false;
        emit self->generateChanged();
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace mz
