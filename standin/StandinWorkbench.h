#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace mz {

class StandinStore;

// The workbench data of the stand-in: projects and their script copies, kept in the store's tables so that a reset
// of the store resets them too. A light view over the store: make one per request, it holds nothing itself.
//
// Tables:
// - "workbench_projects": one record per project:
//   {"projectId", "ownerId", "title", "titleSource", "projectVersion", "currentScriptCopyId" (id or null),
//    "context": {"textModelId", "imageModelId", "videoModelId", "styleId" (id or null), "videoRatio",
//                "videoResolution", "videoDuration", "contextVersion"},
//    "progressStep", "resumeStep" (1..4 or null), "createSource", "idempotencyKey",
//    "input": the project's first-step input (see below), "createdAt" (Unix seconds)}
// - "workbench_script_copies": one record per script copy:
//   {"scriptCopyId", "projectId", "scriptCopyName", "copyNo", "scriptVersion", "isScriptLocked",
//    "isStoryboardGenerated", "createdAt" (Unix seconds), "input": the copy's input,
//    "scriptData": {"brief", "outline", "sceneCount", "narratorVoiceDescription", "people", "scenes", "props",
//                   "episodes"} in the wire form of a copy detail}
//   Whether a copy is current is the project's "currentScriptCopyId"; a copy's optional "markedCurrent" flag makes
//   the list call it current too (a service whose list and project disagree).
// - An input record: {"inputVersion", "ideaText", "referencedAssets" (wire list), "canUploadNewFile",
//   "file" (wire object or null), and optionally "context": settings of its own, else the project's are sent}.
//
// Every record of either table is the whole truth; the wire forms below are computed from it.
class StandinWorkbench {
public:
    using Json = nlohmann::ordered_json;

    explicit StandinWorkbench(StandinStore& store);

    // The account that gets the demo projects on its first workbench request.
    static QString demoMobile() { return QStringLiteral("13800138000"); }
    // The settings of a project created without any, as the model catalogue's defaults would give them.
    static Json defaultContext();

    Json& projects();
    Json& copies();

    // Adds the demo projects to the account once (a no-op for any other phone, or when they were added).
    void seedDemoProjectsFor(qint64 userId, const QString& mobile);
    // A project of the user at the assets step whose current copy holds 3 scenes, 4 characters, 3 props (each with
    // a main image) and two episodes of shots, and no storyboards; answers its id.
    qint64 seedAssetsStepProjectFor(qint64 userId, const QString& title);
    // A big project of the user resumed at the storyboard step: its current copy holds `people` characters,
    // `scenes` scenes and `props` props (each with a main image) and `episodes` episodes of `shotsPerEpisode` shots,
    // and has its storyboard. Answers its id.
    qint64 seedBigProjectFor(qint64 userId, const QString& title, int people, int scenes, int props, int episodes,
                             int shotsPerEpisode);

    // A project by id, or null.
    Json* project(qint64 projectId);
    // The project when `userId` owns it, else null (another account's project is as good as missing).
    Json* ownedProject(qint64 userId, qint64 projectId);
    // The account's project created with this idempotency key, or null.
    Json* projectByIdempotencyKey(qint64 userId, const QString& idempotencyKey);

    // A new project of the account: version 1, context version 1, no copy, no steps, an empty input.
    // `context` holds the seven settings, or is null for the defaults.
    Json& createProject(qint64 userId, const QString& createSource, const QString& idempotencyKey, const Json& context,
                        const QString& title = QStringLiteral("未命名短剧"));

    // The copies of a project in copy number order.
    std::vector<Json*> copiesOf(qint64 projectId);
    // A copy of the project, or null (a copy of another project is null too).
    Json* copy(qint64 projectId, qint64 scriptCopyId);
    // Appends a copy with the next copy number; fields of `fields` override the defaults (name "副本 <n>", version 1,
    // unlocked, no storyboard, an input copied from the project's, empty script data). Does not make it current.
    Json& addCopy(qint64 projectId, const Json& fields = Json::object());
    // The project's current copy record, or null.
    Json* currentCopy(const Json& project);

    // Raises the project's version by one (every change of its title or content).
    static void touch(Json& project);

    // The script a generation of `idea` writes: a brief (the idea), an outline, a person, a scene and a prop with
    // images, and two episodes of two shots each.
    static Json generatedScriptData(StandinStore& store, const QString& idea);
    // A title made from the idea (its first sentence, at most 12 characters), or "未命名短剧".
    static QString generatedTitle(const QString& idea);
    // A copy that a generation task reserves ("generationTaskId", "generationMode") stays hidden until its task
    // succeeded; then it becomes the project's current copy (once), at step 2, and a first generation titles the
    // project. Done on every read of the project or its copies.
    void settleGeneratedCopies(qint64 projectId);

    // Wire forms.
    static Json projectJson(const Json& project);
    // The project's input ("scriptCopyId" null), or a copy's input when `copy` is given.
    static Json inputJson(const Json& project, const Json* copy);
    Json copySummaryJson(const Json& project, const Json& copy) const;
    // {"list": [summary...]} in copy number order.
    Json copyListJson(const Json& project);

    // Whether a step (1..4) may become the project's current step: 1 always, 2 with a current copy, 3 and 4 once the
    // current copy has its storyboard.
    bool isStepReachable(const Json& project, int step);

private:
    StandinStore& m_store;
};

} // namespace mz
