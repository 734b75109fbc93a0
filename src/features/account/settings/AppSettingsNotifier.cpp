/*
 * Shows default settings at once and replaces them when the stored record arrives, or puts the
 * defaults back on a reset. Loading and resetting are tasks that hold the notifier weakly and the
 * store strongly, so either can outlive the notifier. The application version is offered
 * separately as an asynchronous value.
 */
#include "features/account/settings/AppSettingsNotifier.h"

#include "features/account/settings/AppSettingsStore.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QPointer>

namespace mz {

struct AppSettingsNotifier::Flow {
    static QCoro::Task<> load(QPointer<AppSettingsNotifier> self, std::shared_ptr<AppSettingsStore> store) {
        try {
            const std::optional<Json> stored = co_await store->read();
            // The notifier may have gone during the read. A missing record or one that is not an
            // object changes nothing.
            if (self && stored && stored->is_object())
                self->setState(AppSettings::fromJson(*stored));
        } catch (...) {
            // An unreadable record leaves the defaults.
        }
    }

    static QCoro::Task<bool> reset(QPointer<AppSettingsNotifier> self, std::shared_ptr<AppSettingsStore> store) {
        auto guard = co_await self->m_lock.acquire();
        // Gone while waiting for the lock: the stored record is left as it is.
        if (!self)
            co_return false;
        // Read under the lock, so a second reset sees the outcome of the first and not its
        // temporary defaults.
        const AppSettings previous = self->m_state;
        bool cleared = false;
        try {
            // The defaults show before the removal is finished and are taken back below if it
            // fails.
            self->setState(AppSettings{});
            cleared = co_await store->clear();
        } catch (...) {
            // An exception counts as a failed removal.
            cleared = false;
        }
        if (!cleared && self)
            self->setState(previous);
        co_return cleared;
    }
};

AppSettingsNotifier::AppSettingsNotifier(std::shared_ptr<AppSettingsStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {}

AppSettingsNotifier::~AppSettingsNotifier() = default;

QCoro::Task<> AppSettingsNotifier::load() {
    return Flow::load(this, m_store);
}

QCoro::Task<bool> AppSettingsNotifier::reset() {
    return Flow::reset(this, m_store);
}

void AppSettingsNotifier::setState(AppSettings state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

const Provider<std::shared_ptr<AppSettingsNotifier>> appSettingsProvider{
    "appSettingsProvider", [](Ref& ref) {
        auto notifier = std::make_shared<AppSettingsNotifier>(ref.watch(appSettingsStoreProvider));
        // Not awaited, so watchers get the notifier with its defaults straight away.
        runDetached(QStringLiteral("AppSettingsNotifier.load"), notifier->load());
        return notifier;
    }};

namespace {
QCoro::Task<QString> packageVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    // A version of only spaces is empty after trimming and counts as unknown too.
    if (version.isEmpty())
        throw StateError(QStringLiteral("The application version is unknown"));
    co_return version;
}
} // namespace

const Provider<AsyncValue<QString>> appVersionProvider =
    makeAsyncProvider<QString>("appVersionProvider", [](Ref&) { return packageVersion(); });

} // namespace mz
