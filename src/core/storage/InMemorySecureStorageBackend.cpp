/*
 * Serves secrets from a hash without ever awaiting: a missing key reads as nullopt, a write
 * replaces the earlier value, and removing an absent key does nothing.
 */
#include "InMemorySecureStorageBackend.h"

namespace mz {

SecureStorageBackend::~SecureStorageBackend() = default;

QCoro::Task<std::optional<QString>> InMemorySecureStorageBackend::read(QString key) {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> InMemorySecureStorageBackend::write(QString key, QString value) {
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStorageBackend::remove(QString key) {
    m_entries.remove(key);
    co_return;
}

std::shared_ptr<InMemorySecureStorageBackend> InMemorySecureStorageBackend::processWide() {
    // The language makes this initialisation thread-safe, but not later use of the map.
    static const auto instance = std::make_shared<InMemorySecureStorageBackend>();
    return instance;
}

} // namespace mz
