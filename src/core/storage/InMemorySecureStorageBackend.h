#pragma once

#include "SecureStorageBackend.h"

#include <QHash>

#include <memory>

namespace mz {

// Secrets in a map that lives as long as the object: tests, and the process-wide store of the in-memory persistence.
class InMemorySecureStorageBackend : public SecureStorageBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Direct access for tests and set-up; no waiting.
    const QHash<QString, QString>& entries() const { return m_entries; }
    void set(const QString& key, const QString& value) { m_entries.insert(key, value); }
    void clear() { m_entries.clear(); }

    // The one map of the run, created on first use and lost when the app ends.
    static std::shared_ptr<InMemorySecureStorageBackend> processWide();

private:
    QHash<QString, QString> m_entries;
};

} // namespace mz
