// Routes of the shots of a script copy, under B = "/api/mobile/v2/workbench/projects/<projectId>/script-copies/
// <copyId>": an update (PUT B/shots/<shotId>), a creation (POST B/shots), an episode's new order (PUT
// B/shots/order), a batch deletion (POST B/shots/batch-delete) and a deletion (POST B/shots/<shotId>/delete).
// Current envelope; a live bearer token and the project's owner are needed; a missing copy, episode or shot is 404.
//
// Every write needs "expectedVersion" equal to the copy's script version and an update also "expectedShotVersion"
// equal to the shot's "contentVersion" (409 otherwise); a "clientMutationId" of 1 to 64 characters, sent trimmed.
// A write raises the copy's script version by one (and an updated shot's content version) and answers
// {"scriptVersion", "affectedEpisodeIds", "shot"?, "deletedCount"?, "shotOrder"?}. Shot numbers are the positions
// in the episode, from 1, after every write.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <QSet>

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// The names after the colons are the keys under which shotCopyRoute and the handlers read
// request.params, so a rename here has to be made there too.
const QString shotRoutesCopyBase =
    QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId/shots");

StandinResponse shotRoutesOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

// The body is built by hand rather than with envelopeBody, and its "code" repeats the HTTP status,
// so both always agree.
StandinResponse shotRoutesError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

// An outdated script version and an outdated shot version share this answer; the client cannot
// tell them apart and has to reload in either case.
StandinResponse shotRoutesStale() {
    return shotRoutesError(409, QStringLiteral("剧本版本已变化，请刷新后重试"));
}

// Reads an id from a path segment: "7" gives 7, while "0", "-3", "7a" and an empty segment give
// none. The plus sign needs its own test because toLongLong accepts "+7", which would give one
// shot two addresses.
std::optional<qint64> shotRoutesId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// Only a JSON integer from 1 up is taken: "3" as text, 3.0, 0 and null all give none. The test for
// presence comes first because operator[] on a const object must not be used with a missing
// member.
std::optional<qint64> shotRoutesPositive(const Json& body, const char* member) {
    if (!body.is_object() || !body.contains(member) || !body[member].is_number_integer() ||
        body[member].get<qint64>() < 1)
        return std::nullopt;
    return body[member].get<qint64>();
}

// Padding is refused, not removed: "a1" passes and " a1" does not. The length is counted in UTF-16
// units, so a character outside the basic plane counts as two of the 64.
bool shotRoutesMutationIdValid(const Json& body) {
    if (!body.is_object() || !body.contains("clientMutationId") || !body["clientMutationId"].is_string())
        return false;
    const QString text = QString::fromStdString(body["clientMutationId"].get<std::string>());
    return !text.trimmed().isEmpty() && text.size() <= 64 && text == text.trimmed();
}

// A list of unique positive integers, else none.
std::optional<QList<qint64>> shotRoutesIds(const Json& body, const char* member) {
    // An empty list gives none like a missing one, so the callers never handle a request that
    // names no shot.
    if (!body.is_object() || !body.contains(member) || !body[member].is_array() || body[member].empty())
        return std::nullopt;
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const Json& id : body[member]) {
        // One bad or repeated member voids the whole list: [4, 6, 4] gives none. Callers rely on
        // the uniqueness when they compare or report the list's size.
        if (!id.is_number_integer() || id.get<qint64>() < 1 || seen.contains(id.get<qint64>()))
            return std::nullopt;
        seen.insert(id.get<qint64>());
        ids.append(id.get<qint64>());
    }
    return ids;
}

// Gives the episodes of the copy by reference, putting an empty array in place of a missing or
// wrongly typed one, so callers can loop without checking. It may therefore change the copy even
// when it is only used for a lookup.
Json& shotRoutesEpisodes(Json& copy) {
    Json& data = copy["scriptData"];
    if (!data.contains("episodes") || !data["episodes"].is_array())
        data["episodes"] = Json::array();
    return data["episodes"];
}

// The pointer leads into the copy's own array, so edits through it are edits of the copy. It holds
// only until episodes are added or removed.
Json* shotRoutesEpisode(Json& copy, qint64 episodeId) {
    for (Json& episode : shotRoutesEpisodes(copy))
        if (episode["episodeId"] == episodeId)
            return &episode;
    return nullptr;
}

// The shot and its episode, or nulls.
std::pair<Json*, Json*> shotRoutesFind(Json& copy, qint64 shotId) {
    // On an episode without "shots" the non-const operator[] adds a null member, and looping over
    // null does nothing, so such an episode is simply passed over.
    for (Json& episode : shotRoutesEpisodes(copy))
        for (Json& shot : episode["shots"])
            if (shot["shotId"] == shotId)
                return {&episode, &shot};
    return {nullptr, nullptr};
}

// The array order is what counts and "shotNo" is derived from it. After the first of three shots
// is removed, the numbers 2 and 3 become 1 and 2. Each change of an episode's shots has to be
// followed by this call.
void shotRoutesRenumber(Json& episode) {
    qint64 number = 1;
    for (Json& shot : episode["shots"])
        shot["shotNo"] = number++;
}

// Lists the shot ids in array order, which after shotRoutesRenumber is also the order of the shot
// numbers. The const access needs "shots" to exist; both callers renumber first.
Json shotRoutesOrder(const Json& episode) {
    Json order = Json::array();
    for (const Json& shot : episode["shots"])
        order.push_back(shot["shotId"]);
    return order;
}

// The one place where the script version goes up, from 7 to 8 for instance, with 8 in the reply
// for the client's next "expectedVersion". A handler calls it exactly once, after its last check
// and its change; a refused request must not reach it.
Json shotRoutesReply(Json& copy, Json affected) {
    copy["scriptVersion"] = copy["scriptVersion"].get<qint64>() + 1;
    return Json{{"scriptVersion", copy["scriptVersion"]}, {"affectedEpisodeIds", std::move(affected)}};
}

// Refused unless the body carries a valid mutation id and the copy's current version.
std::optional<StandinResponse> shotRoutesRefusal(const Json& body, const Json& copy) {
    // The mutation id is checked for its form only and is not remembered here. A malformed id
    // answers 400 even when the version is outdated as well.
    if (!shotRoutesMutationIdValid(body))
        return shotRoutesError(400, QStringLiteral("clientMutationId 无效"));
    // Two optionals are compared: a missing or malformed "expectedVersion" is empty and never
    // equals the filled one, so it answers 409 like an old version, not 400.
    if (shotRoutesPositive(body, "expectedVersion") != std::optional<qint64>(copy["scriptVersion"].get<qint64>()))
        return shotRoutesStale();
    return std::nullopt;
}

// Updates the shot in place. The checks run in the order shot (404), mutation id (400), script
// version, shot version (409) and field names (400), and all of them come before the first write
// to the shot.
StandinResponse shotRoutesUpdate(const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const auto shotId = shotRoutesId(request.params.value(QStringLiteral("shotId")));
    // Both pointers are set or both are null, so testing the shot also covers the episode.
    const auto [episode, shot] = shotId ? shotRoutesFind(copy, *shotId) : std::pair<Json*, Json*>{nullptr, nullptr};
    if (!shot)
        return shotRoutesError(404, QStringLiteral("分镜不存在"));
    if (const auto refusal = shotRoutesRefusal(body, copy))
        return *refusal;
    // A shot without "contentVersion" counts as version 1, here and where the version is raised,
    // so its first update expects 1 and leaves 2.
    if (shotRoutesPositive(body, "expectedShotVersion") !=
        std::optional<qint64>((*shot).value("contentVersion", qint64(1))))
        return shotRoutesStale();
    // These are the only members a client may set. "shotId", "shotNo" and "contentVersion" are
    // left out because the routes manage them; accepting them would let a request break the
    // numbering or the version check.
    static const QSet<QString> editable{QStringLiteral("composition"),    QStringLiteral("visual"),
                                        QStringLiteral("cameraId"),       QStringLiteral("voicePersonId"),
                                        QStringLiteral("dialogue"),       QStringLiteral("soundEffect"),
                                        QStringLiteral("durationSeconds")};
    // These steer the request and are skipped in both loops below, so that they are never stored
    // in the shot.
    static const QSet<QString> control{QStringLiteral("expectedVersion"), QStringLiteral("expectedShotVersion"),
                                       QStringLiteral("clientMutationId")};
    bool changed = false;
    // The first pass only checks. Writing in the same pass would leave {"visual", "shotNo"} half
    // applied: "visual" stored, then a 400 for "shotNo". The body is known to be an object here,
    // since shotRoutesRefusal let it through, and it.key() needs that.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (control.contains(key))
            continue;
        if (!editable.contains(key))
            return shotRoutesError(400, QStringLiteral("不支持的分镜字段 ") + key);
        changed = true;
    }
    // A body with nothing but control members is refused, as it would otherwise raise both
    // versions without an edit.
    if (!changed)
        return shotRoutesError(400, QStringLiteral("没有要修改的分镜字段"));
    for (auto it = body.begin(); it != body.end(); ++it)
        if (!control.contains(QString::fromStdString(it.key())))
            (*shot)[it.key()] = it.value();
    (*shot)["contentVersion"] = (*shot).value("contentVersion", qint64(1)) + 1;
    // An update leaves the position alone, so there is no renumbering and no "shotOrder" in the
    // reply.
    Json reply = shotRoutesReply(copy, Json::array({(*episode)["episodeId"]}));
    reply["shot"] = Json{{"shotId", (*shot)["shotId"]}, {"shotNo", (*shot)["shotNo"]}};
    return shotRoutesOk(std::move(reply));
}

// Appends a shot at the end of the episode. It needs the server, unlike the other handlers,
// because the new id comes from the store.
StandinResponse shotRoutesCreate(StandinServer& server, const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const auto episodeId = shotRoutesPositive(body, "episodeId");
    Json* episode = episodeId ? shotRoutesEpisode(copy, *episodeId) : nullptr;
    if (!episode)
        return shotRoutesError(404, QStringLiteral("分集不存在"));
    // The duration must be a positive integer, while the camera and the voice need only be
    // present: null is accepted for both and stored as sent.
    const auto duration = shotRoutesPositive(body, "durationSeconds");
    if (!duration || !body.contains("cameraId") || !body.contains("voicePersonId"))
        return shotRoutesError(400, QStringLiteral("分镜参数无效"));
    if (const auto refusal = shotRoutesRefusal(body, copy))
        return *refusal;
    // Drawn after the last check, so a refused creation uses up no id.
    const qint64 shotId = server.store().nextId();
    (*episode)["shots"].push_back(Json{{"shotId", shotId},
                                       {"shotNo", 0},
                                       {"sceneId", nullptr},
                                       {"peopleIds", Json::array()},
                                       {"propIds", Json::array()},
                                       {"composition", ""},
                                       {"camera", nullptr},
                                       {"cameraId", body["cameraId"]},
                                       {"visual", ""},
                                       {"voiceLanguage", "zh"},
                                       {"voiceRole", ""},
                                       {"voicePersonId", body["voicePersonId"]},
                                       {"dialogue", ""},
                                       {"soundEffect", ""},
                                       {"durationSeconds", *duration},
                                       {"contentVersion", 1}});
    // The shot was added with number 0 and gets its real one here; as the third shot of its
    // episode it becomes 3. The reply has to be built after this.
    shotRoutesRenumber(*episode);
    const Json& added = (*episode)["shots"].back();
    Json reply = shotRoutesReply(copy, Json::array({*episodeId}));
    reply["shot"] = Json{{"shotId", shotId}, {"shotNo", added["shotNo"]}};
    reply["shotOrder"] = shotRoutesOrder(*episode);
    return shotRoutesOk(std::move(reply));
}

// Replaces the episode's shots by the same shots in the order of "shotIds".
StandinResponse shotRoutesReorder(const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const auto episodeId = shotRoutesPositive(body, "episodeId");
    Json* episode = episodeId ? shotRoutesEpisode(copy, *episodeId) : nullptr;
    if (!episode)
        return shotRoutesError(404, QStringLiteral("分集不存在"));
    const auto ids = shotRoutesIds(body, "shotIds");
    // Equal size, unique ids and the lookup below together prove a permutation. For shots 1, 2, 3
    // the list [3, 1, 2] passes; [1, 2] fails on size, [1, 2, 2] on the repeat and [1, 2, 9] on
    // the lookup.
    if (!ids || ids->size() != static_cast<qsizetype>((*episode)["shots"].size()))
        return shotRoutesError(400, QStringLiteral("分镜顺序须包含本集全部分镜"));
    // The new order is collected aside from copies, because the old array is still being searched
    // and must stay whole if a later check refuses.
    Json ordered = Json::array();
    for (qint64 id : *ids) {
        const Json* found = nullptr;
        for (const Json& shot : (*episode)["shots"])
            if (shot["shotId"] == id)
                found = &shot;
        if (!found)
            return shotRoutesError(400, QStringLiteral("分镜顺序须包含本集全部分镜"));
        ordered.push_back(*found);
    }
    if (const auto refusal = shotRoutesRefusal(body, copy))
        return *refusal;
    (*episode)["shots"] = std::move(ordered);
    shotRoutesRenumber(*episode);
    Json reply = shotRoutesReply(copy, Json::array({*episodeId}));
    reply["shotOrder"] = shotRoutesOrder(*episode);
    return shotRoutesOk(std::move(reply));
}

// Removes the shots of `ids` (every one must exist); answers the episodes they came from.
std::optional<Json> shotRoutesRemove(Json& copy, const QList<qint64>& ids) {
    // All ids are looked up before anything is removed, so an empty answer means that no shot was
    // touched.
    for (qint64 id : ids)
        if (!shotRoutesFind(copy, id).second)
            return std::nullopt;
    Json affected = Json::array();
    for (Json& episode : shotRoutesEpisodes(copy)) {
        Json kept = Json::array();
        for (const Json& shot : episode["shots"])
            if (!ids.contains(shot["shotId"].get<qint64>()))
                kept.push_back(shot);
        // A smaller size shows that this episode lost shots. Only then is it replaced, renumbered
        // and reported: removing shots 4 and 9 from episodes 1 and 3 answers [1, 3] and leaves
        // episode 2 as it was.
        if (kept.size() != episode["shots"].size()) {
            episode["shots"] = std::move(kept);
            shotRoutesRenumber(episode);
            affected.push_back(episode["episodeId"]);
        }
    }
    return affected;
}

// Deletes all the named shots or none, over several episodes if need be, and raises the script
// version once for the whole batch.
StandinResponse shotRoutesBatchDelete(const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const auto ids = shotRoutesIds(body, "shotIds");
    if (!ids)
        return shotRoutesError(400, QStringLiteral("shotIds 无效"));
    // This lookup puts the 404 before the version check, and it also guarantees that
    // shotRoutesRemove below gives a value, which is dereferenced untested.
    for (qint64 id : *ids)
        if (!shotRoutesFind(copy, id).second)
            return shotRoutesError(404, QStringLiteral("分镜不存在"));
    if (const auto refusal = shotRoutesRefusal(body, copy))
        return *refusal;
    Json affected = *shotRoutesRemove(copy, *ids);
    Json reply = shotRoutesReply(copy, std::move(affected));
    // The size of the list is the number removed, since its ids are unique and were all found.
    reply["deletedCount"] = static_cast<qint64>(ids->size());
    return shotRoutesOk(std::move(reply));
}

// Works like a batch of one: the lookup ensures that shotRoutesRemove has a value, and the shots
// that follow in the episode move up by one.
StandinResponse shotRoutesDelete(const StandinRequest& request, Json& copy) {
    const Json body = request.json();
    const auto shotId = shotRoutesId(request.params.value(QStringLiteral("shotId")));
    if (!shotId || !shotRoutesFind(copy, *shotId).second)
        return shotRoutesError(404, QStringLiteral("分镜不存在"));
    if (const auto refusal = shotRoutesRefusal(body, copy))
        return *refusal;
    Json affected = *shotRoutesRemove(copy, {*shotId});
    Json reply = shotRoutesReply(copy, std::move(affected));
    reply["deletedCount"] = 1;
    return shotRoutesOk(std::move(reply));
}

using ShotCopyHandler = std::function<StandinResponse(const StandinRequest&, Json& copy)>;

// Gives an empty text when the account is unknown or its mobile is not a string; the caller passes
// that on as it is.
QString shotRoutesMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

// Wraps a handler with the steps the shot routes share: bearer token, project, copy. The handler
// gets the copy by reference and nothing is saved afterwards, so what it changes there is the
// write itself. The route keeps a pointer to the server, which must outlive it.
StandinRouter::Handler shotCopyRoute(StandinServer& server, ShotCopyHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = session["userId"].get<qint64>();
        // Runs before the project lookup, so that a project added here is found by the same
        // request.
        workbench.seedDemoProjectsFor(userId, shotRoutesMobileOf(*srv, userId));
        const auto projectId = shotRoutesId(request.params.value(QStringLiteral("projectId")));
        // A malformed id skips the lookup and ends in the same 404 as a project that is not found.
        Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
        if (!project)
            return shotRoutesError(404, QStringLiteral("项目不存在"));
        const auto copyId = shotRoutesId(request.params.value(QStringLiteral("copyId")));
        Json* copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
        if (!copy)
            return shotRoutesError(404, QStringLiteral("剧本副本不存在"));
        return handler(request, *copy);
    });
}

} // namespace

void registerShotRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;
    router.put(shotRoutesCopyBase + QStringLiteral("/:shotId"), shotCopyRoute(server, shotRoutesUpdate));
    // Added after the update so that "order" is not taken for a shot id.
    router.put(shotRoutesCopyBase + QStringLiteral("/order"), shotCopyRoute(server, shotRoutesReorder));
    // Creation is wrapped in a lambda to pass the server along; the other handlers already have
    // the signature of ShotCopyHandler.
    router.post(shotRoutesCopyBase, shotCopyRoute(server, [srv](const StandinRequest& request, Json& copy) {
                    return shotRoutesCreate(*srv, request, copy);
                }));
    router.post(shotRoutesCopyBase + QStringLiteral("/batch-delete"), shotCopyRoute(server, shotRoutesBatchDelete));
    router.post(shotRoutesCopyBase + QStringLiteral("/:shotId/delete"), shotCopyRoute(server, shotRoutesDelete));
}

} // namespace mz
