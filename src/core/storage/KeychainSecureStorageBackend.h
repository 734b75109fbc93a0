#pragma once

#include "SecureStorageBackend.h"

namespace mz {

// The operating system's secure storage through qtkeychain (the Secret Service or KWallet on Linux). Never falls
// back to plain text: when no keychain is reachable, every operation fails with a StorageFailure.
class KeychainSecureStorageBackend : public SecureStorageBackend {
public:
    // The service name under which the app's entries are filed in the keychain.
    static const QString defaultService;

    explicit KeychainSecureStorageBackend(QString service = defaultService);

    const QString& service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace mz
