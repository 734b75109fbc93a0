#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace mz {

class StandinServer;

// How the export routes answer; unset members keep the plain answer.
struct StandinExportSettings {
    // What a created batch ends with: "all" (every episode succeeds), "partial" (the first succeeds, the others
    // fail), "partialWithoutEpisodes" (partial_success with no episode list), "failed" (with the message below),
    // "cancelled", or "stuck" (processing for ever).
    QString script = QStringLiteral("all");
    // Reads of a batch before it reaches its end (each read advances it by one).
    int readsToFinish = 1;
    QString failureMessage = QStringLiteral("合成服务繁忙");
    // Points per second of a generated episode.
    qint64 unitPrice = 2;
};
void standinSetExportSettings(StandinServer& server, const StandinExportSettings& settings);

// The dev launch option: the first read of the active export of a copy of the project of that title starts a
// running batch of all its episodes (once), as if a client had created it before a restart.
void standinStartExportOnFirstLook(StandinServer& server, const QString& projectTitle);

// Every accepted export creation: {"userId", "projectId", "copyId", "episodeIds", "clientMutationId",
// "exportBatchId", "charged"}; a repeated creation of the same mutation id adds nothing.
const nlohmann::ordered_json& standinExportCreations(StandinServer& server);
// Starts a running batch for the project's current copy and these episodes, as if a client had created it (the
// dev launch option and the restart tests); answers its id.
qint64 standinStartExportBatch(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId,
                               const QList<qint64>& episodeIds);

// The finished exports of one episode of a copy, as the timeline's "lastExports" lists them.
nlohmann::ordered_json standinLastExports(StandinServer& server, qint64 copyId, qint64 episodeId);

} // namespace mz
