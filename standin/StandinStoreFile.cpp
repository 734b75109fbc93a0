#include "StandinStoreFile.h"

#include "StandinServer.h"
#include "StandinStore.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace mz {

namespace {

std::string standinStoreFileTextOf(const StandinStore& store) {
    // Records hold what clients sent; a string that is not UTF-8 is written with replacement characters rather
    // than failing the save.
    return store.snapshot().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

StandinStoreFile::StandinStoreFile(StandinStore& store, QString path, QObject* parent)
    : QObject(parent), m_store(store), m_path(std::move(path)) {}

StandinStoreFile::Loaded StandinStoreFile::load() {
    m_error.clear();
    QFile file(m_path);
    if (!file.exists())
        return Loaded::absent;
    bool restored = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        const auto snapshot = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        restored = !snapshot.is_discarded() && m_store.restore(snapshot);
        if (!restored)
            m_error = QStringLiteral("%1 is not a stand-in store").arg(m_path);
    } else {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
    }
    if (restored) {
        m_written = standinStoreFileTextOf(m_store);
        return Loaded::restored;
    }
    // Kept for a look rather than overwritten by the next save.
    QFile::remove(brokenPath());
    QFile::rename(m_path, brokenPath());
    return Loaded::setAside;
}

bool StandinStoreFile::save() {
    m_error.clear();
    std::string text = standinStoreFileTextOf(m_store);
    if (text == m_written && QFileInfo::exists(m_path))
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString());
        return false;
    }
    m_written = std::move(text);
    return true;
}

void StandinStoreFile::keepSaved(StandinServer& server) {
    // The signal comes before the route runs: the save waits for the event loop, after the answer.
    connect(&server, &StandinServer::requestReceived, this, [this] {
        if (m_saveQueued)
            return;
        m_saveQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_saveQueued = false;
            if (!save())
                qWarning("mozhou-standin: %s", qPrintable(m_error));
        });
    });
}

} // namespace mz
