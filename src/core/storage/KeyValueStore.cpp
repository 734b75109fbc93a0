#include "KeyValueStore.h"

#include "core/async/UiDispatcher.h"
#include "core/result/Diagnostics.h"
#include "core/result/JsonValues.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mz {

QString KeyValueTypeError::toString() const {
    return QStringLiteral("TypeError: ") + message();
}

namespace {

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// One stored value, immutable once stored, shared by memory and the snapshots the writer thread encodes. Its text
// is made once, by the writer, the first time a snapshot holds it.
struct Stored {
    explicit Stored(Json v) : value(std::move(v)) {}
    Json value;

    const std::string& encoded() const {
        std::call_once(m_once, [this] { m_text = value.dump(-1, ' ', false, Json::error_handler_t::replace); });
        return m_text;
    }

private:
    mutable std::once_flag m_once;
    mutable std::string m_text;
};

using StoredPtr = std::shared_ptr<const Stored>;
// In the order the keys were first written.
using Entries = std::vector<std::pair<std::string, StoredPtr>>;

std::string keyOf(const QString& key) {
    return key.toStdString();
}

QString typeName(const Json& value) {
    return QString::fromUtf8(value.type_name());
}

[[noreturn]] void throwTypeError(const QString& key, const Json& value, const char* expected) {
    throw KeyValueTypeError(QStringLiteral("Key-value entry %1 holds a %2, not a %3")
                                .arg(key, typeName(value), QString::fromLatin1(expected)));
}

QString lockHolder(const QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return QStringLiteral("another process");
    return QStringLiteral("process %1 (%2)").arg(pid).arg(app.isEmpty() ? QStringLiteral("unknown") : app);
}

// Why a write failed, in words: a full disk says so (Qt leaves a short write without any error text).
QString describeWriteError(const QFileDevice& file) {
    if (file.error() == QFileDevice::ResourceError)
        return QStringLiteral("the disk is full (%1)").arg(file.errorString());
    return file.errorString();
}

// The file's text: one entry per line, each value as stored.
std::string encodeFile(const Entries& entries) {
    std::size_t size = 4;
    for (const auto& [key, stored] : entries)
        size += key.size() + stored->encoded().size() + 8;
    std::string text;
    text.reserve(size);
    text += '{';
    bool first = true;
    for (const auto& [key, stored] : entries) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        text += ": ";
        text += stored->encoded();
    }
    text += "\n}\n";
    return text;
}

} // namespace

namespace detail {

// The writes of one turn of the event loop, written to the file together.
struct KeyValueBatch {
    std::weak_ptr<KeyValueStore::Impl> owner;
    // The keys its writes changed, to undo them when the file refuses.
    std::vector<std::string> keys;
    // What memory held when the batch went to the writer.
    Entries snapshot;

    // Set by the writer thread, under the mutex.
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool ok = false;
    QString error;

    // UI thread only.
    bool submitted = false;
    bool settled = false;
    // The coroutines suspended on this batch, in the order they arrived; each leaves when its frame goes.
    std::vector<KeyValueWrite::Awaiter*> waiters;

    void leave(KeyValueWrite::Awaiter* waiter) { std::erase(waiters, waiter); }

    // From the event loop, once settled. Each waiter is looked up again before it is resumed: one resumed earlier
    // may have destroyed a later one's coroutine, which took it off the list. Reaches nothing of the store, which
    // may be gone by then.
    static void resumeWaiters(const std::shared_ptr<KeyValueBatch>& batch) {
        while (!batch->waiters.empty()) {
            KeyValueWrite::Awaiter* waiter = batch->waiters.front();
            batch->waiters.erase(batch->waiters.begin());
            const std::coroutine_handle<> handle = std::exchange(waiter->m_handle, nullptr);
            handle.resume();
        }
    }
};

} // namespace detail

using Batch = detail::KeyValueBatch;

namespace {

// The one thread that writes the file; one batch at a time.
class FileWriter {
public:
    FileWriter(QString filePath, std::function<bool(QSaveFile&)> beforeCommit,
               std::function<void(std::shared_ptr<Batch>)> onFinished)
        : m_filePath(std::move(filePath)), m_beforeCommit(std::move(beforeCommit)), m_onFinished(std::move(onFinished)),
          m_thread([this] { run(); }) {}

    ~FileWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void post(std::shared_ptr<Batch> batch) {
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(batch);
        }
        m_wake.notify_one();
    }

    // Writes the entries in full beside the file and swaps them in. Any thread.
    std::pair<bool, QString> write(const Entries& entries) const {
        const std::string text = encodeFile(entries);
        QSaveFile file(m_filePath);
        // Unbuffered, so a short write (full disk, size limit) shows in write()'s count: QSaveFile of Qt 6.4 still
        // commits a truncated file when only the flush of a buffered write failed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return {false, QStringLiteral("cannot write %1: %2").arg(m_filePath, describeWriteError(file))};
        file.setPermissions(privateFile);
        const char* data = text.data();
        const auto size = static_cast<qint64>(text.size());
        qint64 written = 0;
        // After a short write the next one fails with the reason (no space, size limit), which Qt then reports.
        while (written < size) {
            const qint64 n = file.write(data + written, size - written);
            if (n <= 0)
                break;
            written += n;
        }
        if (written != size || !file.flush() || file.error() != QFileDevice::NoError) {
            const QString reason = describeWriteError(file);
            file.cancelWriting();
            return {false, QStringLiteral("write failed: ") + reason};
        }
        if (m_beforeCommit && !m_beforeCommit(file)) {
            file.cancelWriting();
            // Abandoned on purpose (the tests' hook): nothing went wrong to report.
            return {false, QString()};
        }
        // QSaveFile syncs the new file to disk before it renames it over the old one.
        if (!file.commit())
            return {false, QStringLiteral("commit failed: ") + describeWriteError(file)};
        return {true, {}};
    }

private:
    void run() {
        for (;;) {
            std::shared_ptr<Batch> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_job; });
                if (!m_job)
                    return;
                job = std::move(m_job);
                m_job.reset();
            }
            auto [ok, error] = write(job->snapshot);
            {
                std::lock_guard lock(job->mutex);
                job->ok = ok;
                job->error = std::move(error);
                job->finished = true;
            }
            job->finishedChanged.notify_all();
            m_onFinished(job);
        }
    }

    const QString m_filePath;
    const std::function<bool(QSaveFile&)> m_beforeCommit;
    const std::function<void(std::shared_ptr<Batch>)> m_onFinished;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<Batch> m_job;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

struct KeyValueStore::Impl : std::enable_shared_from_this<KeyValueStore::Impl> {
    QString directory;
    QString filePath;
    std::unique_ptr<QLockFile> lock;
    std::function<bool(QSaveFile&)> beforeCommit;

    Entries memory;
    std::unordered_map<std::string, std::size_t> index;
    // What the file holds.
    Entries durable;

    std::shared_ptr<Batch> inFlight;
    std::shared_ptr<Batch> queued;

    // Receives the writer's answers and the coalescing kick on the UI thread.
    std::unique_ptr<QObject> context;
    std::unique_ptr<FileWriter> writer;

    const Stored* find(const std::string& key) const {
        const auto it = index.find(key);
        return it == index.end() ? nullptr : memory[it->second].second.get();
    }

    void reindex() {
        index.clear();
        for (std::size_t i = 0; i < memory.size(); ++i)
            index.emplace(memory[i].first, i);
    }

    void setEntry(const std::string& key, StoredPtr stored) {
        if (const auto it = index.find(key); it != index.end()) {
            memory[it->second].second = std::move(stored);
            return;
        }
        index.emplace(key, memory.size());
        memory.emplace_back(key, std::move(stored));
    }

    void eraseEntry(const std::string& key) {
        const auto it = index.find(key);
        if (it == index.end())
            return;
        memory.erase(memory.begin() + static_cast<std::ptrdiff_t>(it->second));
        reindex();
    }

    static bool touches(const std::shared_ptr<Batch>& batch, const std::string& key) {
        return batch && std::find(batch->keys.begin(), batch->keys.end(), key) != batch->keys.end();
    }

    // The batch that takes this turn's writes; the writer gets it on the next turn (or when someone waits).
    std::shared_ptr<Batch> queue(const std::string& key) {
        if (!queued) {
            queued = std::make_shared<Batch>();
            queued->owner = weak_from_this();
            if (!inFlight)
                kickLater();
        }
        if (!touches(queued, key))
            queued->keys.push_back(key);
        return queued;
    }

    KeyValueWrite unchanged(const std::string& key) {
        // Equal to what memory holds, but perhaps not yet to what the file holds: answer with the write on its way.
        if (touches(queued, key))
            return KeyValueWrite(queued);
        if (touches(inFlight, key))
            return KeyValueWrite(inFlight);
        return KeyValueWrite(true);
    }

    KeyValueWrite put(const QString& key, Json value) {
        std::string k = keyOf(key);
        if (const Stored* current = find(k); current && current->value == value)
            return unchanged(k);
        setEntry(k, std::make_shared<const Stored>(std::move(value)));
        return KeyValueWrite(queue(k));
    }

    KeyValueWrite erase(const QString& key) {
        std::string k = keyOf(key);
        if (!find(k))
            return unchanged(k);
        eraseEntry(k);
        return KeyValueWrite(queue(k));
    }

    void kickLater() {
        QMetaObject::invokeMethod(
            context.get(),
            [weak = weak_from_this()] {
                if (auto self = weak.lock(); self && !self->inFlight && self->queued)
                    self->submit(self->queued);
            },
            Qt::QueuedConnection);
    }

    // By value: callers pass `queued` itself, which this resets.
    void submit(std::shared_ptr<Batch> batch) {
        batch->submitted = true;
        batch->snapshot = memory;
        if (queued == batch)
            queued.reset();
        inFlight = batch;
        writer->post(batch);
    }

    void settle(std::shared_ptr<Batch> batch) {
        if (batch->settled)
            return;
        batch->settled = true;
        if (inFlight == batch)
            inFlight.reset();
        if (batch->ok) {
            durable = std::move(batch->snapshot);
        } else {
            if (!batch->error.isEmpty())
                diagnostics::debugLine(QStringLiteral("KeyValueStore: %1: %2").arg(filePath, batch->error));
            // Memory goes back to what the file holds, keeping the writes still on their way.
            Entries before = std::move(memory);
            memory = durable;
            reindex();
            if (queued) {
                for (const std::string& key : queued->keys) {
                    const auto kept = std::find_if(before.begin(), before.end(),
                                                   [&](const auto& entry) { return entry.first == key; });
                    if (kept == before.end())
                        eraseEntry(key);
                    else
                        setEntry(key, kept->second);
                }
            }
        }
        batch->snapshot.clear();
        // Posted, also when settled inside wait() or the store's shutdown: the coroutines go on from the event loop,
        // after the file holds the write. Without an application (static teardown) nothing runs them any more.
        if (!batch->waiters.empty() && QCoreApplication::instance())
            UiDispatcher::system().post([batch] { Batch::resumeWaiters(batch); });
        if (queued && !inFlight)
            submit(queued);
    }

    // Blocks until `batch` is settled, settling the batches before it on the way.
    void settleThrough(std::shared_ptr<Batch> batch) {
        while (!batch->settled) {
            if (inFlight) {
                const auto current = inFlight;
                {
                    std::unique_lock lock(current->mutex);
                    current->finishedChanged.wait(lock, [&] { return current->finished; });
                }
                settle(current);
            } else if (queued) {
                submit(queued);
            } else {
                return;
            }
        }
    }

    void shutdown() {
        if (queued)
            settleThrough(queued);
        else if (inFlight)
            settleThrough(inFlight);
        writer.reset();
        context.reset();
    }

    void load() {
        QFile file(filePath);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(
                QStringLiteral("Cannot read the key-value store %1: %2").arg(filePath, file.errorString()));
        const QByteArray bytes = file.readAll();
        file.close();
        std::optional<Json> parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        if (parsed && parsed->is_object()) {
            for (auto it = parsed->begin(); it != parsed->end(); ++it)
                setEntry(it.key(), std::make_shared<const Stored>(std::move(it.value())));
            durable = memory;
            QFile::setPermissions(filePath, privateFile);
            return;
        }
        setAside();
    }

    // Keeps an unreadable file for inspection rather than overwrite it with the next write.
    void setAside() {
        const QString stem = filePath + QStringLiteral(".corrupt-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        QString aside = stem;
        for (int n = 2; QFile::exists(aside) && n < 1000; ++n)
            aside = stem + QLatin1Char('-') + QString::number(n);
        const bool moved = !QFile::exists(aside) && QFile::rename(filePath, aside);
        if (moved)
            QFile::setPermissions(aside, privateFile);
        diagnostics::debugLine(QStringLiteral("KeyValueStore: %1 is not a readable JSON object; %2")
                                   .arg(filePath, moved ? QStringLiteral("moved to ") + aside
                                                        : QStringLiteral("could not move it aside")));
        if (!moved)
            throw StateError(QStringLiteral("The key-value store %1 is unreadable").arg(filePath));
    }
};

KeyValueWrite::KeyValueWrite(bool accepted) : m_accepted(accepted) {}

KeyValueWrite::KeyValueWrite(std::shared_ptr<detail::KeyValueBatch> batch) : m_batch(std::move(batch)) {}

bool KeyValueWrite::isSettled() const {
    return !m_batch || m_batch->settled;
}

bool KeyValueWrite::wait() {
    if (!m_batch)
        return m_accepted;
    if (!m_batch->settled) {
        if (auto owner = m_batch->owner.lock())
            owner->settleThrough(m_batch);
    }
    return m_batch->settled && m_batch->ok;
}

QString KeyValueWrite::error() const {
    return m_batch && m_batch->settled ? m_batch->error : QString();
}

KeyValueWrite::Awaiter KeyValueWrite::operator co_await() const {
    return Awaiter(m_batch, m_accepted);
}

KeyValueWrite::Awaiter::Awaiter(std::shared_ptr<detail::KeyValueBatch> batch, bool accepted)
    : m_batch(std::move(batch)), m_accepted(accepted) {}

KeyValueWrite::Awaiter::~Awaiter() {
    // Holding the batch, this can always leave it, whether or not the store still exists.
    if (m_handle)
        m_batch->leave(this);
}

bool KeyValueWrite::Awaiter::await_ready() const noexcept {
    // A batch whose store is gone was settled by its shutdown; one never settled answers false at once.
    return !m_batch || m_batch->settled || m_batch->owner.expired();
}

void KeyValueWrite::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    // A batch not yet handed to the writer goes at the end of this turn, as writes nobody awaits do.
    m_handle = handle;
    m_batch->waiters.push_back(this);
}

bool KeyValueWrite::Awaiter::await_resume() const {
    if (!m_batch)
        return m_accepted;
    return m_batch->settled && m_batch->ok;
}

KeyValueStore::KeyValueStore(std::shared_ptr<Impl> impl) : d(std::move(impl)) {}

KeyValueStore::~KeyValueStore() {
    if (!d)
        return;
    d->shutdown();
    if (d->lock)
        d->lock->unlock();
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& directory) {
    return open(Options{directory, {}});
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(Options options) {
    if (options.directory.isEmpty())
        throw StateError(QStringLiteral("The key-value store needs a directory"));
    auto impl = std::make_shared<Impl>();
    impl->directory = QDir::cleanPath(options.directory);
    impl->beforeCommit = std::move(options.beforeCommit);
    if (!QDir().mkpath(impl->directory))
        throw StateError(QStringLiteral("Cannot create the data directory %1").arg(impl->directory));
    // The app's data is the user's alone.
    QFile::setPermissions(impl->directory, privateFolder);
    QDir dir(impl->directory);
    impl->filePath = dir.filePath(fileName);

    const QString lockPath = dir.filePath(lockFileName);
    impl->lock = std::make_unique<QLockFile>(lockPath);
    // The lock is held for the whole run: only a dead holder makes it stale, never its age.
    impl->lock->setStaleLockTime(0);
    if (!impl->lock->tryLock(0)) {
        if (impl->lock->error() == QLockFile::LockFailedError) {
            throw StateError(QStringLiteral("The app's data in %1 is in use by another running instance of the app "
                                            "(%2); close it and start again")
                                 .arg(impl->directory, lockHolder(*impl->lock)));
        }
        throw StateError(QStringLiteral("Cannot lock the app's data in %1").arg(impl->directory));
    }
    QFile::setPermissions(lockPath, privateFile);
    impl->load();
    impl->context = std::make_unique<QObject>();
    std::weak_ptr<Impl> weak = impl;
    QObject* context = impl->context.get();
    impl->writer =
        std::make_unique<FileWriter>(impl->filePath, impl->beforeCommit, [weak, context](std::shared_ptr<Batch> batch) {
            // The store joins this thread before it deletes the context.
            QMetaObject::invokeMethod(
                context,
                [weak, batch] {
                    if (auto self = weak.lock())
                        self->settle(batch);
                },
                Qt::QueuedConnection);
        });
    return std::shared_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

QString KeyValueStore::directory() const {
    return d->directory;
}

QString KeyValueStore::filePath() const {
    return d->filePath;
}

bool KeyValueStore::contains(const QString& key) const {
    return d->find(keyOf(key)) != nullptr;
}

QStringList KeyValueStore::keys() const {
    QStringList out;
    out.reserve(qsizetype(d->memory.size()));
    for (const auto& entry : d->memory)
        out.append(QString::fromStdString(entry.first));
    return out;
}

std::optional<QString> KeyValueStore::readString(const QString& key) const {
    const Stored* stored = d->find(keyOf(key));
    if (!stored)
        return std::nullopt;
    if (!stored->value.is_string())
        throwTypeError(key, stored->value, "string");
    return QString::fromStdString(stored->value.get_ref<const std::string&>());
}

std::optional<qint64> KeyValueStore::readInt(const QString& key) const {
    const Stored* stored = d->find(keyOf(key));
    if (!stored)
        return std::nullopt;
    const Json& value = stored->value;
    if (value.is_number_unsigned()) {
        // Above the signed range (the file can hold up to 2^64 - 1) is no qint64.
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(number);
    } else if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    throwTypeError(key, value, "integer");
}

std::optional<double> KeyValueStore::readDouble(const QString& key) const {
    const Stored* stored = d->find(keyOf(key));
    if (!stored)
        return std::nullopt;
    if (stored->value.is_number())
        return stored->value.get<double>();
    throwTypeError(key, stored->value, "number");
}

std::optional<bool> KeyValueStore::readBool(const QString& key) const {
    const Stored* stored = d->find(keyOf(key));
    if (!stored)
        return std::nullopt;
    if (stored->value.is_boolean())
        return stored->value.get<bool>();
    throwTypeError(key, stored->value, "boolean");
}

std::optional<QStringList> KeyValueStore::readStringList(const QString& key) const {
    const Stored* stored = d->find(keyOf(key));
    if (!stored)
        return std::nullopt;
    const Json& value = stored->value;
    if (!value.is_array())
        throwTypeError(key, value, "list of strings");
    QStringList out;
    for (const auto& item : value) {
        if (!item.is_string())
            throwTypeError(key, value, "list of strings");
        out.append(QString::fromStdString(item.get_ref<const std::string&>()));
    }
    return out;
}

std::optional<Json> KeyValueStore::readJsonMap(const QString& key) const {
    try {
        const Stored* stored = d->find(keyOf(key));
        if (!stored)
            return std::nullopt;
        if (stored->value.is_object())
            return stored->value;
        if (!stored->value.is_string())
            return std::nullopt;
        // Older builds stored objects as their text.
        std::optional<Json> decoded = json::parse(stored->value.get_ref<const std::string&>());
        if (!decoded || !decoded->is_object())
            return std::nullopt;
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

KeyValueWrite KeyValueStore::writeString(const QString& key, const QString& value) {
    return d->put(key, value.toStdString());
}

KeyValueWrite KeyValueStore::writeInt(const QString& key, qint64 value) {
    return d->put(key, value);
}

KeyValueWrite KeyValueStore::writeDouble(const QString& key, double value) {
    if (!std::isfinite(value))
        return false;
    return d->put(key, value);
}

KeyValueWrite KeyValueStore::writeBool(const QString& key, bool value) {
    return d->put(key, value);
}

KeyValueWrite KeyValueStore::writeStringList(const QString& key, const QStringList& value) {
    Json list = Json::array();
    for (const auto& item : value)
        list.push_back(item.toStdString());
    return d->put(key, std::move(list));
}

KeyValueWrite KeyValueStore::writeJson(const QString& key, Json value) {
    // The file's own object adds one level.
    if (json::depth(value) >= jsonDepthLimit)
        return false;
    return d->put(key, std::move(value));
}

KeyValueWrite KeyValueStore::remove(const QString& key) {
    return d->erase(key);
}

KeyValueWrite KeyValueStore::flush() {
    if (d->queued)
        return KeyValueWrite(d->queued);
    if (d->inFlight)
        return KeyValueWrite(d->inFlight);
    return KeyValueWrite(true);
}

namespace {
std::shared_ptr<KeyValueStore>& processStore() {
    static std::shared_ptr<KeyValueStore> store;
    return store;
}
} // namespace

std::shared_ptr<KeyValueStore> initKeyValueStore(const QString& directory) {
    auto& store = processStore();
    if (store)
        return store;
    QString where = directory;
    if (where.isEmpty())
        where = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (where.isEmpty())
        throw StateError(QStringLiteral("The platform gives no data location for the app"));
    store = KeyValueStore::open(where);
    return store;
}

std::shared_ptr<KeyValueStore> processKeyValueStore() {
    return processStore();
}

std::optional<QString> readStoredString(const QString& key) {
    const auto store = processStore();
    if (!store)
        throw StateError(QStringLiteral("The key-value store has not been opened"));
    return store->readString(key);
}

const Provider<std::shared_ptr<KeyValueStore>> keyValueStoreProvider{
    "keyValueStoreProvider", [](Ref&) {
        auto store = processKeyValueStore();
        if (!store)
            throw StateError(QStringLiteral("The key-value store has not been opened"));
        return store;
    }};

} // namespace mz
