#pragma once

#include "core/result/Exceptions.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QString>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QSaveFile;

namespace mz {

// A key-value entry read as a type it does not hold.
class KeyValueTypeError : public Exception {
public:
    using Exception::Exception;
    QString toString() const override;
};

namespace detail {
struct KeyValueBatch;
}

// The answer to one write of the key-value store: whether the file took it. Memory already holds the change when
// the write returns; the answer comes once the file was written (or refused it). Await it: the coroutine resumes
// from the event loop once the file holds the write (never inside the write call), and one destroyed while it
// waits is never resumed. wait() blocks where that is right (start-up, shutdown, tests). A write that needed no
// file change, or was refused before reaching the file, is settled from the start.
class KeyValueWrite {
public:
    // Settled with this answer (also lets a plain `return true;` stand for a write that needed nothing).
    KeyValueWrite(bool accepted = true); // NOLINT(google-explicit-constructor)

    bool isSettled() const;
    // Blocks the calling (UI) thread until the file took the write or refused it; runs no event loop.
    bool wait();
    // wait(): code written for the store's synchronous form keeps its meaning (and its cost on the UI thread).
    explicit operator bool() { return wait(); }
    // Why the file refused the write (for the log), once settled false; empty otherwise.
    QString error() const;

    // Lives in the awaiting coroutine's frame: it registers with its batch when it suspends and leaves the batch
    // when destroyed (a destroyed coroutine destroys it), so a posted resumption only reaches waiters still there.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<detail::KeyValueBatch> batch, bool accepted);
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();

        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const;

    private:
        friend struct detail::KeyValueBatch;
        std::shared_ptr<detail::KeyValueBatch> m_batch;
        bool m_accepted;
        std::coroutine_handle<> m_handle;
    };
    Awaiter operator co_await() const;

private:
    friend class KeyValueStore;
    explicit KeyValueWrite(std::shared_ptr<detail::KeyValueBatch> batch);
    std::shared_ptr<detail::KeyValueBatch> m_batch;
    bool m_accepted = true;
};

// Small settings and caches: one JSON file in the app's data directory, loaded into memory once and read without
// waiting. A write changes memory at once; the writes of one event-loop turn go to the file together, written
// beside it and swapped in (QSaveFile) on a worker thread, so the UI thread never waits for the disk unless it asks
// to. A write is acknowledged (its KeyValueWrite answers true) only once the file holds it; a crash leaves the
// previous file whole. A write the file refused answers false and its change leaves memory again (unless a later
// write to the same key is still on its way). A lock file beside the file keeps a second running instance of the
// app out. The directory is private to the user (0700), the file too (0600). UI thread only.
class KeyValueStore {
public:
    struct Options {
        // Where the file and its lock live; created when missing.
        QString directory;
        // Runs on the writer thread after the new content is written and before it replaces the file; false
        // abandons the write (tests interrupt writes with it).
        std::function<bool(QSaveFile& pending)> beforeCommit;
    };

    static inline const QString fileName = QStringLiteral("key_value_store.json");
    static inline const QString lockFileName = QStringLiteral("key_value_store.lock");

    // Locks the directory and loads the file. StateError when another instance holds the lock or the directory
    // cannot be used. A file that is not a JSON object, or nests deeper than jsonDepthLimit, is set aside (renamed
    // with a ".corrupt-" suffix and a time stamp, made unique when taken) and the store starts empty.
    static std::shared_ptr<KeyValueStore> open(Options options);
    static std::shared_ptr<KeyValueStore> open(const QString& directory);

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;
    // Writes what is still on its way, then releases the lock.
    ~KeyValueStore();

    QString directory() const;
    QString filePath() const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    // Typed reads from memory: none when the key is absent, KeyValueTypeError when it holds another type (an
    // integer outside the 64-bit range is not an integer).
    std::optional<QString> readString(const QString& key) const;
    std::optional<qint64> readInt(const QString& key) const;
    // Integers read as doubles too.
    std::optional<double> readDouble(const QString& key) const;
    std::optional<bool> readBool(const QString& key) const;
    std::optional<QStringList> readStringList(const QString& key) const;
    // The JSON object under the key: stored as one, or as its text (the form older builds wrote). None when absent
    // or anything else. Never throws.
    std::optional<Json> readJsonMap(const QString& key) const;

    // Each write answers whether the file took it (see KeyValueWrite).
    KeyValueWrite writeString(const QString& key, const QString& value);
    KeyValueWrite writeInt(const QString& key, qint64 value);
    // Not-a-number and infinities have no JSON form and are refused.
    KeyValueWrite writeDouble(const QString& key, double value);
    KeyValueWrite writeBool(const QString& key, bool value);
    KeyValueWrite writeStringList(const QString& key, const QStringList& value);
    // Stores the value as JSON; a value nested jsonDepthLimit deep or more is refused (the file could not be read
    // back).
    KeyValueWrite writeJson(const QString& key, Json value);
    // Removes the key; settled true when it was absent.
    KeyValueWrite remove(const QString& key);

    // Settles once everything written so far is in the file (true) or one of those writes was refused (false).
    KeyValueWrite flush();

    struct Impl;

private:
    explicit KeyValueStore(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> d;
};

// The process-wide store in the app's data location (QStandardPaths::AppDataLocation unless `directory` is given),
// opened by the first call; later calls return the same instance. A failed open throws and leaves nothing behind,
// so a later call tries again.
std::shared_ptr<KeyValueStore> initKeyValueStore(const QString& directory = {});

// The process-wide store, or null before initKeyValueStore succeeded.
std::shared_ptr<KeyValueStore> processKeyValueStore();

// The text stored under the key in the process-wide store's memory; none when absent. StateError before
// initKeyValueStore.
std::optional<QString> readStoredString(const QString& key);

// The process-wide store; it must have been opened at start-up (StateError otherwise). Tests override it.
extern const Provider<std::shared_ptr<KeyValueStore>> keyValueStoreProvider;

} // namespace mz
