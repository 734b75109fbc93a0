/*
 * Stores draft entries by key and tells listeners about changes in two ways. An edit or a save
 * changes the entry first and then announces its key on a synchronous channel. A watcher hears the
 * same channel but only posts a task to the dispatcher, which reads the entry when it runs.
 * Entries, channel and disposed flag sit in one shared block, to which posted tasks hold weak
 * pointers, so they can outlive the registry.
 */
#include "WorkbenchDraftRegistry.h"

#include "WorkbenchControllerProviders.h"

#include "core/async/UiDispatcher.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

namespace {

StateError notSeeded(const WorkbenchDraftKey& key) {
    return StateError(QStringLiteral("Draft is not seeded: ") + key.toString());
}

} // namespace

WorkbenchDraftRegistry::WorkbenchDraftRegistry(UiDispatcher& dispatcher)
    : m_dispatcher(&dispatcher), m_data(std::make_shared<Data>()) {}

WorkbenchDraftRegistry::~WorkbenchDraftRegistry() = default;

// Guards seeding, edits and new subscriptions. Plain reads do not call it: after dispose the
// entries are gone, so isSeeded answers false and entry throws the not-seeded error.
void WorkbenchDraftRegistry::requireOpen() const {
    if (m_data->disposed)
        throw StateError(QStringLiteral("WorkbenchDraftRegistry is disposed"));
}

WorkbenchDraftEntry& WorkbenchDraftRegistry::requireEntry(const WorkbenchDraftKey& key) {
    auto it = m_data->entries.find(key);
    if (it == m_data->entries.end())
        throw notSeeded(key);
    return *it;
}

// Called after the entry has changed, because a channel listener that reads the entry inside this
// call must find the new value.
void WorkbenchDraftRegistry::announce(const WorkbenchDraftKey& key) {
    if (m_data->changes)
        m_data->changes->send(key);
}

void WorkbenchDraftRegistry::seed(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value) {
    requireOpen();
    if (!m_data->entries.contains(key))
        m_data->entries.insert(key, WorkbenchDraftEntry{value, value, 0});
    announce(key);
}

bool WorkbenchDraftRegistry::isSeeded(const WorkbenchDraftKey& key) const {
    return m_data->entries.contains(key);
}

const WorkbenchDraftEntry& WorkbenchDraftRegistry::entry(const WorkbenchDraftKey& key) const {
    auto it = m_data->entries.constFind(key);
    if (it == m_data->entries.constEnd())
        throw notSeeded(key);
    return *it;
}

const WorkbenchDraftValue& WorkbenchDraftRegistry::valueOf(const WorkbenchDraftKey& key) const {
    return entry(key).current;
}

void WorkbenchDraftRegistry::replaceValue(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value) {
    requireOpen();
    // The reference points into the hash, so it must not be used after announce: a listener may
    // seed another key, and an insertion can move the entries.
    WorkbenchDraftEntry& entry = requireEntry(key);
    entry.current = value;
    ++entry.revision;
    announce(key);
}

void WorkbenchDraftRegistry::update(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value) {
    requireOpen();
    WorkbenchDraftEntry& entry = requireEntry(key);
    // If "A" was saved while the user typed on to "AB", the baseline becomes "A" and the current
    // stays "AB", so the entry is still unsaved. If "AB" itself was saved, both sides are equal.
    // The revision does not move, as a save is no edit.
    entry.baseline = value;
    if (entry.current == value)
        entry.current = entry.baseline;
    announce(key);
}

ListenerHandle WorkbenchDraftRegistry::watch(const WorkbenchDraftKey& key, EntryListener onEntry,
                                             ErrorListener onError) {
    requireOpen();
    if (!m_data->entries.contains(key))
        throw notSeeded(key);

    struct Watch {
        bool active = true;
        EntryListener onEntry;
        ErrorListener onError;
    };
    // Shared by the handle and the posted tasks, so that removing the handle also silences a task
    // already in the queue.
    auto watch = std::make_shared<Watch>(Watch{true, std::move(onEntry), std::move(onError)});
    UiDispatcher* dispatcher = m_dispatcher;
    std::weak_ptr<Data> weakData = m_data;
    // Each announcement posts one hand-on, which reads the entry as it is then.
    auto handOn = [dispatcher, weakData, watch, key]() {
        dispatcher->post([weakData, watch, key]() {
            // The handle may have been removed between post and run.
            if (!watch->active)
                return;
            auto data = weakData.lock();
            const WorkbenchDraftEntry* entry = nullptr;
            if (data) {
                auto it = data->entries.constFind(key);
                if (it != data->entries.constEnd())
                    entry = &*it;
            }
            // No entry means that the registry was disposed or destroyed before the task ran.
            if (!entry) {
                if (watch->onError)
                    watch->onError(std::make_exception_ptr(notSeeded(key)));
                return;
            }
            // A copy, because the listener may edit or dispose the registry, which would change or
            // free the entry while it is being read.
            const WorkbenchDraftEntry copy = *entry;
            watch->onEntry(copy);
        });
    };
    auto subscription =
        std::make_shared<ListenerHandle>(m_data->changes->subscribe([handOn, key](const WorkbenchDraftKey& changed) {
            if (changed == key)
                handOn();
        }));
    // The first hand-on, without waiting for a change. It follows the subscription and is posted
    // as well, so onEntry does not run before the caller has its handle.
    handOn();
    return ListenerHandle([watch, subscription]() {
        watch->active = false;
        subscription->remove();
    });
}

ListenerHandle WorkbenchDraftRegistry::onChanged(std::function<void(const WorkbenchDraftKey& key)> listener) {
    requireOpen();
    return m_data->changes->subscribe(std::move(listener));
}

void WorkbenchDraftRegistry::dispose() {
    if (m_data->disposed)
        return;
    m_data->disposed = true;
    // Clearing the entries sends no announcement, so watchers hear of the end only through a task
    // that was already posted.
    m_data->entries.clear();
    m_data->changes.reset();
}

const ProviderFamily<std::shared_ptr<WorkbenchDraftRegistry>, WorkbenchRuntimeScope> workbenchDraftRegistryProvider{
    "workbenchDraftRegistryProvider", [](Ref& ref, const WorkbenchRuntimeScope& scope) {
        // An unsaved project's texts belong to the workspace that holds them: when the draft's controller is built
        // afresh (a new draft session), its hydrations count their generations from the start again and would meet
        // the old texts under the same scope.
        if (scope.kind == WorkbenchRuntimeScopeKind::draft)
            ref.watch(workbenchControllerProvider(0));
        auto registry = std::make_shared<WorkbenchDraftRegistry>(*ref.read(uiDispatcherProvider));
        // Disposed explicitly, since others may still hold the shared pointer; for them the
        // registry is then closed and not merely forgotten by the provider.
        ref.onDispose([registry]() { registry->dispose(); });
        return registry;
    }};

} // namespace mz
