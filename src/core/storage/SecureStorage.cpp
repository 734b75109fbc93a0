/*
 * Gives callers asynchronous access to secrets held by a back end and clears old plaintext copies
 * from the key-value store. The SecureStorage methods are not coroutines themselves: they pass
 * copies of their members to the free coroutines above them, so an operation in flight keeps its
 * back end alive even if the SecureStorage object goes first. Reads and writes touch the back end
 * alone, while removal can reach both places. createSecureStorage picks the back end and binds the
 * remover to the key-value store.
 */
#include "SecureStorage.h"

#include "InMemorySecureStorageBackend.h"
#include "KeyValueStore.h"
#include "KeychainSecureStorageBackend.h"
#include "StorageKeys.h"

#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"

namespace mz {

QString toString(AppSecureStoragePersistence persistence) {
    switch (persistence) {
    case AppSecureStoragePersistence::platformSecure:
        return QStringLiteral("AppSecureStoragePersistence.platformSecure");
    case AppSecureStoragePersistence::memory:
        return QStringLiteral("AppSecureStoragePersistence.memory");
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new enumerator is left out.
    return {};
}

namespace {

QCoro::Task<> removePlaintextCopy(SecureStorage::PlaintextRemover remover, QString key) {
    // Stays false when there is no remover, so a missing remover counts as a refusal and throws
    // below.
    bool removed = false;
    if (remover) {
        // With the key-value store behind the remover, the key leaves memory during this call and
        // the await then waits for the file. An absent key settles true at once, so repeating the
        // removal is harmless.
        KeyValueWrite removal = remover(key);
        removed = co_await removal;
    }
    if (!removed)
        throw StateError(QStringLiteral("Failed to remove legacy plaintext value for ") + key);
}

QCoro::Task<std::optional<QString>> readFrom(std::shared_ptr<SecureStorageBackend> backend, QString key) {
    co_return co_await backend->read(key);
}

QCoro::Task<> writeTo(std::shared_ptr<SecureStorageBackend> backend, QString key, QString value) {
    co_await backend->write(key, value);
    // Reached only when the back end did not throw. The key is logged, never the value.
    diagnostics::debugLine(QStringLiteral("Written to secure storage: ") + key);
}

QCoro::Task<> removeFrom(std::shared_ptr<SecureStorageBackend> backend, SecureStorage::PlaintextRemover remover,
                         QString key) {
    // co_await is not allowed inside a catch handler, so the error is kept here and rethrown after
    // the plaintext step. If that step throws too, its StateError is the one the caller gets.
    std::exception_ptr backendError;
    try {
        co_await backend->remove(key);
    } catch (...) {
        backendError = std::current_exception();
    }
    // The plaintext copy goes even when the secure delete failed: a secret must not stay in the clear.
    if (SecureStorage::isLegacyKey(key))
        co_await removePlaintextCopy(remover, key);
    if (backendError)
        std::rethrow_exception(backendError);
    diagnostics::debugLine(QStringLiteral("Deleted from secure storage: ") + key);
}

} // namespace

SecureStorage::SecureStorage(std::shared_ptr<SecureStorageBackend> backend, PlaintextRemover plaintextRemover)
    : m_backend(std::move(backend)), m_plaintextRemover(std::move(plaintextRemover)) {
    if (!m_backend)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("backend"));
}

const QStringList& SecureStorage::legacyKeys() {
    // Built on the first call and kept until the process ends, so references into the list stay
    // valid while a coroutine is suspended.
    static const QStringList keys{storageKeys::authSession, storageKeys::legacyAccessToken,
                                  storageKeys::legacyRefreshToken};
    return keys;
}

bool SecureStorage::isLegacyKey(const QString& key) {
    return legacyKeys().contains(key);
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) {
    return readFrom(m_backend, std::move(key));
}

QCoro::Task<> SecureStorage::write(QString key, QString value) {
    return writeTo(m_backend, std::move(key), std::move(value));
}

QCoro::Task<> SecureStorage::remove(QString key) {
    return removeFrom(m_backend, m_plaintextRemover, std::move(key));
}

QCoro::Task<> SecureStorage::removeLegacyPlaintext(QString key) {
    return removePlaintextCopy(m_plaintextRemover, std::move(key));
}

std::shared_ptr<SecureStorage> createSecureStorage(std::shared_ptr<KeyValueStore> keyValueStore,
                                                   const AppPlatformCapabilities& capabilities,
                                                   AppSecureStoragePersistence persistence) {
    if (!keyValueStore)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("keyValueStore"));
    // The plaintext test back end of other platforms is never offered: secrets are not written in the clear here.
    if (capabilities.targetsOhos)
        throw UnsupportedError(QStringLiteral("OHOS secure storage requested outside OHOS."));
    std::shared_ptr<SecureStorageBackend> backend;
    if (persistence == AppSecureStoragePersistence::platformSecure) {
        backend = std::make_shared<KeychainSecureStorageBackend>();
    } else {
        backend = InMemorySecureStorageBackend::processWide();
    }
    // The captured pointer keeps the key-value store alive as long as the storage, or a removal in
    // flight, holds a copy of the remover.
    auto remover = [keyValueStore](const QString& key) { return keyValueStore->remove(key); };
    return std::make_shared<SecureStorage>(std::move(backend), std::move(remover));
}

QCoro::Task<> removeLegacyPlaintextSecrets(std::shared_ptr<SecureStorage> storage) {
    // One key at a time: the next removal starts only after the previous one was answered.
    for (const QString& key : SecureStorage::legacyKeys())
        co_await storage->removeLegacyPlaintext(key);
}

const Provider<std::shared_ptr<SecureStorage>> secureStorageProvider{
    "secureStorageProvider", [](Ref& ref) {
        return createSecureStorage(ref.watch(keyValueStoreProvider), ref.watch(platformCapabilitiesProvider));
    }};

} // namespace mz
