#pragma once

#include "core/result/Exceptions.h"
#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QString>
#include <QStringList>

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

// Small settings and caches: one JSON file in the app's data directory, loaded into memory once, read without
// waiting and rewritten atomically on every change. A lock file beside it keeps a second running instance of the app
// out. What memory holds is always what the file holds: a write the disk refused answers false and changes nothing.
// UI thread only.
class KeyValueStore {
public:
    struct Options {
        // Where the file and its lock live; created when missing.
        QString directory;
        // Runs after the new content is written and before it replaces the file; false abandons the write (tests
        // interrupt writes with it).
        std::function<bool(QSaveFile& pending)> beforeCommit;
    };

    static inline const QString fileName = QStringLiteral("key_value_store.json");
    static inline const QString lockFileName = QStringLiteral("key_value_store.lock");

    // Locks the directory and loads the file. StateError when another instance holds the lock or the directory
    // cannot be used. A file that is not a JSON object is set aside (renamed with a ".corrupt" suffix) and the store
    // starts empty.
    static std::shared_ptr<KeyValueStore> open(Options options);
    static std::shared_ptr<KeyValueStore> open(const QString& directory);

    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;
    // Releases the lock.
    ~KeyValueStore();

    QString directory() const;
    QString filePath() const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    // Typed reads from memory: none when the key is absent, KeyValueTypeError when it holds another type.
    std::optional<QString> readString(const QString& key) const;
    std::optional<qint64> readInt(const QString& key) const;
    // Integers read as doubles too.
    std::optional<double> readDouble(const QString& key) const;
    std::optional<bool> readBool(const QString& key) const;
    std::optional<QStringList> readStringList(const QString& key) const;
    // The text under the key decoded as a JSON object; none when absent, not text, not JSON or not an object.
    // Never throws.
    std::optional<Json> readJsonMap(const QString& key) const;

    // Each write answers whether the file took it; on false nothing changed, in memory or on disk.
    bool writeString(const QString& key, const QString& value);
    bool writeInt(const QString& key, qint64 value);
    // Not-a-number and infinities have no JSON form and are refused.
    bool writeDouble(const QString& key, double value);
    bool writeBool(const QString& key, bool value);
    bool writeStringList(const QString& key, const QStringList& value);
    // Encodes the value as JSON text and stores it with writeString; false when encoding or storing fails.
    bool writeJson(const QString& key, const Json& value);
    // Removes the key; true when it was absent.
    bool remove(const QString& key);

private:
    struct Impl;
    explicit KeyValueStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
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
