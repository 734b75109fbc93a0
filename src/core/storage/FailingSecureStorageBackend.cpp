/*
 * Routes each storage operation through enter(), which logs it, parks it while the gate is held,
 * then applies the failure rules; only then does the inner back end see it. The coroutines are
 * free functions that own a share of State, so a suspended operation does not depend on the
 * wrapper staying alive. State has no locking of its own.
 */
#include "FailingSecureStorageBackend.h"

#include "InMemorySecureStorageBackend.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"

#include <vector>

namespace mz {

namespace {
using Operation = FailingSecureStorageBackend::Operation;

QString operationName(Operation operation) {
    switch (operation) {
    case Operation::read:
        return QStringLiteral("read");
    case Operation::write:
        return QStringLiteral("write");
    case Operation::remove:
        return QStringLiteral("remove");
    }
    return {};
}

struct FailureRule {
    Operation operation;
    QString key;
    // Positive values count down to removal; a negative one is never changed, so its rule stays
    // until cleared.
    int remaining;
};
} // namespace

struct FailingSecureStorageBackend::State {
    std::shared_ptr<SecureStorageBackend> inner;
    std::vector<FailureRule> rules;
    QStringList calls;
    bool held = false;
    int waiting = 0;
    SharedPromise<void> gate;

    // The first matching rule in the order added decides, so an unlimited rule hides later ones
    // for the same operation and key. With a count of 2, the first call leaves 1 and throws, the
    // second reaches 0, erases the rule and throws, and the third passes.
    void throwIfFailing(Operation operation, const QString& key) {
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->operation != operation || (!it->key.isEmpty() && it->key != key))
                continue;
            // Erasing invalidates the iterator, which is fine only because the throw below leaves
            // the loop at once.
            if (it->remaining > 0 && --it->remaining == 0)
                rules.erase(it);
            throw StorageFailure(
                QStringLiteral("Injected secure-storage failure: %1 %2").arg(operationName(operation), key));
        }
    }
};

namespace {
using State = FailingSecureStorageBackend::State;

QCoro::Task<> enter(std::shared_ptr<State> state, Operation operation, QString key) {
    state->calls.append(operationName(operation) + QLatin1Char(' ') + key);
    // A loop, not a single test: if hold() is called again before this coroutine resumes, it must
    // wait once more on the new gate.
    while (state->held) {
        auto opened = state->gate.future();
        ++state->waiting;
        co_await opened;
        --state->waiting;
    }
    state->throwIfFailing(operation, key);
}

QCoro::Task<std::optional<QString>> readVia(std::shared_ptr<State> state, QString key) {
    co_await enter(state, Operation::read, key);
    co_return co_await state->inner->read(key);
}

QCoro::Task<> writeVia(std::shared_ptr<State> state, QString key, QString value) {
    co_await enter(state, Operation::write, key);
    co_await state->inner->write(key, value);
}

QCoro::Task<> removeVia(std::shared_ptr<State> state, QString key) {
    co_await enter(state, Operation::remove, key);
    co_await state->inner->remove(key);
}
} // namespace

FailingSecureStorageBackend::FailingSecureStorageBackend(std::shared_ptr<SecureStorageBackend> inner)
    : m_state(std::make_shared<State>()) {
    m_state->inner = inner ? std::move(inner) : std::make_shared<InMemorySecureStorageBackend>();
}

FailingSecureStorageBackend::~FailingSecureStorageBackend() = default;

void FailingSecureStorageBackend::failOn(Operation operation, const QString& key, int times) {
    // A stored count of 0 would never be decremented or erased, and so would fail forever.
    if (times == 0)
        return;
    m_state->rules.push_back({operation, key, times});
}

// Operations still held are spared too, since they consult the rules only after release.
void FailingSecureStorageBackend::clearFailures() {
    m_state->rules.clear();
}

void FailingSecureStorageBackend::hold() {
    m_state->held = true;
}

void FailingSecureStorageBackend::release() {
    m_state->held = false;
    // The fresh gate goes in before the old one completes, so a waiter that finds the store held
    // again waits on an uncompleted promise.
    auto opened = std::exchange(m_state->gate, SharedPromise<void>());
    opened.complete();
}

int FailingSecureStorageBackend::heldCount() const {
    return m_state->waiting;
}

const QStringList& FailingSecureStorageBackend::calls() const {
    return m_state->calls;
}

void FailingSecureStorageBackend::clearCalls() {
    m_state->calls.clear();
}

const std::shared_ptr<SecureStorageBackend>& FailingSecureStorageBackend::inner() const {
    return m_state->inner;
}

QCoro::Task<std::optional<QString>> FailingSecureStorageBackend::read(QString key) {
    return readVia(m_state, key);
}

QCoro::Task<> FailingSecureStorageBackend::write(QString key, QString value) {
    return writeVia(m_state, key, value);
}

QCoro::Task<> FailingSecureStorageBackend::remove(QString key) {
    return removeVia(m_state, key);
}

} // namespace mz
