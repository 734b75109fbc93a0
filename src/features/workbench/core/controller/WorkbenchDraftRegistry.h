#pragma once

#include "core/async/BroadcastChannel.h"
#include "core/async/ListenerHandle.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchDraftKey.h"

#include <QHash>

#include <exception>
#include <functional>
#include <memory>

namespace mz {

class UiDispatcher;

// The drafts of one runtime scope: per key the value last saved and the value being edited. Changes are announced
// synchronously on the change channel; watchers get entries later, through the UI dispatcher. UI thread only.
class WorkbenchDraftRegistry {
public:
    using EntryListener = std::function<void(const WorkbenchDraftEntry& entry)>;
    using ErrorListener = std::function<void(std::exception_ptr error)>;

    explicit WorkbenchDraftRegistry(UiDispatcher& dispatcher);
    ~WorkbenchDraftRegistry();
    WorkbenchDraftRegistry(const WorkbenchDraftRegistry&) = delete;
    WorkbenchDraftRegistry& operator=(const WorkbenchDraftRegistry&) = delete;

    // Adds an entry (baseline and current the value, revision 0) unless the key has one; announces the key always.
    void seed(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value);
    bool isSeeded(const WorkbenchDraftKey& key) const;
    // StateError "Draft is not seeded: <key>" without an entry.
    const WorkbenchDraftEntry& entry(const WorkbenchDraftKey& key) const;
    const WorkbenchDraftValue& valueOf(const WorkbenchDraftKey& key) const;
    // A local edit: current = value, revision + 1.
    void replaceValue(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value);
    // The value was saved: baseline = value; current keeps the user's text (a newer edit stays).
    void update(const WorkbenchDraftKey& key, const WorkbenchDraftValue& value);

    // Sends the key's entry (later, never inside this call), then again after each announcement of the key, as the
    // entry is when it is handed on; an entry gone by then reaches onError. Throws at once when disposed or when the
    // key is not seeded. Ends when the handle goes.
    [[nodiscard]] ListenerHandle watch(const WorkbenchDraftKey& key, EntryListener onEntry, ErrorListener onError = {});
    // The synchronous change channel.
    [[nodiscard]] ListenerHandle onChanged(std::function<void(const WorkbenchDraftKey& key)> listener);

    // Once: removes every entry and closes the change channel.
    void dispose();
    bool isDisposed() const { return m_data->disposed; }

private:
    struct Data {
        bool disposed = false;
        QHash<WorkbenchDraftKey, WorkbenchDraftEntry> entries;
        std::unique_ptr<BroadcastChannel<WorkbenchDraftKey>> changes =
            std::make_unique<BroadcastChannel<WorkbenchDraftKey>>();
    };

    void requireOpen() const;
    WorkbenchDraftEntry& requireEntry(const WorkbenchDraftKey& key);
    void announce(const WorkbenchDraftKey& key);

    UiDispatcher* m_dispatcher;
    std::shared_ptr<Data> m_data;
};

// One registry per runtime scope, disposed with its provider.
extern const ProviderFamily<std::shared_ptr<WorkbenchDraftRegistry>, WorkbenchRuntimeScope>
    workbenchDraftRegistryProvider;

} // namespace mz
