#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mz {

// Where secrets live: read, write and delete of text values by text key. A failing operation throws (a
// StorageFailure for the platform store); deleting an absent key succeeds.
class SecureStorageBackend {
public:
    virtual ~SecureStorageBackend();

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace mz
