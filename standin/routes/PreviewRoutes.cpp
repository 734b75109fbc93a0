// The preview of a script copy under "/api/mobile/v2/workbench/projects/<projectId>/script-copies/<copyId>":
// GET "/episodes/<episodeId>/timeline". Needs a live bearer token; a project of another account answers 404 like
// a missing one.
//
// Rules the client relies on:
// - the items are the copy's storyboards of that episode in storyboard order, each with its duration, its video
//   (when it has one, "ready" and previewable) and the shot's dialogue as one dialogue line;
// - "timelineVersion" starts at 1 and is raised by any change of the episode's storyboards;
// - "lastExports" lists the episode's finished exports of the copy.
//
// Exports of the copy: POST "/exports/quote" ({"episodeIds", "clientMutationId"}), POST "/exports" ({"episodeIds",
// "quoteId", "pointQuoteToken", "clientMutationId"}), GET "/exports/<batchId>" and GET "/exports/active":
// - an episode whose finished export is still valid (its timeline version unchanged) is reused for free, any other
//   is generated at its whole seconds times the unit price; "canSubmit" says whether the balance covers the total,
//   and a chargeable quote carries a token (ten-digit expiry) of the pricing routes' quote table;
// - the same client mutation id answers the same quote, and the same creation the same batch;
// - a creation needs a token of this account for this project and these episodes, unexpired and unspent, else code
//   1 with "POINT_QUOTE_EXPIRED", "POINT_QUOTE_INVALID" or "POINTS_INSUFFICIENT"; its points are charged once;
// - each read of a batch advances it by its script (StandinExportSettings);
// - "active" answers the copy's running batch of the account, or data null.
#include "PreviewRoutes.h"

#include "AuthRefreshRoutes.h"
#include "BalanceRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinStore.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardRoutes.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <memory>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Shared prefix of the copy's own routes; the token download at the end of registerPreviewRoutes
// sits outside it, because a token alone leads to the export.
const QString kCopyBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId");

// Failure with a real HTTP status, used for bad requests and missing things. Refusals of a
// well-formed paid request or of a token go out through businessFailureBody without a status
// argument instead.
StandinResponse previewRouteError(int status, const QString& code, const QString& message) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

// Parses a path segment as a positive id. "12" gives 12, while "0", "-3", "abc" and a number too
// large for qint64 give nullopt. toLongLong would accept "+7", so the sign is refused separately.
std::optional<qint64> previewRouteId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// The episode's version: raised whenever the fingerprint of its storyboards changes.
qint64 previewRouteVersion(StandinServer& server, qint64 copyId, qint64 episodeId, const Json& items) {
    // The hash covers the dumped text, and ordered_json keeps keys in insertion order.
    // episodeCutOf and the timeline route must therefore build their items with the same keys in
    // the same order, or an unchanged episode would be given a new version.
    const std::string fingerprint =
        QCryptographicHash::hash(QByteArray::fromStdString(items.dump()), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    // One row per copy and episode, holding just the latest fingerprint and its version. The loop
    // takes references so that a change is written back into the store.
    Json& table = server.store().table("preview_timeline_versions");
    for (Json& entry : table) {
        if (entry["copyId"] == copyId && entry["episodeId"] == episodeId) {
            // Earlier fingerprints are not remembered, so undoing an edit still counts as a
            // change: contents A, B, A seen in turn give versions 1, 2, 3. An export made at
            // version 1 thus does not become valid again.
            if (entry["fingerprint"] != fingerprint) {
                entry["fingerprint"] = fingerprint;
                entry["version"] = entry["version"].get<qint64>() + 1;
            }
            return entry["version"].get<qint64>();
        }
    }
    // First look at this episode in this copy. Edits made before it leave no trace, since there is
    // nothing to compare with.
    table.push_back(Json{{"copyId", copyId}, {"episodeId", episodeId}, {"fingerprint", fingerprint}, {"version", 1}});
    return 1;
}

// The settings are a single row, created with its defaults on first use, so callers can read it
// without a setter having run. The reference points into the store, and writing through it changes
// the settings.
Json& exportSettingsOf(StandinServer& server) {
    Json& table = server.store().table("export_settings");
    if (table.empty())
        table.push_back(
            Json{{"script", "all"}, {"readsToFinish", 1}, {"failureMessage", "合成服务繁忙"}, {"unitPrice", 2}});
    return table[0];
}

// The episode's storyboards in the copy and the episode's current timeline version.
struct EpisodeCut {
    // Length of all the episode's shots together, in whole seconds; the quote multiplies it by the
    // unit price.
    qint64 seconds = 0;
    // Compared with the "timelineVersion" of an export to tell whether that export still shows the
    // current storyboards.
    qint64 version = 1;
};

// Adds up the episode's shots and fingerprints them in one pass. It is not a pure read:
// previewRouteVersion may raise the stored version, so quoting, creating an export or listing
// downloads can be what first notices an edit.
EpisodeCut episodeCutOf(StandinServer& server, const StandinCopyStoryboards& copy, qint64 episodeId,
                        const QByteArray& host) {
    Json items = Json::array();
    qint64 ms = 0;
    for (const Json* record : copy.storyboards) {
        if ((*record)["episodeId"] != episodeId)
            continue;
        const Json wire = standinStoryboardWire(*record, host);
        // A shot without a duration counts as 5000 ms, the same default that goes into the item
        // below and into the timeline route, so the price and the shown timeline agree.
        ms += wire.value("durationMs", qint64(5000));
        const std::string url = wire.value("videoUrl", std::string());
        // Must keep the shape of the timeline route's items, key for key, because both arrays feed
        // the same stored fingerprint.
        items.push_back(Json{{"storyboardId", wire["storyboardId"]},
                             {"storyboardNo", wire["storyboardNo"]},
                             {"durationMs", wire.value("durationMs", qint64(5000))},
                             {"videoUrl", url},
                             {"videoAvailability", url.empty() ? "none" : "ready"},
                             {"isCurrentVideoPreviewable", !url.empty()},
                             {"status", wire["status"]}});
    }
    // Rounds the sum to the nearest second, once, rather than each shot: two shots of 2500 ms make
    // 5 seconds, not 3 + 3. 5499 ms gives 5 and 5500 ms gives 6; an episode without shots gives 0.
    return EpisodeCut{(ms + 500) / 1000, previewRouteVersion(server, copy.copyId, episodeId, items)};
}

// Reads the requested episodes, all or nothing: a missing, non-array or empty "episodeIds", a
// non-integer entry, an episode the copy does not have or a repeated one makes the whole request
// invalid. `copy` is the script copy's record, whose script data lists the known episodes.
std::optional<QList<qint64>> episodeIdsOf(const Json& body, const Json& copy) {
    if (!body.contains("episodeIds") || !body["episodeIds"].is_array() || body["episodeIds"].empty())
        return std::nullopt;
    QList<qint64> ids;
    for (const Json& id : body["episodeIds"]) {
        if (!id.is_number_integer())
            return std::nullopt;
        bool known = false;
        for (const Json& episode : copy["scriptData"]["episodes"])
            known = known || episode["episodeId"] == id;
        // A repeated id is refused and not merged, so no episode can be priced or exported twice
        // in one request.
        if (!known || ids.contains(id.get<qint64>()))
            return std::nullopt;
        ids.append(id.get<qint64>());
    }
    // Sorting makes the order in the request irrelevant. [3, 1] and [1, 3] become the same list,
    // which matters when a creation's ids are compared with the quoted ones and when the ids are
    // part of a paid request's parameters.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Keeps the order of `ids`. Lists from episodeIdsOf are sorted, so two results of this function
// can be compared with == to compare the selections.
Json idsJson(const QList<qint64>& ids) {
    Json out = Json::array();
    for (const qint64 id : ids)
        out.push_back(id);
    return out;
}

// Loaded from the Qt resources once and kept for the life of the process. If the resource cannot
// be opened, the clip is the short text "standin-mp4", which has no movie header, so
// exportFileSeconds is then 0.
const QByteArray& sampleClip() {
    static const QByteArray clip = [] {
        QFile file(QStringLiteral(":/standin/videos/clip-5s.mp4"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("standin-mp4");
    }();
    return clip;
}

// An export's file is the sample clip (see episodeVideoBytes): its length is the clip's.
qint64 exportFileSeconds() {
    // Parsed once, as the clip cannot change while the process runs. The box that
    // episodeVideoBytes appends does not alter the movie header, so the value holds for every
    // export's own file.
    static const qint64 seconds = standinMp4Seconds(sampleClip());
    return seconds;
}

// The valid finished export of an episode at its current version, or null.
const Json* validExportOf(StandinServer& server, qint64 copyId, qint64 episodeId, qint64 version) {
    // The version must be equal, not merely close: an export made at version 2 is no longer found
    // once the episode is at version 3. The pointer leads into the table and must not be kept
    // across an insertion there.
    for (const Json& record : server.store().table("workbench_exports"))
        if (record["copyId"] == copyId && record["episodeId"] == episodeId && record.value("downloadable", false) &&
            record["timelineVersion"] == version)
            return &record;
    return nullptr;
}

// Looks up by owner as well as id, so another account's batch looks like a missing one. The table
// is a JSON array, and adding a row may move its elements; fetch the pointer after startBatch, not
// before.
Json* batchOf(StandinServer& server, qint64 userId, qint64 batchId) {
    for (Json& batch : server.store().table("export_batches"))
        if (batch["userId"] == userId && batch["exportBatchId"] == batchId)
            return &batch;
    return nullptr;
}

// The batch as the routes send it, after `advance` reads.
Json batchWire(StandinServer& server, Json& batch, bool advance) {
    const Json& settings = exportSettingsOf(server);
    // Reads count only while the batch is running and only for a caller that passes `advance`.
    // With "readsToFinish" at 2, the first poll still answers "processing" and the second one
    // finishes the batch. Creating a batch and asking for the active one leave the count alone.
    if (advance && batch["status"] == "processing")
        batch["reads"] = batch["reads"].get<int>() + 1;
    // The script comes from the batch, which copied it when it started; "readsToFinish" and the
    // failure message come from the current settings. Changing the settings mid-run therefore
    // moves the finish but not the kind of ending.
    const std::string script = batch["script"].get<std::string>();
    // Finishing happens once: the branch below moves the status away from "processing", so later
    // reads skip it and no second set of export records is made. A "stuck" batch never gets in
    // here, whatever its count.
    if (batch["status"] == "processing" && script != "stuck" &&
        batch["reads"].get<int>() >= settings["readsToFinish"].get<int>()) {
        // Results cover the generated episodes; reused ones are reported under "reusedItems".
        Json episodes = Json::array();
        bool first = true;
        for (const Json& id : batch["generated"]) {
            // Matching on the prefix lets "partial" and "partialWithoutEpisodes" share one rule:
            // the first generated episode succeeds and the rest fail. For generated [4, 7],
            // episode 4 gets an export and 7 does not. Under "failed" or "cancelled" no episode
            // succeeds, so no export record is written.
            const bool ok = script == "all" || (script.rfind("partial", 0) == 0 && first);
            first = false;
            Json episode{
                {"episodeId", id}, {"status", ok ? "success" : "failed"}, {"downloadable", ok}, {"invalidated", false}};
            if (ok) {
                const qint64 exportId = server.store().nextId();
                episode["exportId"] = exportId;
                // The record takes the version noted when the batch was started, not the one at
                // finishing time. If a storyboard is edited while the batch runs and the edit has
                // raised the version, the new export is already outdated and will not be reused.
                server.store()
                    .table("workbench_exports")
                    .push_back(Json{{"exportId", exportId},
                                    {"copyId", batch["copyId"]},
                                    {"episodeId", id},
                                    {"downloadable", true},
                                    {"timelineVersion", batch["versions"][std::to_string(id.get<qint64>())]},
                                    {"exportNo", "EXP-" + std::to_string(exportId)},
                                    {"durationSeconds", exportFileSeconds()},
                                    {"createdAt", standinPricingNow(server)}});
            }
            episodes.push_back(std::move(episode));
        }
        // These two scripts double as the final status. The per-episode results are dropped, and a
        // cancelled batch has a null message, which the copy loop below leaves out.
        if (script == "failed" || script == "cancelled") {
            batch["status"] = script;
            batch["errorMessage"] = script == "failed" ? settings["failureMessage"] : Json(nullptr);
        } else {
            // Under "partialWithoutEpisodes" the first episode's export is still stored and shows
            // up in standinLastExports, but the batch itself reports an empty episode list, so a
            // client has to look elsewhere for the result.
            batch["status"] = "finished";
            batch["completionStatus"] = script == "all" ? "all_success" : "partial_success";
            batch["episodes"] = script == "partialWithoutEpisodes" ? Json::array() : std::move(episodes);
        }
    }
    // Copies a fixed set of fields so that bookkeeping such as "reads", "script", "generated" and
    // "versions" stays on the server. Absent and null fields are omitted, but empty arrays are
    // sent.
    Json wire = Json::object();
    for (const char* key :
         {"exportBatchId", "status", "completionStatus", "episodeIds", "reusedItems", "episodes", "errorMessage"})
        if (batch.contains(key) && !batch[key].is_null())
            wire[key] = batch[key];
    return wire;
}

// Stores a new running batch and returns its id. `versions` maps each id in `generated`, written
// as a decimal string because JSON keys are strings, to its timeline version. An id without an
// entry would get an export with a null version, which matches no timeline and so is never reused.
qint64 startBatch(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId, const QList<qint64>& ids,
                  const Json& reused, const QList<qint64>& generated, const Json& versions) {
    const qint64 batchId = server.store().nextId();
    server.store()
        .table("export_batches")
        .push_back(Json{{"userId", userId},
                        {"projectId", projectId},
                        {"copyId", copyId},
                        {"exportBatchId", batchId},
                        {"episodeIds", idsJson(ids)},
                        {"generated", idsJson(generated)},
                        {"versions", versions},
                        {"reusedItems", reused},
                        {"status", "processing"},
                        {"reads", 0},
                        {"script", exportSettingsOf(server)["script"]}});
    return batchId;
}

// Single row of settings, created on first use: no transcoding, each export's own file instead of
// a generated one (size 0), and tokens that live 1,800,000 ms.
Json& downloadSettingsOf(StandinServer& server) {
    Json& table = server.store().table("download_settings");
    if (table.empty())
        table.push_back(Json{{"transcode", false}, {"videoBytes", 0}, {"tokenLifetimeMs", 30 * 60 * 1000}});
    return table[0];
}

// The copy's finished export of that id, or null.
Json* exportOfCopy(StandinServer& server, qint64 copyId, qint64 exportId) {
    // Searching by copy as well as id makes an export of another copy look missing. The pointer is
    // writable because exportDownloadReply keeps the state of the transcoding on the record
    // itself.
    for (Json& record : server.store().table("workbench_exports"))
        if (record["copyId"] == copyId && record["exportId"] == exportId && record.value("downloadable", false))
            return &record;
    return nullptr;
}

// Makes a new token on each call and leaves earlier ones in the table, so several tokens for one
// export can be valid together. `record` needs just an "exportId"; a missing "exportNo" becomes an
// empty string.
Json issueDownloadToken(StandinServer& server, qint64 userId, const Json& record) {
    // The pricing clock counts seconds, while token times are in milliseconds. The token route
    // converts the same way before it compares.
    const qint64 now = standinPricingNow(server) * 1000;
    // The suffix depends on the clock alone, so two tokens issued in the same second differ by the
    // store's id in the middle.
    const std::string token = "dl-" + std::to_string(server.store().nextId()) + "-" +
                              QByteArray::number(qHash(QByteArray::number(now)), 16).toStdString();
    // At clock second 1000 with the default lifetime this is 1,000,000 + 1,800,000 = 2,800,000.
    // The expiry is fixed here, so changing the lifetime later does not touch tokens already
    // issued.
    const qint64 expiresAt = now + downloadSettingsOf(server)["tokenLifetimeMs"].get<qint64>();
    server.store()
        .table("download_tokens")
        .push_back(
            Json{{"token", token}, {"userId", userId}, {"exportId", record["exportId"]}, {"expiresAt", expiresAt}});
    return Json{{"status", "ready"},
                {"downloadToken", token},
                {"expiresAt", expiresAt},
                {"exportId", record["exportId"]},
                {"exportNo", record.value("exportNo", std::string())}};
}

// The download of one export: ready with a token, or processing while its transcoding task runs; a failed task
// answers "failed" with its message. Null when the copy has no such export.
Json exportDownloadReply(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId, qint64 exportId) {
    Json* record = exportOfCopy(server, copyId, exportId);
    if (!record)
        return nullptr;
    // Transcoding is asked for once per export: after a success the record is marked and later
    // downloads go straight to the token, even with the switch still on.
    if (downloadSettingsOf(server)["transcode"] == true && record->value("transcoded", false) == false) {
        StandinTaskEngine engine(server);
        // The task id is kept on the record, so repeated requests follow the task already
        // submitted instead of starting another for each poll.
        if (!record->contains("transcodeTaskId")) {
            StandinTaskSubmission submission;
            submission.userId = userId;
            submission.projectId = projectId;
            submission.taskType = QStringLiteral("video_export");
            submission.scriptCopyId = copyId;
            (*record)["transcodeTaskId"] = engine.submit(submission);
        }
        const auto task = engine.peekTask(userId, (*record)["transcodeTaskId"].get<qint64>());
        // A task that cannot be found gives an empty status, which falls into the last branch and
        // is answered as still processing.
        const std::string status = task ? task->value("taskStatus", std::string()) : std::string();
        if (status == "success") {
            (*record)["transcoded"] = true;
        } else if (status == "failed" || status == "cancelled") {
            // Forgetting the task lets the next request submit a fresh one. With the id left in
            // place, every retry would meet the same failed task again.
            record->erase("transcodeTaskId");
            const Json& message = (*task)["errorMessage"];
            return Json{{"status", "failed"}, {"errorMessage", message.is_string() ? message : Json("转码失败")}};
        } else {
            return Json{{"status", "processing"}, {"taskId", (*record)["transcodeTaskId"]}};
        }
    }
    return issueDownloadToken(server, userId, *record);
}

// The generated video of the size setting: byte i is (7i + 3) mod 251.
char generatedVideoByte(qint64 i) {
    // Adding 251 to i adds 7 * 251 before the modulo, so the sequence repeats every 251 bytes;
    // downloadVideoResponse builds on that period. Byte 0 is 3, byte 1 is 10 and byte 36 is 255
    // mod 251 = 4.
    return static_cast<char>((i * 7 + 3) % 251);
}

// The export's own file: the sample clip followed by a top-level MP4 "free" box (which players skip) naming the
// episode it was made of, so that two episodes' files differ. The clip alone for an export this server never made.
QByteArray episodeVideoBytes(StandinServer& server, qint64 exportId) {
    // A QByteArray shares its data until it is written to, so the appends below work on a copy and
    // the cached clip stays as loaded.
    QByteArray bytes = sampleClip();
    for (const Json& record : server.store().table("workbench_exports")) {
        if (record["exportId"] != exportId)
            continue;
        const QByteArray payload = QByteArray("mozhou-standin episode ") +
                                   QByteArray::number(record["copyId"].get<qint64>()) + '/' +
                                   QByteArray::number(record["episodeId"].get<qint64>());
        // An MP4 box starts with its own total size, big-endian, counting the 4 size bytes and the
        // 4 type bytes. For copy 5 and episode 12 the payload is 23 + 4 = 27 bytes, so the size is
        // 35 and the head is 00 00 00 23 in hex. A wrong size would make players misread the end
        // of the file.
        const quint32 size = quint32(8 + payload.size());
        const char head[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        bytes.append(head, 4).append("free").append(payload);
        break;
    }
    return bytes;
}

// The video behind a token: the export's own file whole, or the generated one made while it is sent (never held).
StandinResponse downloadVideoResponse(StandinServer& server, qint64 exportId) {
    // The setting is read when the file is fetched, not when the token was issued, so a change
    // also applies to tokens already handed out. Zero or less selects the export's own file.
    const qint64 size = downloadSettingsOf(server)["videoBytes"].get<qint64>();
    if (size <= 0)
        return StandinResponse::bytes(episodeVideoBytes(server, exportId), "video/mp4");
    StandinResponse response;
    response.setHeader("Content-Type", "video/mp4");
    // The position lives on the heap because the stream function is called after this function has
    // returned. Sharing it also keeps copies of that function at one common position.
    auto offset = std::make_shared<qint64>(0);
    response.streamLength = size;
    // The bytes repeat every 251: each piece is a copy out of one block that starts anywhere in the cycle.
    static const QByteArray block = [] {
        // The extra 251 bytes leave a full 4 MiB available from any starting point within the
        // cycle (0 to 250), so a piece never has to be joined from two parts.
        QByteArray bytes(251 + 4 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = generatedVideoByte(i);
        return bytes;
    }();
    response.stream = [offset, size](qsizetype max) {
        // Takes the least of what the caller accepts, what is left and 4 MiB. A 5,000,000-byte
        // video read with a larger `max` comes as 4,194,304 and then 805,696 bytes; after that the
        // pieces are empty. Without the last limit the copy could run past the end of the block.
        const qint64 take = std::min<qint64>({qint64(max), size - *offset, qint64(block.size() - 251)});
        // The second piece in that case starts at offset 4,194,304, which is 94 mod 251, so it is
        // copied from block byte 94 and continues the sequence without a break.
        QByteArray piece(block.constData() + *offset % 251, take);
        *offset += take;
        return piece;
    };
    return response;
}

} // namespace

// Reads the length from the movie header and returns whole seconds, or 0 when there is no header,
// it is cut short or its time scale is 0. It searches for the first "mvhd" in the bytes and does
// not walk the boxes, so that text must not occur earlier in the file.
qint64 standinMp4Seconds(const QByteArray& file) {
    const qsizetype at = file.indexOf("mvhd");
    // The longest read below is the 8-byte duration at offset 28, ending at 36. Checking for it up
    // front covers both header versions and keeps `read` inside the file.
    if (at < 0 || at + 36 > file.size())
        return 0;
    // Big-endian integer of `bytes` bytes. The cast to quint8 is needed because char may be
    // signed: without it a byte of 0x80 or more would be sign-extended and overwrite the higher
    // bits.
    const auto read = [&](qsizetype from, int bytes) {
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | quint8(file[from + i]);
        return value;
    };
    // Header version 1 stores its two timestamps in 8 bytes each instead of 4. That moves the time
    // scale from offset 16 to 24 and the duration from 20 to 28, and widens the duration to 8
    // bytes.
    const bool wide = file[at + 4] == 1;
    const quint64 scale = read(at + (wide ? 24 : 16), 4);
    const quint64 length = wide ? read(at + 28, 8) : read(at + 20, 4);
    // Rounds to the nearest second in integers. At scale 1000, a length of 5005 gives 11010 / 2000
    // = 5 and 5500 gives 12000 / 2000 = 6.
    return scale == 0 ? 0 : qint64((length * 2 + scale) / (2 * scale));
}

// Replaces all three settings at once, so a field the caller leaves at its default is reset too.
// The lifetime affects tokens issued from now on; the size affects the next fetch, also with older
// tokens.
void standinSetDownloadSettings(StandinServer& server, const StandinDownloadSettings& settings) {
    Json& entry = downloadSettingsOf(server);
    entry["transcode"] = settings.transcode;
    entry["videoBytes"] = settings.videoBytes;
    entry["tokenLifetimeMs"] = settings.tokenLifetimeMs;
}

// Builds in memory the same bytes that downloadVideoResponse sends for the current settings, for
// comparison with a received download. Both must keep using generatedVideoByte and
// episodeVideoBytes. A large size setting is allocated whole here, unlike in the streamed answer.
QByteArray standinDownloadVideoBytes(StandinServer& server, qint64 exportId) {
    const qint64 size = downloadSettingsOf(server)["videoBytes"].get<qint64>();
    if (size <= 0)
        return episodeVideoBytes(server, exportId);
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = generatedVideoByte(i);
    return data;
}

// Goes straight to the token, without looking up the export or transcoding it. An id with no
// record is accepted, and its token then yields the bare sample clip.
QString standinIssueDownloadToken(StandinServer& server, qint64 userId, qint64 exportId) {
    const Json reply = issueDownloadToken(server, userId, Json{{"exportId", exportId}});
    return QString::fromStdString(reply["downloadToken"].get<std::string>());
}

// Ages the tokens instead of removing them, so that using one answers "download_token_expired"; a
// removed row would answer "download_token_invalid".
void standinExpireDownloadTokens(StandinServer& server) {
    for (Json& token : server.store().table("download_tokens"))
        token["expiresAt"] = 0;
}

// Marks the exports that exist at this moment. A later export of the same episode has no mark, and
// since the download list looks at the newest one, exporting again makes the episode downloadable.
void standinExpireEpisodeExports(StandinServer& server, qint64 copyId, qint64 episodeId) {
    for (Json& record : server.store().table("workbench_exports"))
        if (record["copyId"] == copyId && record["episodeId"] == episodeId)
            record["expired"] = true;
}

// The script reaches only batches started afterwards, because each batch copies it. The number of
// reads and the failure message also apply to batches already running, and the unit price to
// quotes not yet calculated.
void standinSetExportSettings(StandinServer& server, const StandinExportSettings& settings) {
    Json& entry = exportSettingsOf(server);
    entry["script"] = settings.script.toStdString();
    entry["readsToFinish"] = settings.readsToFinish;
    entry["failureMessage"] = settings.failureMessage.toStdString();
    entry["unitPrice"] = settings.unitPrice;
}

// Only notes the wish. The "/exports/active" route starts the batch when it is first asked about a
// copy of a project with this title, and sets "started" so that it happens once.
void standinStartExportOnFirstLook(StandinServer& server, const QString& projectTitle) {
    server.store().table("export_launch").push_back(Json{{"title", projectTitle.toStdString()}, {"started", false}});
}

// A live view of the table, in creation order. The rows come from the creation route and include
// the points charged; batches started by standinStartExportBatch do not appear here.
const Json& standinExportCreations(StandinServer& server) {
    return server.store().table("export_creations");
}

// Starts a batch directly, with no quote, no charge and nothing reused. Version 1 is assumed for
// each episode, so the resulting exports count as current only while their episode's timeline is
// still at version 1.
qint64 standinStartExportBatch(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId,
                               const QList<qint64>& episodeIds) {
    Json versions = Json::object();
    for (const qint64 id : episodeIds)
        versions[std::to_string(id)] = 1;
    return startBatch(server, userId, projectId, copyId, episodeIds, Json::array(), episodeIds, versions);
}

// Lists in table order, oldest first, and includes exports of earlier timeline versions: the
// version is not compared, and "invalidated" is a constant here.
Json standinLastExports(StandinServer& server, qint64 copyId, qint64 episodeId) {
    Json out = Json::array();
    for (const Json& record : server.store().table("workbench_exports"))
        if (record["copyId"] == copyId && record["episodeId"] == episodeId && record.value("downloadable", false))
            out.push_back(Json{{"exportId", record["exportId"]},
                               {"episodeId", episodeId},
                               {"status", "success"},
                               {"downloadable", true},
                               {"invalidated", false},
                               {"exportNo", record.value("exportNo", std::string())},
                               {"createdAt", record.value("createdAt", qint64(0))}});
    return out;
}

// The handlers outlive this call, so they capture the server by pointer and it must exist as long
// as its router serves requests. Registration order matters where two patterns match the same
// path.
void registerPreviewRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(kCopyBase + QStringLiteral("/episodes/:episodeId/timeline"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            // The access check and the loading of the copy are one step; a refusal
                            // is a finished response and must be returned before any other field
                            // of `copy` is used. The other routes under the copy prefix start the
                            // same way.
                            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
                            if (copy.refusal)
                                return *copy.refusal;
                            const auto episodeId = previewRouteId(request.params.value(QStringLiteral("episodeId")));
                            const Json* episode = nullptr;
                            // A malformed id and an unknown one both leave `episode` null and end
                            // in the same 404.
                            for (const Json& candidate : (*copy.copy)["scriptData"]["episodes"])
                                if (episodeId && candidate["episodeId"] == *episodeId)
                                    episode = &candidate;
                            if (!episode)
                                return previewRouteError(404, QStringLiteral("episode_not_found"),
                                                         QStringLiteral("分集不存在"));
                            const QByteArray host = request.header("Host");
                            std::vector<const Json*> storyboards;
                            for (const Json* record : copy.storyboards)
                                if ((*record)["episodeId"] == *episodeId)
                                    storyboards.push_back(record);
                            // The sort is stable so that shots with equal numbers keep the order
                            // in which they were loaded. An order that varied between calls would
                            // change the fingerprint and raise the version without an edit.
                            std::stable_sort(storyboards.begin(), storyboards.end(), [](const Json* a, const Json* b) {
                                return (*a)["storyboardNo"].get<qint64>() < (*b)["storyboardNo"].get<qint64>();
                            });
                            Json items = Json::array();
                            Json lines = Json::array();
                            for (const Json* record : storyboards) {
                                const Json wire = standinStoryboardWire(*record, host);
                                const std::string url = wire.value("videoUrl", std::string());
                                // Same keys, order and defaults as in episodeCutOf. A field added
                                // here has to be added there too, or the two would keep raising
                                // each other's version.
                                items.push_back(Json{{"storyboardId", wire["storyboardId"]},
                                                     {"storyboardNo", wire["storyboardNo"]},
                                                     {"durationMs", wire.value("durationMs", qint64(5000))},
                                                     {"videoUrl", url},
                                                     {"videoAvailability", url.empty() ? "none" : "ready"},
                                                     {"isCurrentVideoPreviewable", !url.empty()},
                                                     {"status", wire["status"]}});
                                // Dialogue goes to its own list, outside the fingerprinted items.
                                // Shots without dialogue get no line, so the lines are matched to
                                // shots by "storyboardId", not by position.
                                const std::string dialogue = wire.value("dialogue", std::string());
                                if (!dialogue.empty())
                                    lines.push_back(Json{{"storyboardId", wire["storyboardId"]}, {"text", dialogue}});
                            }
                            Json data = Json::object();
                            data["episodeId"] = *episodeId;
                            data["episodeNo"] = (*episode)["episodeNo"];
                            // Has to come before the next line, which moves `items` away; hashing
                            // the emptied value would give a wrong fingerprint.
                            data["timelineVersion"] = previewRouteVersion(*srv, copy.copyId, *episodeId, items);
                            data["storyboards"] = std::move(items);
                            data["dialogueLines"] = std::move(lines);
                            data["lastExports"] = standinLastExports(*srv, copy.copyId, *episodeId);
                            return StandinResponse::json(envelopeBody(std::move(data)));
                        }));

    server.router().post(
        kCopyBase + QStringLiteral("/exports/quote"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
            if (copy.refusal)
                return *copy.refusal;
            const Json body = request.json();
            const std::optional<QList<qint64>> ids = episodeIdsOf(body, *copy.copy);
            if (!ids || !body.contains("clientMutationId") || !body["clientMutationId"].is_string())
                return previewRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("导出请求无效"));
            const std::string key = body["clientMutationId"].get<std::string>();
            // The same client mutation id answers the same quote.
            StandinPaidRequests quotes(srv->store(), QStringLiteral("export_quote"));
            // These parameters accompany the client mutation id, which ties the id to one project,
            // copy and set of episodes. The ids are already sorted, so a retry listing them in
            // another order is the same request.
            const Json parameters{
                {"projectId", copy.projectId}, {"copyId", copy.copyId}, {"episodeIds", idsJson(*ids)}};
            // The function captures the locals by reference, so it is valid only while this
            // handler runs. Everything with a lasting effect, such as issuing the token and
            // storing the quote, is inside it so that an answered repeat does not do it again.
            return quotes.serve(copy.userId, QString::fromStdString(key), parameters, [&]() {
                const QByteArray host = request.header("Host");
                const qint64 unitPrice = exportSettingsOf(*srv)["unitPrice"].get<qint64>();
                Json items = Json::array();
                qint64 seconds = 0;
                qint64 credits = 0;
                bool allReuse = true;
                for (const qint64 id : *ids) {
                    const EpisodeCut cut = episodeCutOf(*srv, copy, id, host);
                    seconds += cut.seconds;
                    // A reused episode adds to the total seconds but not to the credits. At a unit
                    // price of 2, a valid 5-second episode and a changed 12-second one give 17
                    // seconds and 24 credits.
                    if (const Json* valid = validExportOf(*srv, copy.copyId, id, cut.version)) {
                        items.push_back(Json{{"episodeId", id},
                                             {"action", "reuse"},
                                             {"durationSeconds", cut.seconds},
                                             {"exportId", (*valid)["exportId"]}});
                        continue;
                    }
                    allReuse = false;
                    credits += cut.seconds * unitPrice;
                    items.push_back(Json{{"episodeId", id},
                                         {"action", "generate"},
                                         {"durationSeconds", cut.seconds},
                                         {"unitPrice", unitPrice},
                                         {"credits", cut.seconds * unitPrice}});
                }
                // The balance is only compared here. A quote that is too expensive is still
                // answered, with "canSubmit" false, so the client can show the price.
                const bool enough = standinBalance(*srv, copy.userId) >= credits;
                Json reply{{"quoteId", "eq-" + std::to_string(srv->store().nextId())},
                           {"canExport", true},
                           {"allReuse", allReuse},
                           {"canSubmit", allReuse || enough},
                           {"pricingVersion", "standin-1"},
                           {"totalSeconds", seconds},
                           {"totalCredits", credits},
                           {"episodeItems", std::move(items)},
                           {"pointQuoteToken", nullptr},
                           {"pointQuoteExpiresAt", nullptr}};
                // With everything reused there is nothing to pay, so both token fields stay null.
                // The test is on reuse and not on the amount: an episode that rounds to 0 seconds
                // costs nothing but still needs a token.
                if (!allReuse) {
                    // The client mutation id becomes the quote's idempotency key. The creation has
                    // to send the same id again, since it is checked against this key.
                    const Json issued =
                        standinIssueQuote(*srv, copy.userId, copy.projectId, QStringLiteral("export_video"),
                                          QString::fromStdString(key), credits, enough);
                    reply["pointQuoteToken"] = issued["pointQuoteToken"];
                    reply["pointQuoteExpiresAt"] = issued["pointQuoteExpiresAt"];
                }
                // The whole reply is kept because the creation takes from it which episodes are
                // reused and which generated; the token's own record is used for the price and the
                // expiry.
                srv->store()
                    .table("export_quotes")
                    .push_back(Json{{"userId", copy.userId},
                                    {"clientMutationId", key},
                                    {"projectId", copy.projectId},
                                    {"episodeIds", idsJson(*ids)},
                                    {"reply", reply}});
                return StandinResponse::json(envelopeBody(std::move(reply)));
            });
        }));

    server.router().post(
        kCopyBase + QStringLiteral("/exports"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
            if (copy.refusal)
                return *copy.refusal;
            const Json body = request.json();
            const std::optional<QList<qint64>> ids = episodeIdsOf(body, *copy.copy);
            if (!ids || !body.contains("clientMutationId") || !body["clientMutationId"].is_string())
                return previewRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("导出请求无效"));
            const std::string key = body["clientMutationId"].get<std::string>();
            // The same creation answers the batch it made, charging nothing more.
            StandinPaidRequests creations(srv->store(), QStringLiteral("export_creation"));
            const Json parameters{
                {"projectId", copy.projectId}, {"copyId", copy.copyId}, {"episodeIds", idsJson(*ids)}};
            return creations.serve(copy.userId, QString::fromStdString(key), parameters, [&]() {
                // Quote refusals go out as business failures without an explicit HTTP status, so
                // the client tells them apart by the code in the body.
                const auto refuse = [](const char* code, const QString& message) {
                    return StandinResponse::json(businessFailureBody(QString::fromLatin1(code), message));
                };
                const QString token = QString::fromStdString(body.value("pointQuoteToken", std::string()));
                const Json* issued = standinIssuedQuote(*srv, copy.userId, token);
                const Json* quoted = nullptr;
                // The token leads to its pricing record, and that record's key leads to the stored
                // export quote. There is no early exit, so the latest matching row wins.
                for (const Json& earlier : srv->store().table("export_quotes"))
                    if (issued && earlier["userId"] == copy.userId &&
                        earlier["clientMutationId"] == (*issued)["idempotencyKey"])
                        quoted = &earlier;
                // Must come before the expiry check, which dereferences `issued`. A token is
                // accepted only for the project, the exact set of episodes and the mutation id it
                // was quoted for; quoting [1, 2] and creating [1] is invalid.
                if (!issued || !quoted || (*issued)["projectId"] != copy.projectId ||
                    (*quoted)["episodeIds"] != idsJson(*ids) || (*issued)["idempotencyKey"] != key)
                    return refuse("POINT_QUOTE_INVALID", QStringLiteral("导出报价无效，请重新确认"));
                // A quote is already expired in the very second named as its expiry. A spent one
                // is reported with the same code, as either way the client has to ask for a new
                // quote.
                if ((*issued)["pointQuoteExpiresAt"].get<qint64>() <= standinPricingNow(*srv) ||
                    (*issued)["usedBy"].is_string())
                    return refuse("POINT_QUOTE_EXPIRED", QStringLiteral("导出报价已过期，请重新确认"));
                // Spending comes before the balance is reduced and before the batch exists, so a
                // refusal here leaves no charge and no batch behind. Anything other than too few
                // points is reported as an expired quote.
                if (const std::optional<QString> refusal =
                        standinSpendQuote(*srv, copy.userId, token, QString::fromStdString(key)))
                    return *refusal == QLatin1String("POINTS_INSUFFICIENT")
                               ? refuse("POINTS_INSUFFICIENT", QStringLiteral("积分不足，请充值后再导出"))
                               : refuse("POINT_QUOTE_EXPIRED", QStringLiteral("导出报价已过期，请重新确认"));
                // Charges the amount fixed in the quote, even if the unit price has been changed
                // since.
                const qint64 charged = (*issued)["totalPoints"].get<qint64>();
                standinSetBalance(*srv, copy.userId, standinBalance(*srv, copy.userId) - charged);
                const Json& reply = (*quoted)["reply"];
                Json reused = Json::array();
                QList<qint64> generated;
                Json versions = Json::object();
                const QByteArray host = request.header("Host");
                // Reuse is decided by the quote and not worked out again, so what was offered for
                // free stays free. Generated episodes take their version as of now: one edited
                // after the quote is exported in its new state at the quoted price.
                for (const Json& item : reply["episodeItems"]) {
                    const qint64 id = item["episodeId"].get<qint64>();
                    if (item["action"] == "reuse") {
                        reused.push_back(Json{{"episodeId", id}, {"exportId", item["exportId"]}});
                    } else {
                        generated.append(id);
                        versions[std::to_string(id)] = episodeCutOf(*srv, copy, id, host).version;
                    }
                }
                const qint64 batchId =
                    startBatch(*srv, copy.userId, copy.projectId, copy.copyId, *ids, reused, generated, versions);
                // Written after the charge and the batch, so a row here means that both took
                // place.
                srv->store()
                    .table("export_creations")
                    .push_back(Json{{"userId", copy.userId},
                                    {"projectId", copy.projectId},
                                    {"copyId", copy.copyId},
                                    {"episodeIds", idsJson(*ids)},
                                    {"clientMutationId", key},
                                    {"exportBatchId", batchId},
                                    {"charged", charged}});
                // Looked up after startBatch has added the row, for the pointer's sake. Passing
                // false keeps this answer from counting as a poll.
                Json* batch = batchOf(*srv, copy.userId, batchId);
                return StandinResponse::json(envelopeBody(batchWire(*srv, *batch, false)));
            });
        }));

    server.router().get(kCopyBase + QStringLiteral("/exports/:batchId"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
                            if (copy.refusal)
                                return *copy.refusal;
                            // This pattern also matches "/exports/active", where the id would not
                            // parse and the answer would be 404. The active route must therefore
                            // stay registered after this one.
                            const auto batchId = previewRouteId(request.params.value(QStringLiteral("batchId")));
                            Json* batch = batchId ? batchOf(*srv, copy.userId, *batchId) : nullptr;
                            // A batch of the same account is refused as well if it belongs to
                            // another copy than the one in the path.
                            if (!batch || (*batch)["copyId"] != copy.copyId)
                                return previewRouteError(404, QStringLiteral("export_not_found"),
                                                         QStringLiteral("导出不存在"));
                            // Each successful GET counts as one read, so it is the client's
                            // polling that drives the batch to its end.
                            return StandinResponse::json(envelopeBody(batchWire(*srv, *batch, true)));
                        }));

    // After the batch route, so that it is matched first (the router tries the newest route first).
    server.router().get(kCopyBase + QStringLiteral("/exports/active"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
                            if (copy.refusal)
                                return *copy.refusal;
                            StandinWorkbench workbench(srv->store());
                            // Starts the batches noted by standinStartExportOnFirstLook before the
                            // search below, so the very request that triggers one already gets it
                            // as its answer.
                            for (Json& launch : srv->store().table("export_launch")) {
                                if (launch["started"] == true)
                                    continue;
                                for (const Json& project : workbench.projects())
                                    if (project["projectId"] == copy.projectId && project["title"] == launch["title"]) {
                                        // Set once and never cleared, so later requests, also for
                                        // other copies of the project, do not start the export
                                        // again.
                                        launch["started"] = true;
                                        QList<qint64> ids;
                                        for (const Json& episode : (*copy.copy)["scriptData"]["episodes"])
                                            ids.append(episode["episodeId"].get<qint64>());
                                        // Takes in every episode of the copy, and nobody is
                                        // charged for it.
                                        standinStartExportBatch(*srv, copy.userId, copy.projectId, copy.copyId, ids);
                                    }
                            }
                            // Returns the oldest running batch of this account and copy. Without
                            // advancing it, since merely asking for it should not bring it nearer
                            // to its end.
                            for (Json& batch : srv->store().table("export_batches"))
                                if (batch["userId"] == copy.userId && batch["copyId"] == copy.copyId &&
                                    batch["status"] == "processing")
                                    return StandinResponse::json(envelopeBody(batchWire(*srv, batch, false)));
                            return StandinResponse::json(envelopeBody(nullptr));
                        }));
    server.router().post(
        kCopyBase + QStringLiteral("/exports/:exportId/download"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
            if (copy.refusal)
                return *copy.refusal;
            const auto exportId = previewRouteId(request.params.value(QStringLiteral("exportId")));
            // A malformed id gives the same null reply as an unknown export, so one check below
            // answers 404 for both. A failed transcoding is not null and goes out as a normal
            // answer with its status.
            const Json reply =
                exportId ? exportDownloadReply(*srv, copy.userId, copy.projectId, copy.copyId, *exportId) : Json();
            if (reply.is_null())
                return previewRouteError(404, QStringLiteral("export_not_found"), QStringLiteral("导出不存在"));
            return StandinResponse::json(envelopeBody(reply));
        }));

    server.router().post(
        kCopyBase + QStringLiteral("/downloads"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
            if (copy.refusal)
                return *copy.refusal;
            const Json body = request.json();
            if (!body.contains("items") || !body["items"].is_array() || body["items"].empty())
                return previewRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("下载请求无效"));
            // Kept as a function because it is either called directly or handed to the
            // paid-request table. Problems are reported per item, so one missing export does not
            // spoil the others.
            const auto answer = [srv, &copy, &body]() {
                Json items = Json::array();
                for (const Json& item : body["items"]) {
                    // Missing ids become 0. The export is found by its own id; the episode id only
                    // supplies the number and the title, which are left out when the copy has no
                    // such episode.
                    const qint64 episodeId = item.value("episodeId", qint64(0));
                    const qint64 exportId = item.value("exportId", qint64(0));
                    Json result{{"episodeId", episodeId}, {"exportId", exportId}};
                    for (const Json& episode : (*copy.copy)["scriptData"]["episodes"])
                        if (episode["episodeId"] == episodeId) {
                            result["episodeNo"] = episode["episodeNo"];
                            result["displayName"] = episode.value("title", std::string());
                        }
                    const Json reply = exportDownloadReply(*srv, copy.userId, copy.projectId, copy.copyId, exportId);
                    if (reply.is_null()) {
                        result["status"] = "failed";
                        result["errorCode"] = "export_not_found";
                    } else if (reply["status"] == "processing") {
                        // The names differ from those of the single download: a running
                        // transcoding is "processing" there and "pending" in this list, with the
                        // task id for following it.
                        result["status"] = "pending";
                        result["taskId"] = reply["taskId"];
                    } else if (reply["status"] == "ready") {
                        result["status"] = "ready";
                        result["downloadToken"] = reply["downloadToken"];
                        result["expiresAt"] = reply["expiresAt"];
                    } else {
                        result["status"] = "failed";
                        result["message"] = reply.value("errorMessage", std::string());
                    }
                    items.push_back(std::move(result));
                }
                return StandinResponse::json(envelopeBody(Json{{"downloadItems", std::move(items)}}));
            };
            const QString key = QString::fromStdString(body.value("clientMutationId", std::string()));
            // Without a mutation id the request is worked out anew each time, so every repeat
            // issues further tokens.
            if (key.isEmpty())
                return answer();
            StandinPaidRequests requests(srv->store(), QStringLiteral("episode_downloads"));
            // The items are part of the parameters, which ties a mutation id to one list of
            // downloads.
            return requests.serve(copy.userId, key, Json{{"copyId", copy.copyId}, {"items", body["items"]}}, answer);
        }));

    server.router().get(
        kCopyBase + QStringLiteral("/downloads/episodes"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
            if (copy.refusal)
                return *copy.refusal;
            const QByteArray host = request.header("Host");
            // The project may be absent, and its context or resolution missing or not a string;
            // each of these cases ends in "720p".
            const Json* project = StandinWorkbench(srv->store()).ownedProject(copy.userId, copy.projectId);
            const Json context = project ? project->value("context", Json()) : Json();
            const Json quality = context.is_object() && context.value("videoResolution", Json()).is_string()
                                     ? context["videoResolution"]
                                     : Json("720p");
            Json items = Json::array();
            for (const Json& episode : (*copy.copy)["scriptData"]["episodes"]) {
                const qint64 episodeId = episode["episodeId"].get<qint64>();
                // Fetched for the version as much as for the seconds: an edit made since the last
                // look raises the version here, and the episode's older export is then shown as
                // invalidated in this same answer.
                const EpisodeCut cut = episodeCutOf(*srv, copy, episodeId, host);
                Json entry{{"episodeId", episodeId},
                           {"episodeNo", episode["episodeNo"]},
                           {"displayName", episode.value("title", std::string())},
                           {"durationSeconds", cut.seconds},
                           {"downloadable", false}};
                // There is no break on purpose: rows are appended, so the last match is the newest
                // export, and older ones do not count even if they would be downloadable.
                const Json* latest = nullptr;
                for (const Json& record : srv->store().table("workbench_exports"))
                    if (record["copyId"] == copy.copyId && record["episodeId"] == episodeId &&
                        record.value("downloadable", false))
                        latest = &record;
                // Looks at running batches of the copy and only at the episodes they generate; an
                // episode that a batch merely reuses stays downloadable meanwhile.
                bool running = false;
                for (const Json& batch : srv->store().table("export_batches"))
                    if (batch["copyId"] == copy.copyId && batch["status"] == "processing")
                        for (const Json& id : batch["generated"])
                            running = running || id == episodeId;
                // The order of the branches sets the priority: a running export hides an earlier
                // finished one, and expiry is named before an outdated version when both apply.
                if (running) {
                    entry["exportStatus"] = "processing";
                    entry["disabledReason"] = "export_processing";
                    entry["progress"] = 40;
                } else if (!latest) {
                    entry["exportStatus"] = "none";
                    entry["disabledReason"] = "not_exported";
                } else if (latest->value("expired", false)) {
                    // The export did succeed, so the status says so and its id is sent;
                    // "downloadable" stays false from the entry's defaults and the reason explains
                    // why.
                    entry["exportStatus"] = "success";
                    entry["exportId"] = (*latest)["exportId"];
                    entry["disabledReason"] = "expired";
                } else if ((*latest)["timelineVersion"] != cut.version) {
                    // For example, an export made at version 1 while the episode is now at version
                    // 2. The duration shown remains that of the current storyboards.
                    entry["exportStatus"] = "success";
                    entry["exportId"] = (*latest)["exportId"];
                    entry["disabledReason"] = "export_invalidated";
                } else {
                    entry["exportStatus"] = "success";
                    entry["exportId"] = (*latest)["exportId"];
                    entry["downloadable"] = true;
                    // The length of the file a download gives, not of the storyboards' cut.
                    entry["durationSeconds"] = latest->value("durationSeconds", exportFileSeconds());
                    // The file is made at the project's video resolution.
                    entry["currentDownloadableQuality"] = quality;
                    entry["generatedAt"] = latest->value("createdAt", qint64(0));
                }
                items.push_back(std::move(entry));
            }
            return StandinResponse::json(
                envelopeBody(Json{{"scriptCopyId", copy.copyId}, {"episodeDownloadItems", std::move(items)}}));
        }));

    server.router().get(QStringLiteral("/api/mobile/v2/workbench/downloads/:token"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const std::string token = request.params.value(QStringLiteral("token")).toStdString();
                            // In milliseconds, to match the "expiresAt" written by
                            // issueDownloadToken.
                            const qint64 now = standinPricingNow(*srv) * 1000;
                            for (const Json& issued : srv->store().table("download_tokens")) {
                                // The session must belong to the account the token was issued to.
                                // Somebody else's token is passed over and ends as invalid, which
                                // does not reveal that it exists.
                                if (issued["token"] != token || issued["userId"] != session["userId"])
                                    continue;
                                if (issued["expiresAt"].get<qint64>() <= now)
                                    return StandinResponse::json(businessFailureBody(
                                        QStringLiteral("download_token_expired"), QStringLiteral("下载链接已过期")));
                                // The token is not used up by a download; it can be fetched again
                                // until it expires.
                                return downloadVideoResponse(*srv, issued["exportId"].get<qint64>());
                            }
                            return StandinResponse::json(businessFailureBody(QStringLiteral("download_token_invalid"),
                                                                             QStringLiteral("下载链接无效")));
                        }));
}

} // namespace mz
