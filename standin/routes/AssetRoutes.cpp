// Routes of the assets of a script copy, under B = "/api/mobile/v2/workbench/projects/<projectId>/script-copies/
// <copyId>" and A = B + "/assets/<assetId>": creation (POST B/assets), deletion (POST A/delete), the image slots
// (GET A/image-slots), a slot upload (multipart POST A/image-slots/<slotType>/upload), a slot generation (POST
// A/image-slots/generate), the main-image history and its restore, the cover (POST A/selected-video-reference),
// the generation of a whole kind (POST B/assets/<person|scene|prop>/main-images/generate; the scene batch of a copy
// without any asset extracts them from the script instead) and the two-request
// download (POST A/images/<imageId>/download, then GET "/api/mobile/v2/workbench/images/download/<token>").
// Current envelope; a live bearer token and the project's owner are needed, and a missing copy or asset is 404.
//
// Versions: creation, deletion and restore need "expectedVersion" equal to the copy's script version (409
// otherwise) and raise it by one; uploads and generations check it the same way but leave it: they change images,
// not the script (a generation's client keeps the version it sent). Upload and generation also check
// "expectedAssetVersion"; an upload and a restore raise the asset's version.
// Generations need a point-quote token this account was quoted for the kind's pricing key ("role_gen",
// "scene_gen", "prop_gen") with the scope type "asset_image_single" (one slot) or "asset_image_batch" (a kind); a
// token buys one generation (the same "clientMutationId" again answers the task it started). The task runs in the
// task engine; once it succeeded, the next read of the copy finds the new image in its slot (and, for the main
// slot, as the asset's main image and a new history entry).
//
// The asset records keep their slots ("imageSlots") and history ("imageHistory"), made from the main image on
// first use. Image paths are the generated PNGs of "/standin/workbench/images/<imageId>.png", sent absolute.
#include "AssetRoutes.h"

#include "AuthRefreshRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"

#include "StandinPricingKeys.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QUuid>

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Route patterns; the segments after a colon come back as text through request.params. Keep this
// definition above assetBase: objects at namespace scope in one source file are initialised from
// top to bottom, and assetBase is built from this value.
const QString assetCopyBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId");
const QString assetBase = assetCopyBase + QStringLiteral("/assets/:assetId");

// Takes the payload by value, so a caller can move a large list in and no copy is made on the way
// to the envelope.
StandinResponse assetRoutesOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

// The status goes out twice, as the HTTP status and as "code" in the body, and "data" is an empty
// object rather than null. A missing asset, for instance, gives HTTP 404 with "code" 404.
StandinResponse assetRoutesError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

// A refusal named by a business code. Unlike assetRoutesError it passes no HTTP status, so the
// client has to read the code in the body to tell it from a success.
StandinResponse assetRoutesBusiness(const QString& code, const QString& message) {
    return StandinResponse::json(businessFailureBody(code, message));
}

// Turns a path segment into an id. Text that is not a number, zero and negative numbers give
// nullopt, which the callers treat like an id that does not exist.
std::optional<qint64> assetRoutesId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    // toLongLong accepts a leading plus, so without the last test "+7" would name the same record
    // as "7".
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// Reads a whole number of at least 1. A missing member, the text "3" and the fraction 3.0 all give
// nullopt. Callers compare the result with an optional holding the current version, so a request
// without a version is answered like one with an old version.
std::optional<qint64> assetRoutesPositive(const Json& body, const char* member) {
    if (!body.is_object() || !body.contains(member) || !body[member].is_number_integer() ||
        body[member].get<qint64>() < 1)
        return std::nullopt;
    return body[member].get<qint64>();
}

// A client mutation id: text, not blank, at most 64 characters, sent trimmed.
std::optional<QString> assetRoutesMutationId(const QString& text) {
    // The length counts code points, not UTF-16 units, so a character outside the basic plane
    // counts as one. Text with spaces around it is refused, not trimmed, so one key cannot arrive
    // in two spellings. The empty text that assetRoutesText gives for a missing member is refused
    // here too.
    if (text.trimmed().isEmpty() || text.toUcs4().size() > 64 || text != text.trimmed())
        return std::nullopt;
    return text;
}

// A body that is not an object, a missing member and a member of another type all give an empty
// text; the caller's own check then turns that into its refusal.
QString assetRoutesText(const Json& body, const char* member) {
    return body.is_object() && body.contains(member) && body[member].is_string()
               ? QString::fromStdString(body[member].get<std::string>())
               : QString();
}

// Maps a kind to its list in "scriptData". Any other text falls through to "props", so the kind of
// a request must be checked before this is called, as createAsset and generateKind do.
const char* assetRoutesListOf(const std::string& kind) {
    if (kind == "person")
        return "people";
    if (kind == "scene")
        return "scenes";
    return "props";
}

// Has the same fall-through as assetRoutesListOf: what is neither "person" nor "scene" is priced
// as a prop.
const char* assetRoutesPricingKey(const std::string& kind) {
    if (kind == "person")
        return standinPricingKeys.roleGeneration;
    if (kind == "scene")
        return standinPricingKeys.sceneGeneration;
    return standinPricingKeys.propGeneration;
}

// The slots an asset of this kind has, and so the slot types that uploads and generations accept.
// "main" has to stay in both lists: batch generations write to it, and the asset's main image is
// mirrored from it.
QStringList assetRoutesSlotTypes(const std::string& kind) {
    if (kind == "scene")
        return {QStringLiteral("main"), QStringLiteral("long_shot"), QStringLiteral("medium_shot"),
                QStringLiteral("close_shot")};
    return {QStringLiteral("main"), QStringLiteral("three_view"), QStringLiteral("six_view"),
            QStringLiteral("nine_view")};
}

// The path is stored without scheme and host. assetRoutesSlotsJson and assetRoutesHistoryJson put
// the origin in front when they answer, so the records do not depend on the address a client used.
std::string assetRoutesImagePath(qint64 imageId) {
    return "/standin/workbench/images/" + std::to_string(imageId) + ".png";
}

// The settings are a table of one row, made with these defaults on first use, so readers need no
// setup call. "perAsset" is not among the defaults: it appears with the first
// standinSetAssetImages, and a reader must test for it.
Json& assetRoutesSettings(StandinStore& store) {
    Json& table = store.table("asset_image_settings");
    if (table.empty())
        table.push_back(Json{{"outcome", "success"},
                             {"runningPolls", 0},
                             {"requestBusinessCode", nullptr},
                             {"tokenBusinessCode", nullptr},
                             {"ticketToken", nullptr},
                             {"jpeg", false},
                             {"contentType", ""},
                             {"jsonInsteadOfImage", false},
                             {"rawBody", nullptr}});
    return table[0];
}

// Slots and history of an asset (table "asset_images", apart from the copy's wire form), made from its main image
// on first use.
Json& assetRoutesImages(StandinStore& store, const Json& asset) {
    // The result refers to a row inside the table's array. Adding a row for another asset can move
    // the rows, so keep the reference for the current request only.
    Json& table = store.table("asset_images");
    for (Json& entry : table)
        if (entry["assetId"] == asset["assetId"])
            return entry;
    // The kind decides which four slots the record gets, and they are fixed from then on; a record
    // without a kind is taken as a prop.
    const std::string kind = asset.value("kind", std::string("prop"));
    Json slotList = Json::array();
    for (const QString& type : assetRoutesSlotTypes(kind)) {
        Json slot{{"slotType", type.toStdString()},
                  {"imageId", nullptr},
                  {"url", nullptr},
                  {"sourceType", nullptr},
                  {"generatedCount", 0}};
        // Only the main slot can start filled. An asset with main image 7 begins with 7 and a
        // count of 1 in "main" and with null and 0 in the other three; without a main image all
        // four are empty.
        if (type == QLatin1String("main") && asset["mainImageId"].is_number_integer()) {
            slot["imageId"] = asset["mainImageId"];
            slot["url"] = assetRoutesImagePath(asset["mainImageId"].get<qint64>());
            slot["sourceType"] = "generated";
            slot["generatedCount"] = 1;
        }
        slotList.push_back(std::move(slot));
    }
    // The first history entry carries the time of this first use, as the asset record holds no
    // time for its image.
    Json history = Json::array();
    if (asset["mainImageId"].is_number_integer())
        history.push_back(Json{{"imageId", asset["mainImageId"]},
                               {"url", assetRoutesImagePath(asset["mainImageId"].get<qint64>())},
                               {"sourceType", "generated"},
                               {"createdAt", QDateTime::currentSecsSinceEpoch()}});
    table.push_back(
        Json{{"assetId", asset["assetId"]}, {"imageSlots", std::move(slotList)}, {"imageHistory", std::move(history)}});
    return table.back();
}

// The main image of the asset becomes `imageId` (its slot, its record and, when new, a history entry).
void assetRoutesSetMain(Json& asset, Json& images, qint64 imageId, const char* sourceType, bool addHistory) {
    // Only the asset's record and the history change here. Both callers, assetRoutesWriteSlot and
    // restoreMain, write the main slot themselves beforehand; a new caller has to do the same, or
    // slot and record would show different images.
    const std::string path = assetRoutesImagePath(imageId);
    // Id, picture paths and status change together, so a reader of the copy does not see a new id
    // beside an old picture.
    asset["mainImageId"] = imageId;
    asset["mainImage"] = Json{{"url", path}, {"thumbnailUrl", path + "?thumb=1"}};
    asset["generationStatus"] = "success";
    // The newest entry goes to the front. A restore passes false because its image is in the
    // history already; sourceType is used only for a new entry and so has no effect then.
    if (addHistory)
        images["imageHistory"].insert(images["imageHistory"].begin(),
                                      Json{{"imageId", imageId},
                                           {"url", path},
                                           {"sourceType", sourceType},
                                           {"createdAt", QDateTime::currentSecsSinceEpoch()}});
}

// Writes a new image into the slot of the asset.
void assetRoutesWriteSlot(StandinStore& store, Json& asset, const std::string& slotType, const char* sourceType) {
    // Fetched before anything changes: on first use the record is made from the current main
    // image. With main image 7 and a new image 9 the history becomes 9, 7; fetched after the
    // change, it would have lost 7.
    Json& images = assetRoutesImages(store, asset);
    // Each write takes a new id, for uploads as well as generations, so a replaced picture gets a
    // new path and an old one is not shown under it.
    const qint64 imageId = store.nextId();
    for (Json& slot : images["imageSlots"]) {
        if (slot["slotType"] != slotType)
            continue;
        slot["imageId"] = imageId;
        slot["url"] = assetRoutesImagePath(imageId);
        slot["sourceType"] = sourceType;
        // Counts the writes to this slot over time, while "imageId" keeps just the latest.
        slot["generatedCount"] = slot["generatedCount"].get<qint64>() + 1;
    }
    // The other slots do not touch the asset's record and have no history, so an image replaced
    // there can no longer be restored.
    if (slotType == "main")
        assetRoutesSetMain(asset, images, imageId, sourceType, true);
}

// Searches all three lists, since an id does not tell the kind. The pointer leads into the copy's
// own list, so changes through it are stored, and it is valid only until an asset is added to or
// removed from that list.
Json* assetRoutesFindAsset(Json& copy, qint64 assetId) {
    for (const char* list : {"people", "scenes", "props"}) {
        // Tested first because operator[] on a missing member would add a null one to the script.
        if (!copy["scriptData"].contains(list))
            continue;
        for (Json& asset : copy["scriptData"][list])
            if (asset["assetId"] == assetId)
                return &asset;
    }
    return nullptr;
}

// Built from the Host header of the request, so the picture links lead back to the address the
// client has just reached.
std::string assetRoutesOrigin(const StandinRequest& request) {
    return "http://" + request.header("Host").toStdString();
}

// "generatedImageCount" is the number of slots that hold an image, not the sum of their
// "generatedCount". With "main" written three times and the rest empty it is 1, out of a
// "totalImageSlots" of 4.
Json assetRoutesSlotsJson(const Json& asset, const Json& images, const std::string& origin) {
    Json slotList = Json::array();
    qint64 generated = 0;
    for (const Json& slot : images["imageSlots"]) {
        // Works on a copy: changing the stored slot would put the origin into the record and add
        // it again on the next read.
        Json out = slot;
        // An empty slot has a null url, which is sent as null and not as a bare origin.
        if (out["url"].is_string())
            out["url"] = origin + out["url"].get<std::string>();
        if (out["imageId"].is_number_integer())
            ++generated;
        slotList.push_back(std::move(out));
    }
    return Json{{"assetId", asset["assetId"]},
                {"selectedVideoReferenceImageId", asset["selectedVideoReferenceImageId"]},
                {"generatedImageCount", generated},
                {"totalImageSlots", static_cast<qint64>(images["imageSlots"].size())},
                {"slots", std::move(slotList)}};
}

// The entries go out in stored order, newest first. "currentImageId" comes from the asset and not
// from the first entry, because after a restore an older entry is the current one.
Json assetRoutesHistoryJson(const Json& asset, const Json& images, const std::string& origin) {
    Json list = Json::array();
    for (const Json& item : images["imageHistory"]) {
        Json out = item;
        out["url"] = origin + out["url"].get<std::string>();
        list.push_back(std::move(out));
    }
    return Json{{"assetId", asset["assetId"]}, {"currentImageId", asset["mainImageId"]}, {"list", std::move(list)}};
}

// The common answer of upload, restore and cover selection. It shows the cover, which only
// selectCover changes; after an upload or a restore it is the one chosen before, or null.
Json assetRoutesSelectionJson(const Json& asset) {
    return Json{{"assetId", asset["assetId"]},
                {"selectedVideoReferenceImageId", asset["selectedVideoReferenceImageId"]}};
}

StandinResponse assetRoutesStale() {
    return assetRoutesError(409, QStringLiteral("剧本版本已变化，请刷新后重试"));
}

// Called once the change to the script is made. It turns the version other clients hold into an
// old one, so their next change is answered with 409 until they read the copy again.
void assetRoutesBump(Json& copy) {
    copy["scriptVersion"] = copy["scriptVersion"].get<qint64>() + 1;
}

using CopyHandler = std::function<StandinResponse(const StandinRequest&, qint64 userId, Json& project, Json& copy)>;
using AssetHandler = std::function<StandinResponse(const StandinRequest&, qint64 userId, Json& project, Json& copy,
                                                   Json& asset, Json& images)>;

// Finds the mobile number that the seeding of demo projects asks for. An unknown account, or one
// whose number is not text, gives an empty text.
QString assetRoutesMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

// Wraps a handler so that it runs only with a live session, a project of the account and a copy in
// that project; each step that fails answers and ends the request. The handler gets references
// into the store and changes the records directly. The server is held by pointer and must outlive
// the route.
StandinRouter::Handler assetCopyRoute(StandinServer& server, CopyHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = session["userId"].get<qint64>();
        // Comes before the lookup, so that an account whose first request is one of these routes
        // can find its seeded projects.
        workbench.seedDemoProjectsFor(userId, assetRoutesMobileOf(*srv, userId));
        // The id is dereferenced only when it was parsed. A malformed id and a project the lookup
        // does not give to this account get the same 404, so the answer does not tell the two
        // apart.
        const auto projectId = assetRoutesId(request.params.value(QStringLiteral("projectId")));
        Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
        if (!project)
            return assetRoutesError(404, QStringLiteral("项目不存在"));
        // Looked up under the project just found, so a copy id is accepted only together with its
        // own project.
        const auto copyId = assetRoutesId(request.params.value(QStringLiteral("copyId")));
        Json* copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
        if (!copy)
            return assetRoutesError(404, QStringLiteral("剧本副本不存在"));
        return handler(request, userId, *project, *copy);
    });
}

// Adds the asset to the checks of assetCopyRoute, which run first. Each handler registered through
// it also gets the slots and history.
StandinRouter::Handler assetRoute(StandinServer& server, AssetHandler handler) {
    StandinServer* srv = &server;
    return assetCopyRoute(
        server, [srv, handler](const StandinRequest& request, qint64 userId, Json& project, Json& copy) {
            const auto assetId = assetRoutesId(request.params.value(QStringLiteral("assetId")));
            Json* asset = assetId ? assetRoutesFindAsset(copy, *assetId) : nullptr;
            if (!asset)
                return assetRoutesError(404, QStringLiteral("素材不存在"));
            // Reading the images makes the asset's record if there is none yet, so handlers can
            // rely on filled "imageSlots" and "imageHistory" members.
            return handler(request, userId, project, copy, *asset, assetRoutesImages(srv->store(), *asset));
        });
}

// The quote behind a point-quote token: issued to this account for the project, the kind's pricing key and a
// scope of that type. Answers the refusal's business code, or none when the token is spent for `useKey`.
std::optional<QString> assetRoutesSpend(StandinServer& server, qint64 userId, qint64 projectId, const QString& token,
                                        const std::string& kind, const char* scopeType, const QString& useKey) {
    // Only looks the quote up. The project and the pricing key must match before anything is
    // spent, so a quote for a scene does not pay for a person and is not used up by the attempt.
    const Json* quote = token.isEmpty() ? nullptr : standinIssuedQuote(server, userId, token);
    if (!quote || (*quote)["projectId"] != projectId || (*quote)["pricingTaskKey"] != assetRoutesPricingKey(kind))
        return QStringLiteral("POINT_QUOTE_STALE");
    bool scoped = false;
    // The scope is read from the stored pricing reply with the same account and idempotency key,
    // not from the quote. If several replies match, the last one decides.
    for (const Json& reply : server.store().table("pricing_replies")) {
        if (reply["userId"] == userId && reply["idempotencyKey"] == (*quote)["idempotencyKey"])
            scoped = reply["request"]["scope"].value("type", std::string()) == scopeType;
    }
    if (!scoped)
        return QStringLiteral("POINT_QUOTE_STALE");
    // The last step, because it uses the token up: a refusal above leaves it unspent. What it
    // returns is passed on, so "none" means paid.
    return standinSpendQuote(server, userId, token, useKey);
}

// Only a lack of points has its own message. Any other code is worded as an expired quote, which
// tells the user to ask for a new one.
StandinResponse assetRoutesRefusal(const QString& code) {
    return assetRoutesBusiness(code, code == QLatin1String("POINTS_INSUFFICIENT")
                                         ? QStringLiteral("积分不足，请先充值")
                                         : QStringLiteral("报价已失效，请重新报价"));
}

// Picks how the next task will run from the settings. Entries under "perAsset" win over the
// general outcome, but only when an asset id is given; the parent task of a batch has none and
// follows the general one.
StandinTaskScript assetRoutesScript(StandinStore& store, std::optional<qint64> assetId = std::nullopt) {
    const Json& config = assetRoutesSettings(store);
    int polls = config["runningPolls"].get<int>();
    std::string outcome = config["outcome"].get<std::string>();
    // JSON object keys are text, so the id is written in decimal, just as standinSetAssetImages
    // does. With "12" set to failure after 2 polls and a general success after 0, asset 12 gets
    // the failure and asset 13 the success.
    const std::string key = assetId ? std::to_string(*assetId) : std::string();
    if (assetId && config.contains("perAsset") && config["perAsset"].contains(key)) {
        polls = config["perAsset"][key]["runningPolls"].get<int>();
        outcome = config["perAsset"][key]["outcome"].get<std::string>();
    }
    // Its steps used up, a task stays as it is: a short script keeps it running for good. (A script of a million
    // steps was built, stored and shifted on every submission and poll: seconds of work per request.)
    if (outcome == "running")
        return StandinTaskScript::stuckRunning();
    if (outcome == "failure")
        return StandinTaskScript::failure(QStringLiteral("image_generation_failed"), QStringLiteral("图片生成失败"),
                                          polls);
    if (outcome == "cancelled")
        return StandinTaskScript::cancelled(polls);
    // Any outcome text not handled above counts as success.
    return StandinTaskScript::success(polls);
}

// Submits one image task and returns its id. With scripted false the settings are ignored and a
// success without running polls is queued, as the child tasks of a batch need.
qint64 assetRoutesSubmit(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId, qint64 credits,
                         bool scripted, std::optional<qint64> assetId = std::nullopt) {
    StandinTaskEngine engine(server);
    // Queue one script per submission and queue it first, so that scripts and tasks stay in step;
    // a script left over would be there for a later task.
    engine.queueScript(scripted ? assetRoutesScript(server.store(), assetId) : StandinTaskScript::success(0));
    StandinTaskSubmission submission;
    submission.userId = userId;
    submission.projectId = projectId;
    submission.taskType = QStringLiteral("asset_image_generation");
    submission.scriptCopyId = copyId;
    submission.quotedCredits = credits;
    return engine.submit(submission);
}

// Adds an asset without any image. Every check comes before the first write, so a refused request
// leaves both the script and its version as they were.
StandinResponse createAsset(StandinServer& server, const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const std::string kind = assetRoutesText(body, "kind").toStdString();
    // Must be checked first: assetRoutesListOf would put an unknown kind among the props. It also
    // shows that the body is an object, which the checks below rely on.
    if (kind != "person" && kind != "scene" && kind != "prop")
        return assetRoutesError(400, QStringLiteral("kind 无效"));
    const QString name = assetRoutesText(body, "name");
    // The name must hold more than spaces; the description must be present as text but may be
    // empty.
    if (name.trimmed().isEmpty() || !body.contains("description") || !body["description"].is_string())
        return assetRoutesError(400, QStringLiteral("素材名称或描述无效"));
    if (!assetRoutesMutationId(assetRoutesText(body, "clientMutationId")))
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    if (assetRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()))
        return assetRoutesStale();
    const qint64 assetId = server.store().nextId();
    // The name and description are stored as sent. The main image is null and the status
    // "pending", so the slots made on first use are all empty. The asset's own version starts at
    // 1, apart from the script version.
    copy["scriptData"][assetRoutesListOf(kind)].push_back(Json{{"kind", kind},
                                                               {"assetId", assetId},
                                                               {"name", body["name"]},
                                                               {"description", body["description"]},
                                                               {"sourceType", "user"},
                                                               {"mainImageId", nullptr},
                                                               {"mainImage", nullptr},
                                                               {"selectedVideoReferenceImageId", nullptr},
                                                               {"generationStatus", "pending"},
                                                               {"assetVersion", 1},
                                                               {"voiceId", nullptr}});
    // Comes before the reply is built, so the client gets the version to send next: a request made
    // with 4 is answered with 5.
    assetRoutesBump(copy);
    return assetRoutesOk(Json{{"scriptVersion", copy["scriptVersion"]},
                              {"asset", {{"assetId", assetId}, {"assetVersion", 1}, {"voiceId", nullptr}}}});
}

// Takes the asset out of every shot that uses it and then out of its list, so that no shot is left
// with an id that leads nowhere.
StandinResponse deleteAsset(const StandinRequest& request, Json& copy, Json& asset) {
    const Json body = request.json();
    if (!assetRoutesMutationId(assetRoutesText(body, "clientMutationId")))
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    if (assetRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()))
        return assetRoutesStale();
    // A full copy, because `asset` refers into the list that is erased from below; after that it
    // would no longer be this asset. The code below uses `removed` only.
    const Json removed = asset;
    qint64 affected = 0;
    for (Json& episode : copy["scriptData"]["episodes"]) {
        for (Json& shot : episode["shots"]) {
            bool touched = false;
            for (const char* ids : {"peopleIds", "propIds"}) {
                if (!shot.contains(ids) || !shot[ids].is_array())
                    continue;
                // The ids are rebuilt without the removed one and keep their order: removing 5
                // from 5, 8 leaves 8.
                Json kept = Json::array();
                for (const Json& id : shot[ids])
                    if (id != removed["assetId"])
                        kept.push_back(id);
                // The sizes must be compared before the list is moved into the shot, or there
                // would be no difference left to see.
                touched = touched || kept.size() != shot[ids].size();
                shot[ids] = std::move(kept);
            }
            // A shot has a single scene, so the member is set to null rather than filtered. A shot
            // without the member reads as null here and does not match.
            if (shot.value("sceneId", Json()) == removed["assetId"]) {
                shot["sceneId"] = nullptr;
                touched = true;
            }
            // Counts shots, not mentions: a shot that lost the id from more than one place adds 1.
            affected += touched ? 1 : 0;
        }
    }
    for (const char* list : {"people", "scenes", "props"}) {
        Json& assets = copy["scriptData"][list];
        for (auto it = assets.begin(); it != assets.end(); ++it) {
            // The inner loop ends at once, because erase makes its iterator invalid. The outer
            // loop goes on through the remaining lists, where the id is not found.
            if ((*it)["assetId"] == removed["assetId"]) {
                assets.erase(it);
                break;
            }
        }
    }
    assetRoutesBump(copy);
    // The values are those from before the deletion; "imageCleared" tells whether a main image
    // went with the asset.
    return assetRoutesOk(Json{{"scriptVersion", copy["scriptVersion"]},
                              {"affectedShotCount", affected},
                              {"imageCleared", removed["mainImageId"].is_number_integer()},
                              {"asset",
                               {{"assetId", removed["assetId"]},
                                {"assetVersion", removed["assetVersion"]},
                                {"voiceId", removed.value("voiceId", Json())}}}});
}

// Checks in the order slot, form, file, mutation id, versions, and writes only after all of them.
// A malformed form therefore gets 400 even if its versions are old too.
StandinResponse uploadSlot(StandinServer& server, const StandinRequest& request, Json& copy, Json& asset) {
    const QString slotType = request.params.value(QStringLiteral("slotType"));
    // The slot must belong to the asset's kind: "six_view" fits a person or a prop but is refused
    // for a scene.
    if (!assetRoutesSlotTypes(asset["kind"].get<std::string>()).contains(slotType))
        return assetRoutesError(400, QStringLiteral("slotType 无效"));
    QByteArray file;
    QString fileName;
    QHash<QString, QString> fields;
    QStringList order;
    for (const StandinPart& part : request.parts()) {
        // Every part is noted, repeated and unknown ones too, so that the comparison below refuses
        // a form with one part too many, too few or out of place.
        order << part.name;
        if (part.name == QLatin1String("file")) {
            file = part.data;
            fileName = part.fileName;
        } else {
            fields.insert(part.name, QString::fromUtf8(part.data));
        }
    }
    // The service reads the form in this order.
    if (order != QStringList{QStringLiteral("file"), QStringLiteral("expectedVersion"),
                             QStringLiteral("expectedAssetVersion"), QStringLiteral("clientMutationId")})
        return assetRoutesError(400, QStringLiteral("表单字段无效"));
    // The upload needs some bytes and a name, but the bytes are neither decoded nor stored: the
    // slot gets a new image id, and its path leads to the generated picture.
    if (file.isEmpty() || fileName.trimmed().isEmpty())
        return assetRoutesError(400, QStringLiteral("文件无效"));
    if (!assetRoutesMutationId(fields.value(QStringLiteral("clientMutationId"))))
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    // Form fields are text, so the versions are compared as text: for version 4 only "4" fits, not
    // "04".
    if (fields.value(QStringLiteral("expectedVersion")) != QString::number(copy["scriptVersion"].get<qint64>()) ||
        fields.value(QStringLiteral("expectedAssetVersion")) != QString::number(asset["assetVersion"].get<qint64>()))
        return assetRoutesStale();
    assetRoutesWriteSlot(server.store(), asset, slotType.toStdString(), "upload");
    // A second upload that still sends the old asset version is now answered with 409, so two
    // clients do not overwrite each other's picture unnoticed. The script version stays.
    asset["assetVersion"] = asset["assetVersion"].get<qint64>() + 1;
    return assetRoutesOk(assetRoutesSelectionJson(asset));
}

// A generation of that slot of the asset that the task engine still runs.
bool assetRoutesSlotRunning(StandinServer& server, qint64 userId, const Json& asset, const QString& slotType) {
    // Goes through the recorded generations and asks the engine for the present state of each task
    // that matches, since the record itself holds none.
    const StandinTaskEngine engine(server);
    for (const Json& earlier : server.store().table("asset_image_generations")) {
        // Only single-slot generations count: they list exactly this one asset. Batch records
        // carry "batchReply" and are passed over.
        if (earlier["userId"] != userId || earlier["slotType"] != slotType.toStdString() ||
            earlier.contains("batchReply") || earlier["assetIds"] != Json::array({asset["assetId"]}))
            continue;
        // A task the engine does not return gives an empty status and so does not block the slot.
        const auto task = engine.peekTask(userId, earlier["taskId"].get<qint64>());
        const std::string status = task ? (*task)["taskStatus"].get<std::string>() : std::string();
        if (status == "queued" || status == "running")
            return true;
    }
    return false;
}

// The part of a slot generation that may run once per mutation id: check, spend the quote, submit,
// record. Whatever can be refused without payment is refused before the quote is spent.
StandinResponse generateSlotOnce(StandinServer& server, const Json& body, qint64 userId, Json& project, Json& copy,
                                 Json& asset, const QString& slotType, const QString& key) {
    const std::string kind = asset["kind"].get<std::string>();
    const qint64 projectId = project["projectId"].get<qint64>();
    const qint64 copyId = copy["scriptCopyId"].get<qint64>();
    if (assetRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()) ||
        assetRoutesPositive(body, "expectedAssetVersion") != std::optional<qint64>(asset["assetVersion"].get<qint64>()))
        return assetRoutesStale();
    // One image of a slot at a time: a second generation would be charged for the same picture.
    if (assetRoutesSlotRunning(server, userId, asset, slotType))
        return assetRoutesBusiness(QStringLiteral("asset_generation_running"),
                                   QStringLiteral("该图位正在生成中，请稍后查看"));
    const QString token = assetRoutesText(body, "pointQuoteToken");
    // The client's mutation id goes along as the use of the token, which ties the payment to this
    // one generation.
    if (const auto refusal = assetRoutesSpend(server, userId, projectId, token, kind, "asset_image_single", key))
        return assetRoutesRefusal(*refusal);
    // Read again for its price. The pointer needs no test, because assetRoutesSpend has just found
    // the same quote for this account and token.
    const Json* quote = standinIssuedQuote(server, userId, token);
    const qint64 taskId = assetRoutesSubmit(server, userId, projectId, copyId, (*quote)["totalPoints"].get<qint64>(),
                                            true, asset["assetId"].get<qint64>());
    // This record is what later brings the picture into the slot: standinSettleAssetImages finds
    // the task through it and writes the image once the task has succeeded. Without it the task
    // would end and the slot stay as it was.
    server.store()
        .table("asset_image_generations")
        .push_back(Json{{"userId", userId},
                        {"clientMutationId", key.toStdString()},
                        {"projectId", projectId},
                        {"scriptCopyId", copyId},
                        {"assetIds", Json::array({asset["assetId"]})},
                        {"slotType", slotType.toStdString()},
                        {"taskId", taskId},
                        {"settled", false}});
    return assetRoutesOk(Json{{"taskId", taskId},
                              {"assetId", asset["assetId"]},
                              {"slotType", slotType.toStdString()},
                              {"taskStatus", "queued"}});
}

// Checks the shape of the request first, so that a wrong slot type or mutation id is refused
// before the paid-request record is involved.
StandinResponse generateSlot(StandinServer& server, const StandinRequest& request, qint64 userId, Json& project,
                             Json& copy, Json& asset) {
    const Json body = request.json();
    const QString slotType = assetRoutesText(body, "slotType");
    if (!assetRoutesSlotTypes(asset["kind"].get<std::string>()).contains(slotType))
        return assetRoutesError(400, QStringLiteral("slotType 无效"));
    const auto key = assetRoutesMutationId(assetRoutesText(body, "clientMutationId"));
    if (!key)
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    // The path is part of the parameters because it holds the project, copy and asset ids; the
    // same body sent for another asset is thus a different request.
    const Json parameters{{"path", request.path.toStdString()}, {"body", body}};
    // The lambda refers to the locals of this call, so it must not be kept beyond it.
    return StandinPaidRequests(server.store(), QStringLiteral("asset-slot-generation"))
        .serve(userId, *key, parameters,
               [&] { return generateSlotOnce(server, body, userId, project, copy, asset, slotType, *key); });
}

// True when no list holds an asset; a list that is absent counts as empty.
bool assetRoutesIsBare(const Json& copy) {
    for (const char* list : {"people", "scenes", "props"})
        if (copy["scriptData"].contains(list) && !copy["scriptData"][list].empty())
            return false;
    return true;
}

// A batch quote priced for a copy (and a version) fits only that copy (at that version); one priced without them
// fits any copy of the project.
bool assetRoutesBatchScopeFits(StandinServer& server, qint64 userId, const QString& token, const Json& copy) {
    // A token without a quote passes here, since assetRoutesSpend refuses it right afterwards with
    // the same code.
    const Json* quote = token.isEmpty() ? nullptr : standinIssuedQuote(server, userId, token);
    if (!quote)
        return true;
    for (const Json& reply : server.store().table("pricing_replies")) {
        if (reply["userId"] != userId || reply["idempotencyKey"] != (*quote)["idempotencyKey"])
            continue;
        // A quote made for copy 5 at version 3 no longer fits once the script is at 4. A scope
        // that leaves out either member is not checked for it.
        const Json& scope = reply["request"]["scope"];
        if (scope.contains("scriptCopyId") && scope["scriptCopyId"] != copy["scriptCopyId"])
            return false;
        if (scope.contains("scriptVersion") && scope["scriptVersion"] != copy["scriptVersion"])
            return false;
    }
    return true;
}

// Starts one parent task that carries the whole price and one free child per asset. The parent
// alone decides whether the images arrive, as only its id is recorded for settling.
StandinResponse generateKindOnce(StandinServer& server, const Json& body, qint64 userId, Json& project, Json& copy,
                                 const std::string& kind, const QString& key) {
    if (assetRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()))
        return assetRoutesStale();
    const Json& assets = copy["scriptData"][assetRoutesListOf(kind)];
    // The scene batch of a copy without any asset is the extraction from the script: its people, scenes and props
    // come with the parent task's success.
    const bool extraction = kind == "scene" && assetRoutesIsBare(copy);
    // A batch for persons is refused on a copy without persons, even a bare one. A scene batch is
    // also refused when there are no scenes but, say, a prop, because the copy is then not bare.
    if (assets.empty() && !extraction)
        return assetRoutesBusiness(QStringLiteral("batch_assets_empty"), QStringLiteral("当前没有可生成的素材"));
    const qint64 projectId = project["projectId"].get<qint64>();
    const qint64 copyId = copy["scriptCopyId"].get<qint64>();
    const QString token = assetRoutesText(body, "pointQuoteToken");
    // Must come before the spend, which would use up the token of a quote made for another copy or
    // version.
    if (!assetRoutesBatchScopeFits(server, userId, token, copy))
        return assetRoutesRefusal(QStringLiteral("POINT_QUOTE_STALE"));
    if (const auto refusal = assetRoutesSpend(server, userId, projectId, token, kind, "asset_image_batch", key))
        return assetRoutesRefusal(*refusal);
    const Json* quote = standinIssuedQuote(server, userId, token);
    const qint64 parent =
        assetRoutesSubmit(server, userId, projectId, copyId, (*quote)["totalPoints"].get<qint64>(), true);
    Json children = Json::array();
    Json assetIds = Json::array();
    for (const Json& asset : assets) {
        // Zero credits, because the parent has been given the full total. The child is not
        // scripted, so the configured outcome applies to the parent only.
        children.push_back(Json{{"taskId", assetRoutesSubmit(server, userId, projectId, copyId, 0, false)},
                                {"assetId", asset["assetId"]}});
        assetIds.push_back(asset["assetId"]);
    }
    // An extraction's children are the three assets it is going to write.
    for (int i = 0; extraction && i < 3; ++i)
        children.push_back(Json{{"taskId", assetRoutesSubmit(server, userId, projectId, copyId, 0, false)}});
    // The order of the members matters: they are evaluated from top to bottom, so the size must be
    // read before "childTasks" moves the list away.
    Json reply{{"parentTaskId", parent},
               {"parentTaskStatus", "queued"},
               {"batchAssetCount", static_cast<qint64>(children.size())},
               {"childTasks", std::move(children)}};
    // For an extraction "assetIds" is empty, as the assets do not exist yet; "extraction" tells
    // standinSettleAssetImages to write them. "batchReply" also marks the record as a batch for
    // assetRoutesSlotRunning.
    server.store()
        .table("asset_image_generations")
        .push_back(Json{{"userId", userId},
                        {"clientMutationId", key.toStdString()},
                        {"projectId", projectId},
                        {"scriptCopyId", copyId},
                        {"assetIds", assetIds},
                        {"slotType", "main"},
                        {"taskId", parent},
                        {"settled", false},
                        {"extraction", extraction},
                        {"batchReply", reply}});
    return assetRoutesOk(std::move(reply));
}

// The kind comes from the path and is checked before it chooses a list and a pricing key, both of
// which would take an unknown kind as a prop.
StandinResponse generateKind(StandinServer& server, const StandinRequest& request, qint64 userId, Json& project,
                             Json& copy) {
    const std::string kind = request.params.value(QStringLiteral("kind")).toStdString();
    if (kind != "person" && kind != "scene" && kind != "prop")
        return assetRoutesError(400, QStringLiteral("kind 无效"));
    const Json body = request.json();
    const auto key = assetRoutesMutationId(assetRoutesText(body, "clientMutationId"));
    if (!key)
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    // The same "clientMutationId" again answers the batch it started: one task, one charge.
    const Json parameters{{"path", request.path.toStdString()}, {"body", body}};
    return StandinPaidRequests(server.store(), QStringLiteral("asset-kind-generation"))
        .serve(userId, *key, parameters,
               [&] { return generateKindOnce(server, body, userId, project, copy, kind, *key); });
}

// Makes an earlier main image the current one again. No image is made and nothing is charged, but
// both the asset's version and the script's are raised.
StandinResponse restoreMain(const StandinRequest& request, Json& copy, Json& asset, Json& images) {
    const Json body = request.json();
    const auto imageId = assetRoutesId(request.params.value(QStringLiteral("imageId")));
    if (!assetRoutesMutationId(assetRoutesText(body, "clientMutationId")))
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    if (assetRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()))
        return assetRoutesStale();
    bool known = false;
    // The image must be in this asset's own history. A malformed id in the path leaves `known`
    // false and gets the same 404, so `imageId` holds a value from here on.
    for (const Json& item : images["imageHistory"])
        known = known || (imageId && item["imageId"] == *imageId);
    if (!known)
        return assetRoutesError(404, QStringLiteral("历史图片不存在"));
    // Only the id and path change. "sourceType" and "generatedCount" stay, because putting an old
    // picture back is not another write of a new one.
    for (Json& slot : images["imageSlots"]) {
        if (slot["slotType"] == "main") {
            slot["imageId"] = *imageId;
            slot["url"] = assetRoutesImagePath(*imageId);
        }
    }
    // Without a history entry, so going back and forth between two images does not lengthen the
    // list; the order stays too, and "currentImageId" tells which one is shown.
    assetRoutesSetMain(asset, images, *imageId, "restore", false);
    asset["assetVersion"] = asset["assetVersion"].get<qint64>() + 1;
    assetRoutesBump(copy);
    return assetRoutesOk(assetRoutesSelectionJson(asset));
}

// Chooses the cover from the images now in the slots. It neither asks for a version nor raises
// one, so it does not make another client's version old.
StandinResponse selectCover(const StandinRequest& request, Json& asset, const Json& images) {
    const Json body = request.json();
    if (!assetRoutesMutationId(assetRoutesText(body, "clientMutationId")))
        return assetRoutesError(400, QStringLiteral("clientMutationId 无效"));
    const auto imageId = assetRoutesPositive(body, "imageId");
    bool known = false;
    // The history is not searched: a former main image gets 404 until it is restored. An empty
    // slot holds null and does not match an id.
    for (const Json& slot : images["imageSlots"])
        known = known || (imageId && slot["imageId"] == *imageId);
    if (!known)
        return assetRoutesError(404, QStringLiteral("图片不存在"));
    asset["selectedVideoReferenceImageId"] = *imageId;
    return assetRoutesOk(assetRoutesSelectionJson(asset));
}

// First of the two download requests: it names the file and issues the token that downloadBytes
// exchanges for the bytes.
StandinResponse requestDownload(StandinServer& server, const StandinRequest& request, qint64 userId, Json& asset,
                                const Json& images) {
    const Json& config = assetRoutesSettings(server.store());
    // A configured code answers before the image is looked at, so the failure can be had for any
    // image.
    if (config["requestBusinessCode"].is_string())
        return assetRoutesBusiness(QString::fromStdString(config["requestBusinessCode"].get<std::string>()),
                                   QStringLiteral("图片下载失败"));
    const auto imageId = assetRoutesId(request.params.value(QStringLiteral("imageId")));
    bool known = false;
    // As with the cover, only images now in a slot count. Here an unknown one is a business
    // failure and not a 404.
    for (const Json& slot : images["imageSlots"])
        known = known || (imageId && slot["imageId"] == *imageId);
    if (!known)
        return assetRoutesBusiness(QStringLiteral("image_invalid"), QStringLiteral("图片不存在"));
    // A token fixed in the settings is used as it is. Otherwise it is a new UUID as 32 hex digits
    // without braces or dashes, which fits into one path segment.
    const std::string token = config["ticketToken"].is_string()
                                  ? config["ticketToken"].get<std::string>()
                                  : QUuid::createUuid().toString(QUuid::Id128).toStdString();
    // The format is kept with the ticket, so a change of the settings between the two requests
    // does not give bytes that disagree with the file name already sent.
    server.store()
        .table("asset_download_tokens")
        .push_back(Json{{"userId", userId}, {"token", token}, {"imageId", *imageId}, {"jpeg", config["jpeg"]}});
    const std::string extension = config["jpeg"].get<bool>() ? ".jpg" : ".png";
    // Image 42 of an asset named Lamp is offered as "Lamp-42.png". "expiresAt" is in seconds since
    // the epoch, 300 after now.
    return assetRoutesOk(
        Json{{"imageId", *imageId},
             {"fileName", asset["name"].get<std::string>() + "-" + std::to_string(*imageId) + extension},
             {"downloadToken", token},
             {"status", "ready"},
             {"expiresAt", QDateTime::currentSecsSinceEpoch() + 300}});
}

// Converts the generated PNG. A picture that cannot be read or a failed save leads to the fallback
// at the end, so the caller gets bytes that start and end like a JPEG in either case.
QByteArray assetRoutesJpeg(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.isNull() && image.save(&buffer, "JPG"))
        return bytes;
    // Without a JPEG writer: the markers a JPEG starts and ends with around the picture's bytes.
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + png + QByteArray("\xFF\xD9", 2);
}

// Second download request. The configured failures and odd bodies are tried in a fixed order:
// business code, unknown ticket, JSON body, raw body, and then the picture.
StandinResponse downloadBytes(StandinServer& server, const StandinRequest& request, qint64 userId) {
    const Json& config = assetRoutesSettings(server.store());
    const std::string token = request.params.value(QStringLiteral("token")).toStdString();
    const Json* ticket = nullptr;
    // The account has to match as well as the token. The loop goes on to the last match, which
    // matters with a fixed token: after downloads of images 4 and 9 it stands for 9.
    for (const Json& entry : server.store().table("asset_download_tokens"))
        if (entry["userId"] == userId && entry["token"] == token)
            ticket = &entry;
    // Tested before the ticket, so the configured code is answered for an unknown token too.
    if (config["tokenBusinessCode"].is_string())
        return assetRoutesBusiness(QString::fromStdString(config["tokenBusinessCode"].get<std::string>()),
                                   QStringLiteral("图片下载失败"));
    if (!ticket)
        return assetRoutesBusiness(QStringLiteral("download_token_invalid"), QStringLiteral("下载凭证已失效"));
    // A success envelope in place of a picture, for a client that must notice that it did not get
    // image bytes.
    if (config["jsonInsteadOfImage"].get<bool>())
        return assetRoutesOk(Json::object());
    // Sent with the configured content type exactly as it is, without the fallback used for
    // pictures below.
    if (config["rawBody"].is_string())
        return StandinResponse::bytes(
            QByteArray::fromBase64(QByteArray::fromStdString(config["rawBody"].get<std::string>())),
            QByteArray::fromStdString(config["contentType"].get<std::string>()));
    const qint64 imageId = (*ticket)["imageId"].get<qint64>();
    // Drawn from the id alone, as a 256 by 256 picture marked "#42" for image 42; no picture is
    // kept in the store.
    const QByteArray png = renderPlaceholderPng(QStringLiteral("#%1").arg(imageId), 256, 256);
    const bool jpeg = (*ticket)["jpeg"].get<bool>();
    const std::string type = config["contentType"].get<std::string>();
    // A configured type replaces just the header. The bytes still follow the ticket's format, so
    // the two can be made to disagree.
    const QByteArray contentType =
        !type.empty() ? QByteArray::fromStdString(type) : QByteArray(jpeg ? "image/jpeg" : "image/png");
    return StandinResponse::bytes(jpeg ? assetRoutesJpeg(png) : png, contentType);
}

} // namespace

// Replaces all the settings at once; what the caller leaves unset goes back to the default of the
// struct. An optional without a value is stored as null, which the routes recognise by is_string()
// being false.
void standinSetAssetImages(StandinServer& server, const StandinAssetImageSettings& s) {
    Json& config = assetRoutesSettings(server.store());
    config["outcome"] = s.outcome.toStdString();
    config["runningPolls"] = s.runningPolls;
    config["requestBusinessCode"] = s.requestBusinessCode ? Json(s.requestBusinessCode->toStdString()) : Json();
    config["tokenBusinessCode"] = s.tokenBusinessCode ? Json(s.tokenBusinessCode->toStdString()) : Json();
    config["ticketToken"] = s.ticketToken ? Json(s.ticketToken->toStdString()) : Json();
    config["jpeg"] = s.jpeg;
    config["contentType"] = s.contentType.toStdString();
    config["jsonInsteadOfImage"] = s.jsonInsteadOfImage;
    // Built anew, so entries for assets from an earlier call do not linger.
    Json perAsset = Json::object();
    for (auto it = s.perAsset.cbegin(); it != s.perAsset.cend(); ++it)
        perAsset[std::to_string(it.key())] =
            Json{{"outcome", it.value().outcome.toStdString()}, {"runningPolls", it.value().runningPolls}};
    config["perAsset"] = perAsset;
    // Kept as base64: the bytes need not be text.
    config["rawBody"] = s.rawBody ? Json(s.rawBody->toBase64().toStdString()) : Json();
}

// Brings the images of finished tasks into the copies of one project. It has to run before a copy
// is read, or the reader would see the slots as they were before the generation.
void standinSettleAssetImages(StandinStore& store, qint64 projectId) {
    for (Json& generation : store.table("asset_image_generations")) {
        if (generation["projectId"] != projectId || generation["settled"].get<bool>())
            continue;
        // Stays null when the task is not in the table; the generation is then left open, like one
        // still queued or running, and looked at again next time.
        Json status;
        for (const Json& task : store.table("ai_tasks"))
            if (task["_id"] == generation["taskId"])
                status = task["record"]["taskStatus"];
        if (status != "success" && status != "failed" && status != "cancelled")
            continue;
        // Set for failed and cancelled tasks as well, so that each generation is closed once. It
        // is also what keeps a later call from writing a second image for the same task.
        generation["settled"] = true;
        if (status != "success")
            continue;
        for (Json& copy : store.table("workbench_script_copies")) {
            if (copy["scriptCopyId"] != generation["scriptCopyId"])
                continue;
            // Tested again, because the user may have added an asset while the task ran; the
            // extraction would replace the lists and lose it.
            if (generation.value("extraction", false) && assetRoutesIsBare(copy)) {
                // The reference is used up before the lists are assigned below. Adding a member to
                // an ordered JSON object can move the others, so do not read it after that. A
                // brief that is not text counts as empty.
                const Json& brief = copy["scriptData"]["brief"];
                const Json extracted = StandinWorkbench::generatedScriptData(
                    store, brief.is_string() ? QString::fromStdString(brief.get<std::string>()) : QString());
                for (const char* list : {"people", "scenes", "props"})
                    copy["scriptData"][list] = extracted[list];
                copy["scriptData"]["sceneCount"] = static_cast<qint64>(extracted["scenes"].size());
            }
            // An asset deleted in the meantime is not found and is skipped. The others each get
            // their own new image; neither the script version nor the asset's changes.
            for (const Json& assetId : generation["assetIds"])
                if (Json* asset = assetRoutesFindAsset(copy, assetId.get<qint64>()))
                    assetRoutesWriteSlot(store, *asset, generation["slotType"].get<std::string>(), "generated");
        }
    }
}

// Binds the handlers to their paths. The lambdas leave out the parameters their handler does not
// need and hold the server by pointer, so it must live as long as its router.
void registerAssetRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.post(assetCopyBase + QStringLiteral("/assets"),
                assetCopyRoute(server, [srv](const StandinRequest& request, qint64, Json&, Json& copy) {
                    return createAsset(*srv, request, copy);
                }));
    // Here the segment after "/assets/" is a kind and not an id, which is why it goes through
    // assetCopyRoute: assetRoute would look for an asset and answer 404.
    router.post(assetCopyBase + QStringLiteral("/assets/:kind/main-images/generate"),
                assetCopyRoute(server, [srv](const StandinRequest& request, qint64 userId, Json& project, Json& copy) {
                    return generateKind(*srv, request, userId, project, copy);
                }));
    router.post(assetBase + QStringLiteral("/delete"),
                assetRoute(server, [](const StandinRequest& request, qint64, Json&, Json& copy, Json& asset, Json&) {
                    return deleteAsset(request, copy, asset);
                }));
    router.get(assetBase + QStringLiteral("/image-slots"),
               assetRoute(server, [](const StandinRequest& request, qint64, Json&, Json&, Json& asset, Json& images) {
                   return assetRoutesOk(assetRoutesSlotsJson(asset, images, assetRoutesOrigin(request)));
               }));
    router.post(assetBase + QStringLiteral("/image-slots/:slotType/upload"),
                assetRoute(server, [srv](const StandinRequest& request, qint64, Json&, Json& copy, Json& asset, Json&) {
                    return uploadSlot(*srv, request, copy, asset);
                }));
    router.post(
        assetBase + QStringLiteral("/image-slots/generate"),
        assetRoute(server, [srv](const StandinRequest& request, qint64 userId, Json& project, Json& copy, Json& asset,
                                 Json&) { return generateSlot(*srv, request, userId, project, copy, asset); }));
    router.get(assetBase + QStringLiteral("/main-images/history"),
               assetRoute(server, [](const StandinRequest& request, qint64, Json&, Json&, Json& asset, Json& images) {
                   return assetRoutesOk(assetRoutesHistoryJson(asset, images, assetRoutesOrigin(request)));
               }));
    router.post(assetBase + QStringLiteral("/main-images/:imageId/restore"),
                assetRoute(server, [](const StandinRequest& request, qint64, Json&, Json& copy, Json& asset,
                                      Json& images) { return restoreMain(request, copy, asset, images); }));
    router.post(assetBase + QStringLiteral("/selected-video-reference"),
                assetRoute(server, [](const StandinRequest& request, qint64, Json&, Json&, Json& asset, Json& images) {
                    return selectCover(request, asset, images);
                }));
    router.post(
        assetBase + QStringLiteral("/images/:imageId/download"),
        assetRoute(server, [srv](const StandinRequest& request, qint64 userId, Json&, Json&, Json& asset,
                                 Json& images) { return requestDownload(*srv, request, userId, asset, images); }));
    // The path names no project or copy, so only the bearer token is checked here; downloadBytes
    // ties the ticket to the account of the session.
    router.get(QStringLiteral("/api/mobile/v2/workbench/images/download/:token"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   return downloadBytes(*srv, request, session["userId"].get<qint64>());
               }));
}

} // namespace mz
