// Routes of the inspiration gallery: GET "/api/mobile/inspirations" ("limit", "querySnapshotId" with "cursor"; the
// first page makes a snapshot that fixes the set and order), the details of both families, their play tokens (a
// loopback address of the sample clip) and their forks (a bearer token and "X-Idempotency-Key" required; one key of
// one account gives one project, another work under a used key is refused; a fork copies the work's idea,
// settings and script into the new project). Covers are generated PNGs under "/standin/inspirations/images/".
#include "InspirationRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinStore.h"
#include "StandinWorkbench.h"

#include <QDateTime>

#include <algorithm>
#include <utility>
#include <vector>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// One work of the fixed catalogue. Official and user works are two families with ids of their own,
// so a work is identified by the id together with the family flag.
struct StandinInspiration {
    bool official = false;
    qint64 id = 0;
    QString title;
    QString creator;
    QString dramaType;
    qint64 views = 0;
    qint64 forks = 0;
    qint64 publishedAt = 0;
    int episodes = 0;
    bool forkable = true;
    // Empty for a work that is not pinned; among pinned works the smaller number comes first.
    std::optional<int> pinOrder;

    // Gives texts such as "official:3" or "user:16". Snapshots, renames and fork keys use this
    // form, and the lookups split it again at the colon.
    QString workKey() const {
        return (official ? QStringLiteral("official:") : QStringLiteral("user:")) + QString::number(id);
    }
    // Each work has a block of 100 numbers: episode 2 of official work 3 is 500302, and episode 2
    // of user work 16 is 101602. The families stay apart while user ids are below 4001.
    qint64 episodeId(int number) const { return (official ? 500000 : 100000) + id * 100 + number; }
    // Derived from the ids, so the list, the details and the play token agree without storing it.
    // The range is 45 to 104 seconds: official work 1 has 65 seconds for episode 1 (7 + 13 = 20)
    // and 78 for episode 2.
    int episodeSeconds(int number) const { return 45 + static_cast<int>((id * 7 + number * 13) % 60); }
};

std::string inspirationText(const QString& text) {
    return text.toStdString();
}

// The catalogue is built on the first call and handed out as const, so the pointers that the
// lookups return stay valid. What a test changes, such as a new title, is kept in the settings row
// and not here.
const std::vector<StandinInspiration>& inspirationWorks() {
    static const std::vector<StandinInspiration> works = [] {
        static const QStringList heads{QStringLiteral("雾港"), QStringLiteral("长安"), QStringLiteral("星河"),
                                       QStringLiteral("旧城"), QStringLiteral("北岭"), QStringLiteral("青瓷"),
                                       QStringLiteral("海棠"), QStringLiteral("灯塔"), QStringLiteral("白鹭")};
        static const QStringList tails{QStringLiteral("来信"), QStringLiteral("夜行"), QStringLiteral("旧梦"),
                                       QStringLiteral("归途"), QStringLiteral("秘密")};
        static const QStringList types{QStringLiteral("都市"), QStringLiteral("古风"), QStringLiteral("悬疑"),
                                       QStringLiteral("科幻"), QStringLiteral("甜宠")};
        static const QStringList creators{QStringLiteral("林间"), QStringLiteral("阿梨"), QStringLiteral("周末编剧"),
                                          QStringLiteral("小满"), QStringLiteral("墨舟官方")};
        std::vector<StandinInspiration> list;
        const qint64 base = 1760000000;
        auto add = [&](bool official, qint64 id) {
            StandinInspiration work;
            work.official = official;
            work.id = id;
            // The position in the list decides title, type, time and episode count, so a work
            // inserted in the middle changes those of the works after it.
            const int n = static_cast<int>(list.size());
            work.title = heads[(n * 2 + (official ? 0 : 1)) % heads.size()] + tails[n % tails.size()];
            // The last creator is kept for official works; user works rotate through the first
            // four.
            work.creator = official ? creators.last() : creators[n % 4];
            work.dramaType = types[n % types.size()];
            work.views = (id * 7919 + (official ? 130000 : 0)) % 2600000;
            work.forks = (id * 131) % 9000;
            // Each work is one day older than the one before it, which makes the list order also
            // the newest-first order.
            work.publishedAt = base - n * 86400;
            work.episodes = 2 + n % 3;
            // Official work 3 is the one that refuses forks, so the refusal can be tested.
            work.forkable = !(official && id == 3);
            list.push_back(work);
        };
        // The official works take positions 0 to 14, the shared id position 15 and user works 16
        // to 44 the positions from 16 on: 45 works in all.
        for (qint64 id = 1; id <= 15; ++id)
            add(true, id);
        add(false, standinSharedInspirationId);
        for (qint64 id = 16; id <= 44; ++id)
            add(false, id);
        list[0].pinOrder = 1;
        list[1].pinOrder = 2;
        // Position 16 is user work 16, so the pinned works include both families.
        list[16].pinOrder = 3;
        return list;
    }();
    return works;
}

// Finds a work by family and id text as it comes from a path or a work key. Text that is not a
// number and an unknown id both give null.
const StandinInspiration* inspirationOf(bool official, const QString& idText) {
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok)
        return nullptr;
    for (const StandinInspiration& work : inspirationWorks())
        if (work.official == official && work.id == id)
            return &work;
    return nullptr;
}

// Pinned works first by pin order, then the newest.
std::vector<const StandinInspiration*> inspirationOrder() {
    std::vector<const StandinInspiration*> order;
    for (const StandinInspiration& work : inspirationWorks())
        order.push_back(&work);
    // With the pins set above, the order starts with official 1, official 2 and user 16, then goes
    // on with official 3 as the newest unpinned work.
    std::stable_sort(order.begin(), order.end(), [](const StandinInspiration* a, const StandinInspiration* b) {
        if (a->pinOrder.has_value() != b->pinOrder.has_value())
            return a->pinOrder.has_value();
        if (a->pinOrder)
            return *a->pinOrder < *b->pinOrder;
        return a->publishedAt > b->publishedAt;
    });
    return order;
}

std::string inspirationImageUrl(StandinServer& server, const QString& name) {
    return inspirationText(server.baseUrl() + QStringLiteral("/standin/inspirations/images/") + name + ".png");
}

// Declared ahead because the byline and the list item below use them before their definitions.
Json& inspirationSettings(StandinServer& server);
QString inspirationIdea(const StandinInspiration& work);

// The title and creator a work is listed under (a test may have renamed it).
std::pair<QString, QString> inspirationByline(StandinServer& server, const StandinInspiration& work) {
    // The settings row is not const, so this access adds a null entry when nothing was renamed
    // yet. That is why the object check comes before the key lookup.
    const Json& renamed = inspirationSettings(server)["renamed"];
    const std::string key = inspirationText(work.workKey());
    if (!renamed.is_object() || !renamed.contains(key))
        return {work.title, work.creator};
    return {QString::fromStdString(renamed[key]["title"].get<std::string>()),
            QString::fromStdString(renamed[key]["creator"].get<std::string>())};
}

// Builds the list entry, and both detail answers take their title, creator, cover and description
// from it, so a renamed work shows the same byline everywhere.
Json inspirationListItem(StandinServer& server, const StandinInspiration& work) {
    const auto [title, creator] = inspirationByline(server, work);
    int seconds = 0;
    // Sums the same per-episode lengths that the details report, so the total matches them.
    for (int n = 1; n <= work.episodes; ++n)
        seconds += work.episodeSeconds(n);
    // The colon of the work key becomes a dash in the picture name: official work 3 gets
    // "cover-official-3.png". The usage count is half the forks, rounded down, so 131 forks give
    // 65.
    return Json{{"id", work.id},
                {"sourceType", work.official ? "platform_upload" : "user_publish"},
                {"workKey", inspirationText(work.workKey())},
                {"title", inspirationText(title)},
                {"creator_name", inspirationText(creator)},
                {"creator_avatar", nullptr},
                {"cover_url", inspirationImageUrl(server, QStringLiteral("cover-") + work.workKey().replace(':', '-'))},
                {"description", inspirationText(inspirationIdea(work))},
                {"drama_type", inspirationText(work.dramaType)},
                {"view_count", work.views},
                {"fork_count", work.forks},
                {"published_at", work.publishedAt},
                {"isPinned", work.pinOrder ? 1 : 0},
                {"pinOrder", work.pinOrder ? Json(*work.pinOrder) : Json(nullptr)},
                {"episodeCount", work.episodes},
                {"totalDurationSeconds", seconds},
                {"usageCount", work.forks / 2}};
}

// The one row of test settings, created with its defaults on first use: play tokens last 600
// seconds, and a null "now" means the real clock. The keys "renamed" and "imagesBroken" appear
// only once something sets or reads them.
Json& inspirationSettings(StandinServer& server) {
    Json& table = server.store().table("inspiration_settings");
    if (table.empty())
        table.push_back(Json{{"tokenLifetimeSeconds", 600}, {"now", nullptr}});
    return table[0];
}

StandinResponse inspirationNotFound() {
    return StandinResponse::json(apiResultFailureBody(404, QStringLiteral("作品不存在")), 404);
}

// Answers a page of the gallery. A first request stores the work keys in their current order;
// later ones read that stored list, so paging neither repeats nor skips a work. Only keys are
// stored, and each page is rendered afresh, so a rename shows on later pages.
StandinResponse listInspirations(StandinServer& server, const StandinRequest& request) {
    const QString snapshotId = request.query.queryItemValue(QStringLiteral("querySnapshotId"));
    const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
    bool limitOk = false;
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    // Limits of 1 to 50 pass. A missing or malformed limit is refused, with no default taken.
    if (!limitOk || limit < 1 || limit > 50)
        return StandinResponse::json(apiResultFailureBody(400, QStringLiteral("limit 无效")), 400);
    // Either both are given, for a later page, or neither, for a first one. One alone is refused.
    if (snapshotId.isEmpty() != cursor.isEmpty())
        return StandinResponse::json(apiResultFailureBody(400, QStringLiteral("querySnapshotId 与 cursor 需同时提供")),
                                     400);
    Json& snapshots = server.store().table("inspiration_snapshots");
    Json keys = Json::array();
    QString snapshot = snapshotId;
    int offset = 0;
    if (snapshotId.isEmpty()) {
        for (const StandinInspiration* work : inspirationOrder())
            keys.push_back(inspirationText(work->workKey()));
        snapshot = QStringLiteral("snap-") + QString::number(server.store().nextId());
        snapshots.push_back(Json{{"id", inspirationText(snapshot)}, {"keys", keys}});
    } else {
        const auto found = std::find_if(snapshots.begin(), snapshots.end(),
                                        [&](const Json& s) { return s["id"] == inspirationText(snapshotId); });
        bool cursorOk = false;
        offset = cursor.toInt(&cursorOk);
        // An unknown snapshot, as after standinExpireInspirationSnapshots, and an unusable cursor
        // get the same answer, which tells the client to start over.
        if (found == snapshots.end() || !cursorOk || offset < 0)
            return StandinResponse::json(apiResultFailureBody(400, QStringLiteral("查询已过期，请刷新")), 400);
        keys = (*found)["keys"];
    }
    Json list = Json::array();
    const int total = static_cast<int>(keys.size());
    // With 45 works and a limit of 20 the pages start at 0, 20 and 40, and the last holds 5 works
    // with a null cursor. An offset past the end gives an empty list.
    const int end = std::min(total, offset + limit);
    for (int i = offset; i < end; ++i) {
        // The key is split back into family and id: "official:3" gives the official family and the
        // text "3".
        const QString key = QString::fromStdString(keys[i].get<std::string>());
        const bool official = key.startsWith(QLatin1String("official:"));
        if (const StandinInspiration* work = inspirationOf(official, key.section(':', 1)))
            list.push_back(inspirationListItem(server, *work));
    }
    const bool more = end < total;
    return StandinResponse::json(apiResultBody(Json{{"list", list},
                                                    {"hasMore", more},
                                                    {"nextCursor", more ? Json(std::to_string(end)) : Json(nullptr)},
                                                    {"querySnapshotId", inspirationText(snapshot)}}));
}

// Names the clip after work and episode, such as "inspiration-official-3-2.mp4", so each episode
// has an address of its own.
QString inspirationClipUrl(StandinServer& server, const StandinInspiration& work, int number) {
    return server.baseUrl() + QStringLiteral("/standin/videos/inspiration-") + work.workKey().replace(':', '-') +
           QLatin1Char('-') + QString::number(number) + QStringLiteral(".mp4");
}

// The detail of a user work in snake_case names, with episode lengths in milliseconds. The video
// address is null: a client gets the clip's address from the play token.
Json userDetail(StandinServer& server, const StandinInspiration& work) {
    Json episodes = Json::array();
    for (int n = 1; n <= work.episodes; ++n)
        episodes.push_back(Json{
            {"id", work.episodeId(n)},
            {"episode_no", n},
            {"video_url", nullptr},
            {"cover_url", inspirationImageUrl(server, QStringLiteral("episode-") + QString::number(work.episodeId(n)))},
            {"duration_ms", work.episodeSeconds(n) * 1000}});
    Json characters = Json::array();
    for (int n = 1; n <= 3; ++n)
        characters.push_back(
            Json{{"image_url", inspirationImageUrl(server, QStringLiteral("role-%1-%2").arg(work.id).arg(n))},
                 {"reference_url", nullptr}});
    const Json item = inspirationListItem(server, work);
    // The date is formatted in UTC, so it does not change with the time zone of the machine that
    // runs the tests.
    return Json{
        {"id", work.id},
        {"title", item["title"]},
        {"story_name", item["title"]},
        {"creator", Json{{"name", item["creator_name"]}, {"avatar", nullptr}}},
        {"cover_url", item["cover_url"]},
        {"description", item["description"]},
        {"drama_type", item["drama_type"]},
        {"view_count", work.views},
        {"fork_count", work.forks},
        {"published_at", work.publishedAt},
        {"date", inspirationText(QDateTime::fromSecsSinceEpoch(work.publishedAt, Qt::UTC).toString("yyyy-MM-dd"))},
        {"episodes", episodes},
        {"characters", characters}};
}

// The detail of an official work in camelCase names, with episode lengths in seconds where the
// user detail has milliseconds. It also tells whether the work can be forked, which the user
// detail does not.
Json officialDetail(StandinServer& server, const StandinInspiration& work) {
    Json episodes = Json::array();
    for (int n = 1; n <= work.episodes; ++n)
        episodes.push_back(Json{{"episodeNumber", n},
                                {"durationSeconds", work.episodeSeconds(n)},
                                {"episodeId", work.episodeId(n)},
                                {"width", 720},
                                {"height", 1280}});
    const Json item = inspirationListItem(server, work);
    return Json{{"id", work.id},
                {"title", item["title"]},
                {"authorName", item["creator_name"]},
                {"coverUrl", item["cover_url"]},
                {"description", item["description"]},
                {"viewCount", work.views},
                {"forkCount", work.forks},
                {"publishedAt", work.publishedAt},
                {"totalEpisodeCount", work.episodes},
                {"totalDurationSeconds", item["totalDurationSeconds"]},
                {"forkable", work.forkable},
                {"episodes", episodes}};
}

// Gives the address of one episode's clip and the time it expires, for either family. The episode
// must belong to the work in the path: an episode id of another work is answered as not found.
StandinResponse playToken(StandinServer& server, const StandinRequest& request, bool official) {
    const StandinInspiration* work = inspirationOf(official, request.params.value(QStringLiteral("id")));
    if (!work)
        return inspirationNotFound();
    bool ok = false;
    const qint64 episodeId = request.params.value(QStringLiteral("episodeId")).toLongLong(&ok);
    // The parse result is part of the condition, so a malformed episode id skips the loop and ends
    // in the 404 below. For official work 3 the id 500302 matches at n = 2.
    for (int n = 1; ok && n <= work->episodes; ++n) {
        if (work->episodeId(n) != episodeId)
            continue;
        const Json& settings = inspirationSettings(server);
        // A time set by a test replaces the clock: with "now" at 1000 and a lifetime of 600 the
        // token expires at 1600. A negative lifetime gives one that has already expired.
        const qint64 now =
            settings["now"].is_number_integer() ? settings["now"].get<qint64>() : QDateTime::currentSecsSinceEpoch();
        return StandinResponse::json(
            apiResultBody(Json{{"episodeId", episodeId},
                               {"url", inspirationText(inspirationClipUrl(server, *work, n))},
                               {"expiresAt", now + settings["tokenLifetimeSeconds"].get<qint64>()},
                               {"durationSeconds", work->episodeSeconds(n)},
                               {"width", 720},
                               {"height", 1280}}));
    }
    return inspirationNotFound();
}

// The story a work tells, as the service holds it: a premise and, per episode, a title, a summary and two shots.
// Each text names the work, so a script copied from any other work reads otherwise.
QString inspirationPremise(const StandinInspiration& work) {
    static const QStringList premises{QStringLiteral("一封迟到二十年的信，让两个陌生人走上同一条路。"),
                                      QStringLiteral("失忆的画师在旧宅里找回被人抹去的名字。"),
                                      QStringLiteral("守夜人发现城里的钟每晚都慢一分钟。"),
                                      QStringLiteral("一对宿敌被迫联手，护送一只会说话的猫回家。"),
                                      QStringLiteral("少女在祖母的账本里读到一段不为人知的婚约。")};
    // Chosen by id, so work 7 takes the premise at index 2 and keeps it on each call.
    return premises[static_cast<int>(work.id % premises.size())];
}

// Builds the story from the work and the episode number alone. Repeated calls give the same text,
// so a test can compare the script of a fork with what standinInspirationStory returns.
Json inspirationEpisodeStory(const StandinInspiration& work, int number) {
    static const QStringList titles{QStringLiteral("初见"), QStringLiteral("暗流"), QStringLiteral("抉择"),
                                    QStringLiteral("重逢"), QStringLiteral("真相"), QStringLiteral("别离"),
                                    QStringLiteral("归来")};
    // Consecutive episodes take consecutive titles, so up to seven episodes of one work have
    // different ones. Work 16 starts at index 3, as 17 % 7 is 3.
    const QString title = titles[static_cast<int>((work.id + number) % titles.size())];
    const QString tag = work.title + QStringLiteral("·") + title;
    return Json{{"episodeNo", number},
                {"title", inspirationText(title)},
                {"summary", inspirationText(QStringLiteral("《%1》第%2集：%3").arg(work.title).arg(number).arg(title))},
                {"shots", Json::array({Json{{"visual", inspirationText(tag + QStringLiteral("，清晨的街口"))},
                                            {"dialogue", inspirationText(QStringLiteral("你也在等这一天？"))}},
                                       Json{{"visual", inspirationText(tag + QStringLiteral("，黄昏的窗前"))},
                                            {"dialogue", inspirationText(QStringLiteral("我们回不去了。"))}}})}};
}

// The idea a work was made from: what its fork starts with.
QString inspirationIdea(const StandinInspiration& work) {
    // Uses the catalogue title, not the renamed one, so renaming a work leaves its idea and script
    // as they were.
    return work.title + QStringLiteral("：") + inspirationPremise(work);
}

Json inspirationStory(const StandinInspiration& work) {
    Json episodes = Json::array();
    for (int n = 1; n <= work.episodes; ++n)
        episodes.push_back(inspirationEpisodeStory(work, n));
    return episodes;
}

// The work's script in the form a copy holds: the cast and places of a generated script, with the work's own
// episodes and shots in place of the generated ones.
Json inspirationScriptData(StandinStore& store, const StandinInspiration& work) {
    // The generated script supplies what the story does not have; its episodes and outline are
    // replaced below.
    Json data = StandinWorkbench::generatedScriptData(store, inspirationIdea(work));
    // Taken as a copy, because the episodes it comes from are overwritten at the end. The
    // generated script must have at least one episode with one shot.
    const Json shotTemplate = data["episodes"][0]["shots"][0];
    QStringList outline;
    Json episodes = Json::array();
    for (const Json& story : inspirationStory(work)) {
        // Episode and shot ids are drawn from the store for each fork, so two forks of one work do
        // not share them.
        Json episode{{"episodeId", store.nextId()},
                     {"episodeNo", story["episodeNo"]},
                     {"title", story["title"]},
                     {"summary", story["summary"]},
                     {"shots", Json::array()}};
        int shotNo = 0;
        for (const Json& told : story["shots"]) {
            // Starting from the template keeps the shot fields that the story does not tell; only
            // ids, number, visual and dialogue are set here.
            Json shot = shotTemplate;
            shot["shotId"] = store.nextId();
            // Shot numbers start again at 1 in each episode.
            shot["shotNo"] = ++shotNo;
            shot["visual"] = told["visual"];
            shot["dialogue"] = told["dialogue"];
            episode["shots"].push_back(std::move(shot));
        }
        // One sentence per episode, joined without a separator since each ends in its own full
        // stop.
        outline << QStringLiteral("第%1集：%2。")
                       .arg(story["episodeNo"].get<int>())
                       .arg(QString::fromStdString(story["title"].get<std::string>()));
        episodes.push_back(std::move(episode));
    }
    data["episodes"] = std::move(episodes);
    data["outline"] = inspirationText(outline.join(QString()));
    return data;
}

// The settings a work was made with, which its fork starts with: models, style and video settings that the
// catalogue offers, each unlike a new project's default.
Json inspirationContext(const StandinInspiration& work) {
    return Json{
        {"textModelId", 12},    {"imageModelId", 22},         {"videoModelId", 32}, {"styleId", 101 + work.id % 2},
        {"videoRatio", "16:9"}, {"videoResolution", "1080p"}, {"videoDuration", 8}};
}

// A new project of the account holding what the work holds: its idea in the input, its settings, and its script as
// the current copy.
StandinResponse forkOnce(StandinServer& server, const StandinInspiration& work, qint64 userId, const QString& key) {
    // Runs as the callback of forkInspiration, after the work and the key have been checked. The
    // order matters: the project must exist before a copy can be added to it, and the copy's id
    // must be known before it can become the current one.
    StandinWorkbench workbench(server.store());
    const QString idea = inspirationIdea(work);
    // Combines work and request key, such as "inspiration-fork:official:4:abc", so the same key
    // text used for two works gives two different project keys.
    const QString projectKey = QStringLiteral("inspiration-fork:") + work.workKey() + QLatin1Char(':') + key;
    // The project takes the title the work is listed under now, including a rename, while its idea
    // keeps the catalogue title.
    const QString title = inspirationByline(server, work).first;
    const qint64 projectId = workbench
                                 .createProject(userId, QStringLiteral("inspiration_fork"), projectKey,
                                                inspirationContext(work), title)["projectId"]
                                 .get<qint64>();
    (*workbench.project(projectId))["input"]["ideaText"] = inspirationText(idea);
    const Json script = inspirationScriptData(server.store(), work);
    const qint64 copyId = workbench.addCopy(projectId, Json{{"scriptData", script}})["scriptCopyId"].get<qint64>();
    // Looked up again by id once the copy has been added, instead of holding a reference across
    // the calls that change the store.
    Json& project = *workbench.project(projectId);
    project["titleSource"] = "inspiration";
    // The home list counts a project's episodes from its current copy, so without this line the
    // fork would show none there.
    project["currentScriptCopyId"] = copyId;
    // The script is written: the project opens at the step after it, the assets step, which shows the script.
    project["progressStep"] = 2;
    project["resumeStep"] = 2;
    return StandinResponse::json(
        apiResultBody(Json{{"id", projectId}, {"title", project["title"]}, {"current_step", 2}}));
}

// Checks the request before anything is created. A missing work, a missing key and a work that
// cannot be forked are answered before serve is called, so none of these refusals reaches the
// record of used keys.
StandinResponse forkInspiration(StandinServer& server, const StandinRequest& request, const Json& session,
                                bool official) {
    const StandinInspiration* work = inspirationOf(official, request.params.value(QStringLiteral("id")));
    if (!work)
        return inspirationNotFound();
    // A header of blanks only is empty after trimming and counts as missing.
    const QString key = QString::fromUtf8(request.header("X-Idempotency-Key")).trimmed();
    if (key.isEmpty())
        return StandinResponse::json(apiResultFailureBody(400, QStringLiteral("缺少幂等键")), 400);
    if (!work->forkable)
        return StandinResponse::json(apiResultFailureBody(40301, QStringLiteral("该作品暂不支持复刻")));
    const qint64 userId = session["userId"].get<qint64>();
    // Holds the work key alone, so a rename between two tries leaves the parameters of the
    // repeated request the same.
    const Json parameters{{"workKey", inspirationText(work->workKey())}};
    // The callback refers to local variables of this method, so it must run before serve returns.
    return StandinPaidRequests(server.store(), QStringLiteral("inspiration-fork")).serve(userId, key, parameters, [&] {
        return forkOnce(server, *work, userId, key);
    });
}

} // namespace

// Applies to tokens requested from now on. Leaving out the time returns to the real clock, also
// when an earlier call had set one.
void standinSetInspirationTokenLifetime(StandinServer& server, qint64 seconds, std::optional<qint64> now) {
    Json& settings = inspirationSettings(server);
    settings["tokenLifetimeSeconds"] = seconds;
    settings["now"] = now ? Json(*now) : Json(nullptr);
}

// Gives a test the settings it should find in a fork of this work. An unknown work gives null, and
// so does a key without a colon, since no id text is left to parse.
nlohmann::ordered_json standinInspirationSettings(const QString& workKey) {
    const StandinInspiration* work =
        inspirationOf(workKey.startsWith(QLatin1String("official:")), workKey.section(QLatin1Char(':'), 1));
    return work ? inspirationContext(*work) : nlohmann::ordered_json();
}

// Gives the idea and the episodes that a fork copies, built by the same functions, for comparison
// with the forked project. An unknown work gives null.
nlohmann::ordered_json standinInspirationStory(const QString& workKey) {
    const StandinInspiration* work =
        inspirationOf(workKey.startsWith(QLatin1String("official:")), workKey.section(QLatin1Char(':'), 1));
    return work ? Json{{"idea", inspirationText(inspirationIdea(*work))}, {"episodes", inspirationStory(*work)}}
                : nlohmann::ordered_json();
}

// Lists the catalogue titles in gallery order. Renames are not applied here, unlike in the list
// the route answers.
QStringList standinInspirationTitles() {
    QStringList titles;
    for (const StandinInspiration* work : inspirationOrder())
        titles << work->title;
    return titles;
}

// Empties the snapshot table, so a request for a further page of any earlier list gets the 400
// answer. A request for a first page still works and stores a new snapshot.
void standinExpireInspirationSnapshots(StandinServer& server) {
    server.store().table("inspiration_snapshots") = nlohmann::ordered_json::array();
}

// Replaces title and creator together and overwrites an earlier rename of the same work. The key
// is not checked: one that fits no work is stored but has no effect, because only catalogue works
// are looked up.
void standinRenameInspiration(StandinServer& server, const QString& workKey, const QString& title,
                              const QString& creator) {
    inspirationSettings(server)["renamed"][inspirationText(workKey)] =
        Json{{"title", inspirationText(title)}, {"creator", inspirationText(creator)}};
}

// Acts on the image route below, which also serves the home banners and the covers of the seeded
// dramas, so those break and recover together with the gallery's.
void standinBreakInspirationImages(StandinServer& server, bool broken) {
    inspirationSettings(server)["imagesBroken"] = broken;
}

// The two families share their handlers and differ in the flag passed to them. Taking one path
// segment per name, the routes of one method differ in length, so "/official/3" cannot be taken
// for a user work. Lists, details and play tokens are open; forks need a bearer token, as the
// project is made for the session's user.
void registerInspirationRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    StandinRouter& router = server.router();
    const QString base = QStringLiteral("/api/mobile/inspirations");
    router.get(base, [srv](const StandinRequest& request) { return listInspirations(*srv, request); });
    router.get(base + QStringLiteral("/:id"), [srv](const StandinRequest& request) {
        const StandinInspiration* work = inspirationOf(false, request.params.value(QStringLiteral("id")));
        return work ? StandinResponse::json(apiResultBody(userDetail(*srv, *work))) : inspirationNotFound();
    });
    router.get(base + QStringLiteral("/official/:id"), [srv](const StandinRequest& request) {
        const StandinInspiration* work = inspirationOf(true, request.params.value(QStringLiteral("id")));
        return work ? StandinResponse::json(apiResultBody(officialDetail(*srv, *work))) : inspirationNotFound();
    });
    router.post(base + QStringLiteral("/:id/episodes/:episodeId/play-token"),
                [srv](const StandinRequest& request) { return playToken(*srv, request, false); });
    router.post(base + QStringLiteral("/official/:id/episodes/:episodeId/play-token"),
                [srv](const StandinRequest& request) { return playToken(*srv, request, true); });
    router.post(base + QStringLiteral("/:id/fork"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return forkInspiration(*srv, request, session, false);
                }));
    router.post(base + QStringLiteral("/official/:id/fork"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return forkInspiration(*srv, request, session, true);
                }));
    router.get(QStringLiteral("/standin/inspirations/images/:name"), [srv](const StandinRequest& request) {
        if (inspirationSettings(*srv).value("imagesBroken", false))
            return StandinResponse::json(apiResultFailureBody(404, QStringLiteral("图片不存在")), 404);
        QString name = request.params.value(QStringLiteral("name"));
        // The image addresses built by these routes end in ".png". Those four characters are cut
        // off to get the label, so "cover-user-16.png" is drawn as "cover-user-16".
        name.chop(4);
        return StandinResponse::bytes(renderPlaceholderPng(name, 640, 360), "image/png");
    });
}

} // namespace mz
