// Routes of the home and of the user's dramas: GET "/api/mobile/banners" (older envelope, a list: a user work's
// detail, a loopback web page, one without target), GET "/api/mobile/v2/workbench/projects" ("keyword", "status",
// "limit", "querySnapshotId" with "cursor"; the first page fixes the set and order in a snapshot), the delete
// preflight and the delete of a project (a stale "expectedProjectVersion" is refused with a business failure).
// The demo account gets 42 dramas beside the workbench's three on its first list: covers of every source, both
// states, one with a pending publication and one that cannot be deleted.
#include "HomeRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <algorithm>
#include <vector>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// Prefix shared by the list, the delete preflight and the delete, so the three stay under one
// path.
const QString dramasBase = QStringLiteral("/api/mobile/v2/workbench/projects");

std::string homeText(const QString& text) {
    return text.toStdString();
}

// Scans the user table for the account. The result is empty when no row has this id or when its
// mobile is not a string.
QString homeMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

// Returns the single settings row of the home routes, creating it on first use. The reference
// points into the store, so what callers write stays for later requests: "expiries" counts the
// list requests still to be refused, and "lastSnapshot" holds the id of the newest snapshot.
Json& dramaSettings(StandinServer& server) {
    Json& table = server.store().table("home_drama_settings");
    if (table.empty())
        table.push_back(Json{{"expiries", 0}});
    return table[0];
}

// Fills the account's projects on demand. It runs at the start of each list, preflight and delete
// request, so a test may call these in any order. The dramas below are added only for the demo
// mobile and once per user id. The marker in "home_dramas_seeded" outlives the dramas, so one that
// was deleted does not come back with the next request.
void seedDramasFor(StandinServer& server, qint64 userId) {
    const QString mobile = homeMobileOf(server, userId);
    StandinWorkbench workbench(server.store());
    workbench.seedDemoProjectsFor(userId, mobile);
    if (mobile != StandinWorkbench::demoMobile())
        return;
    // This table holds bare user ids, not objects, hence the direct get on each entry.
    Json& seeded = server.store().table("home_dramas_seeded");
    for (const auto& entry : seeded)
        if (entry.get<qint64>() == userId)
            return;
    seeded.push_back(userId);
    static const QStringList heads{QStringLiteral("雾港"), QStringLiteral("长街"), QStringLiteral("星火"),
                                   QStringLiteral("青瓷"), QStringLiteral("海棠"), QStringLiteral("白鹭")};
    static const QStringList tails{QStringLiteral("往事"), QStringLiteral("夜雨"), QStringLiteral("归人"),
                                   QStringLiteral("来信"), QStringLiteral("迷局"), QStringLiteral("花开"),
                                   QStringLiteral("旧梦")};
    const qint64 base = 1765000000;
    // 45 - 3 gives 42 dramas. Changing the constant in the header changes how many are made here.
    for (int n = 0; n < standinDemoDramaCount - 3; ++n) {
        // With 6 heads and 7 tails, which share no factor, each of the 42 pairs occurs exactly
        // once: n = 0 takes head 0 and tail 0, n = 6 takes head 0 and tail 6, n = 7 takes head 1
        // and tail 0. The number at the end is n + 1.
        const QString title = heads[n % heads.size()] + tails[n % tails.size()] + QString::number(n + 1);
        Json& project = workbench.createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), title);
        project["titleSource"] = "user";
        project["progressStep"] = 1 + n % 4;
        // The step to resume at runs one ahead of the progress and wraps: n = 0 gives progress 1
        // and resume 2, while n = 3 gives progress 4 and resume 1. A client therefore sees both a
        // resume step ahead of the progress and one behind it.
        project["resumeStep"] = 1 + (n + 1) % 4;
        project["dramaStatus"] = n % 3 == 2 ? "completed" : "active";
        // The times lie one hour apart and fall as n grows, so the newest-first list shows these
        // dramas in the order of n.
        project["updatedAt"] = base - n * 3600;
        // The three cover sources take turns. Having this field at all also keeps itemJson from
        // looking for a shot picture.
        project["coverSource"] = n % 3 == 0 ? "export_first_frame" : n % 3 == 1 ? "storyboard_first_frame" : "default";
        // The drama with n = 4 is active (4 % 3 is 1) and makes the preflight ask for the
        // "pending_publication" confirmation.
        if (n == 4)
            project["pendingPublication"] = true;
        // The drama with n = 5 is completed (5 % 3 is 2). The preflight reports it as not
        // deletable, and deleteDrama refuses it too.
        if (n == 5)
            project["notDeletable"] = true;
    }
}

// Reads a text field without failing: an absent key and a value of another type both give the
// fallback. The contains check must come first, because operator[] on a const object requires the
// key to exist.
QString stringOf(const Json& object, const char* key, const QString& fallback = {}) {
    return object.contains(key) && object[key].is_string() ? QString::fromStdString(object[key].get<std::string>())
                                                           : fallback;
}

// The time that the list shows and sorts by. A project without an integer "updatedAt" falls back
// to its creation time, and to 0 without that.
qint64 updatedAtOf(const Json& project) {
    if (project.contains("updatedAt") && project["updatedAt"].is_number_integer())
        return project["updatedAt"].get<qint64>();
    return project.value("createdAt", Json(0)).get<qint64>();
}

// The picture of the first shot of the project's current copy that has one, as a path of the stand-in, or empty.
QString firstShotImageOf(StandinServer& server, const Json& project) {
    // Without a current copy there are no shots to look at, so the cover falls back to the
    // default.
    if (!project["currentScriptCopyId"].is_number_integer())
        return QString();
    const Json copyId = project["currentScriptCopyId"];
    for (const Json& record : server.store().table("workbench_storyboards"))
        if (record["_projectId"] == project["projectId"] && record["_copyId"] == copyId &&
            record.value("coverUrl", Json()).is_string() && !record["coverUrl"].get<std::string>().empty())
            return QString::fromStdString(record["coverUrl"].get<std::string>());
    return QString();
}

// Turns a stored project into one entry of the list. Fields a project may lack get defaults here,
// so listProjects can pass in both the seeded dramas and the workbench's own projects.
Json itemJson(StandinServer& server, const Json& project) {
    const qint64 id = project["projectId"].get<qint64>();
    // A project of the workbench shows its first shot's picture once its shots have pictures.
    const QString shotImage = project.contains("coverSource") ? QString() : firstShotImageOf(server, project);
    const QString source = !shotImage.isEmpty() ? QStringLiteral("storyboard_first_frame")
                                                : stringOf(project, "coverSource", QStringLiteral("default"));
    // A missing progress step counts as step 1, and a missing resume step takes over the progress.
    const int progress = project["progressStep"].is_number_integer() ? project["progressStep"].get<int>() : 1;
    const int resume = project["resumeStep"].is_number_integer() ? project["resumeStep"].get<int>() : progress;
    // The cover fields change together: the source "default" means a null file id, a null address
    // and "fallback" true. Otherwise project 7 gets file id 70 and, unless a shot picture was
    // found, the image "drama-7.png". The version text follows the project version, so version 3
    // gives "v3" and a changed project gets a new one.
    Json cover{
        {"coverSource", homeText(source)},
        {"coverFrameFileId", source == QLatin1String("default") ? Json(nullptr) : Json(id * 10)},
        {"coverUrl", source == QLatin1String("default") ? Json(nullptr)
                     : !shotImage.isEmpty()
                         ? Json(homeText(server.baseUrl() + shotImage))
                         : Json(homeText(server.baseUrl() + QStringLiteral("/standin/inspirations/images/drama-") +
                                         QString::number(id) + QStringLiteral(".png")))},
        {"coverVersion", homeText(QStringLiteral("v") + QString::number(project["projectVersion"].get<qint64>()))},
        {"fallback", source == QLatin1String("default")}};
    // The episodes of the current copy (none before a script exists).
    const Json* copy = StandinWorkbench(server.store()).currentCopy(project);
    // A missing copy or missing script data becomes null here, and the checks below turn that into
    // an episode count of 0.
    const Json data = copy ? copy->value("scriptData", Json()) : Json();
    const Json episodes = data.is_object() ? data.value("episodes", Json()) : Json();
    return Json{{"projectId", id},
                {"name", project["title"]},
                {"episodeCount", episodes.is_array() ? qint64(episodes.size()) : qint64(0)},
                {"status", homeText(stringOf(project, "dramaStatus", QStringLiteral("active")))},
                {"updatedAt", updatedAtOf(project)},
                {"progressStep", progress},
                {"resumeStep", resume},
                {"currentScriptCopyId", project["currentScriptCopyId"]},
                {"cover", std::move(cover)},
                {"publication", Json{{"pending", project.value("pendingPublication", false)}}},
                {"unfinishedTasks", Json::array()}};
}

// Malformed requests get 400 both as HTTP status and as "code" in the body, whereas refusals by a
// business rule go through businessFailureBody without an explicit status.
StandinResponse badRequest(const QString& message) {
    return StandinResponse::json(Json{{"code", 400}, {"message", homeText(message)}, {"data", Json::object()}}, 400);
}

// Serves one page. Without "querySnapshotId" it filters and sorts the projects and stores the
// resulting ids as a snapshot; with it, the stored ids are read and the filters are ignored. Both
// ways meet in the loop at the end, which renders the projects as they are now, so a later page
// shows current titles and covers in the order fixed at first.
StandinResponse listProjects(StandinServer& server, const StandinRequest& request, const Json& session) {
    const qint64 userId = session["userId"].get<qint64>();
    seedDramasFor(server, userId);
    Json& settings = dramaSettings(server);
    // Each refused request uses up one expiry: with a count of 2, two requests fail and the third
    // gets its list. This comes before the parameter checks, so a request with a bad limit uses
    // one up as well.
    if (settings["expiries"].get<int>() > 0) {
        settings["expiries"] = settings["expiries"].get<int>() - 1;
        return StandinResponse::json(
            businessFailureBody(QStringLiteral("query_snapshot_expired"), QStringLiteral("列表已过期，请刷新")));
    }
    // Only the exact text "20" passes, which matches the page size in the loop below. A missing
    // limit is refused too.
    if (request.query.queryItemValue(QStringLiteral("limit")) != QLatin1String("20"))
        return badRequest(QStringLiteral("limit 无效"));
    const QString snapshotId = request.query.queryItemValue(QStringLiteral("querySnapshotId"));
    const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
    Json& snapshots = server.store().table("home_drama_snapshots");
    std::vector<qint64> ids;
    int offset = 0;
    if (!snapshotId.isEmpty()) {
        const Json* found = nullptr;
        // The owner is part of the match, so the snapshot id of another account is answered like
        // an unknown one.
        for (const auto& s : snapshots)
            if (stringOf(s, "id") == snapshotId && s["ownerId"].get<qint64>() == userId)
                found = &s;
        bool ok = false;
        // The cursor is the decimal index of the next id in the snapshot. An empty cursor fails to
        // parse, so a snapshot id alone is refused, while a cursor without a snapshot id is not
        // read and yields a first page.
        offset = cursor.toInt(&ok);
        if (!found || !ok || offset < 0)
            return badRequest(QStringLiteral("分页参数无效"));
        for (const auto& id : (*found)["ids"])
            ids.push_back(id.get<qint64>());
    } else {
        // Full decoding lets escaped characters compare equal to those in the title. A keyword of
        // blanks only is empty after trimming and filters nothing.
        const QString keyword = request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded).trimmed();
        const QString status = request.query.queryItemValue(QStringLiteral("status"));
        // These pointers lead into the stored project array, so no project may be added or erased
        // until the ids have been read from them.
        std::vector<const Json*> mine;
        for (const auto& project : StandinWorkbench(server.store()).projects()) {
            if (project["ownerId"].get<qint64>() != userId)
                continue;
            if (!keyword.isEmpty() && !stringOf(project, "title").contains(keyword, Qt::CaseInsensitive))
                continue;
            const QString own = stringOf(project, "dramaStatus", QStringLiteral("active"));
            // Only the two known states filter. An empty or unknown status lists both.
            if ((status == QLatin1String("active") || status == QLatin1String("completed")) && own != status)
                continue;
            mine.push_back(&project);
        }
        // Newest first, and for equal times the larger project id first, so the order is the same
        // for the same data.
        std::stable_sort(mine.begin(), mine.end(), [](const Json* a, const Json* b) {
            return updatedAtOf(*a) != updatedAtOf(*b)
                       ? updatedAtOf(*a) > updatedAtOf(*b)
                       : (*a)["projectId"].get<qint64>() > (*b)["projectId"].get<qint64>();
        });
        Json list = Json::array();
        for (const Json* project : mine) {
            ids.push_back((*project)["projectId"].get<qint64>());
            list.push_back((*project)["projectId"]);
        }
        const QString id = QStringLiteral("drama-snapshot-") + QString::number(server.store().nextId());
        snapshots.push_back(Json{{"id", homeText(id)}, {"ownerId", userId}, {"ids", std::move(list)}});
        // Carries the new id out of this branch: the answer below reads it from the settings when
        // the request brought none.
        settings["lastSnapshot"] = homeText(id);
    }
    const QString snapshot = snapshotId.isEmpty() ? stringOf(settings, "lastSnapshot") : snapshotId;
    Json items = Json::array();
    StandinWorkbench workbench(server.store());
    int next = offset;
    // The index counts ids passed, not items added. Ids that no longer lead to a project of this
    // user are skipped and the page is filled from those after them: with one project of the first
    // 20 deleted, the page still holds 20 items and the next cursor is 21. An offset past the end
    // gives an empty page without a next one.
    for (; next < static_cast<int>(ids.size()) && items.size() < 20; ++next)
        if (const Json* project = workbench.ownedProject(userId, ids[next]))
            items.push_back(itemJson(server, *project));
    const bool more = next < static_cast<int>(ids.size());
    return StandinResponse::json(
        envelopeBody(Json{{"items", std::move(items)},
                          {"querySnapshotId", homeText(snapshot)},
                          {"nextCursor", more ? Json(homeText(QString::number(next))) : Json()},
                          {"hasMore", more}}));
}

// Finds the project named in the path for this account. A malformed id, zero, a negative id and a
// project that ownedProject does not give to this user all end as null, which both callers answer
// with the same 404.
Json* ownedDrama(StandinServer& server, const StandinRequest& request, qint64 userId) {
    seedDramasFor(server, userId);
    bool ok = false;
    const qint64 id = request.params.value(QStringLiteral("projectId")).toLongLong(&ok);
    return ok && id > 0 ? StandinWorkbench(server.store()).ownedProject(userId, id) : nullptr;
}

StandinResponse notFound() {
    return StandinResponse::json(Json{{"code", 404}, {"message", "项目不存在"}, {"data", Json::object()}}, 404);
}

// Tells the client how to ask for confirmation and changes nothing in the project. The version
// returned here is what the client sends back to the delete as "expectedProjectVersion".
StandinResponse preflight(StandinServer& server, const StandinRequest& request, const Json& session) {
    Json* project = ownedDrama(server, request, session["userId"].get<qint64>());
    if (!project)
        return notFound();
    return StandinResponse::json(envelopeBody(
        Json{{"deletable", !project->value("notDeletable", false)},
             {"confirmationType", project->value("pendingPublication", false) ? "pending_publication" : "normal"},
             {"projectVersion", (*project)["projectVersion"]}}));
}

// The checks run from the request to the state: existence, body, deletability, then version. The
// project is erased only after all of them, so a refused delete leaves it untouched.
StandinResponse deleteDrama(StandinServer& server, const StandinRequest& request, const Json& session) {
    const qint64 userId = session["userId"].get<qint64>();
    Json* project = ownedDrama(server, request, userId);
    if (!project)
        return notFound();
    const Json body = request.json();
    // The mutation id must be present and not blank, but it is not stored.
    if (!body.is_object() || !body.contains("expectedProjectVersion") ||
        !body["expectedProjectVersion"].is_number_integer() || stringOf(body, "clientMutationId").trimmed().isEmpty())
        return badRequest(QStringLiteral("请求体无效"));
    if (project->value("notDeletable", false))
        return StandinResponse::json(
            businessFailureBody(QStringLiteral("project_not_deletable"), QStringLiteral("该项目暂不能删除")));
    // A project at version 4 is not deleted by a client that last saw version 3; that client has
    // to reload first.
    if (body["expectedProjectVersion"].get<qint64>() != (*project)["projectVersion"].get<qint64>())
        return StandinResponse::json(businessFailureBody(QStringLiteral("project_version_conflict"),
                                                         QStringLiteral("项目已更新，请刷新后重试")));
    // The id is copied out first because erasing the entry leaves the project pointer unusable,
    // and the answer still needs the id.
    const qint64 id = (*project)["projectId"].get<qint64>();
    Json& projects = StandinWorkbench(server.store()).projects();
    for (auto it = projects.begin(); it != projects.end(); ++it)
        if ((*it)["projectId"].get<qint64>() == id) {
            // Erasing invalidates the iterator, so the loop must stop right here.
            projects.erase(it);
            break;
        }
    return StandinResponse::json(envelopeBody(Json{{"projectId", id}, {"deleted", true}}));
}

// The entries differ in shape on purpose of coverage: link type 1 goes with a "publish_id", type 2
// with a "link_url" and type 0 with neither. Fields that do not apply are null in the first two
// entries and left out of the last two, so a client has to accept both. The publish ids 16 and 17
// are user works of the inspiration gallery.
Json bannersJson(StandinServer& server) {
    // The pictures come from the image route of the inspiration gallery, which draws the name as a
    // label.
    auto image = [&](const QString& name) {
        return homeText(server.baseUrl() + QStringLiteral("/standin/inspirations/images/banner-") + name +
                        QStringLiteral(".png"));
    };
    return Json::array({Json{{"id", 1},
                             {"title", "雾港来信 · 本周精选"},
                             {"image_url", image(QStringLiteral("1"))},
                             {"link_type", 1},
                             {"link_url", nullptr},
                             {"publish_id", 16},
                             {"sort", 1}},
                        Json{{"id", 2},
                             {"title", "新手创作指南"},
                             {"image_url", image(QStringLiteral("2"))},
                             {"link_type", 2},
                             {"link_url", homeText(server.baseUrl() + QStringLiteral("/standin/pages/guide"))},
                             {"publish_id", nullptr},
                             {"sort", 2}},
                        Json{{"id", 3},
                             {"title", "墨舟短剧节"},
                             {"image_url", image(QStringLiteral("3"))},
                             {"link_type", 0},
                             {"sort", 3}},
                        Json{{"id", 4},
                             {"title", "长安夜行 · 热播"},
                             {"image_url", image(QStringLiteral("4"))},
                             {"link_type", 1},
                             {"publish_id", 17},
                             {"sort", 4}}});
}

} // namespace

// Sets the count rather than adding to it, so 0 cancels expiries that are still pending.
void standinExpireDramaSnapshots(StandinServer& server, int count) {
    dramaSettings(server)["expiries"] = count;
}

// The handlers keep a pointer to the server, so it must live as long as they can be called. The
// banners and the page are open to anyone, while the three project routes need a bearer token and
// take the user id from its session.
void registerHomeRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;
    router.get(QStringLiteral("/api/mobile/banners"),
               [srv](const StandinRequest&) { return StandinResponse::json(apiResultBody(bannersJson(*srv))); });
    // The name is not looked at: each one gets the same short page.
    router.get(QStringLiteral("/standin/pages/:name"), [](const StandinRequest&) {
        return StandinResponse::bytes(QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>墨舟</title>"
                                                        "<h1>墨舟创作指南</h1>"),
                                      "text/html; charset=utf-8");
    });
    router.get(dramasBase, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   return listProjects(*srv, request, session);
               }));
    router.post(dramasBase + QStringLiteral("/:projectId/delete-preflight"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return preflight(*srv, request, session);
                }));
    router.post(dramasBase + QStringLiteral("/:projectId/delete"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return deleteDrama(*srv, request, session);
                }));
}

} // namespace mz
