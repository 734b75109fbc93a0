#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

class StandinServer;

// How long an issued play token lives (default 600 s) and the stand-in's "now" in Unix seconds for its expiresAt
// (none: the system clock).
void standinSetInspirationTokenLifetime(StandinServer& server, qint64 seconds,
                                        std::optional<qint64> now = std::nullopt);

// The demo works: 15 official ones (ids 1 to 15, "official:3" not forkable) and 30 of users (ids 7 and 16 to 44),
// so "official:7" and "user:7" are two works of one id. Three are pinned and lead the list.
constexpr qint64 standinSharedInspirationId = 7;

// The settings a demo work was made with ("official:1", "user:7"; null for no such work): the seven settings of a
// project's context, which its fork's project starts with.
nlohmann::ordered_json standinInspirationSettings(const QString& workKey);

// What a demo work tells ("official:1"; null for no such work): {"idea": the idea it was made from, "episodes": per
// episode {"episodeNo", "title", "summary", "shots": [{"visual", "dialogue"}]}}. A fork's project holds this idea
// and a script of these episodes.
nlohmann::ordered_json standinInspirationStory(const QString& workKey);

// The titles of every demo work in the list's order (pinned first, then the newest).
QStringList standinInspirationTitles();
// Forgets every query snapshot the list made, as the service does when they expire: a continuation with one of
// them is refused.
void standinExpireInspirationSnapshots(StandinServer& server);
// The list and the detail give the work of `workKey` this title and creator name from now on.
void standinRenameInspiration(StandinServer& server, const QString& workKey, const QString& title,
                              const QString& creator);
// While set, every picture under "/standin/inspirations/images/" (the works' covers, episodes, roles and the
// dramas' covers) answers 404.
void standinBreakInspirationImages(StandinServer& server, bool broken);

} // namespace mz
