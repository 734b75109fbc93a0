#pragma once

#include "SecureStorageBackend.h"

#include "core/config/AppConfig.h"
#include "core/scope/Scope.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class KeyValueStore;
class KeyValueWrite;

enum class AppSecureStoragePersistence {
    // The operating system's secure storage.
    platformSecure,
    // A process-wide in-memory map, lost when the app ends.
    memory,
};
QString toString(AppSecureStoragePersistence persistence);

// Secrets (the session and its tokens, pending payment attempts) in the operating system's secure storage. Older
// builds kept the session and its two tokens in plain text in the key-value store under the same keys; deleting
// such a key removes that copy too, and start-up removes all of them. Nothing is cached: every read reaches the back
// end. Operations are not serialised; callers that read, modify and write hold their own lock.
class SecureStorage {
public:
    // Removes a key from the key-value store; answers false when the store refused (a plain bool converts).
    using PlaintextRemover = std::function<KeyValueWrite(const QString& key)>;

    SecureStorage(std::shared_ptr<SecureStorageBackend> backend, PlaintextRemover plaintextRemover);

    // "auth_session", "access_token", "refresh_token", in this order.
    static const QStringList& legacyKeys();
    static bool isLegacyKey(const QString& key);

    const std::shared_ptr<SecureStorageBackend>& backend() const { return m_backend; }

    // The stored text, or none. Back-end errors propagate.
    QCoro::Task<std::optional<QString>> read(QString key);
    // Back-end errors propagate.
    QCoro::Task<> write(QString key, QString value);
    // Deletes the entry; for a legacy key also its plaintext copy, even when the secure delete failed (whose error is
    // then rethrown).
    QCoro::Task<> remove(QString key);
    // Removes the key's plaintext copy from the key-value store; StateError "Failed to remove legacy plaintext value
    // for <key>" when the store refuses.
    QCoro::Task<> removeLegacyPlaintext(QString key);

private:
    std::shared_ptr<SecureStorageBackend> m_backend;
    PlaintextRemover m_plaintextRemover;
};

// The secure storage of this platform over the key-value store. With the OHOS flag set this fails with
// UnsupportedError "OHOS secure storage requested outside OHOS.". The app always asks for platformSecure.
std::shared_ptr<SecureStorage>
createSecureStorage(std::shared_ptr<KeyValueStore> keyValueStore, const AppPlatformCapabilities& capabilities,
                    AppSecureStoragePersistence persistence = AppSecureStoragePersistence::platformSecure);

// Start-up: removes the plaintext copy of every legacy key, in order; the first refusal stops it with its error.
QCoro::Task<> removeLegacyPlaintextSecrets(std::shared_ptr<SecureStorage> storage);

// Built with createSecureStorage over the key-value store and the platform flags; the root scope overrides it with
// the instance made at start-up.
extern const Provider<std::shared_ptr<SecureStorage>> secureStorageProvider;

} // namespace mz
