/*
 * Keeps projects and their script copies as JSON records in the store's tables, fills in demo
 * data, and shapes the replies built from them. The free helpers build scripts, assets and shots
 * with ids from the store's one sequence; the class methods read and change the records in place.
 * A project is made first, then its copy is added, and only then is that copy set as current along
 * with the steps. The lookups by project or copy id first settle finished generations, so a read
 * can change the tables.
 */
#include "StandinWorkbench.h"

#include "StandinStore.h"
#include "routes/AssetRoutes.h"

#include <QDateTime>

#include <algorithm>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// The JSON library expects its strings in UTF-8 and refuses other bytes when it writes them out;
// toStdString gives UTF-8, so Chinese text passes through unharmed.
std::string standinWorkbenchText(const QString& value) {
    return value.toStdString();
}

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

Json emptyInput() {
    return Json{{"inputVersion", 1},
                {"ideaText", ""},
                {"referencedAssets", Json::array()},
                {"canUploadNewFile", true},
                {"file", nullptr}};
}

// The lists are explicit empty arrays, not null, so that callers can append to them or loop over
// them without first testing what they hold.
Json emptyScriptData() {
    return Json{{"brief", ""},
                {"outline", ""},
                {"sceneCount", 0},
                {"narratorVoiceDescription", nullptr},
                {"people", Json::array()},
                {"scenes", Json::array()},
                {"props", Json::array()},
                {"episodes", Json::array()}};
}

// The asset starts as pending with no picture. A caller that wants it shown as finished must set
// mainImageId, mainImage and generationStatus together, as addPicturedAsset and demoScriptData do.
Json scriptAsset(const char* kind, qint64 assetId, const QString& name, const QString& description) {
    return Json{{"kind", kind},
                {"assetId", assetId},
                {"name", standinWorkbenchText(name)},
                {"description", standinWorkbenchText(description)},
                {"sourceType", "script"},
                {"mainImageId", nullptr},
                {"mainImage", nullptr},
                {"selectedVideoReferenceImageId", nullptr},
                {"generationStatus", "pending"},
                {"assetVersion", 1},
                {"voiceId", nullptr}};
}

// Adds to `data`'s `list` a script asset whose main picture is made and served; gives the asset's id.
qint64 addPicturedAsset(StandinStore& store, Json& data, const char* list, const char* kind, const QString& name,
                        const QString& description) {
    // Two ids are drawn per asset, the asset's own first and then its image's. The image id also
    // names the path, so the record and the picture's address cannot drift apart.
    Json asset = scriptAsset(kind, store.nextId(), name, description);
    const qint64 imageId = store.nextId();
    const std::string path = "/standin/workbench/images/" + std::to_string(imageId) + ".png";
    asset["mainImageId"] = imageId;
    asset["mainImage"] = Json{{"url", path}, {"thumbnailUrl", path + "?thumb=1"}};
    asset["generationStatus"] = "success";
    data[list].push_back(std::move(asset));
    // The id is read back from the stored record because the local asset was moved from on the
    // line above.
    return data[list].back()["assetId"].get<qint64>();
}

// The one person given is both the person seen in the shot and the one who speaks the line. The
// prop list starts empty; seedBigProjectFor fills it afterwards.
Json shot(qint64 shotId, int shotNo, qint64 sceneId, qint64 personId, const QString& visual, const QString& line) {
    return Json{{"shotId", shotId},
                {"shotNo", shotNo},
                {"sceneId", sceneId},
                {"peopleIds", Json::array({personId})},
                {"propIds", Json::array()},
                {"composition", "中景"},
                {"camera", nullptr},
                {"cameraId", nullptr},
                {"visual", standinWorkbenchText(visual)},
                {"voiceLanguage", "zh"},
                {"voiceRole", "角色"},
                {"voicePersonId", personId},
                {"dialogue", standinWorkbenchText(line)},
                {"soundEffect", ""},
                {"durationSeconds", 5},
                {"contentVersion", 1}};
}

// The status of a stand-in AI task, or null when there is no such task.
Json taskStatusOf(StandinStore& store, const Json& taskId) {
    for (const auto& task : store.table("ai_tasks"))
        if (task["_id"] == taskId)
            return task["record"]["taskStatus"];
    // Null compares unequal to any status text, so isHiddenCopy treats a copy whose task has
    // disappeared like one whose task is still running.
    return nullptr;
}

// A reserved copy whose generation has not succeeded (yet) is not shown.
bool isHiddenCopy(StandinStore& store, const Json& copy) {
    // Copies added without a generation task, such as the seeded ones, are visible at once.
    if (!copy.contains("generationTaskId"))
        return false;
    return taskStatusOf(store, copy["generationTaskId"]) != "success";
}

// A small script of two episodes with two shots each; ids come from the store's sequence.
Json demoScriptData(StandinStore& store, const QString& brief) {
    // The asset ids are drawn before the episodes because the shots refer to the person and the
    // scene by id. With a sequence that continues at 1, the person, scene and prop get 1 to 3, the
    // first episode 4 and its shots 5 and 6, the second episode 7 and its shots 8 and 9, and the
    // three images 10 to 12.
    const qint64 personId = store.nextId();
    const qint64 sceneId = store.nextId();
    const qint64 propId = store.nextId();
    Json data = emptyScriptData();
    data["brief"] = standinWorkbenchText(brief);
    data["outline"] = standinWorkbenchText(QStringLiteral("第一集：相遇。"));
    data["sceneCount"] = 1;
    data["people"].push_back(scriptAsset("person", personId, QStringLiteral("林夏"), QStringLiteral("年轻的记者")));
    data["scenes"].push_back(scriptAsset("scene", sceneId, QStringLiteral("老街"), QStringLiteral("雨夜的石板路")));
    data["props"].push_back(scriptAsset("prop", propId, QStringLiteral("旧信"), QStringLiteral("泛黄的信封")));
    Json episode{{"episodeId", store.nextId()},
                 {"episodeNo", 1},
                 {"title", standinWorkbenchText(QStringLiteral("相遇"))},
                 {"summary", standinWorkbenchText(QStringLiteral("林夏在老街捡到一封旧信。"))},
                 {"shots", Json::array()}};
    episode["shots"].push_back(shot(store.nextId(), 1, sceneId, personId, QStringLiteral("雨夜，林夏撑伞走过老街"),
                                    QStringLiteral("这是谁的信？")));
    episode["shots"].push_back(
        shot(store.nextId(), 2, sceneId, personId, QStringLiteral("她拆开信封"), QStringLiteral("原来是写给我的。")));
    data["episodes"].push_back(std::move(episode));
    // A second episode, so that copies carry more than one episode of shots.
    Json second{{"episodeId", store.nextId()},
                {"episodeNo", 2},
                {"title", standinWorkbenchText(QStringLiteral("回信"))},
                {"summary", standinWorkbenchText(QStringLiteral("林夏按信上的地址找到了旧邮局。"))},
                {"shots", Json::array()}};
    second["shots"].push_back(
        shot(store.nextId(), 1, sceneId, personId, QStringLiteral("旧邮局的门半掩着"), QStringLiteral("有人吗？")));
    second["shots"].push_back(shot(store.nextId(), 2, sceneId, personId, QStringLiteral("柜台上放着一支旧钢笔"),
                                   QStringLiteral("这支笔我见过。")));
    data["episodes"].push_back(std::move(second));
    // Each asset has a main image; its path is served as a generated PNG (the detail route makes it absolute).
    for (const char* list : {"people", "scenes", "props"}) {
        for (Json& asset : data[list]) {
            const qint64 imageId = store.nextId();
            const std::string path = "/standin/workbench/images/" + std::to_string(imageId) + ".png";
            asset["mainImageId"] = imageId;
            asset["mainImage"] = Json{{"url", path}, {"thumbnailUrl", path + "?thumb=1"}};
            asset["generationStatus"] = "success";
        }
    }
    return data;
}

} // namespace

StandinWorkbench::StandinWorkbench(StandinStore& store) : m_store(store) {}

// The context version is not among these fields: createProject sets it, whether the settings come
// from here or from the caller.
Json StandinWorkbench::defaultContext() {
    return Json{{"textModelId", 11},    {"imageModelId", 21},        {"videoModelId", 31}, {"styleId", nullptr},
                {"videoRatio", "9:16"}, {"videoResolution", "720p"}, {"videoDuration", 5}};
}

// Gives the store's own array, so a change made through the reference changes the stored data.
// Records lie in a vector: a reference or pointer to one may dangle once another project is
// appended, so keep the id across such calls and look the record up again.
Json& StandinWorkbench::projects() {
    return m_store.table("workbench_projects");
}

Json& StandinWorkbench::copies() {
    return m_store.table("workbench_script_copies");
}

void StandinWorkbench::seedDemoProjectsFor(qint64 userId, const QString& mobile) {
    if (mobile != demoMobile())
        return;
    // The accounts already served are remembered by user id in a table of their own and not by
    // looking for the projects, so renaming or removing a demo project does not bring the set
    // back.
    Json& seeded = m_store.table("workbench_demo_seeded");
    for (const auto& entry : seeded)
        if (entry.get<qint64>() == userId)
            return;
    seeded.push_back(userId);

    // A project still at its idea: no copy, no steps, an idea text in its input.
    Json& idea = createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), QStringLiteral("雨夜追凶"));
    idea["titleSource"] = "user";
    idea["input"]["ideaText"] = standinWorkbenchText(QStringLiteral("一名记者在雨夜追查一桩旧案。"));

    // A project with two copies, the second current, at the assets step.
    Json& twoCopies =
        createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), QStringLiteral("星港来信"));
    twoCopies["titleSource"] = "model";
    const qint64 twoCopiesId = twoCopies["projectId"].get<qint64>();
    // Each copy gets its own call of demoScriptData, so the two scripts share no asset, episode or
    // shot ids although their people and places have the same names.
    addCopy(twoCopiesId, Json{{"scriptData", demoScriptData(m_store, QStringLiteral("星港的第一封来信。"))}});
    const qint64 second =
        addCopy(twoCopiesId,
                Json{{"scriptData", demoScriptData(m_store, QStringLiteral("星港的第二封来信。"))}})["scriptCopyId"]
            .get<qint64>();
    // Looks the project up again by id instead of using the reference from before the two addCopy
    // calls. addCopy does not choose a current copy, so the choice and both steps are set here;
    // step 2 needs a current copy, as isStepReachable shows.
    Json& twoCopiesAgain = *project(twoCopiesId);
    twoCopiesAgain["currentScriptCopyId"] = second;
    twoCopiesAgain["progressStep"] = 2;
    twoCopiesAgain["resumeStep"] = 2;

    // A project whose storyboard exists, resumed at the storyboard step.
    Json& storyboard =
        createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), QStringLiteral("旧城花事"));
    storyboard["titleSource"] = "inspiration";
    const qint64 storyboardId = storyboard["projectId"].get<qint64>();
    // The storyboard flag goes in through the overriding fields of addCopy. Without it the project
    // would rest at step 3 while isStepReachable refused that step.
    const qint64 copyId =
        addCopy(storyboardId,
                Json{{"isStoryboardGenerated", true},
                     {"scriptData", demoScriptData(m_store, QStringLiteral("旧城里的一家花店。"))}})["scriptCopyId"]
            .get<qint64>();
    Json& storyboardAgain = *project(storyboardId);
    storyboardAgain["currentScriptCopyId"] = copyId;
    storyboardAgain["progressStep"] = 3;
    storyboardAgain["resumeStep"] = 3;
}

qint64 StandinWorkbench::seedAssetsStepProjectFor(qint64 userId, const QString& title) {
    // The demo script already brings one person, one scene and one prop. The calls below add
    // three, two and two, which gives four people, three scenes and three props.
    Json data = demoScriptData(m_store, QStringLiteral("海边小镇的灯塔守望者。"));
    const auto add = [&](const char* list, const char* kind, const QString& name, const QString& description) {
        addPicturedAsset(m_store, data, list, kind, name, description);
    };
    add("people", "person", QStringLiteral("老周"), QStringLiteral("沉默的灯塔守望者"));
    add("people", "person", QStringLiteral("阿青"), QStringLiteral("来小镇写生的学生"));
    add("people", "person", QStringLiteral("渔夫"), QStringLiteral("清晨出海的渔夫"));
    add("scenes", "scene", QStringLiteral("灯塔"), QStringLiteral("海崖上的白色灯塔"));
    add("scenes", "scene", QStringLiteral("码头"), QStringLiteral("潮湿的木码头"));
    add("props", "prop", QStringLiteral("油灯"), QStringLiteral("铜制的旧油灯"));
    add("props", "prop", QStringLiteral("望远镜"), QStringLiteral("磨损的黄铜望远镜"));
    // The scene count is a stored number, not derived from the list: it still says 1 from the demo
    // script and must be raised by hand to match the three scenes.
    data["sceneCount"] = 3;
    Json& created = createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), title);
    created["titleSource"] = "user";
    const qint64 projectId = created["projectId"].get<qint64>();
    const qint64 copyId = addCopy(projectId, Json{{"scriptData", data}})["scriptCopyId"].get<qint64>();
    Json& again = *project(projectId);
    again["currentScriptCopyId"] = copyId;
    again["progressStep"] = 2;
    again["resumeStep"] = 2;
    return projectId;
}

qint64 StandinWorkbench::seedBigProjectFor(qint64 userId, const QString& title, int people, int scenes, int props,
                                           int episodes, int shotsPerEpisode) {
    // Starts from the empty script and not from the demo one, so the lists hold exactly the
    // numbers asked for. A count of zero or less leaves its list empty.
    Json data = emptyScriptData();
    data["brief"] = standinWorkbenchText(QStringLiteral("一座海港城市里众多人物交织的长篇故事。"));
    data["outline"] = standinWorkbenchText(QStringLiteral("第一集到第%1集：港城群像。").arg(episodes));
    data["sceneCount"] = scenes;
    const auto add = [&](const char* list, const char* kind, const QString& name, const QString& description) {
        return addPicturedAsset(m_store, data, list, kind, name, description);
    };
    // The ids are collected while the assets are made, so that the shots below can refer to them
    // by position.
    std::vector<qint64> personIds;
    std::vector<qint64> sceneIds;
    std::vector<qint64> propIds;
    for (int i = 1; i <= people; ++i)
        personIds.push_back(
            add("people", "person", QStringLiteral("人物%1").arg(i), QStringLiteral("港城里的第%1个人物").arg(i)));
    for (int i = 1; i <= scenes; ++i)
        sceneIds.push_back(
            add("scenes", "scene", QStringLiteral("场景%1").arg(i), QStringLiteral("港城的第%1处地点").arg(i)));
    for (int i = 1; i <= props; ++i)
        propIds.push_back(
            add("props", "prop", QStringLiteral("道具%1").arg(i), QStringLiteral("故事里的第%1件道具").arg(i)));
    // Runs on across the episodes while s starts again at 1 in each. With three people and two
    // shots per episode, the first episode shows persons 1 and 2 and the second shows persons 3
    // and 1, where a count per episode would show 1 and 2 again.
    int shotIndex = 0;
    for (int e = 1; e <= episodes; ++e) {
        Json episode{{"episodeId", m_store.nextId()},
                     {"episodeNo", e},
                     {"title", standinWorkbenchText(QStringLiteral("第%1集").arg(e))},
                     {"summary", standinWorkbenchText(QStringLiteral("港城群像的第%1集。").arg(e))},
                     {"shots", Json::array()}};
        for (int s = 1; s <= shotsPerEpisode; ++s, ++shotIndex) {
            // Spread over the assets, so that the shots mention many different ones.
            const qint64 personId = personIds.empty() ? 0 : personIds[size_t(shotIndex) % personIds.size()];
            const qint64 sceneId = sceneIds.empty() ? 0 : sceneIds[size_t(shotIndex) % sceneIds.size()];
            Json record =
                shot(m_store.nextId(), s, sceneId, personId, QStringLiteral("第%1集第%2个镜头的画面").arg(e).arg(s),
                     QStringLiteral("第%1句台词。").arg(shotIndex + 1));
            // Without props the shot keeps the empty list that shot() gave it, and no id 0 is
            // written.
            if (!propIds.empty())
                record["propIds"] = Json::array({propIds[size_t(shotIndex) % propIds.size()]});
            episode["shots"].push_back(std::move(record));
        }
        data["episodes"].push_back(std::move(episode));
    }
    Json& created = createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr), title);
    created["titleSource"] = "user";
    const qint64 projectId = created["projectId"].get<qint64>();
    // The script is moved into the copy because it can be large. The add lambda refers to the same
    // variable, so no asset may be added after this point.
    const qint64 copyId =
        addCopy(projectId, Json{{"isStoryboardGenerated", true}, {"scriptData", std::move(data)}})["scriptCopyId"]
            .get<qint64>();
    Json& again = *project(projectId);
    again["currentScriptCopyId"] = copyId;
    again["progressStep"] = 3;
    again["resumeStep"] = 3;
    return projectId;
}

// Settling comes before the search, so the caller sees the title, steps and current copy that a
// finished generation brings. The pointer leads into the table and lasts until a project is
// appended.
Json* StandinWorkbench::project(qint64 projectId) {
    settleGeneratedCopies(projectId);
    for (auto& entry : projects())
        if (entry["projectId"].get<qint64>() == projectId)
            return &entry;
    return nullptr;
}

// Asset images are settled first. Then each copy of the project whose task has succeeded, and
// which is not yet marked, is handed over to its project; copies without a task are passed over.
void StandinWorkbench::settleGeneratedCopies(qint64 projectId) {
    standinSettleAssetImages(m_store, projectId);
    for (auto& copy : copies()) {
        if (copy["projectId"].get<qint64>() != projectId || !copy.contains("generationTaskId") ||
            copy.value("generationSettled", false) || isHiddenCopy(m_store, copy))
            continue;
        // The mark makes the handover happen once. Without it each later read would make this copy
        // current again, undo the user's own choice and raise the project version.
        copy["generationSettled"] = true;
        // Walks the table directly, since project() begins with this very method and would enter
        // it again in the middle of the loop.
        for (auto& owner : projects()) {
            if (owner["projectId"].get<qint64>() != projectId)
                continue;
            owner["currentScriptCopyId"] = copy["scriptCopyId"];
            // A project without steps has null here and counts as step 1. Progress never falls:
            // null becomes 2 and 3 stays 3, while the resume step goes to 2 in both cases.
            const int progress = owner["progressStep"].is_number_integer() ? owner["progressStep"].get<int>() : 1;
            owner["progressStep"] = std::max(progress, 2);
            owner["resumeStep"] = 2;
            // Only a title still marked as the system's is replaced, so a title from the user or
            // an earlier generation survives. The idea comes from the copy's own input, not from
            // the project's.
            if (copy.value("generationMode", std::string()) == "create" && owner["titleSource"] == "system") {
                owner["title"] = standinWorkbenchText(
                    generatedTitle(QString::fromStdString(copy["input"]["ideaText"].get<std::string>())));
                owner["titleSource"] = "model";
            }
            touch(owner);
        }
    }
}

// Only the brief and the outline depend on the idea; people, scenes and shots are the fixed demo
// ones with new ids. The outline quotes at most the first 40 characters of the trimmed idea, while
// the brief keeps it whole.
Json StandinWorkbench::generatedScriptData(StandinStore& store, const QString& idea) {
    Json data = demoScriptData(store, idea.trimmed());
    data["outline"] =
        standinWorkbenchText(QStringLiteral("第一集：相遇。第二集：回信。故事从这里开始：") + idea.trimmed().left(40));
    return data;
}

QString StandinWorkbench::generatedTitle(const QString& idea) {
    QString first = idea.trimmed();
    // Each stop shortens what the one before left, so the order of the stops does not matter and
    // the earliest one wins: "雨夜，老街。旧信" is cut to "雨夜，老街" and then to "雨夜". A stop at position 0
    // is ignored, since cutting there would leave nothing.
    for (const QChar stop : {QChar(0x3002), QChar(0xFF0C), QChar('.'), QChar(','), QChar('\n')}) {
        const qsizetype at = first.indexOf(stop);
        if (at > 0)
            first = first.left(at);
    }
    // The cut at 12 can leave a space at the end, hence the second trim. An idea of nothing but
    // spaces ends up empty and gets the default title.
    first = first.left(12).trimmed();
    return first.isEmpty() ? QStringLiteral("未命名短剧") : first;
}

// A missing project and one of another account give the same null, so a caller cannot tell them
// apart or reveal that the other exists.
Json* StandinWorkbench::ownedProject(qint64 userId, qint64 projectId) {
    Json* found = project(projectId);
    if (!found || (*found)["ownerId"].get<qint64>() != userId)
        return nullptr;
    return found;
}

Json* StandinWorkbench::projectByIdempotencyKey(qint64 userId, const QString& idempotencyKey) {
    // Projects made without a key store an empty one, as the seeded ones do, so an empty key must
    // not be searched for: it would match the first of them.
    if (idempotencyKey.isEmpty())
        return nullptr;
    for (auto& entry : projects())
        if (entry["ownerId"].get<qint64>() == userId && entry["idempotencyKey"] == standinWorkbenchText(idempotencyKey))
            return &entry;
    return nullptr;
}

Json& StandinWorkbench::createProject(qint64 userId, const QString& createSource, const QString& idempotencyKey,
                                      const Json& context, const QString& title) {
    // Anything but an object, null included, selects the defaults. An object is taken as it is,
    // with no missing settings filled in, except that its context version is set to 1.
    Json settings = context.is_object() ? context : defaultContext();
    settings["contextVersion"] = 1;
    projects().push_back(Json{{"projectId", m_store.nextId()},
                              {"ownerId", userId},
                              {"title", standinWorkbenchText(title)},
                              {"titleSource", "system"},
                              {"projectVersion", 1},
                              {"currentScriptCopyId", nullptr},
                              {"context", std::move(settings)},
                              {"progressStep", nullptr},
                              {"resumeStep", nullptr},
                              {"createSource", standinWorkbenchText(createSource)},
                              {"idempotencyKey", standinWorkbenchText(idempotencyKey)},
                              {"input", emptyInput()},
                              {"createdAt", nowSeconds()}});
    return projects().back();
}

// Settles first, so a copy whose task has just succeeded is already in the list. The pointers last
// until the next copy is added.
std::vector<StandinWorkbench::Json*> StandinWorkbench::copiesOf(qint64 projectId) {
    settleGeneratedCopies(projectId);
    std::vector<Json*> own;
    for (auto& entry : copies())
        if (entry["projectId"].get<qint64>() == projectId && !isHiddenCopy(m_store, entry))
            own.push_back(&entry);
    std::stable_sort(own.begin(), own.end(), [](const Json* a, const Json* b) {
        return (*a)["copyNo"].get<int>() < (*b)["copyNo"].get<int>();
    });
    return own;
}

// Both ids must match, and a copy still being generated is reported as absent even to a caller
// that knows its id.
Json* StandinWorkbench::copy(qint64 projectId, qint64 scriptCopyId) {
    settleGeneratedCopies(projectId);
    for (auto& entry : copies())
        if (entry["projectId"].get<qint64>() == projectId && entry["scriptCopyId"].get<qint64>() == scriptCopyId &&
            !isHiddenCopy(m_store, entry))
            return &entry;
    return nullptr;
}

Json& StandinWorkbench::addCopy(qint64 projectId, const Json& fields) {
    // Reserved copies count too, so that a copy number is never given twice.
    int copyNo = 1;
    for (const auto& existing : copies())
        if (existing["projectId"].get<qint64>() == projectId)
            copyNo = std::max(copyNo, existing["copyNo"].get<int>() + 1);
    const Json* owner = project(projectId);
    Json record{{"scriptCopyId", m_store.nextId()},
                {"projectId", projectId},
                {"scriptCopyName", standinWorkbenchText(QStringLiteral("副本 %1").arg(copyNo))},
                {"copyNo", copyNo},
                {"scriptVersion", 1},
                {"isScriptLocked", false},
                {"isStoryboardGenerated", false},
                {"createdAt", nowSeconds()},
                {"input", owner ? (*owner)["input"] : emptyInput()},
                {"scriptData", emptyScriptData()}};
    // Runs after the defaults, so a given field wins. Keys that have no default, such as
    // generationTaskId, are added to the record.
    for (const auto& [key, value] : fields.items())
        record[key] = value;
    copies().push_back(std::move(record));
    return copies().back();
}

// Gives null when no copy is chosen, and also when the chosen id belongs to another project or to
// a copy that is still hidden.
Json* StandinWorkbench::currentCopy(const Json& project) {
    const Json& current = project["currentScriptCopyId"];
    if (!current.is_number_integer())
        return nullptr;
    return copy(project["projectId"].get<qint64>(), current.get<qint64>());
}

void StandinWorkbench::touch(Json& project) {
    project["projectVersion"] = project["projectVersion"].get<qint64>() + 1;
}

// Picks the fields by name, so the owner, the idempotency key, the input and the creation time
// stay out of the reply. A field added to the record is not sent until it is listed here.
Json StandinWorkbench::projectJson(const Json& project) {
    return Json{{"projectId", project["projectId"]},
                {"title", project["title"]},
                {"titleSource", project["titleSource"]},
                {"projectVersion", project["projectVersion"]},
                {"currentScriptCopyId", project["currentScriptCopyId"]},
                {"context", project["context"]},
                {"progressStep", project["progressStep"]},
                {"resumeStep", project["resumeStep"]}};
}

Json StandinWorkbench::inputJson(const Json& project, const Json* copy) {
    const Json& input = copy ? (*copy)["input"] : project["input"];
    return Json{{"projectId", project["projectId"]},
                {"scriptCopyId", copy ? (*copy)["scriptCopyId"] : Json(nullptr)},
                {"inputVersion", input["inputVersion"]},
                {"ideaText", input["ideaText"]},
                {"referencedAssets", input["referencedAssets"]},
                {"canUploadNewFile", input["canUploadNewFile"]},
                {"file", input["file"]},
                {"context", input.contains("context") ? input["context"] : project["context"]}};
}

// Optional keys are read with value(), because operator[] on a const record requires that the key
// exists. The others must be present, as addCopy ensures.
Json StandinWorkbench::copySummaryJson(const Json& project, const Json& copy) const {
    return Json{
        {"scriptCopyId", copy["scriptCopyId"]},
        {"scriptCopyName", copy["scriptCopyName"]},
        {"copyNo", copy["copyNo"]},
        {"scriptVersion", copy["scriptVersion"]},
        {"isScriptLocked", copy["isScriptLocked"]},
        {"isStoryboardGenerated", copy["isStoryboardGenerated"]},
        {"isCurrent", project["currentScriptCopyId"] == copy["scriptCopyId"] || copy.value("markedCurrent", false)},
        {"createdAt", copy["createdAt"]}};
}

Json StandinWorkbench::copyListJson(const Json& project) {
    Json list = Json::array();
    // copiesOf settles before the first summary is made, so if the project given is the stored
    // record, its current copy is already up to date when the summaries compare against it.
    for (const Json* entry : copiesOf(project["projectId"].get<qint64>()))
        list.push_back(copySummaryJson(project, *entry));
    return Json{{"list", std::move(list)}};
}

bool StandinWorkbench::isStepReachable(const Json& project, int step) {
    if (step == 1)
        return true;
    const Json* current = currentCopy(project);
    if (!current)
        return false;
    // Reached only with a current copy. Step 2 needs no more than that; any other number follows
    // the storyboard rule, so callers must keep the step within 1 to 4.
    return step == 2 || (*current)["isStoryboardGenerated"].get<bool>();
}

} // namespace mz
