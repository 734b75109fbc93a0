#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

namespace mz {

class StandinServer;
struct StandinRequest;

// The account's personal assets (seeded with demo characters, scenes and props on first use), in id order.
nlohmann::ordered_json& standinPersonalAssetsOf(StandinServer& server, qint64 userId);

// One page of `assets` after `cursorId` (ids above it), at most `limit` long: {"list", "hasMore",
// "nextCursorId" (the last id listed when there is more, else 0), "total"}. `keyword` matches name or
// description; an empty `kind` matches all kinds. Each item goes through `item`.
nlohmann::ordered_json standinCursorPage(const nlohmann::ordered_json& assets, const QString& kind,
                                         const QString& keyword, qint64 cursorId, int limit,
                                         nlohmann::ordered_json (*item)(const nlohmann::ordered_json& asset,
                                                                        const QByteArray& host),
                                         const QByteArray& host);

// A personal asset as the library lists it, with an absolute image URL of `host` (null while it has no image).
nlohmann::ordered_json standinPersonalAssetItem(const nlohmann::ordered_json& asset, const QByteArray& host);

// How the personal-asset routes answer; the switches are taken once each.
struct StandinPersonalAssetSettings {
    // The next search page says "hasMore" without a next cursor (or the reverse when it has none).
    int inconsistentCursors = 0;
    // The next task reloads answer the record of another task.
    int reloadsOfAnotherTask = 0;
    // The model options come under "list" instead of "options".
    bool optionsAsList = false;
};
void standinSetPersonalAssetSettings(StandinServer& server, const StandinPersonalAssetSettings& settings);

// How the next personal main-image task ends (after `runningPolls` polls running): success gives the asset a new
// main image and revision once the task is read; failed and cancelled leave it failed; unknown answers a status
// the client does not know.
enum class StandinPersonalImageOutcome { success, failed, cancelled, unknown };
void standinQueuePersonalImageOutcome(StandinServer& server, StandinPersonalImageOutcome outcome, int runningPolls = 1);

} // namespace mz
