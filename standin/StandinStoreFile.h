#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace mz {

class StandinServer;
class StandinStore;

// Keeps the stand-in's store in a file across restarts of the executable (tests keep theirs in memory). load()
// replaces the store with what the file holds; save() writes the store when it changed since the last load or save,
// atomically, so that a stand-in killed mid-write leaves the file of its previous save. keepSaved() saves after
// each request the server answers: the store changes only there (a task advances when it is polled).
class StandinStoreFile : public QObject {
    Q_OBJECT
public:
    enum class Loaded {
        // The store now holds the file's content.
        restored,
        // There is no file yet: the store keeps its demo data.
        absent,
        // The file could not be read or is not a store: it was renamed to brokenPath() and the store keeps its demo
        // data.
        setAside,
    };

    StandinStoreFile(StandinStore& store, QString path, QObject* parent = nullptr);

    Loaded load();
    // False when the file could not be written (error() says why); the next save tries again.
    bool save();
    void keepSaved(StandinServer& server);

    const QString& path() const { return m_path; }
    QString brokenPath() const { return m_path + QStringLiteral(".unreadable"); }
    // What went wrong in the last load or save, or empty.
    const QString& error() const { return m_error; }

private:
    StandinStore& m_store;
    QString m_path;
    QString m_error;
    // The text of the last load or save, so that an unchanged store is not written again.
    std::string m_written;
    bool m_saveQueued = false;
};

} // namespace mz
