/*
 * Runs the mention list from a trigger to the chosen mention. A request records its trigger, shows
 * the rows the loader already holds and starts a load; when that finishes, the rows are rebuilt,
 * provided the same trigger and storyboard are still current. Keys and pointer move one shared
 * highlight, and a choice by key, index or ref key ends in the same routine, which replaces the
 * trigger's range, saves the draft and closes the list. The requested trigger takes precedence
 * over the displayed one, both for the query and for the range replaced.
 */
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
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

// The mention list of the prompt editor: candidates, keys, choice and geometry.

namespace mz {

// Needs a document and a storyboard, otherwise nothing opens. The trigger is stored before the
// load starts because the load compares its own copy with it on return.
void PromptEditorController::requestCandidates(const EditorMentionTrigger& trigger) {
    if (!m_model || !m_inputs.storyboard)
        return;
    m_requestedTrigger = trigger;
    m_highlight = 0;
    m_listShown = true;
    onLoaderChanged();
    runDetached(QStringLiteral("storyboard.prompt.candidates"),
                refreshCandidates(this, trigger, m_inputs.storyboard->id));
}

// Static, with a guarded pointer and by-value arguments, because the editor can be destroyed or
// given other inputs while the load is awaited. No member may be touched after the await until
// `self` is checked again.
QCoro::Task<> PromptEditorController::refreshCandidates(QPointer<PromptEditorController> self,
                                                        EditorMentionTrigger trigger, QString storyboardId) {
    if (!self || !self->m_loader)
        co_return;
    const std::optional<MentionCandidateFilter> stored = self->m_loader->filter();
    const MentionCandidateFilter filter = stored ? *stored : defaultMentionCandidateFilter();
    const SharedFuture<QList<MentionCandidate>> future = self->m_loader->load(trigger.query, filter);
    try {
        co_await future;
    } catch (...) {
        // A failed load leaves the list as it was.
    }
    // Drops a late answer. If "a" was requested and then "an", the load for "a" finds a different
    // trigger and stops here; Escape has the same effect by clearing the requested trigger.
    if (!self || !self->m_inputs.storyboard || self->m_inputs.storyboard->id != storyboardId ||
        self->m_requestedTrigger != trigger)
        co_return;
    self->onLoaderChanged();
}

// Rebuilds the rows from the loader's page for the filter's source. Without a filter or source the
// list becomes empty.
void PromptEditorController::onLoaderChanged() {
    if (!m_loader)
        return;
    QList<MentionCandidate> candidates;
    if (const std::optional<MentionCandidateFilter>& filter = m_loader->filter(); filter && filter->source) {
        QSet<QString> seen;
        for (const MentionCandidate& candidate : m_loader->pageOf(*filter->source).items) {
            // The list shows a repeated asset once; the keys stay in step with its rows.
            if (seen.contains(candidateRefKey(candidate)))
                continue;
            seen.insert(candidateRefKey(candidate));
            candidates.append(candidate);
        }
    }
    m_candidates = std::move(candidates);
    // A shorter page can leave the highlight past the end: index 4 with 3 rows goes back to 0. An
    // empty list also gives 0.
    if (m_highlight >= m_candidates.size())
        m_highlight = 0;
    emit autocompleteChanged();
}

void PromptEditorController::hideList() {
    // Must be computed before the resets below, which would erase the difference; hiding an
    // already hidden, empty list then emits nothing.
    const bool changed = m_listShown || !m_candidates.isEmpty() || m_highlight != 0;
    m_listShown = false;
    m_candidates.clear();
    m_highlight = 0;
    m_pointerInList = false;
    if (changed)
        emit autocompleteChanged();
}

void PromptEditorController::forgetTriggers() {
    m_displayedTrigger.reset();
    m_requestedTrigger.reset();
}

QString PromptEditorController::query() const {
    if (m_requestedTrigger)
        return m_requestedTrigger->query;
    return m_displayedTrigger ? m_displayedTrigger->query : QString();
}

QObject* PromptEditorController::loaderObject() const {
    return m_loader;
}

bool PromptEditorController::keyPressed(int key) {
    if (m_listShown) {
        const int count = int(m_candidates.size());
        switch (key) {
        case Qt::Key_Down:
            // Wraps at both ends. With 3 rows, Down from 2 gives (2 + 1 + 3) % 3 = 0 and Up from 0
            // gives (0 - 1 + 3) % 3 = 2. The count check avoids a modulo by zero.
            if (count > 0)
                m_highlight = (m_highlight + 1 + count) % count;
            emit autocompleteChanged();
            return true;
        case Qt::Key_Up:
            if (count > 0)
                m_highlight = (m_highlight - 1 + count) % count;
            emit autocompleteChanged();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key counts as taken even when there is no row to choose.
            if (count > 0)
                chooseIndex(m_highlight);
            return true;
        case Qt::Key_Escape:
            // Only the requested trigger is cleared. While a displayed one remains, another Escape
            // does not collapse the panel below.
            m_requestedTrigger.reset();
            hideList();
            return true;
        default:
            return false;
        }
    }
    if (key == Qt::Key_Escape && m_inputs.layout == StoryboardPromptWorkspaceLayout::workspace && !m_displayedTrigger &&
        m_expanded) {
        toggleExpanded();
        return true;
    }
    return false;
}

void PromptEditorController::chooseIndex(int index) {
    if (index < 0 || index >= m_candidates.size())
        return;
    chooseCandidate(m_candidates[index]);
}

void PromptEditorController::chooseRefKey(const QString& refKey) {
    for (const MentionCandidate& candidate : std::as_const(m_candidates)) {
        if (candidateRefKey(candidate) == refKey) {
            // Return straight after the choice: it clears the list this loop is walking.
            chooseCandidate(candidate);
            return;
        }
    }
    if (m_loader) {
        if (const std::optional<MentionCandidate> candidate = m_loader->candidateByRefKey(refKey))
            chooseCandidate(*candidate);
    }
}

// `candidate` may refer to an element of `m_candidates`, so it must not be read once `hideList`
// has run. The trigger is copied for a similar reason, as it outlives neither reset.
void PromptEditorController::chooseCandidate(const MentionCandidate& candidate) {
    const std::optional<EditorMentionTrigger> trigger = m_requestedTrigger ? m_requestedTrigger : m_displayedTrigger;
    if (!m_model || !m_inputs.storyboard || !trigger)
        return;
    m_selectedCandidates.insert(candidateRefKey(candidate), candidate);
    // Selecting the trigger's range makes the mention replace it: in "see @an" that is 4 to 7, so
    // "@an" goes.
    selectRange(trigger->start, trigger->end);
    const QString id = nextEditorMentionId(m_model->document(), m_inputs.storyboard->id, m_mentionCounter);
    insertMention(mentionFromCandidate(candidate, id));
    // Triggers go first, so that listeners to the signal from `hideList` already read an empty
    // query.
    forgetTriggers();
    hideList();
    if (const std::optional<StoryboardShotDraft> draft = currentDraft()) {
        StoryboardShotDraftChanges changes;
        // Links and document are taken from the same model state and saved together, so the
        // draft's linked assets match its mentions.
        changes.linkedAssetIds = linkedScriptAssetIds(m_model->document());
        changes.promptDocument = m_model->document();
        saveDraft(draft->copyWith(changes));
    }
    rebuildReferences();
    if (!m_referencesActive) {
        m_referencesActive = true;
        publishReferences();
    }
    emit focusRequested();
}

void PromptEditorController::highlight(int index) {
    if (index < 0 || index >= m_candidates.size() || index == m_highlight)
        return;
    m_highlight = index;
    emit autocompleteChanged();
}

void PromptEditorController::setPointerInList(bool inside) {
    m_pointerInList = inside;
    if (!inside && m_listShown)
        emit focusRequested();
}

void PromptEditorController::focusLost(bool stillUnfocused) {
    // Focus lost to the list itself must not close it, or a row could vanish before its click is
    // handled.
    if (!stillUnfocused || m_pointerInList)
        return;
    hideList();
}

void PromptEditorController::openPickerAtCaret() {
    if (!m_model || !m_inputs.storyboard)
        return;
    const MentionTextValue& value = m_model->value();
    // The choice replaces the selection (nothing at a caret), as a choice after "@" replaces the "@" and letters.
    const EditorMentionTrigger trigger{QString(), value.selectionStart(), value.selectionEnd()};
    m_displayedTrigger.reset();
    requestCandidates(trigger);
    emit focusRequested();
}

QRectF PromptEditorController::listGeometry(qreal caretX, qreal caretTop, qreal caretBottom, qreal overlayWidth,
                                            qreal overlayHeight) const {
    return mentionListGeometry(MentionListPlacement{}, caretX, caretTop, caretBottom, overlayWidth, overlayHeight);
}

} // namespace mz
