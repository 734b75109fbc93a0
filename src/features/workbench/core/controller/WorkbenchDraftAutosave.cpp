/*
 * Passes edits of the title, script and idea to the project draft at once, and queues title and
 * script for a delayed flush. Each of those two has its own timer, but whichever fires first, or a
 * direct flushNow(), stops both and flushes all pending edits together. Idea edits go to the draft
 * only. After dispose() edits are ignored and a flush reports false.
 */
#include "WorkbenchDraftAutosave.h"

namespace mz {

WorkbenchDraftAutosave::WorkbenchDraftAutosave(DraftEdit setProjectDraft,
                                               std::shared_ptr<WorkbenchPendingEdits> pendingEdits, TimerSource& timers,
                                               Options options)
    : m_setProjectDraft(std::move(setProjectDraft)), m_pendingEdits(std::move(pendingEdits)), m_options(options),
      m_titleTimer(timers), m_scriptTimer(timers) {}

// Used for the pending title only; the draft keeps the text as typed. "  Dawn " becomes "Dawn",
// and blank text becomes the placeholder title.
QString WorkbenchDraftAutosave::pendingTitleOf(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名短剧") : trimmed;
}

void WorkbenchDraftAutosave::fireLater() {
    // The timers belong to this object, so a fire after dispose cannot happen (dispose stops them).
    auto flushing = flushNow();
    (void)flushing;
}

void WorkbenchDraftAutosave::onTitleEdited(const QString& text) {
    if (m_disposed)
        return;
    m_setProjectDraft(WorkbenchDraftKind::projectTitle, text);
    m_pendingEdits->setPendingTitle(pendingTitleOf(text));
    m_titleTimer.start(m_options.titleDelay, [this] { fireLater(); });
}

void WorkbenchDraftAutosave::onScriptEdited(const QString& text) {
    if (m_disposed)
        return;
    m_setProjectDraft(WorkbenchDraftKind::scriptText, text);
    m_pendingEdits->setPendingScript(text);
    m_scriptTimer.start(m_options.scriptDelay, [this] { fireLater(); });
}

void WorkbenchDraftAutosave::onIdeaEdited(const QString& text) {
    if (m_disposed)
        return;
    m_setProjectDraft(WorkbenchDraftKind::scriptIdea, text);
}

SharedFuture<bool> WorkbenchDraftAutosave::flushNow() {
    if (m_disposed) {
        // An already completed future, so a caller waiting on it gets its answer immediately.
        SharedPromise<bool> refused;
        refused.complete(false);
        return refused.future();
    }
    m_titleTimer.stop();
    m_scriptTimer.stop();
    return m_pendingEdits->flush();
}

void WorkbenchDraftAutosave::restoreUnsavedTexts(const WorkbenchUnsavedTexts& texts, const DraftText& draftText) {
    if (m_disposed)
        return;
    // A text is queued again only if the draft still equals it. If "A" was unsaved but the draft
    // now reads "B", "A" is skipped and cannot replace the newer text.
    const auto held = [&](WorkbenchDraftKind kind, const std::optional<QString>& text) {
        return text && draftText(kind) == text;
    };
    if (held(WorkbenchDraftKind::projectTitle, texts.projectTitle)) {
        m_pendingEdits->setPendingTitle(pendingTitleOf(*texts.projectTitle));
        m_titleTimer.start(m_options.titleDelay, [this] { fireLater(); });
    }
    if (held(WorkbenchDraftKind::scriptText, texts.scriptText)) {
        m_pendingEdits->setPendingScript(*texts.scriptText);
        m_scriptTimer.start(m_options.scriptDelay, [this] { fireLater(); });
    }
}

void WorkbenchDraftAutosave::dispose() {
    if (m_disposed)
        return;
    // Set before the rest, so a call arriving while the pending edits are being disposed is
    // already refused. Nothing is flushed here; call flushNow() first to keep pending texts.
    m_disposed = true;
    m_titleTimer.stop();
    m_scriptTimer.stop();
    m_pendingEdits->dispose();
}

} // namespace mz
