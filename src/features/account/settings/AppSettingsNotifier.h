#pragma once

#include "features/account/settings/AppSettings.h"

#include "core/async/AsyncLock.h"
#include "core/scope/Scope.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class AppSettingsStore;

// Holds the app settings: the defaults at once, then the stored record once it has been read. Lives in the root
// scope.
class AppSettingsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(mz::AppSettings state READ state NOTIFY stateChanged)

public:
    explicit AppSettingsNotifier(std::shared_ptr<AppSettingsStore> store, QObject* parent = nullptr);
    ~AppSettingsNotifier() override;

    const AppSettings& state() const { return m_state; }

    // Reads the stored record (not awaited by the provider); an error leaves the defaults.
    QCoro::Task<> load();
    // Back to the defaults and the stored record removed; false (previous settings restored) when the removal
    // failed. Two resets never overlap.
    QCoro::Task<bool> reset();

signals:
    void stateChanged();

private:
    struct Flow;
    void setState(AppSettings state);

    std::shared_ptr<AppSettingsStore> m_store;
    AsyncLock m_lock;
    AppSettings m_state;
};

extern const Provider<std::shared_ptr<AppSettingsNotifier>> appSettingsProvider;

// The application's version text as the package reports it; fails when it is unknown.
extern const Provider<AsyncValue<QString>> appVersionProvider;

} // namespace mz
