#pragma once

#include <QByteArray>
#include <QString>

#include <QMap>

#include <optional>

namespace mz {

// How the image tasks of one asset end: "success", "failure", "cancelled" or "running" (never ends), after
// `runningPolls` running polls.
struct StandinAssetTaskScript {
    QString outcome = QStringLiteral("success");
    int runningPolls = 0;
};

class StandinServer;
class StandinStore;

// How the asset image routes answer; every member left unset keeps the plain answer. Kept until set again.
struct StandinAssetImageSettings {
    // How image tasks (one slot, or a kind's parent task) end: "success", "failure" or "cancelled", after
    // `runningPolls` running polls.
    QString outcome = QStringLiteral("success");
    int runningPolls = 0;
    // The scripts of single-slot tasks of these asset ids, before the outcome above.
    QMap<qint64, StandinAssetTaskScript> perAsset;
    // Download requests ("/images/<id>/download") answered with this business code.
    std::optional<QString> requestBusinessCode;
    // Byte downloads (".../images/download/<token>") answered with this business code.
    std::optional<QString> tokenBusinessCode;
    // The token the download tickets carry (default: a fresh URL-safe one).
    std::optional<QString> ticketToken;
    // Byte downloads answer JPEG instead of PNG bytes.
    bool jpeg = false;
    // The content type of the byte downloads (default "image/png" or "image/jpeg").
    QByteArray contentType;
    // Byte downloads answer a success envelope instead of the bytes.
    bool jsonInsteadOfImage = false;
    // Byte downloads answer exactly these bytes (with `contentType`) instead of the image.
    std::optional<QByteArray> rawBody;
};

void standinSetAssetImages(StandinServer& server, const StandinAssetImageSettings& settings);

// Writes the images of the project's finished image tasks into their assets (once per task); every read of the
// project's copies does it first.
void standinSettleAssetImages(StandinStore& store, qint64 projectId);

} // namespace mz
