/*
 * Keeps the settings record under one key of the key-value store, with reading and removal as
 * tasks. The methods pass their store pointer to free coroutines, so a running task does not
 * depend on the object that started it.
 */
#include "features/account/settings/AppSettingsStore.h"

#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

QCoro::Task<std::optional<Json>> readTask(std::shared_ptr<KeyValueStore> store) {
    // The read itself does not wait; the task form only serves the interface.
    co_return store->readJsonMap(storageKeys::appSettings);
}

QCoro::Task<bool> clearTask(std::shared_ptr<KeyValueStore> store) {
    KeyValueWrite removal = store->remove(storageKeys::appSettings);
    // Waits for the removal, so the result tells whether it succeeded.
    co_return co_await removal;
}

} // namespace

AppSettingsStore::~AppSettingsStore() = default;

KeyValueAppSettingsStore::KeyValueAppSettingsStore(std::shared_ptr<KeyValueStore> store) : m_store(std::move(store)) {}

QCoro::Task<std::optional<Json>> KeyValueAppSettingsStore::read() {
    return readTask(m_store);
}

QCoro::Task<bool> KeyValueAppSettingsStore::clear() {
    return clearTask(m_store);
}

const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider{
    "appSettingsStoreProvider", [](Ref& ref) -> std::shared_ptr<AppSettingsStore> {
        return std::make_shared<KeyValueAppSettingsStore>(ref.watch(keyValueStoreProvider));
    }};

} // namespace mz
