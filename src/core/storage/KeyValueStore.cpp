#include "KeyValueStore.h"

#include "core/result/Diagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>

namespace mz {

QString KeyValueTypeError::toString() const {
    return QStringLiteral("TypeError: ") + message();
}

namespace {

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

} // namespace

struct KeyValueStore::Impl {
    QString directory;
    QString filePath;
    std::unique_ptr<QLockFile> lock;
    std::function<bool(QSaveFile&)> beforeCommit;
    Json values = Json::object();

    const Json* find(const QString& key) const {
        const auto it = values.find(keyOf(key));
        return it == values.end() ? nullptr : &*it;
    }

    // Writes `next` in full beside the file and swaps it in; memory follows only when the file did.
    bool commit(Json next) {
        std::string text;
        try {
            text = next.dump(2);
        } catch (const std::exception& error) {
            diagnostics::debugLine(QStringLiteral("KeyValueStore: cannot encode: ") + QString::fromUtf8(error.what()));
            return false;
        }
        QSaveFile file(filePath);
        // Unbuffered, so a short write (full disk, size limit) shows in write()'s count: QSaveFile of Qt 6.4 still
        // commits a truncated file when only the flush of a buffered write failed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            diagnostics::debugLine(
                QStringLiteral("KeyValueStore: cannot write %1: %2").arg(filePath, file.errorString()));
            return false;
        }
        const auto size = static_cast<qint64>(text.size());
        if (file.write(text.data(), size) != size || !file.flush() || file.error() != QFileDevice::NoError) {
            diagnostics::debugLine(QStringLiteral("KeyValueStore: write failed: ") + file.errorString());
            file.cancelWriting();
            return false;
        }
        if (beforeCommit && !beforeCommit(file)) {
            file.cancelWriting();
            return false;
        }
        if (!file.commit()) {
            diagnostics::debugLine(QStringLiteral("KeyValueStore: commit failed: ") + file.errorString());
            return false;
        }
        values = std::move(next);
        return true;
    }

    bool put(const QString& key, Json value) {
        if (const Json* current = find(key); current && *current == value)
            return true;
        Json next = values;
        next[keyOf(key)] = std::move(value);
        return commit(std::move(next));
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
        Json parsed = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (parsed.is_object()) {
            values = std::move(parsed);
            return;
        }
        // Keep the unreadable file for inspection rather than overwrite it with the next write.
        const QString aside = filePath + QStringLiteral(".corrupt-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        const bool moved = QFile::rename(filePath, aside);
        diagnostics::debugLine(QStringLiteral("KeyValueStore: %1 is not a JSON object; %2")
                                   .arg(filePath, moved ? QStringLiteral("moved to ") + aside
                                                        : QStringLiteral("could not move it aside")));
        if (!moved)
            throw StateError(QStringLiteral("The key-value store %1 is unreadable").arg(filePath));
    }
};

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

KeyValueStore::~KeyValueStore() {
    if (d && d->lock)
        d->lock->unlock();
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& directory) {
    return open(Options{directory, {}});
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(Options options) {
    if (options.directory.isEmpty())
        throw StateError(QStringLiteral("The key-value store needs a directory"));
    auto impl = std::make_unique<Impl>();
    impl->directory = QDir::cleanPath(options.directory);
    impl->beforeCommit = std::move(options.beforeCommit);
    if (!QDir().mkpath(impl->directory))
        throw StateError(QStringLiteral("Cannot create the data directory %1").arg(impl->directory));
    QDir dir(impl->directory);
    impl->filePath = dir.filePath(fileName);

    impl->lock = std::make_unique<QLockFile>(dir.filePath(lockFileName));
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
    impl->load();
    return std::shared_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

QString KeyValueStore::directory() const {
    return d->directory;
}

QString KeyValueStore::filePath() const {
    return d->filePath;
}

bool KeyValueStore::contains(const QString& key) const {
    return d->find(key) != nullptr;
}

QStringList KeyValueStore::keys() const {
    QStringList out;
    for (const auto& item : d->values.items())
        out.append(QString::fromStdString(item.key()));
    return out;
}

std::optional<QString> KeyValueStore::readString(const QString& key) const {
    const Json* value = d->find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throwTypeError(key, *value, "string");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> KeyValueStore::readInt(const QString& key) const {
    const Json* value = d->find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    throwTypeError(key, *value, "integer");
}

std::optional<double> KeyValueStore::readDouble(const QString& key) const {
    const Json* value = d->find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    throwTypeError(key, *value, "number");
}

std::optional<bool> KeyValueStore::readBool(const QString& key) const {
    const Json* value = d->find(key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    throwTypeError(key, *value, "boolean");
}

std::optional<QStringList> KeyValueStore::readStringList(const QString& key) const {
    const Json* value = d->find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        throwTypeError(key, *value, "list of strings");
    QStringList out;
    for (const auto& item : *value) {
        if (!item.is_string())
            throwTypeError(key, *value, "list of strings");
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

std::optional<Json> KeyValueStore::readJsonMap(const QString& key) const {
    try {
        const Json* value = d->find(key);
        if (!value || !value->is_string())
            return std::nullopt;
        Json decoded = Json::parse(value->get_ref<const std::string&>(), nullptr, false);
        if (!decoded.is_object())
            return std::nullopt;
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

bool KeyValueStore::writeString(const QString& key, const QString& value) {
    return d->put(key, value.toStdString());
}

bool KeyValueStore::writeInt(const QString& key, qint64 value) {
    return d->put(key, value);
}

bool KeyValueStore::writeDouble(const QString& key, double value) {
    if (!std::isfinite(value))
        return false;
    return d->put(key, value);
}

bool KeyValueStore::writeBool(const QString& key, bool value) {
    return d->put(key, value);
}

bool KeyValueStore::writeStringList(const QString& key, const QStringList& value) {
    Json list = Json::array();
    for (const auto& item : value)
        list.push_back(item.toStdString());
    return d->put(key, std::move(list));
}

bool KeyValueStore::writeJson(const QString& key, const Json& value) {
    try {
        return writeString(key, QString::fromStdString(value.dump()));
    } catch (...) {
        return false;
    }
}

bool KeyValueStore::remove(const QString& key) {
    if (!contains(key))
        return true;
    Json next = d->values;
    next.erase(keyOf(key));
    return d->commit(std::move(next));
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
