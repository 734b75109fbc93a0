#include "WorkbenchDurableDraftSaves.h"

namespace mz {

WorkbenchDurableDraftSaves::WorkbenchDurableDraftSaves(std::shared_ptr<WorkbenchDraftEditor> editor,
                                                       std::shared_ptr<KeyValueStore> store, Sources sources)
    : m_shared(std::make_shared<Shared>(
          Shared{std::move(editor), WorkbenchUnsavedTextStore(std::move(store)), std::move(sources)})) {}

QCoro::Task<bool> WorkbenchDurableDraftSaves::saveScriptText(QString text) {
    return saveScriptBody(m_shared, std::move(text));
}

QCoro::Task<bool> WorkbenchDurableDraftSaves::saveTitleText(QString title) {
    return saveTitleBody(m_shared, std::move(title));
}

QCoro::Task<bool> WorkbenchDurableDraftSaves::persistUnsavedTexts() {
    return persist(m_shared);
}

std::optional<WorkbenchUnsavedTexts> WorkbenchDurableDraftSaves::storedUnsavedTexts(qint64 projectId) const {
    const std::optional<QString> userId = m_shared->sources.userId();
    if (!userId || projectId < 1)
        return std::nullopt;
    return m_shared->store.read(*userId, projectId);
}

QCoro::Task<bool> WorkbenchDurableDraftSaves::persist(std::shared_ptr<Shared> shared) {
    const WorkbenchState state = shared->editor->currentState();
    if (!state.projectId)
        co_return true;
    const std::optional<QString> userId = shared->sources.userId();
    if (!userId)
        co_return false;
    std::optional<WorkbenchUnsavedTexts> texts = shared->editor->readUnsavedTexts();
    if (!texts) {
        texts.emplace();
        texts->projectId = *state.projectId;
    }
    KeyValueWrite write = shared->store.write(*userId, *texts);
    const bool written = co_await write;
    co_return written;
}

QCoro::Task<bool> WorkbenchDurableDraftSaves::saveScriptBody(std::shared_ptr<Shared> shared, QString text) {
    WorkbenchCommandResult<bool> result = WorkbenchCommandResult<bool>::failed(WorkbenchCommandReason::unknown);
    bool threw = false;
    try {
        auto saving = shared->sources.saveScript(text);
        result = co_await std::move(saving);
    } catch (...) {
        threw = true;
    }
    const bool reportedSaved =
        !threw && result.status == WorkbenchCommandStatus::applied && result.value.value_or(false);
    // The step's save of a saved project commits the text into the state (committed text included) and sends it
    // nowhere, so its answer never tells that the service holds the text: only the store makes it durable. A project
    // not created yet keeps its texts in its local draft, which the active session stores.
    const WorkbenchState state = shared->editor->currentState();
    const bool heldByService = reportedSaved && !state.projectId;
    if (heldByService) {
        const auto registry = shared->editor->currentRegistry();
        const WorkbenchDraftKey key = shared->editor->keyOf(WorkbenchDraftKind::scriptText);
        if (!registry->isDisposed() && registry->isSeeded(key))
            registry->update(key, {text, {}});
    }
    auto persisting = persist(shared);
    const bool kept = co_await std::move(persisting);
    if (heldByService)
        co_return true;
    co_return (reportedSaved && kept);
}

QCoro::Task<bool> WorkbenchDurableDraftSaves::saveTitleBody(std::shared_ptr<Shared> shared, QString title) {
    bool saved = false;
    try {
        auto saving = shared->sources.saveTitle(title);
        saved = co_await std::move(saving);
    } catch (...) {
        saved = false;
    }
    // The title save moves the draft's baseline; what is still unsaved stays in the store.
    auto persisting = persist(shared);
    co_await std::move(persisting);
    co_return saved;
}

} // namespace mz
