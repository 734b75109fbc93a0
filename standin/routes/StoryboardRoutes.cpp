// The storyboards of a script copy under "/api/mobile/v2/workbench/projects/<projectId>/script-copies/<copyId>":
// GET "/storyboards" ({"list", "assets"}), GET "/storyboards/<id>" ({"storyboard"}), GET "/storyboards/<id>/histories"
// ({"list"}), POST "/storyboards/<id>/video/generate", POST "/storyboards/generate" and DELETE "/storyboards/<id>".
// Needs a live bearer token; a project of another account answers 404 like a missing one.
//
// Rules the client relies on:
// - a copy that has its storyboard gets one storyboard per shot on first use, with generated PNG covers; the first
//   storyboard of each copy is done with a video, the others pending;
// - "resolvedReferenceImagesHash" is the SHA-256 of the compact [{"assetId", "mainImageId"}] of the prompt's
//   mentioned copy assets sorted by id text, as the client computes it;
// - a shot video request must carry its keys in the documented order, the storyboard's current content and prompt
//   versions and hash, or with a draft the hash of the draft's compact "promptAssetRefs" (409 "source_changed"
//   otherwise), a draft hash equal to the SHA-256 of the draft's bytes, and
//   the key and token of a "storyboard_video" quote of the account for the project (spent once); its task, once
//   succeeded, gives the storyboard a video and a new cover and raises its content version (on the next read).
#include "StoryboardRoutes.h"
#include "StoryboardGenerationRoutes.h"

#include "AuthRefreshRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// The route parameters named here are read by storyboardRouteScope, and ":storyboardId", which the
// routes append, by storyboardRouteFind and the deletion.
const QString kBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId/storyboards");

StandinResponse storyboardRouteError(int status, const QString& code, const QString& message) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

// Accepts plain positive numbers only. The plus sign is tested apart because toLongLong would read
// "+5" as 5; zero, negative and non-numeric segments give none, which the callers answer with 404.
std::optional<qint64> storyboardRouteId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// The settings are the single object in row 0 of their table, made empty on first use. A setting
// may therefore be absent, and readers use value() with the default they want.
Json& storyboardRouteSettings(StandinServer& server) {
    Json& table = server.store().table("storyboard_settings");
    if (table.empty())
        table.push_back(Json::object());
    return table[0];
}

// Empty when no account has this id or its mobile is not a string.
QString storyboardRouteMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

// Stored paths begin with "/" and get the scheme and the request's host put before them; anything
// else, such as a complete address, passes unchanged. Records keep the short form because the host
// is known only per request.
std::string storyboardRouteAbsolute(const std::string& path, const QByteArray& host) {
    return path.rfind('/', 0) == 0 ? "http://" + host.toStdString() + path : path;
}

// The copy's people, scenes and props as {"<id>": asset record}.
Json storyboardRouteAssets(const Json& copy) {
    // Puts the three lists into one map keyed by the id's text, so an asset is found without
    // knowing its kind. If an id occurs twice, the later list wins, props over scenes over people.
    // The records are copies; changing them does not change the script copy.
    Json out = Json::object();
    const Json& data = copy["scriptData"];
    for (const char* list : {"people", "scenes", "props"})
        if (data.is_object() && data.contains(list) && data[list].is_array())
            for (const Json& asset : data[list])
                out[std::to_string(asset["assetId"].get<qint64>())] = asset;
    return out;
}

// Computes the hash over bytes that the client builds too, so the sorting, the member order and
// the compact form are all part of the contract. A prompt without mentions hashes the text "[]".
QString storyboardRouteHash(const Json& storyboard, const Json& assets) {
    QStringList keys;
    for (const Json& segment : storyboard["promptSegments"])
        if (segment.value("type", "") == "mention" && segment.contains("assetId"))
            keys << QString::number(segment["assetId"].get<qint64>());
    // The ids are sorted as text, not as numbers: mentions of 9, 10 and 9 become "10", "9".
    // Sorting by value would give another hash as soon as ids differ in length.
    keys.sort();
    keys.removeDuplicates();
    Json list = Json::array();
    for (const QString& key : keys) {
        const std::string id = key.toStdString();
        // An asset that is gone from the copy or has no main image stays in the list with null, so
        // losing an image changes the hash instead of dropping the entry.
        const Json mainImageId =
            assets.contains(id) && assets[id].contains("mainImageId") ? assets[id]["mainImageId"] : Json(nullptr);
        // The id goes back to a number here, and "assetId" must stay before "mainImageId":
        // ordered_json writes members in the order in which they were added.
        list.push_back(Json{{"assetId", key.toLongLong()}, {"mainImageId", mainImageId}});
    }
    const QByteArray bytes = QByteArray::fromStdString(list.dump());
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The version is part of the name, so a new cover has a new address and a cached picture is not
// shown for it. Storyboard 12 in version 3 gives "storyboard-12-v3.png".
std::string storyboardRouteCover(qint64 storyboardId, int version) {
    return "/standin/images/storyboard-" + std::to_string(storyboardId) + "-v" + std::to_string(version) +
           ".png?w=360&h=640";
}

// One storyboard per shot of a copy that has its storyboard, once.
void storyboardRouteSeed(StandinServer& server, qint64 projectId, const Json& copy) {
    // Makes the records on first use and does nothing on later calls, so it can run on each
    // request. Two guards stop it: records of the copy that exist already, and the copy's mark in
    // the seeded table.
    const qint64 copyId = copy["scriptCopyId"].get<qint64>();
    Json& table = server.store().table("workbench_storyboards");
    for (const Json& record : table)
        if (record["_copyId"] == copyId)
            return;
    // The mark is needed besides the records: once a user has deleted the last storyboard no
    // record is left, and without the mark the next read would bring them all back.
    Json& seeded = server.store().table("workbench_storyboards_seeded");
    for (const Json& id : seeded)
        if (id == copyId)
            return;
    // Set before the flag is looked at, so a copy without a storyboard is marked as well. Setting
    // the flag later is not enough to seed it; the mark has to be removed too, as
    // storyboardRouteScope does.
    seeded.push_back(copyId);
    if (!copy.value("isStoryboardGenerated", false))
        return;
    const Json assets = storyboardRouteAssets(copy);
    const Json& data = copy["scriptData"];
    // Set once for the whole copy, not for each episode, so only the first shot of the first
    // episode that has shots starts as done.
    bool first = true;
    for (const Json& episode : data["episodes"]) {
        for (const Json& shot : episode["shots"]) {
            const qint64 id = server.store().nextId();
            // Only the first person of the shot is mentioned in the prompt; 0 stands for none and
            // leaves the prompt with its text segment alone.
            const qint64 personId = shot["peopleIds"].empty() ? 0 : shot["peopleIds"][0].get<qint64>();
            Json segments = Json::array();
            segments.push_back(Json{{"type", "text"}, {"text", shot["visual"]}});
            if (personId > 0) {
                const std::string key = std::to_string(personId);
                // A person missing from the assets keeps the mention under a general name, and the
                // hash then holds null as its main image.
                const std::string name = assets.contains(key) ? assets[key]["name"].get<std::string>() : "人物";
                segments.push_back(
                    Json{{"type", "mention"}, {"kind", "person"}, {"assetId", personId}, {"text", "@" + name}});
            }
            // Members that begin with an underscore are for internal use and are dropped by
            // storyboardRouteWire. The hash is put in empty to hold its place in the member order
            // and is filled in below.
            Json record{{"storyboardId", id},
                        {"episodeId", episode["episodeId"]},
                        {"storyboardNo", shot["shotNo"]},
                        {"title", "镜头 " + std::to_string(shot["shotNo"].get<qint64>())},
                        {"visualDescription", shot["visual"]},
                        {"finalPrompt", shot["visual"]},
                        {"promptSegments", segments},
                        {"coverUrl", storyboardRouteCover(id, 1)},
                        {"coverThumbnailUrl", storyboardRouteCover(id, 1)},
                        {"status", first ? "done" : "pending"},
                        {"dialogue", shot["dialogue"]},
                        {"voiceName", shot["voiceRole"]},
                        {"videoUrl", first ? "/standin/videos/storyboard-" + std::to_string(id) + "-v1.mp4" : ""},
                        {"durationMs", 5000},
                        {"videoModelId", 31},
                        {"storyboardVideoConfigVersion", 1},
                        {"contentVersion", 1},
                        {"promptVersion", 1},
                        {"resolvedReferenceImagesHash", ""},
                        {"_projectId", projectId},
                        {"_copyId", copyId},
                        {"_histories", Json::array({Json{{"version", 1}, {"coverUrl", storyboardRouteCover(id, 0)}},
                                                    Json{{"version", 2}},
                                                    Json{{"version", 3}, {"coverUrl", storyboardRouteCover(id, 1)}}})},
                        {"_videoTaskId", nullptr}};
            // Possible only now, since the hash is read from the record's own "promptSegments".
            record["resolvedReferenceImagesHash"] = storyboardRouteHash(record, assets).toStdString();
            table.push_back(std::move(record));
            first = false;
        }
    }
}

// A succeeded video task gives its storyboard the new video and cover, once.
void storyboardRouteSettle(StandinServer& server, qint64 userId, Json& record) {
    // Video tasks are settled when a storyboard is read, not when they end. "_videoTaskId" holds
    // the task being waited for, and null means that there is nothing to do.
    if (!record["_videoTaskId"].is_number_integer())
        return;
    const auto task = StandinTaskEngine(server).peekTask(userId, record["_videoTaskId"].get<qint64>());
    // With the task not found, the record keeps its task id and its status and is looked at again
    // on the next read.
    if (!task)
        return;
    const std::string status = (*task)["taskStatus"].get<std::string>();
    if (status == "running" || status == "queued")
        return;
    // Cleared for success and failure alike, so that one task is applied once. Were it kept, each
    // read would raise the version again.
    record["_videoTaskId"] = nullptr;
    // After a failure only the status changes: the version, the cover and an earlier video remain,
    // so the client can try again with the versions it holds.
    if (status != "success") {
        record["status"] = "failed";
        return;
    }
    const qint64 id = record["storyboardId"].get<qint64>();
    // One version number is used for the content, the video and the cover. From content version 1
    // a success gives 2 and files ending in "-v2", and a request that still names version 1 is
    // then refused with "source_changed".
    const int version = int(record["contentVersion"].get<qint64>()) + 1;
    record["contentVersion"] = version;
    record["status"] = "done";
    record["videoUrl"] = "/standin/videos/storyboard-" + std::to_string(id) + "-v" + std::to_string(version) + ".mp4";
    record["coverUrl"] = storyboardRouteCover(id, version);
    record["coverThumbnailUrl"] = storyboardRouteCover(id, version);
    record["_histories"].push_back(Json{{"version", version}, {"coverUrl", storyboardRouteCover(id, version)}});
}

// Builds the form sent to the client as a new object, leaving the stored record as it is: internal
// members are dropped and the image and video paths get the host.
Json storyboardRouteWire(const Json& record, const QByteArray& host) {
    Json wire = Json::object();
    for (const auto& [key, value] : record.items())
        if (key.rfind('_', 0) != 0)
            wire[key] = value;
    // All three members must be texts. An empty one stays empty, since a host alone would look
    // like a video where there is none.
    for (const char* key : {"coverUrl", "coverThumbnailUrl", "videoUrl"})
        if (!wire[key].get<std::string>().empty())
            wire[key] = storyboardRouteAbsolute(wire[key].get<std::string>(), host);
    return wire;
}

// What a request is about. With "refusal" set the handler returns it and uses nothing else;
// without it the ids are set and "copy" is not null. The pointer leads to a record owned by the
// workbench data, not by this struct.
struct StoryboardRouteScope {
    qint64 userId = 0;
    qint64 projectId = 0;
    qint64 copyId = 0;
    Json* copy = nullptr;
    std::optional<StandinResponse> refusal;
};

// The common first step of the storyboard routes, and more than a lookup: it also seeds projects,
// settles ended generations and makes the copy's storyboards. A route that skipped it could miss
// storyboards that are due.
StoryboardRouteScope storyboardRouteScope(StandinServer& server, const StandinRequest& request, const Json& session) {
    StoryboardRouteScope scope;
    StandinWorkbench workbench(server.store());
    scope.userId = session["userId"].get<qint64>();
    // Comes before the project lookup, so that a project added by it is found in the same request.
    workbench.seedDemoProjectsFor(scope.userId, storyboardRouteMobileOf(server, scope.userId));
    const auto projectId = storyboardRouteId(request.params.value(QStringLiteral("projectId")));
    // A malformed id and a project that the lookup does not give for this account have the same
    // answer, so the reply does not tell whether the project exists.
    if (!projectId || !workbench.ownedProject(scope.userId, *projectId)) {
        scope.refusal = storyboardRouteError(404, QStringLiteral("project_not_found"), QStringLiteral("项目不存在"));
        return scope;
    }
    const auto copyId = storyboardRouteId(request.params.value(QStringLiteral("copyId")));
    scope.copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
    if (!scope.copy) {
        scope.refusal =
            storyboardRouteError(404, QStringLiteral("script_copy_not_found"), QStringLiteral("剧本副本不存在"));
        return scope;
    }
    scope.projectId = *projectId;
    scope.copyId = *copyId;
    // Has to come before storyboardRouteSeed. A success removes both the old records and the
    // seeded mark, the two things that stop seeding; with either left, the copy would not get its
    // new storyboards.
    if (standinSettleStoryboardGenerations(server, scope.userId, scope.copyId)) {
        // A finished generation makes the copy's storyboards afresh from its shots.
        (*scope.copy)["isStoryboardGenerated"] = true;
        Json& table = server.store().table("workbench_storyboards");
        // erase returns the element after the removed one, so the iterator moves on by itself in
        // that case. Pointers into this table taken earlier are invalid afterwards, and a video
        // task that an old record was waiting for is no longer applied.
        for (auto it = table.begin(); it != table.end();)
            it = (*it)["_copyId"] == scope.copyId ? table.erase(it) : it + 1;
        Json& seeded = server.store().table("workbench_storyboards_seeded");
        for (auto it = seeded.begin(); it != seeded.end();)
            it = *it == scope.copyId ? seeded.erase(it) : it + 1;
    }
    // Also runs when no generation has ended, which covers the first use of a copy; otherwise its
    // guards make it return early.
    storyboardRouteSeed(server, scope.projectId, *scope.copy);
    return scope;
}

// Settles the video task before it gives the record out, so callers compare and send the versions
// as they are after a finished video. Null stands for a malformed id as well as for an unknown
// storyboard.
Json* storyboardRouteFind(StandinServer& server, const StoryboardRouteScope& scope, const StandinRequest& request) {
    const auto id = storyboardRouteId(request.params.value(QStringLiteral("storyboardId")));
    if (!id)
        return nullptr;
    Json* record = standinStoryboard(server, scope.projectId, scope.copyId, *id);
    if (record)
        storyboardRouteSettle(server, scope.userId, *record);
    return record;
}

StandinResponse storyboardRouteMissing() {
    return storyboardRouteError(404, QStringLiteral("storyboard_not_found"), QStringLiteral("分镜不存在"));
}

// The key order a shot video body must have, given which optional keys it carries.
std::vector<std::string> storyboardRouteVideoOrder(const Json& body) {
    // For a body with a draft and no video settings this gives contentVersion, promptVersion,
    // resolvedReferenceImagesHash, draftHash, clientMutationId, pointQuoteToken, draft. The
    // required names are listed whether present or not, so a missing one makes the comparison
    // fail.
    std::vector<std::string> order{"contentVersion", "promptVersion", "resolvedReferenceImagesHash"};
    for (const char* optional : {"draftHash", "videoConfigTouched", "storyboardVideoConfigVersion"})
        if (body.contains(optional))
            order.emplace_back(optional);
    order.emplace_back("clientMutationId");
    order.emplace_back("pointQuoteToken");
    if (body.contains("draft"))
        order.emplace_back("draft");
    return order;
}

// Checks a shot video request and starts its task. The order matters: form and hashes, then
// versions, then the quote, which is spent last, so that a request refused for another reason
// leaves its quote unused.
StandinResponse storyboardRouteVideoOnce(StandinServer& server, const StandinRequest& request, const Json& session) {
    const StoryboardRouteScope scope = storyboardRouteScope(server, request, session);
    if (scope.refusal)
        return *scope.refusal;
    Json* record = storyboardRouteFind(server, scope, request);
    if (!record)
        return storyboardRouteMissing();
    const Json body = request.json();
    if (!body.is_object())
        return storyboardRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("请求体无效"));
    // The keys are compared as a whole list, which catches a wrong order, an unknown member and a
    // missing one in a single test. It depends on Json being ordered_json; a type that sorts its
    // members would lose the order sent.
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.push_back(key);
    if (keys != storyboardRouteVideoOrder(body))
        return storyboardRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("请求字段顺序无效"));
    // The two go together: a draft without its hash could not be checked, and a hash without a
    // draft has nothing to describe.
    if (body.contains("draft") != body.contains("draftHash"))
        return storyboardRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("草稿与草稿哈希不一致"));
    if (body.contains("draft")) {
        // The draft is written out again in compact form with its members in the order received,
        // so blanks in the request do not count but the order of the members does.
        const QByteArray bytes = QByteArray::fromStdString(body["draft"].dump());
        const std::string hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
        if (body["draftHash"] != hash)
            return storyboardRouteError(400, QStringLiteral("draft_hash_mismatch"), QStringLiteral("草稿哈希不匹配"));
    }
    // A draft whose references differ from the stored prompt's carries the hash of its own reference list.
    bool draftReferences = false;
    // Only a draft that is an object with its own references can take this path. If their hash is
    // not the one sent, the flag stays false and the stored hash decides below.
    if (body.contains("draft") && body["draft"].is_object() && body["draft"].contains("promptAssetRefs")) {
        const QByteArray refs = QByteArray::fromStdString(body["draft"]["promptAssetRefs"].dump());
        draftReferences = body["resolvedReferenceImagesHash"] ==
                          QCryptographicHash::hash(refs, QCryptographicHash::Sha256).toHex().toStdString();
    }
    // The key list above guarantees that these members exist, which the const access needs. Both
    // versions must match in each case; a draft's own references replace only the comparison with
    // the stored hash.
    if (body["contentVersion"] != (*record)["contentVersion"] || body["promptVersion"] != (*record)["promptVersion"] ||
        (!draftReferences && body["resolvedReferenceImagesHash"] != (*record)["resolvedReferenceImagesHash"]))
        return storyboardRouteError(409, QStringLiteral("source_changed"), QStringLiteral("分镜已更新，请刷新后重试"));
    // Only presence was proved so far; get<std::string>() throws on any other type, so the types
    // are checked before the reads below.
    if (!body["clientMutationId"].is_string() || !body["pointQuoteToken"].is_string())
        return storyboardRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("缺少报价凭证"));
    const QString key = QString::fromStdString(body["clientMutationId"].get<std::string>());
    const QString token = QString::fromStdString(body["pointQuoteToken"].get<std::string>());
    const Json* quote = standinIssuedQuote(server, scope.userId, token);
    // A quote is bound to the project, the mutation id and the kind of work. One for
    // "storyboard_gen", or one taken out under another key, is refused as outdated.
    if (!quote || (*quote)["projectId"] != scope.projectId || (*quote)["idempotencyKey"] != key.toStdString() ||
        (*quote)["pricingTaskKey"] != "storyboard_video")
        return storyboardRouteError(409, QStringLiteral("POINT_QUOTE_STALE"), QStringLiteral("报价已失效，请重新报价"));
    // The last step that can refuse. Whatever follows runs with the quote already spent, so
    // further checks belong above it.
    if (const auto refusal = standinSpendQuote(server, scope.userId, token, key))
        return storyboardRouteError(409, *refusal, QStringLiteral("报价不可用"));

    StandinTaskSubmission submission;
    submission.userId = scope.userId;
    submission.projectId = scope.projectId;
    submission.scriptCopyId = scope.copyId;
    submission.taskType = QStringLiteral("storyboard_video");
    // Read through the pointer found before the spending, so the record of a spent quote has to
    // stay where it is.
    submission.quotedCredits = standinQuotedPoints(quote);
    // The task id is then stored in the record, which is what lets storyboardRouteSettle find the
    // result on a later read; until then the storyboard shows as "generating".
    const qint64 taskId = StandinTaskEngine(server).submit(submission);
    (*record)["_videoTaskId"] = taskId;
    (*record)["status"] = "generating";
    // Only requests that started a task are noted here, unlike generations, which are noted before
    // their checks.
    server.store()
        .table("storyboard_video_requests")
        .push_back(Json{{"userId", scope.userId},
                        {"projectId", scope.projectId},
                        {"scriptCopyId", scope.copyId},
                        {"storyboardId", (*record)["storyboardId"]},
                        {"body", body},
                        {"taskId", taskId}});
    // The reply names the real project unless a setting puts another id in its place; the task
    // itself always belongs to the real one.
    const Json& settings = storyboardRouteSettings(server);
    Json data{{"projectId", settings.value("videoReplyProjectId", scope.projectId)},
              {"taskId", taskId},
              {"taskStatus", "queued"}};
    return StandinResponse::json(envelopeBody(std::move(data)));
}

// The client mutation id of a paid body, or empty when it has none.
QString storyboardRouteKey(const Json& body) {
    // Empty also for a body that is no object or whose id is not a text. The callers then go
    // straight to the full checks, which answer the error.
    if (!body.is_object() || !body.contains("clientMutationId") || !body["clientMutationId"].is_string())
        return QString();
    return QString::fromStdString(body["clientMutationId"].get<std::string>());
}

// A shot video is bought once per key: the same key again answers the task it started.
StandinResponse storyboardRouteVideo(StandinServer& server, const StandinRequest& request, const Json& session) {
    // Puts the once-per-key handling around storyboardRouteVideoOnce, which does the actual work.
    // The scope is resolved here for the account id and again inside; the second time finds the
    // storyboards already made.
    const Json body = request.json();
    const QString key = storyboardRouteKey(body);
    const StoryboardRouteScope scope = storyboardRouteScope(server, request, session);
    // Without a key there is nothing to repeat by, and a refused scope has no work to protect, so
    // both go directly to the function that words the refusal.
    if (key.isEmpty() || scope.refusal)
        return storyboardRouteVideoOnce(server, request, session);
    // The path holds the storyboard's id, so the same key and body sent for another storyboard
    // come with different parameters.
    const Json parameters{{"path", request.path.toStdString()}, {"body", body}};
    StandinResponse response =
        StandinPaidRequests(server.store(), QStringLiteral("shot-video")).serve(scope.userId, key, parameters, [&] {
            return storyboardRouteVideoOnce(server, request, session);
        });
    // The injected fault: the task was started, but its reply does not name it.
    if (storyboardRouteSettings(server).value("videoReplyWithoutTask", false) && response.status == 200) {
        // Parsed without exceptions: a body that is not JSON gives a discarded value, fails the
        // is_object test and is sent unchanged.
        Json answered = Json::parse(response.body.toStdString(), nullptr, false);
        if (answered.is_object() && answered.contains("data") && answered["data"].is_object()) {
            // Removed from the reply only, after the work is done: the task runs, the quote is
            // spent and the storyboard is waiting for its video.
            answered["data"].erase("taskId");
            response.body = QByteArray::fromStdString(answered.dump());
        }
    }
    return response;
}

// Declared ahead because storyboardRouteGenerate calls it before its definition.
StandinResponse storyboardRouteGenerateOnce(StandinServer& server, const StoryboardRouteScope& scope, const Json& body);

// Resolves the scope once and hands it on, notes the request, and serves it once per key when it
// has one.
StandinResponse storyboardRouteGenerate(StandinServer& server, const StandinRequest& request, const Json& session) {
    const StoryboardRouteScope scope = storyboardRouteScope(server, request, session);
    if (scope.refusal)
        return *scope.refusal;
    const Json body = request.json();
    // Noted before the checks, so the table also holds requests that are refused afterwards and
    // repeats of the same key. Only a refused scope leaves no entry.
    server.store()
        .table("storyboard_generations")
        .push_back(Json{
            {"userId", scope.userId}, {"projectId", scope.projectId}, {"scriptCopyId", scope.copyId}, {"body", body}});
    // The injected fault answers before any check.
    if (storyboardRouteSettings(server).value("generationReplyWithoutTask", false))
        return StandinResponse::json(envelopeBody(Json{{"projectId", scope.projectId}, {"taskStatus", "queued"}}));
    // A missing key is not refused here; standinCheckStoryboardGeneration answers it with 400.
    const QString key = storyboardRouteKey(body);
    if (key.isEmpty())
        return storyboardRouteGenerateOnce(server, scope, body);
    const Json parameters{{"path", request.path.toStdString()}, {"body", body}};
    return StandinPaidRequests(server.store(), QStringLiteral("storyboard-generation"))
        .serve(scope.userId, key, parameters, [&] { return storyboardRouteGenerateOnce(server, scope, body); });
}

// The check also spends the quote, so it must pass before the task is submitted and must not be
// called a second time for the same request.
StandinResponse storyboardRouteGenerateOnce(StandinServer& server, const StoryboardRouteScope& scope,
                                            const Json& body) {
    if (const auto refusal = standinCheckStoryboardGeneration(server, scope.userId, scope.projectId, body))
        return *refusal;
    StandinTaskSubmission submission;
    submission.userId = scope.userId;
    submission.projectId = scope.projectId;
    submission.scriptCopyId = scope.copyId;
    submission.taskType = QStringLiteral("storyboard_gen");
    // The check gives back only a refusal, so the quote is looked up again for its points. It is
    // spent by now and still has to be found under its token.
    submission.quotedCredits = standinQuotedPoints(
        standinIssuedQuote(server, scope.userId, QString::fromStdString(body.value("pointQuoteToken", std::string()))));
    const qint64 taskId = StandinTaskEngine(server).submit(submission);
    // Ties the task to the copy. Without this entry the task would end unnoticed and
    // storyboardRouteScope would not make the storyboards afresh.
    standinTrackStoryboardGeneration(server, scope.userId, scope.projectId, scope.copyId, taskId);
    return StandinResponse::json(
        envelopeBody(Json{{"projectId", scope.projectId}, {"taskId", taskId}, {"taskStatus", "queued"}}));
}

} // namespace

// Replaces the whole set: what an earlier call switched on is gone unless it is given again.
void standinSetStoryboardSettings(StandinServer& server, const StandinStoryboardSettings& settings) {
    Json& entry = storyboardRouteSettings(server);
    entry = Json::object();
    entry["listUnderStoryboards"] = settings.listUnderStoryboards;
    entry["detailUnwrapped"] = settings.detailUnwrapped;
    // Written only when given. Its absence is what makes the video reply fall back to the real
    // project id.
    if (settings.videoReplyProjectId)
        entry["videoReplyProjectId"] = *settings.videoReplyProjectId;
    entry["videoReplyWithoutTask"] = settings.videoReplyWithoutTask;
    entry["generationReplyWithoutTask"] = settings.generationReplyWithoutTask;
}

// All three ids must match, so the id of a storyboard in another copy finds nothing. The pointer
// holds until records are added to or removed from the table. A pending video is not settled here;
// storyboardRouteFind does that.
Json* standinStoryboard(StandinServer& server, qint64 projectId, qint64 copyId, qint64 storyboardId) {
    for (Json& record : server.store().table("workbench_storyboards"))
        if (record["_projectId"] == projectId && record["_copyId"] == copyId && record["storyboardId"] == storyboardId)
            return &record;
    return nullptr;
}

// Gives other routes the same view as the list route, with the scope resolved and the videos
// settled. With a refusal the remaining members keep their defaults, so the caller has to test it
// first.
StandinCopyStoryboards standinCopyStoryboards(StandinServer& server, const StandinRequest& request,
                                              const Json& session) {
    const StoryboardRouteScope scope = storyboardRouteScope(server, request, session);
    StandinCopyStoryboards out;
    out.refusal = scope.refusal;
    if (scope.refusal)
        return out;
    out.userId = scope.userId;
    out.projectId = scope.projectId;
    out.copyId = scope.copyId;
    out.copy = scope.copy;
    for (Json& record : server.store().table("workbench_storyboards")) {
        if (record["_projectId"] != scope.projectId || record["_copyId"] != scope.copyId)
            continue;
        // Settling changes the record in place and neither adds nor removes any, so the pointers
        // collected so far stay valid during the loop.
        storyboardRouteSettle(server, scope.userId, record);
        out.storyboards.push_back(&record);
    }
    return out;
}

// Gives callers outside this file the same client form that the routes send, without the internal
// members.
Json standinStoryboardWire(const Json& record, const QByteArray& host) {
    return storyboardRouteWire(record, host);
}

// Includes refused requests, so its size counts attempts rather than started tasks.
const Json& standinStoryboardGenerations(StandinServer& server) {
    return server.store().table("storyboard_generations");
}

// Holds only requests that started a task, each with its body and task id.
const Json& standinShotVideoRequests(StandinServer& server) {
    return server.store().table("storyboard_video_requests");
}

// The handlers keep a pointer to the server, so it must live as long as its routes. Each one
// resolves the scope first and returns its refusal before touching any storyboard.
void registerStoryboardRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    StandinRouter& router = server.router();
    router.get(
        kBase, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const StoryboardRouteScope scope = storyboardRouteScope(*srv, request, session);
            if (scope.refusal)
                return *scope.refusal;
            // Addresses are built on the host the client called, so the images and videos are
            // asked for at the place it already reaches.
            const QByteArray host = request.header("Host");
            Json list = Json::array();
            for (Json& record : srv->store().table("workbench_storyboards")) {
                if (record["_projectId"] != scope.projectId || record["_copyId"] != scope.copyId)
                    continue;
                // Reading the list is one of the ways a finished video reaches its storyboard; a
                // client that repeats this request sees "generating" turn into "done" or "failed".
                storyboardRouteSettle(*srv, scope.userId, record);
                list.push_back(storyboardRouteWire(record, host));
            }
            Json assets = Json::object();
            // Kept in a variable because items() only refers to the object it walks; called
            // directly on the returned temporary it would be left dangling during the loop.
            const Json copyAssets = storyboardRouteAssets(*scope.copy);
            for (const auto& [key, asset] : copyAssets.items()) {
                // Stays null for an asset without a main image, so "image" is present for each
                // asset and the client tests its value.
                Json image = nullptr;
                if (asset.contains("mainImage") && asset["mainImage"].is_object()) {
                    image =
                        Json{{"imageUrl", storyboardRouteAbsolute(asset["mainImage"]["url"].get<std::string>(), host)},
                             {"imageId", asset["mainImageId"]}};
                    // The thumbnail is optional: when missing, null or empty, the member is left
                    // out altogether instead of being sent empty.
                    const Json& thumbnail = asset["mainImage"].value("thumbnailUrl", Json(nullptr));
                    if (thumbnail.is_string() && !thumbnail.get<std::string>().empty())
                        image["thumbnailUrl"] = storyboardRouteAbsolute(thumbnail.get<std::string>(), host);
                }
                assets[key] = Json{
                    {"assetId", asset["assetId"]}, {"kind", asset["kind"]}, {"name", asset["name"]}, {"image", image}};
            }
            // The setting renames the member from "list" to "storyboards"; the content is the
            // same.
            const bool alternative = storyboardRouteSettings(*srv).value("listUnderStoryboards", false);
            Json data = Json::object();
            data[alternative ? "storyboards" : "list"] = std::move(list);
            data["assets"] = std::move(assets);
            return StandinResponse::json(envelopeBody(std::move(data)));
        }));
    router.get(kBase + QStringLiteral("/:storyboardId"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   const StoryboardRouteScope scope = storyboardRouteScope(*srv, request, session);
                   if (scope.refusal)
                       return *scope.refusal;
                   // The lookup settles a finished video first, so the details show the new
                   // version and cover at once.
                   const Json* record = storyboardRouteFind(*srv, scope, request);
                   if (!record)
                       return storyboardRouteMissing();
                   Json wire = storyboardRouteWire(*record, request.header("Host"));
                   // With the setting the storyboard is the data itself instead of standing under
                   // "storyboard".
                   if (storyboardRouteSettings(*srv).value("detailUnwrapped", false))
                       return StandinResponse::json(envelopeBody(std::move(wire)));
                   return StandinResponse::json(envelopeBody(Json{{"storyboard", std::move(wire)}}));
               }));
    router.get(kBase + QStringLiteral("/:storyboardId/histories"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   const StoryboardRouteScope scope = storyboardRouteScope(*srv, request, session);
                   if (scope.refusal)
                       return *scope.refusal;
                   const Json* record = storyboardRouteFind(*srv, scope, request);
                   if (!record)
                       return storyboardRouteMissing();
                   const QByteArray host = request.header("Host");
                   Json list = Json::array();
                   // Taken by value, so that the host is added to a copy and the stored history
                   // keeps its short paths. An entry without a cover, like version 2 of a fresh
                   // storyboard, is sent without one.
                   for (Json item : (*record)["_histories"]) {
                       if (item.contains("coverUrl"))
                           item["coverUrl"] = storyboardRouteAbsolute(item["coverUrl"].get<std::string>(), host);
                       list.push_back(std::move(item));
                   }
                   return StandinResponse::json(envelopeBody(Json{{"list", std::move(list)}}));
               }));
    router.post(kBase + QStringLiteral("/:storyboardId/video/generate"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return storyboardRouteVideo(*srv, request, session);
                }));
    router.post(kBase + QStringLiteral("/generate"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return storyboardRouteGenerate(*srv, request, session);
                }));
    // Searches the table itself, since erasing needs an iterator and there is no use in settling a
    // video that is about to go. A task still running is not stopped here; its result just has no
    // storyboard to go to.
    router.del(kBase + QStringLiteral("/:storyboardId"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   const StoryboardRouteScope scope = storyboardRouteScope(*srv, request, session);
                   if (scope.refusal)
                       return *scope.refusal;
                   // A malformed id is not refused at once: it matches nothing in the loop and
                   // ends in the same 404 as an unknown storyboard.
                   const auto id = storyboardRouteId(request.params.value(QStringLiteral("storyboardId")));
                   Json& table = srv->store().table("workbench_storyboards");
                   for (auto it = table.begin(); it != table.end(); ++it) {
                       if (id && (*it)["_projectId"] == scope.projectId && (*it)["_copyId"] == scope.copyId &&
                           (*it)["storyboardId"] == *id) {
                           // erase makes the loop's iterator invalid, so the handler returns right
                           // away. The copy's seeded mark stays, which keeps the deleted
                           // storyboard from coming back on the next read.
                           table.erase(it);
                           return StandinResponse::json(envelopeBody(Json::object()));
                       }
                   }
                   return storyboardRouteMissing();
               }));
}

} // namespace mz
