/*
 * Holds the latest unsaved title and script and saves them on flush, the title first. The state
 * sits in a shared block that a running flush co-owns, so the flush can finish after this object
 * is gone. Calls to flush during a run share its future.
 */
#include "WorkbenchPendingEdits.h"

namespace mz {

WorkbenchPendingEdits::WorkbenchPendingEdits(SaveFunction saveTitle, SaveFunction saveScript)
    : m_state(std::make_shared<State>()) {
    m_state->saveTitle = std::move(saveTitle);
    m_state->saveScript = std::move(saveScript);
}

void WorkbenchPendingEdits::setPendingTitle(const QString& text) {
    if (!m_state->disposed)
        m_state->pendingTitle = text;
}

void WorkbenchPendingEdits::setPendingScript(const QString& text) {
    if (!m_state->disposed)
        m_state->pendingScript = text;
}

SharedFuture<bool> WorkbenchPendingEdits::flush() {
    if (m_state->disposed) {
        SharedPromise<bool> refused;
        refused.complete(false);
        return refused.future();
    }
    if (m_state->running.isValid())
        return m_state->running;
    auto future = SharedFuture<bool>::fromTask(runFlush(m_state));
    // A flush whose saves answered without waiting is already over.
    if (!future.isDone())
        m_state->running = future;
    return future;
}

// A save that throws counts as one that answered false, so a failed title does not keep the script
// from being saved.
QCoro::Task<bool> WorkbenchPendingEdits::saveOne(SaveFunction save, QString text) {
    try {
        co_return co_await save(std::move(text));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> WorkbenchPendingEdits::runFlush(std::shared_ptr<State> state) {
    const std::optional<QString> title = state->pendingTitle;
    const std::optional<QString> script = state->pendingScript;

    bool titleSaved = true;
    if (title) {
        auto saving = saveOne(state->saveTitle, *title);
        titleSaved = co_await std::move(saving);
        // The text may change during the save: if "A" was saved while "B" became pending, "B"
        // stays and the flush ends with false.
        if (titleSaved && state->pendingTitle == title)
            state->pendingTitle.reset();
    }
    bool scriptSaved = true;
    if (script) {
        auto saving = saveOne(state->saveScript, *script);
        scriptSaved = co_await std::move(saving);
        if (scriptSaved && state->pendingScript == script)
            state->pendingScript.reset();
    }
    // Cleared before the result is returned, so that a later flush starts a new run.
    state->running = {};
    if (!titleSaved || !scriptSaved)
        co_return false;
    co_return !state->pendingTitle && !state->pendingScript;
}

} // namespace mz
