/*
 * Keeps one active-session record per user in the key-value store and serialises access to it with
 * an asynchronous lock. The public methods forward to free coroutines, which work out the key,
 * take the lock and then call the Locked helpers; those helpers take no lock themselves and rely
 * on the caller holding it. A record that cannot be decoded is removed during the read and
 * reported as none. Updating is optimistic: read, change outside the lock, then replace only if
 * the stored value is still the one read.
 */
#include "features/workbench/core/session/ActiveSessionStore.h"

#include "core/async/AsyncLock.h"
#include "core/result/Exceptions.h"
#include "core/result/JsonValues.h"
#include "core/storage/KeyValueStore.h"
#include "features/workbench/core/session/ActiveSessionRecord.h"

#include <nlohmann/json.hpp>

namespace mz {

// Shared between the store object and its running coroutines, so a coroutine that outlives the
// object still has both the storage and the lock. The lock orders only calls that share this
// State.
struct ActiveSessionStore::State {
    std::shared_ptr<KeyValueStore> keyValue;
    AsyncLock lock;
};

namespace {

using ActiveSessionStoreStatePtr = std::shared_ptr<ActiveSessionStore::State>;

const QString persistFailed = QStringLiteral("Unable to persist workbench active session.");
const QString removeFailed = QStringLiteral("Unable to remove workbench active session.");

// Decodes the stored text; FormatException for anything that is not a readable record.
WorkbenchActiveSession decodeRecord(const KeyValueStore& keyValue, const QString& key) {
    const QString malformed = QStringLiteral("Active-session record is malformed.");
    std::optional<QString> text;
    // A value of another type under the key counts as a malformed record, so readLocked clears it
    // like any other unreadable one.
    try {
        text = keyValue.readString(key);
    } catch (const KeyValueTypeError&) {
        throw FormatException(malformed);
    }
    if (!text)
        throw FormatException(malformed);
    const auto object = json::parse(text->toStdString());
    if (!object || !object->is_object())
        throw FormatException(malformed);
    return parseActiveSession(*object);
}

// The caller holds the lock. Storage reports failure as false, which becomes an exception here so
// that it cannot go unnoticed.
QCoro::Task<> removeLocked(ActiveSessionStoreStatePtr d, QString key) {
    KeyValueWrite removal = d->keyValue->remove(key);
    const bool removed = co_await removal;
    if (!removed)
        throw StateError(removeFailed);
}

// The caller holds the lock, which also covers the removal of an unreadable record: no write can
// slip in between and be deleted by mistake.
QCoro::Task<std::optional<WorkbenchActiveSession>> readLocked(ActiveSessionStoreStatePtr d, QString key) {
    if (!d->keyValue->contains(key))
        co_return std::nullopt;
    // Carries the outcome out of the handlers, because C++ does not allow co_await inside a catch
    // block.
    bool unreadable = false;
    try {
        co_return decodeRecord(*d->keyValue, key);
    } catch (const FormatException&) {
        unreadable = true;
    } catch (const ArgumentError&) {
        unreadable = true;
    }
    // If this removal fails, its StateError reaches the reader instead of none.
    if (unreadable)
        co_await removeLocked(d, key);
    co_return std::nullopt;
}

// The caller holds the lock. A session that cannot be encoded and a write that storage refuses
// look the same to the caller.
QCoro::Task<> writeLocked(ActiveSessionStoreStatePtr d, QString key, WorkbenchActiveSession session) {
    QString text;
    try {
        text = activeSessionRecord::encode(session);
    } catch (const nlohmann::json::exception&) {
        throw StateError(persistFailed);
    }
    KeyValueWrite write = d->keyValue->writeString(key, text);
    const bool written = co_await write;
    if (!written)
        throw StateError(persistFailed);
}

QCoro::Task<std::optional<WorkbenchActiveSession>> readImpl(ActiveSessionStoreStatePtr d, QString userId) {
    // Worked out before the lock is requested, so a blank user id fails without waiting behind
    // other work.
    const QString key = activeSessionRecord::storageKey(userId);
    auto guard = co_await d->lock.acquire();
    co_return co_await readLocked(d, key);
}

QCoro::Task<bool> restoreIfImpl(ActiveSessionStoreStatePtr d, QString userId, WorkbenchActiveSession expected,
                                std::optional<WorkbenchActiveSession> replacement) {
    const QString key = activeSessionRecord::storageKey(userId);
    auto guard = co_await d->lock.acquire();
    // Read and compared under the same lock as the write that follows, which is what makes the
    // replacement atomic among this store's calls. An empty or unreadable record reads as none,
    // never equals `expected` and gives false.
    const std::optional<WorkbenchActiveSession> stored = co_await readLocked(d, key);
    if (stored != expected)
        co_return false;
    if (replacement)
        co_await writeLocked(d, key, *replacement);
    else
        co_await removeLocked(d, key);
    co_return true;
}

QCoro::Task<> writeImpl(ActiveSessionStoreStatePtr d, QString userId, WorkbenchActiveSession session) {
    const QString key = activeSessionRecord::storageKey(userId);
    auto guard = co_await d->lock.acquire();
    co_await writeLocked(d, key, std::move(session));
}

// The function may be called several times, each time with a fresh session, so side effects in it
// would repeat. Example: it turns A into A2, but B is stored before the lock is taken;
// restoreIfImpl finds B instead of A and answers false, and the next round applies the function to
// B. If the record was removed instead, the next read ends the loop with none.
QCoro::Task<std::optional<WorkbenchActiveSession>> updateImpl(ActiveSessionStoreStatePtr d, QString userId,
                                                              ActiveSessionStore::Mutation mutate) {
    activeSessionRecord::storageKey(userId); // a blank user id fails before anything is read
    while (true) {
        std::optional<WorkbenchActiveSession> current = co_await readImpl(d, userId);
        if (!current)
            co_return std::nullopt;
        // Outside the lock: the caller's function may take its time, a concurrent writer makes this loop retry.
        WorkbenchActiveSession next = mutate(*current);
        if (next == *current)
            co_return current;
        const bool replaced = co_await restoreIfImpl(d, userId, *current, next);
        if (replaced)
            co_return next;
    }
}

QCoro::Task<> removeImpl(ActiveSessionStoreStatePtr d, QString userId) {
    const QString key = activeSessionRecord::storageKey(userId);
    auto guard = co_await d->lock.acquire();
    co_await removeLocked(d, key);
}

} // namespace

ActiveSessionStore::ActiveSessionStore(std::shared_ptr<KeyValueStore> keyValue) : d(std::make_shared<State>()) {
    d->keyValue = std::move(keyValue);
}

// Not a coroutine itself: it passes the shared State by value, so the running coroutine does not
// refer to this object. The methods below do the same.
QCoro::Task<std::optional<WorkbenchActiveSession>> ActiveSessionStore::read(QString userId) {
    return readImpl(d, std::move(userId));
}

QCoro::Task<> ActiveSessionStore::write(QString userId, WorkbenchActiveSession session) {
    return writeImpl(d, std::move(userId), std::move(session));
}

QCoro::Task<bool> ActiveSessionStore::restoreIf(QString userId, WorkbenchActiveSession expected,
                                                std::optional<WorkbenchActiveSession> replacement) {
    return restoreIfImpl(d, std::move(userId), std::move(expected), std::move(replacement));
}

QCoro::Task<std::optional<WorkbenchActiveSession>> ActiveSessionStore::update(QString userId, Mutation mutate) {
    return updateImpl(d, std::move(userId), std::move(mutate));
}

QCoro::Task<> ActiveSessionStore::remove(QString userId) {
    return removeImpl(d, std::move(userId));
}

bool ActiveSessionStore::isLocked() const {
    return d->lock.isLocked();
}

// Users of this provider share one store and hence one lock; a second store over the same
// key-value store would not wait for it.
const Provider<std::shared_ptr<ActiveSessionStore>> activeSessionStoreProvider{
    "activeSessionStoreProvider",
    [](Ref& ref) { return std::make_shared<ActiveSessionStore>(ref.watch(keyValueStoreProvider)); }};

} // namespace mz
