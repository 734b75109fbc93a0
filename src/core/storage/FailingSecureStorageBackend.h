#pragma once

#include "SecureStorageBackend.h"

#include <QStringList>

#include <memory>

namespace mz {

// A back end for tests that fails on demand and can hold operations mid-way, in front of another back end (an
// in-memory one unless given). Every call is recorded, failed or not.
class FailingSecureStorageBackend : public SecureStorageBackend {
public:
    enum class Operation { read, write, remove };

    explicit FailingSecureStorageBackend(std::shared_ptr<SecureStorageBackend> inner = {});
    ~FailingSecureStorageBackend() override;

    // The next `times` operations of that kind on `key` (on any key when empty) throw a StorageFailure instead of
    // reaching the inner back end; a negative count fails every one of them until cleared.
    void failOn(Operation operation, const QString& key = {}, int times = -1);
    void clearFailures();

    // While held, operations wait before they reach the inner back end (and before any failure is decided) until
    // release() lets every waiting one go on.
    void hold();
    void release();
    int heldCount() const;

    // One entry per call, "read <key>", "write <key>" or "remove <key>", in call order.
    const QStringList& calls() const;
    void clearCalls();

    const std::shared_ptr<SecureStorageBackend>& inner() const;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace mz
