// Routes of the personal asset library under P = "/api/mobile/v2/workbench/personal-assets". Every route needs a
// live bearer token; every answer is the personal-asset envelope {"code", "message", "data"}: code 0 with the data,
// or code 1 with {"businessCode"} inside "data" for a refusal ("personal_asset_not_found", "source_changed",
// "formal_quote_required", "insufficient_credits"); malformed requests answer HTTP 400.
//
// - GET P: the list and search with the optional "kind" ("person", "scene", "prop"), "keyword" (name or
//   description contains it), "limit" (1 to 200, default 20) and "cursorId" (ids above it; 0 or absent: the first
//   page). A page lists assets in id order; "hasMore" is true exactly when "nextCursorId" (the last id listed) is
//   not 0; "total" counts every asset that matches kind and keyword. A keyword of more than 32 characters, an
//   unknown kind, a limit outside 1..200 or a negative cursor answer 400.
// - POST P {"kind", "name", "description"}: a new asset at revision 1, without images.
// - GET P/<id>: the asset's full state. PUT P/<id> {"name", "description", "expectedSourceRevision"}: the revision
//   must be the current one ("source_changed" otherwise); answers the item at the next revision.
// - POST P/<id>/reference-image (multipart, one file part "file"), DELETE P/<id>/reference-image: set or clear the
//   reference image; each bumps the reference image version and the revision; answer the state.
// - GET P/<id>/delete-impact: the projects and copies that reference it. POST P/<id>/delete
//   {"expectedSourceRevision"}: "source_changed" for a stale revision; answers {"sourceAssetId", "deleted": true}.
// - GET P/<id>/image-model-options?slotCode=main: the image models ("options").
// - POST P/<id>/image-quote {"slotCode", "imageModelId", "sourceRevision", "referenceImageVersion",
//   "clientMutationId"}: a quote for one main image of an enabled model, priced from the current revision and
//   reference image version ("source_changed" otherwise); it lasts 600 s.
// - POST P/<id>/image-generation {"quoteId", "quoteHash", "idempotencyKey"}: spends the quote once (the same key
//   again answers the same task; another key, a wrong hash or an expired quote: "formal_quote_required"; a balance
//   below its total: "insufficient_credits") and submits a task to the task engine; the asset is then queued.
// - POST P/<id>/image-tasks/<taskId>/reload: one poll of the task; its success gives the asset a new main image
//   and revision, reported as "newImageUrl" and "newSourceRevision".
//
// Table "personal_assets": {"userId", "sourceAssetId", "sourceRevision", "kind", "name", "description",
// "imagePath", "referenceImageId", "referenceImagePath", "referenceImageVersion", "generationStatus",
// "currentTaskId", "projectCount", "scriptCopyCount"}; each account gets the demo set on its first request.
#include "PersonalAssetRoutes.h"

#include "AuthRefreshRoutes.h"
#include "BalanceRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// The item routes are built from this base by appending "/:id" and, where needed, an action.
const QString personalAssetBase = QStringLiteral("/api/mobile/v2/workbench/personal-assets");
// Added to the current Unix time when a quote is issued; the sum is stored in the quote, so a
// later change here leaves issued quotes as they are.
constexpr qint64 kPersonalAssetQuoteSeconds = 600;
// The price of one image whatever the model. A quote has quantity 1, so its total equals this
// value.
constexpr qint64 kPersonalAssetUnitPoints = 12;

// One row of the demo set as UTF-8 literals; ids and image paths are given out when the row is
// copied into an account.
struct DemoAsset {
    const char* kind;
    const char* name;
    const char* description;
};

// Enough of them that the first page (20) does not hold them all.
const DemoAsset kDemoAssets[] = {
    {"person", "林夏", "年轻的记者，短发，总背着相机"},
    {"person", "周屿", "旧邮局的邮差，沉默寡言"},
    {"person", "沈青", "花店老板，笑起来很温柔"},
    {"person", "陆川", "退休的钟表匠"},
    {"person", "苏禾", "大学新生，好奇心旺盛"},
    {"person", "顾言", "深夜电台主持人"},
    {"person", "白露", "画廊里的修复师"},
    {"person", "程野", "骑摩托的外卖员"},
    {"person", "许念", "写信给未来的小女孩"},
    {"scene", "雨夜老街", "湿漉漉的石板路和昏黄路灯"},
    {"scene", "旧邮局", "木质柜台和成排的信箱"},
    {"scene", "天台花园", "城市夜景下的小花园"},
    {"scene", "海边车站", "只有一条铁轨的小站"},
    {"scene", "深夜电台", "亮着红灯的录音间"},
    {"scene", "钟表铺", "墙上挂满走动的钟"},
    {"scene", "画廊", "白墙和安静的灯光"},
    {"scene", "旧书店", "堆到天花板的书架"},
    {"prop", "旧信", "泛黄的信封，邮戳模糊"},
    {"prop", "钢笔", "笔帽刻着名字缩写"},
    {"prop", "怀表", "停在三点十五分"},
    {"prop", "胶片相机", "机身有一道划痕"},
    {"prop", "红伞", "伞骨断了一根"},
    {"prop", "明信片", "印着海边车站"},
    {"prop", "钥匙", "挂着一枚铜铃"},
    {"prop", "收音机", "只能收到一个频道"},
};

// Wraps `data` in the success envelope; the handlers below send their successful answers through
// it.
StandinResponse personalAssetOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

// For malformed requests: the HTTP status and the body's code are both 400 and "data" is an empty
// object, unlike a refusal, which carries a business code.
StandinResponse personalAssetBadRequest(const QString& message) {
    return StandinResponse::json(Json{{"code", 400}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 400);
}

// For well-formed requests that the current state does not allow. The business code is read as
// Latin-1 and so must be plain ASCII; the message is read as UTF-8 because it is Chinese text.
StandinResponse personalAssetRefusal(const char* businessCode, const char* message) {
    return StandinResponse::json(businessFailureBody(QString::fromLatin1(businessCode), QString::fromUtf8(message)));
}

// Also the answer for an asset of another account or an id that is no number, so a client can't
// tell these from a deleted one.
StandinResponse personalAssetNotFound() {
    return personalAssetRefusal("personal_asset_not_found", "素材不存在或已被删除");
}

// The client's revision, or its reference image version for a quote, is no longer the stored one;
// it has to load the asset again before it retries.
StandinResponse personalAssetSourceChanged() {
    return personalAssetRefusal("source_changed", "素材已被修改，请刷新后重试");
}

// An empty kind or keyword filters nothing. Otherwise both must hold: the kind is compared
// exactly, while the keyword may stand anywhere in the name or the description, in upper or lower
// case.
bool matches(const Json& asset, const QString& kind, const QString& keyword) {
    if (!kind.isEmpty() && asset["kind"].get<std::string>() != kind.toStdString())
        return false;
    if (keyword.isEmpty())
        return true;
    const QString name = QString::fromStdString(asset["name"].get<std::string>());
    const QString description = QString::fromStdString(asset["description"].get<std::string>());
    return name.contains(keyword, Qt::CaseInsensitive) || description.contains(keyword, Qt::CaseInsensitive);
}

// The settings are one row of their own table, created with everything off on first use. The
// reference points into that table, so writing through it changes the stored settings.
Json& personalAssetSettingsOf(StandinServer& server) {
    Json& table = server.store().table("personal_asset_settings");
    if (table.empty())
        table.push_back(Json{{"inconsistentCursors", 0}, {"reloadsOfAnotherTask", 0}, {"optionsAsList", false}});
    return table[0];
}

// Uses up one count of a setting. A stored 2 gives true for two calls (2 to 1, then 1 to 0) and
// false from then on; zero and negative counts are off. `name` must be one of the counters, not
// "optionsAsList".
bool personalAssetTakeSwitch(StandinServer& server, const char* name) {
    Json& settings = personalAssetSettingsOf(server);
    const int left = settings[name].get<int>();
    if (left < 1)
        return false;
    settings[name] = left - 1;
    return true;
}

// Builds a new row at revision 1 with no reference image. The image path alone decides the
// generation status: null gives "empty", a path gives "generated".
Json personalAssetRecord(qint64 userId, qint64 id, const std::string& kind, const std::string& name,
                         const std::string& description, Json imagePath) {
    // Has to be read before imagePath is moved into the row below; afterwards the parameter no
    // longer holds the path.
    const bool hasImage = !imagePath.is_null();
    return Json{{"userId", userId},
                {"sourceAssetId", id},
                {"sourceRevision", 1},
                {"kind", kind},
                {"name", name},
                {"description", description},
                {"imagePath", std::move(imagePath)},
                {"referenceImageId", nullptr},
                {"referenceImagePath", nullptr},
                {"referenceImageVersion", 0},
                {"generationStatus", hasImage ? "generated" : "empty"},
                {"currentTaskId", nullptr},
                {"projectCount", 0},
                {"scriptCopyCount", 0}};
}

// Rows store paths without a host, and the full URL is made for each answer from the request's
// Host header, so it leads back to the address the client used. A null path stays null.
Json personalAssetUrl(const Json& path, const QByteArray& host) {
    if (!path.is_string())
        return nullptr;
    return "http://" + host.toStdString() + path.get<std::string>();
}

// The full form of an asset, with its reference image and generation fields. The fields read with
// value() fall back to a default when a row lacks them, while operator[] is kept for those that
// must be there.
Json personalAssetState(const Json& asset, const QByteArray& host) {
    return Json{{"sourceAssetId", asset["sourceAssetId"]},
                {"sourceRevision", asset["sourceRevision"]},
                {"kind", asset["kind"]},
                {"name", asset["name"]},
                {"description", asset["description"]},
                {"imageUrl", personalAssetUrl(asset.value("imagePath", Json()), host)},
                {"referenceImageId", asset.value("referenceImageId", Json())},
                {"referenceImageUrl", personalAssetUrl(asset.value("referenceImagePath", Json()), host)},
                {"referenceImageVersion", asset.value("referenceImageVersion", 0)},
                {"generationStatus", asset.value("generationStatus", std::string("generated"))},
                {"currentTaskId", asset.value("currentTaskId", Json())}};
}

// The signed-in account's asset of the route's id, or null.
Json* personalAssetOfRoute(StandinServer& server, const StandinRequest& request, const Json& session) {
    // The session decides the owner, so an id of another account's asset is not found. The result
    // points into the table and is void once a row is added to or erased from it.
    const qint64 userId = session["userId"].get<qint64>();
    bool valid = false;
    const qint64 id = request.params.value(QStringLiteral("id")).toLongLong(&valid);
    // toLongLong clears `valid` for an empty, non-numeric or overflowing id, so these end here as
    // "not found" rather than as a bad request.
    if (!valid || id < 1)
        return nullptr;
    // Going through this function seeds the account if needed, so the demo set exists whichever
    // route is called first. The table holds the rows of all accounts, hence the check of userId
    // as well as the id.
    for (Json& asset : standinPersonalAssetsOf(server, userId))
        if (asset["userId"].get<qint64>() == userId && asset["sourceAssetId"].get<qint64>() == id)
            return &asset;
    return nullptr;
}

// Gives a value only for a JSON integer of at least 1. A missing field, a body that is no object,
// "3", 3.0, 0 and -1 all give nullopt, so callers need one check for all of them.
std::optional<qint64> personalAssetPositive(const Json& body, const char* field) {
    if (!body.is_object() || !body.contains(field) || !body[field].is_number_integer())
        return std::nullopt;
    const qint64 value = body[field].get<qint64>();
    if (value < 1)
        return std::nullopt;
    return value;
}

// A missing field and one that is not a string both give an empty text, so a caller that must tell
// them from a real empty string has to look at the body itself, as the description checks do.
QString personalAssetText(const Json& body, const char* field) {
    if (!body.is_object() || !body.contains(field) || !body[field].is_string())
        return QString();
    return QString::fromStdString(body[field].get<std::string>());
}

// Every change a client can see in the asset's content goes with this step: it makes an
// expectedSourceRevision read earlier stale and voids quotes issued for the old revision.
void personalAssetBump(Json& asset) {
    asset["sourceRevision"] = asset["sourceRevision"].get<qint64>() + 1;
}

// The options as the client sees them. Model version is "v" plus the id, so 301 has "v301";
// provider and task code are the same for all.
Json personalAssetModelOptions() {
    const auto option = [](qint64 id, const char* name, bool textToImage, bool referenceImage, bool enabled,
                           qint64 priority) {
        return Json{{"imageModelId", id},
                    {"name", name},
                    {"providerId", 3},
                    {"modelVersion", "v" + std::to_string(id)},
                    {"taskCode", "personal_asset_main_image"},
                    {"capabilities", {{"textToImage", textToImage}, {"referenceImage", referenceImage}}},
                    {"enabled", enabled},
                    {"priority", priority}};
    };
    // The three differ on purpose for the client: 301 can do both, 302 is listed but disabled, and
    // 303 works from a reference image only and has a negative priority. A quote is given for 301
    // and 303, not for 302.
    return Json::array({option(301, "墨影 图像", true, true, true, 10),
                        option(302, "墨影 图像 Lite", true, false, false, 5),
                        option(303, "墨影 参考图", false, true, true, -1)});
}

// Finds a model by id, disabled ones included; the caller has to check "enabled" itself. Null
// means no such id.
const Json* personalAssetModel(qint64 imageModelId) {
    // Kept static because the function returns a pointer into it; a list built for each call would
    // be gone when the caller reads the model.
    static const Json options = personalAssetModelOptions();
    for (const Json& option : options)
        if (option["imageModelId"].get<qint64>() == imageModelId)
            return &option;
    return nullptr;
}

// Reduces the engine's status to the six names the client may get. Anything else becomes
// "unknown": a missing status, one that is not a string, or "suspended".
QString personalAssetTaskStatusOf(const Json& record) {
    // value() returns a copy, whose life the const reference extends to the end of the function.
    const Json& status = record.value("taskStatus", Json());
    const QString text = status.is_string() ? QString::fromStdString(status.get<std::string>()) : QString();
    static const QStringList known{QStringLiteral("queued"), QStringLiteral("running"),   QStringLiteral("success"),
                                   QStringLiteral("failed"), QStringLiteral("cancelled"), QStringLiteral("unknown")};
    return known.contains(text) ? text : QStringLiteral("unknown");
}

// The status is given by the caller and not read from the record. Frozen credits repeat the quoted
// ones, since the whole price of a task is held; a record without a credit status counts as
// "frozen".
Json personalAssetTaskReply(const Json& record, qint64 sourceAssetId, const QString& status) {
    return Json{{"taskId", record["taskId"]},
                {"sourceAssetId", sourceAssetId},
                {"taskStatus", status.toStdString()},
                {"quotedCredits", record.value("quotedCredits", 0)},
                {"frozenCredits", record.value("quotedCredits", 0)},
                {"creditStatus", record.value("creditStatus", std::string("frozen"))}};
}

// Brings an asset up to its main-image task as the task engine has it now (without advancing the task): a success
// gives it the task's image and a new revision once, a failure or cancellation marks it failed, a running task
// running.
void personalAssetSettleTask(StandinServer& server, Json& asset) {
    // A copy rather than a reference into the asset, which matters further down: adding
    // "imageTaskId" may move the members of an ordered_json object, as it keeps them in a vector.
    const Json& taskId = asset.value("currentTaskId", Json());
    const std::string status = asset.value("generationStatus", std::string());
    // Only an asset still waiting for a task goes on. This is what makes a success count once: it
    // sets "generated", so the next call returns here and the revision is not raised again.
    if (!taskId.is_number_integer() || (status != "queued" && status != "running"))
        return;
    const StandinTaskEngine engine(server);
    // Peeking leaves the task's script where it is, so listing or opening an asset does not use up
    // a poll that a reload is meant to make.
    const auto record = engine.peekTask(asset["userId"].get<qint64>(), taskId.get<qint64>());
    if (!record)
        return;
    // The statuses "queued" and "unknown" match no branch below: the asset keeps its status and is
    // looked at again at the next call.
    const QString taskStatus = personalAssetTaskStatusOf(*record);
    if (taskStatus == QLatin1String("success")) {
        asset["imagePath"] =
            "/standin/images/personal-main-" + std::to_string(taskId.get<qint64>()) + ".png?w=256&h=256";
        // Remembers which task made the image. The reload route compares it with its own task, so
        // a success already applied here is reported there without a second revision.
        asset["imageTaskId"] = taskId;
        asset["generationStatus"] = "generated";
        personalAssetBump(asset);
    } else if (taskStatus == QLatin1String("failed") || taskStatus == QLatin1String("cancelled")) {
        asset["generationStatus"] = "failed";
    } else if (taskStatus == QLatin1String("running")) {
        asset["generationStatus"] = "running";
    }
}

} // namespace

// Queues a script in the task engine that reports running for `runningPolls` steps and then ends
// in the given outcome.
void standinQueuePersonalImageOutcome(StandinServer& server, StandinPersonalImageOutcome outcome, int runningPolls) {
    StandinTaskEngine engine(server);
    switch (outcome) {
    case StandinPersonalImageOutcome::success:
        engine.queueScript(StandinTaskScript::success(runningPolls));
        return;
    case StandinPersonalImageOutcome::failed:
        engine.queueScript(
            StandinTaskScript::failure(QStringLiteral("generation_failed"), QStringLiteral("生成失败"), runningPolls));
        return;
    case StandinPersonalImageOutcome::cancelled:
        engine.queueScript(StandinTaskScript::cancelled(runningPolls));
        return;
    case StandinPersonalImageOutcome::unknown: {
        // The engine's ready-made scripts used above cover success, failure and cancellation, so
        // this one is put together step by step. With runningPolls 2 it is running, running,
        // suspended; with 0 it is suspended at once.
        StandinTaskScript script;
        for (int i = 0; i < runningPolls; ++i)
            script.steps << StandinTaskStep{Json{{"taskStatus", "running"}, {"progress", 40}, {"stage", "rendering"}}};
        // "suspended" is deliberately none of the known statuses: personalAssetTaskStatusOf turns
        // it into "unknown" for the client, and the asset keeps the status it had before.
        script.steps << StandinTaskStep{Json{{"taskStatus", "suspended"}, {"stage", "suspended"}}};
        engine.queueScript(script);
        return;
    }
    }
}

// Replaces all three settings at once. The counters start again from the given numbers and are not
// added to what was left.
void standinSetPersonalAssetSettings(StandinServer& server, const StandinPersonalAssetSettings& settings) {
    Json& stored = personalAssetSettingsOf(server);
    stored["inconsistentCursors"] = settings.inconsistentCursors;
    stored["reloadsOfAnotherTask"] = settings.reloadsOfAnotherTask;
    stored["optionsAsList"] = settings.optionsAsList;
}

// Returns the whole table, with the rows of every account, after making sure that this account has
// its demo set; callers must compare userId themselves. Seeding appends rows, so pointers taken
// into the table before an account's first call may no longer hold.
Json& standinPersonalAssetsOf(StandinServer& server, qint64 userId) {
    Json& table = server.store().table("personal_assets");
    // Seeded accounts are noted apart from the assets. An account that deletes all its assets
    // therefore stays empty instead of getting the demo set back.
    Json& seeded = server.store().table("personal_assets_seeded");
    bool done = false;
    for (const Json& entry : seeded)
        done = done || entry.get<qint64>() == userId;
    if (!done) {
        seeded.push_back(userId);
        for (const DemoAsset& demo : kDemoAssets) {
            // The id is drawn first because it is also part of the image path, which gives each
            // demo asset a picture of its own and makes it start as "generated".
            const qint64 id = server.store().nextId();
            table.push_back(personalAssetRecord(userId, id, demo.kind, demo.name, demo.description,
                                                "/standin/images/personal-" + std::to_string(id) + ".png?w=256&h=256"));
        }
    }
    return table;
}

// The short form for the list and for the answers to creating and editing: no reference image and
// no generation fields. Its signature is that of standinCursorPage's `item` parameter, to which it
// is passed.
Json standinPersonalAssetItem(const Json& asset, const QByteArray& host) {
    return Json{{"sourceAssetId", asset["sourceAssetId"]},
                {"sourceRevision", asset["sourceRevision"]},
                {"kind", asset["kind"]},
                {"name", asset["name"]},
                {"description", asset["description"]},
                {"imageUrl", personalAssetUrl(asset.value("imagePath", Json()), host)}};
}

// Makes one page in a single walk over `assets`, which must be in ascending id order because the
// last listed id becomes the next cursor. With ids 1 to 25 and limit 20, cursor 0 gives 1 to 20
// and next cursor 20; cursor 20 then gives 21 to 25 and next cursor 0. `limit` must be at least 1.
Json standinCursorPage(const Json& assets, const QString& kind, const QString& keyword, qint64 cursorId, int limit,
                       Json (*item)(const Json& asset, const QByteArray& host), const QByteArray& host) {
    Json list = Json::array();
    qint64 total = 0;
    qint64 lastId = 0;
    bool more = false;
    for (const Json& asset : assets) {
        if (!matches(asset, kind, keyword))
            continue;
        // Counted before the cursor is applied, so the total is the same on each page of one
        // search.
        ++total;
        // Rows may carry their id under either name, so the function also serves tables whose rows
        // have "assetId".
        const qint64 id =
            asset.contains("sourceAssetId") ? asset["sourceAssetId"].get<qint64>() : asset["assetId"].get<qint64>();
        if (id <= cursorId)
            continue;
        // A full page does not end the walk, since the total still needs the remaining matches.
        // `more` is set only when one more match turns up, so a last page that is exactly full
        // reports no further page.
        if (qint64(list.size()) >= limit) {
            more = true;
            continue;
        }
        list.push_back(item(asset, host));
        lastId = id;
    }
    // The next cursor is 0 whenever nothing follows, even though the page may have listed assets.
    return Json{{"list", std::move(list)}, {"hasMore", more}, {"nextCursorId", more ? lastId : 0}, {"total", total}};
}

// One accepted image generation of the asset under its quote (the shared paid-request helper answers a repeated
// key).
StandinResponse personalAssetGenerateOnce(StandinServer& server, Json& asset, qint64 userId, qint64 quoteId,
                                          const QString& hash, const QString& key) {
    const qint64 assetId = asset["sourceAssetId"].get<qint64>();
    // Points at the stored quote so that it can be marked as spent further down; no rows are added
    // to the quotes table in between.
    Json* issued = nullptr;
    // A quote counts only for the account and the asset it was issued for; with another asset's id
    // in the route it is as good as missing.
    for (Json& entry : server.store().table("personal_asset_quotes"))
        if (entry["userId"] == userId && entry["quote"]["quoteId"] == quoteId &&
            entry["quote"]["sourceAssetId"] == assetId)
            issued = &entry;
    // An unknown quote and a wrong hash get the same refusal, so the answer does not tell which of
    // them was wrong.
    if (!issued || (*issued)["quote"]["quoteHash"].get<std::string>() != hash.toStdString())
        return personalAssetRefusal("formal_quote_required", "报价已失效，请重新报价");
    StandinTaskEngine engine(server);
    // A quote spent by another submission may not be spent again.
    if ((*issued)["usedBy"].is_string())
        return personalAssetRefusal("formal_quote_required", "报价已使用，请重新报价");
    // The checks from here on use the stored quote and not values sent by the client, so price and
    // revision are those that were quoted.
    const Json& quote = (*issued)["quote"];
    // A quote still holds in the second of its expiresAt and fails from the next one. Comparing
    // the revision also covers the reference image, because setting or clearing that raises the
    // revision too.
    if (quote["expiresAt"].get<qint64>() < QDateTime::currentSecsSinceEpoch() ||
        quote["sourceRevision"] != asset["sourceRevision"])
        return personalAssetRefusal("formal_quote_required", "报价已失效，请重新报价");
    // A balance equal to the price is enough: with a total of 12, 12 passes and 11 is refused.
    // This is checked anew because the balance may have changed since the quote said "canSubmit".
    if (standinBalance(server, userId) < quote["totalCredits"].get<qint64>())
        return personalAssetRefusal("insufficient_credits", "积分不足");
    StandinTaskSubmission submission;
    submission.userId = userId;
    submission.taskType = QStringLiteral("personal_asset_image");
    submission.quotedCredits = quote["totalCredits"].get<qint64>();
    // Comes after all the checks, so a refusal creates no task and leaves the quote unspent.
    const qint64 taskId = engine.submit(submission);
    (*issued)["usedBy"] = key.toStdString();
    (*issued)["taskId"] = taskId;
    // These two fields go together: the status makes personalAssetSettleTask watch the task, and
    // the id names it. An earlier task of this asset is replaced here and can't be reloaded any
    // more.
    asset["generationStatus"] = "queued";
    asset["currentTaskId"] = taskId;
    // The task was submitted just above for this same user, so the record is taken as present.
    // Peeking keeps the first step of its script for the first reload.
    const auto record = engine.peekTask(userId, taskId);
    return personalAssetOk(personalAssetTaskReply(*record, assetId, QStringLiteral("queued")));
}

// Registers the handlers, which share one pattern: find the asset of the route, check the request,
// compare the revision where one is sent, then change the row and answer from it.
void registerPersonalAssetRoutes(StandinServer& server) {
    // The handlers run long after this function has returned, so they capture the pointer by
    // value; the server has to outlive them.
    StandinServer* srv = &server;
    const QString item = personalAssetBase + QStringLiteral("/:id");

    server.router().get(personalAssetBase,
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const qint64 userId = session["userId"].get<qint64>();
                            // An absent parameter reads as an empty string, which means no filter.
                            const QString kind = request.query.queryItemValue(QStringLiteral("kind"));
                            // Full decoding is asked for because QUrlQuery otherwise leaves some
                            // characters percent-encoded, and the keyword would then not match the
                            // names. After trimming, a keyword of blanks alone is no keyword.
                            const QString keyword =
                                request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded).trimmed();
                            const QString limitText = request.query.queryItemValue(QStringLiteral("limit"));
                            const QString cursorText = request.query.queryItemValue(QStringLiteral("cursorId"));
                            if (!kind.isEmpty() && kind != QLatin1String("person") && kind != QLatin1String("scene") &&
                                kind != QLatin1String("prop"))
                                return personalAssetBadRequest(QStringLiteral("kind 无效"));
                            // Measured after trimming and in UTF-16 units, so a character outside
                            // the basic plane, such as most emoji, counts as two.
                            if (keyword.size() > 32)
                                return personalAssetBadRequest(QStringLiteral("keyword 过长"));
                            // Starts as true because an absent limit or cursor skips the
                            // conversion that would set it; "20x" or a number too large for the
                            // type clears it.
                            bool valid = true;
                            const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&valid);
                            if (!valid || limit < 1 || limit > 200)
                                return personalAssetBadRequest(QStringLiteral("limit 无效"));
                            // `valid` can be used again here: a bad limit has already returned, so
                            // it is true unless this conversion fails.
                            const qint64 cursorId = cursorText.isEmpty() ? 0 : cursorText.toLongLong(&valid);
                            if (!valid || cursorId < 0)
                                return personalAssetBadRequest(QStringLiteral("cursorId 无效"));

                            Json mine = Json::array();
                            // Goes over the stored rows by reference, so what settling changes is
                            // kept; only then is the row copied into `mine`.
                            for (Json& asset : standinPersonalAssetsOf(*srv, userId))
                                if (asset["userId"].get<qint64>() == userId) {
                                    // Done before paging so that the list shows finished images
                                    // and their new revisions even when the client has not
                                    // reloaded the task. Assets beyond the requested page are
                                    // settled too.
                                    personalAssetSettleTask(*srv, asset);
                                    mine.push_back(asset);
                                }
                            Json page = standinCursorPage(mine, kind, keyword, cursorId, limit,
                                                          &standinPersonalAssetItem, request.header("Host"));
                            // While this counter lasts, the page contradicts itself: either way it
                            // ends with hasMore true and nextCursorId 0. A full page loses its
                            // cursor, and a last page claims that more follows.
                            if (personalAssetTakeSwitch(*srv, "inconsistentCursors")) {
                                if (page["hasMore"].get<bool>())
                                    page["nextCursorId"] = 0;
                                else
                                    page["hasMore"] = true;
                            }
                            return personalAssetOk(std::move(page));
                        }));

    server.router().post(
        personalAssetBase, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const Json body = request.json();
            const QString kind = personalAssetText(body, "kind");
            // Only the name is trimmed, so a name of blanks counts as missing. The kind has to
            // match exactly, and the description is stored as sent.
            const QString name = personalAssetText(body, "name").trimmed();
            if (kind != QLatin1String("person") && kind != QLatin1String("scene") && kind != QLatin1String("prop"))
                return personalAssetBadRequest(QStringLiteral("kind 无效"));
            // An empty description is allowed but the field must be there, so the body is checked
            // directly instead of through personalAssetText, which would hide the difference. The
            // kind check above has already turned away a body that is no object.
            if (name.isEmpty() || !body.contains("description") || !body["description"].is_string())
                return personalAssetBadRequest(QStringLiteral("name 和 description 必填"));
            // Seeds the demo set first if this is the account's first request, so the new asset is
            // appended after it.
            Json& table = standinPersonalAssetsOf(*srv, userId);
            // The null image path makes the asset start as "empty" until a generation succeeds.
            table.push_back(personalAssetRecord(userId, srv->store().nextId(), kind.toStdString(), name.toStdString(),
                                                body["description"].get<std::string>(), nullptr));
            return personalAssetOk(standinPersonalAssetItem(table.back(), request.header("Host")));
        }));

    server.router().get(item, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            Json* asset = personalAssetOfRoute(*srv, request, session);
                            if (!asset)
                                return personalAssetNotFound();
                            // Reading can change the row: if the task has succeeded since, this
                            // answer already has the new image and a revision one higher.
                            personalAssetSettleTask(*srv, *asset);
                            return personalAssetOk(personalAssetState(*asset, request.header("Host")));
                        }));

    server.router().put(
        item, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            Json* asset = personalAssetOfRoute(*srv, request, session);
            if (!asset)
                return personalAssetNotFound();
            const Json body = request.json();
            const std::optional<qint64> expected = personalAssetPositive(body, "expectedSourceRevision");
            const QString name = personalAssetText(body, "name").trimmed();
            // A body that contains "kind" is refused as malformed, since an asset keeps the kind
            // it was created with. The form is checked before the revision, so a malformed body
            // gets 400 even when its revision is stale too.
            if (!expected || name.isEmpty() || !body.contains("description") || !body["description"].is_string() ||
                body.contains("kind"))
                return personalAssetBadRequest(QStringLiteral("name、description 和 expectedSourceRevision 必填"));
            // Guards against lost updates: of two clients that both read revision 3, the first
            // edit makes it 4 and the second is refused instead of overwriting it.
            if (*expected != (*asset)["sourceRevision"].get<qint64>())
                return personalAssetSourceChanged();
            (*asset)["name"] = name.toStdString();
            (*asset)["description"] = body["description"];
            // Raised even if name and description are the same as before; an accepted edit always
            // gives a new revision.
            personalAssetBump(*asset);
            return personalAssetOk(standinPersonalAssetItem(*asset, request.header("Host")));
        }));

    const QString reference = item + QStringLiteral("/reference-image");
    server.router().post(reference,
                         standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                             Json* asset = personalAssetOfRoute(*srv, request, session);
                             if (!asset)
                                 return personalAssetNotFound();
                             // Has to stay in scope while `file` is used, because that points into
                             // this list.
                             const QList<StandinPart> parts = request.parts();
                             const StandinPart* file = nullptr;
                             for (const StandinPart& part : parts)
                                 if (part.name == QLatin1String("file") && !part.fileName.isEmpty())
                                     file = &part;
                             // Exactly one part is accepted, so a form with an extra field is
                             // refused even if it has the file. An empty file is refused as well.
                             if (parts.size() != 1 || !file || file->data.isEmpty())
                                 return personalAssetBadRequest(QStringLiteral("需要一个图片文件 file"));
                             // A fresh id for each upload gives a new path each time, so a client
                             // that caches pictures by URL does not show the old one. Of the
                             // upload itself only the name and the size are kept.
                             const qint64 imageId = srv->store().nextId();
                             (*asset)["referenceImageId"] = imageId;
                             (*asset)["referenceImagePath"] =
                                 "/standin/images/personal-reference-" + std::to_string(imageId) + ".png?w=256&h=256";
                             (*asset)["referenceImageName"] = file->fileName.toStdString();
                             (*asset)["referenceImageBytes"] = file->data.size();
                             (*asset)["referenceImageVersion"] = asset->value("referenceImageVersion", 0) + 1;
                             // Needed besides the version above: edits and quotes that are based
                             // on the asset without this picture are now refused as stale.
                             personalAssetBump(*asset);
                             return personalAssetOk(personalAssetState(*asset, request.header("Host")));
                         }));

    server.router().del(reference,
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            Json* asset = personalAssetOfRoute(*srv, request, session);
                            if (!asset)
                                return personalAssetNotFound();
                            // Clearing where there is no reference image changes nothing: version
                            // and revision stay, open quotes remain usable, and the answer is
                            // still the state. Repeating the request therefore does no harm.
                            if (!asset->value("referenceImageId", Json()).is_null()) {
                                (*asset)["referenceImageId"] = nullptr;
                                (*asset)["referenceImagePath"] = nullptr;
                                (*asset)["referenceImageVersion"] = asset->value("referenceImageVersion", 0) + 1;
                                personalAssetBump(*asset);
                            }
                            return personalAssetOk(personalAssetState(*asset, request.header("Host")));
                        }));

    server.router().get(item + QStringLiteral("/delete-impact"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const Json* asset = personalAssetOfRoute(*srv, request, session);
                            if (!asset)
                                return personalAssetNotFound();
                            // Reports the counts stored in the row, which are 0 for a new asset.
                            // They only inform: the delete route does not look at them.
                            return personalAssetOk(Json{{"sourceAssetId", (*asset)["sourceAssetId"]},
                                                        {"projectCount", asset->value("projectCount", 0)},
                                                        {"scriptCopyCount", asset->value("scriptCopyCount", 0)}});
                        }));

    server.router().post(item + QStringLiteral("/delete"),
                         standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                             Json* asset = personalAssetOfRoute(*srv, request, session);
                             if (!asset)
                                 return personalAssetNotFound();
                             // A body that is no object or lacks the field gives nullopt here and
                             // is answered with 400 below.
                             const std::optional<qint64> expected =
                                 personalAssetPositive(request.json(), "expectedSourceRevision");
                             if (!expected)
                                 return personalAssetBadRequest(QStringLiteral("expectedSourceRevision 必填"));
                             // A client may delete only the revision it has seen; if the asset was
                             // changed meanwhile, it has to load it again first.
                             if (*expected != (*asset)["sourceRevision"].get<qint64>())
                                 return personalAssetSourceChanged();
                             // Copied out now because `asset` points into the table and no longer
                             // refers to this row after the erase.
                             const qint64 id = (*asset)["sourceAssetId"].get<qint64>();
                             Json& table = srv->store().table("personal_assets");
                             // erase() needs an iterator while the lookup gave a pointer, so the
                             // row is found again by its address. This works only on the stored
                             // table itself, not on a copy.
                             for (auto it = table.begin(); it != table.end(); ++it)
                                 if (&*it == asset) {
                                     table.erase(it);
                                     // The erase has made the iterator invalid, so the loop must
                                     // not go on.
                                     break;
                                 }
                             return personalAssetOk(Json{{"sourceAssetId", id}, {"deleted", true}});
                         }));

    server.router().get(item + QStringLiteral("/image-model-options"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            // The asset only has to exist and belong to the account; the options
                            // are the same for all assets.
                            if (!personalAssetOfRoute(*srv, request, session))
                                return personalAssetNotFound();
                            if (request.query.queryItemValue(QStringLiteral("slotCode")) != QLatin1String("main"))
                                return personalAssetBadRequest(QStringLiteral("slotCode 无效"));
                            // Unlike the two counters, this setting is not used up by reading; it
                            // holds until the settings are replaced.
                            const bool asList = personalAssetSettingsOf(*srv)["optionsAsList"].get<bool>();
                            // Disabled models are listed as well, marked by "enabled". With the
                            // setting on, the same array comes under "list" instead of "options".
                            return personalAssetOk(Json{{asList ? "list" : "options", personalAssetModelOptions()}});
                        }));

    server.router().post(
        item + QStringLiteral("/image-quote"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const Json* asset = personalAssetOfRoute(*srv, request, session);
            if (!asset)
                return personalAssetNotFound();
            const Json body = request.json();
            const std::optional<qint64> modelId = personalAssetPositive(body, "imageModelId");
            const std::optional<qint64> revision = personalAssetPositive(body, "sourceRevision");
            const QString mutationId = personalAssetText(body, "clientMutationId");
            // The reference image version is checked apart from personalAssetPositive because 0 is
            // a valid value: it is what an asset has before its first reference image. The
            // mutation id may have 1 to 64 characters and not only blanks.
            if (personalAssetText(body, "slotCode") != QLatin1String("main") || !modelId || !revision ||
                !body.contains("referenceImageVersion") || !body["referenceImageVersion"].is_number_integer() ||
                mutationId.trimmed().isEmpty() || mutationId.size() > 64)
                return personalAssetBadRequest(QStringLiteral("报价参数无效"));
            const Json* model = personalAssetModel(*modelId);
            // An unknown model and a disabled one get the same answer; the client is expected to
            // choose from the enabled options.
            if (!model || !(*model)["enabled"].get<bool>())
                return personalAssetBadRequest(QStringLiteral("模型不可用"));
            // Both numbers must be current, so a price is given only for the state of the asset
            // that the client has on screen.
            if (*revision != (*asset)["sourceRevision"].get<qint64>() ||
                body["referenceImageVersion"].get<qint64>() != asset->value("referenceImageVersion", 0))
                return personalAssetSourceChanged();
            // Each request makes a new quote, also when the mutation id was used before; earlier
            // quotes stay in the table until they are spent, expire or become stale.
            const qint64 quoteId = srv->store().nextId();
            // SHA-256 over the decimal quote id followed by the mutation id, as 64 hex digits. The
            // quote id makes the hash differ even between two quotes with the same mutation id.
            const QByteArray hash =
                QCryptographicHash::hash(QByteArray::number(quoteId) + mutationId.toUtf8(), QCryptographicHash::Sha256)
                    .toHex();
            const qint64 total = kPersonalAssetUnitPoints;
            // The same object is stored and sent, so what the generation route checks later is
            // exactly what the client was shown. "canSubmit" is the balance check at this moment
            // and reserves nothing.
            const Json quote{{"quoteId", quoteId},
                             {"quoteHash", hash.toStdString()},
                             {"sourceAssetId", (*asset)["sourceAssetId"]},
                             {"sourceRevision", *revision},
                             {"referenceImageVersion", body["referenceImageVersion"]},
                             {"slotCode", "main"},
                             {"imageModelId", *modelId},
                             {"modelVersion", (*model)["modelVersion"]},
                             {"taskCode", (*model)["taskCode"]},
                             {"quantity", 1},
                             {"unitPoints", kPersonalAssetUnitPoints},
                             {"totalCredits", total},
                             {"expiresAt", QDateTime::currentSecsSinceEpoch() + kPersonalAssetQuoteSeconds},
                             {"canSubmit", standinBalance(*srv, userId) >= total}};
            // A null "usedBy" marks the quote as unspent; personalAssetGenerateOnce puts the
            // idempotency key there, and a string in it means spent.
            srv->store()
                .table("personal_asset_quotes")
                .push_back(Json{{"userId", userId}, {"quote", quote}, {"usedBy", nullptr}, {"taskId", nullptr}});
            return personalAssetOk(quote);
        }));

    server.router().post(
        item + QStringLiteral("/image-generation"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            Json* asset = personalAssetOfRoute(*srv, request, session);
            if (!asset)
                return personalAssetNotFound();
            const Json body = request.json();
            const std::optional<qint64> quoteId = personalAssetPositive(body, "quoteId");
            const QString hash = personalAssetText(body, "quoteHash");
            const QString key = personalAssetText(body, "idempotencyKey");
            // Blanks are trimmed only for this check; the hash and the key are used afterwards
            // exactly as sent.
            if (!quoteId || hash.trimmed().isEmpty() || key.trimmed().isEmpty() || key.size() > 64)
                return personalAssetBadRequest(QStringLiteral("生成参数无效"));
            const qint64 assetId = (*asset)["sourceAssetId"].get<qint64>();
            // One submission per key: the same key answers its first reply (nothing spent again),
            // with another quote it is refused.
            const Json parameters{{"sourceAssetId", assetId}, {"quoteId", *quoteId}, {"quoteHash", hash.toStdString()}};
            // The function passed in does the real work and refers to this handler's local
            // variables, so it may run only during serve(). The asset id is among the parameters,
            // so one key used for two assets does not count as the same request.
            return StandinPaidRequests(srv->store(), QStringLiteral("personal-asset-image"))
                .serve(userId, key, parameters,
                       [&] { return personalAssetGenerateOnce(*srv, *asset, userId, *quoteId, hash, key); });
        }));

    server.router().post(item + QStringLiteral("/image-tasks/:taskId/reload"),
                         standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                             const qint64 userId = session["userId"].get<qint64>();
                             Json* asset = personalAssetOfRoute(*srv, request, session);
                             if (!asset)
                                 return personalAssetNotFound();
                             bool valid = false;
                             const qint64 taskId = request.params.value(QStringLiteral("taskId")).toLongLong(&valid);
                             StandinTaskEngine engine(*srv);
                             // An id that can't be read gives nullopt without asking the engine.
                             // Peeking comes before polling so that a refused request does not
                             // move a task forward.
                             const auto owned = valid ? engine.peekTask(userId, taskId) : std::nullopt;
                             // The task must also be the asset's current one: one of another
                             // asset, or one replaced by a newer generation, is refused although
                             // it belongs to the user.
                             if (!owned || asset->value("currentTaskId", Json()) != Json(taskId))
                                 return personalAssetRefusal("personal_asset_task_not_found", "任务不存在");
                             // This is the call that advances the task by one step. The peek above
                             // has just found it, so the result is used without a check.
                             const Json record = *engine.pollTask(userId, taskId);
                             const QString status = personalAssetTaskStatusOf(record);
                             // Both "new" fields stay null unless the task has succeeded, so a
                             // client can tell from them whether there is a new image.
                             Json reply{{"taskId", taskId},
                                        {"taskStatus", status.toStdString()},
                                        {"stage", record.value("stage", std::string())},
                                        {"newImageUrl", nullptr},
                                        {"newSourceRevision", nullptr}};
                             if (status == QLatin1String("success")) {
                                 // Applies the result only if that has not been done, either by an
                                 // earlier reload or by personalAssetSettleTask. If the list
                                 // already raised revision 3 to 4 for this task, the reload skips
                                 // this part and reports 4.
                                 if ((*asset)["generationStatus"] != "generated" || (*asset)["imagePath"].is_null() ||
                                     asset->value("imageTaskId", Json()) != Json(taskId)) {
                                     (*asset)["imagePath"] =
                                         "/standin/images/personal-main-" + std::to_string(taskId) + ".png?w=256&h=256";
                                     (*asset)["imageTaskId"] = taskId;
                                     (*asset)["generationStatus"] = "generated";
                                     personalAssetBump(*asset);
                                 }
                                 // Filled in for every reload of a succeeded task and not just the
                                 // first, so a client that lost an answer gets the same image and
                                 // the asset's current revision.
                                 reply["newImageUrl"] = personalAssetUrl((*asset)["imagePath"], request.header("Host"));
                                 reply["newSourceRevision"] = (*asset)["sourceRevision"];
                             } else if (status == QLatin1String("failed") || status == QLatin1String("cancelled")) {
                                 (*asset)["generationStatus"] = "failed";
                             } else if (status == QLatin1String("running")) {
                                 (*asset)["generationStatus"] = "running";
                             }
                             // Changes only the id in the answer, after the asset has been
                             // updated, so a client can be tried with a reply that names a task it
                             // did not ask for while the stored state stays correct.
                             if (personalAssetTakeSwitch(*srv, "reloadsOfAnotherTask"))
                                 reply["taskId"] = srv->store().nextId();
                             return personalAssetOk(std::move(reply));
                         }));
}

} // namespace mz
