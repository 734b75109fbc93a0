#pragma once

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class KeyValueStore;

// Where the app settings record lives.
class AppSettingsStore {
public:
    virtual ~AppSettingsStore();
    // The stored JSON object, or none when absent or unreadable.
    virtual QCoro::Task<std::optional<Json>> read() = 0;
    // Removes the record; true when it is gone.
    virtual QCoro::Task<bool> clear() = 0;
};

// "app_settings" in the key-value store.
class KeyValueAppSettingsStore final : public AppSettingsStore {
public:
    explicit KeyValueAppSettingsStore(std::shared_ptr<KeyValueStore> store);
    QCoro::Task<std::optional<Json>> read() override;
    QCoro::Task<bool> clear() override;

private:
    std::shared_ptr<KeyValueStore> m_store;
};

extern const Provider<std::shared_ptr<AppSettingsStore>> appSettingsStoreProvider;

} // namespace mz
