/*
 * Plays AI tasks from scripts, which are lists of JSON patches. submit() copies a script into a
 * new task and takes the quoted credits from the owner's balance; each pollTask() then removes the
 * first remaining patch, merges it into the record and settles finish time, charge or refund from
 * the result. Scripts, counters and records all live in the server's store, so the engine keeps no
 * state but the server pointer, and a snapshot of the store includes half-played tasks.
 */
#include "StandinTaskEngine.h"

#include "StandinServer.h"
#include "routes/BalanceRoutes.h"

#include <QDateTime>

#include <algorithm>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

std::string standinTaskEngineText(const QString& value) {
    return value.toStdString();
}

StandinTaskStep step(Json patch) {
    return StandinTaskStep{std::move(patch)};
}

StandinTaskStep running(int progress, const char* stage = "generating") {
    return step(Json{{"taskStatus", "running"}, {"progress", progress}, {"stage", stage}});
}

// Progress of running poll i (from 1) of n: rising, below 100.
int risingProgress(int i, int n) {
    // Two running polls give 30 and 60 (90 / 3 and 180 / 3). The lower bound matters for long
    // scripts: the first of 200 polls would come out as 0 and is raised to 1.
    return std::min(95, std::max(1, (i * 90) / std::max(1, n + 1)));
}

// Comparing JSON values lets a patched status of another type, such as null, count as not terminal
// instead of throwing.
bool isTerminal(const Json& status) {
    return status == "success" || status == "failed" || status == "cancelled";
}

} // namespace

StandinTaskScript StandinTaskScript::success(int runningPolls, std::optional<qint64> resultScriptCopyId) {
    StandinTaskScript script;
    for (int i = 1; i <= runningPolls; ++i)
        script.steps << running(risingProgress(i, runningPolls));
    // chargedCredits is left out on purpose of the merge: pollTask() fills it from the quote when
    // a patch charges without naming an amount.
    Json done{{"taskStatus", "success"}, {"progress", 100}, {"stage", "completed"}, {"creditStatus", "charged"}};
    if (resultScriptCopyId)
        done["resultScriptCopyId"] = *resultScriptCopyId;
    script.steps << step(std::move(done));
    return script;
}

StandinTaskScript StandinTaskScript::failure(const QString& errorCode, const QString& errorMessage, int runningPolls) {
    StandinTaskScript script;
    for (int i = 1; i <= runningPolls; ++i)
        script.steps << running(risingProgress(i, runningPolls));
    // No progress is set, so the record keeps that of its last running poll: 45 with one such
    // poll. "released" is what makes pollTask() give the credits back.
    script.steps << step(Json{{"taskStatus", "failed"},
                              {"stage", "failed"},
                              {"errorCode", standinTaskEngineText(errorCode)},
                              {"errorMessage", standinTaskEngineText(errorMessage)},
                              {"creditStatus", "released"}});
    return script;
}

StandinTaskScript StandinTaskScript::cancelled(int runningPolls) {
    StandinTaskScript script;
    for (int i = 1; i <= runningPolls; ++i)
        script.steps << running(risingProgress(i, runningPolls));
    script.steps << step(Json{{"taskStatus", "cancelled"}, {"stage", "cancelled"}, {"creditStatus", "released"}});
    return script;
}

// There is no closing step. Once the steps are used up the record stays at its last progress, 87
// for 40 polls, and the credits stay frozen.
StandinTaskScript StandinTaskScript::stuckRunning(int polls) {
    StandinTaskScript script;
    for (int i = 1; i <= polls; ++i)
        script.steps << running(risingProgress(i, polls));
    return script;
}

StandinTaskScript StandinTaskScript::malformedProgress() {
    StandinTaskScript script;
    script.steps << running(10);
    script.steps << step(Json{{"taskStatus", "running"}, {"progress", 150}});
    return script;
}

StandinTaskEngine::StandinTaskEngine(StandinServer& server) : m_server(&server) {}

// The table holds a single row, made on first use, so it also comes back after the store was
// reset. The reference points into the store and must not be kept across a reset or restore.
Json& StandinTaskEngine::settings() const {
    Json& table = m_server->store().table("ai_task_scripts");
    if (table.empty())
        table.push_back(Json{{"queued", Json::array()}, {"default", scriptJson(StandinTaskScript::success())}});
    return table[0];
}

Json StandinTaskEngine::scriptJson(const StandinTaskScript& script) {
    Json steps = Json::array();
    for (const auto& s : script.steps)
        steps.push_back(s.patch);
    return steps;
}

void StandinTaskEngine::queueScript(const StandinTaskScript& script) {
    settings()["queued"].push_back(scriptJson(script));
}

void StandinTaskEngine::setDefaultScript(const StandinTaskScript& script) {
    settings()["default"] = scriptJson(script);
}

// Only the steps are replaced: record and poll count stay as they are, and an unknown id is
// ignored.
void StandinTaskEngine::setScript(qint64 taskId, const StandinTaskScript& script) {
    if (Json* task = findTask(taskId))
        (*task)["_steps"] = scriptJson(script);
}

qint64 StandinTaskEngine::submit(const StandinTaskSubmission& submission) {
    Json& config = settings();
    Json steps;
    if (!config["queued"].empty()) {
        // Copied before the erase, which destroys the queued original. The default script is
        // copied too but stays in place for later submissions.
        steps = config["queued"][0];
        config["queued"].erase(config["queued"].begin());
    } else {
        steps = config["default"];
    }
    const qint64 id = m_server->store().nextId();
    // A missing id becomes null rather than a missing member, so the record has the same members
    // for every task.
    const auto optionalId = [](const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); };
    Json record{{"taskId", id},
                {"taskType", standinTaskEngineText(submission.taskType)},
                {"taskStatus", "queued"},
                {"stage", standinTaskEngineText(submission.stage)},
                {"progress", 0},
                {"projectId", submission.projectId},
                {"scriptCopyId", optionalId(submission.scriptCopyId)},
                {"pendingCopyId", optionalId(submission.pendingCopyId)},
                {"resultScriptCopyId", nullptr},
                {"errorCode", nullptr},
                {"errorMessage", nullptr},
                {"quotedCredits", submission.quotedCredits},
                {"chargedCredits", 0},
                {"creditStatus", "frozen"},
                {"createdAt", submission.createdAt.value_or(QDateTime::currentSecsSinceEpoch())},
                {"finishedAt", nullptr}};
    // The quoted points are frozen from the balance as the task is accepted; a task that ends released gives them back.
    if (submission.quotedCredits > 0)
        standinSetBalance(*m_server, submission.userId,
                          standinBalance(*m_server, submission.userId) - submission.quotedCredits);
    // The underscored members sit beside the record, not in it, so publicRecord() leaves owner,
    // count and remaining steps out of the answer.
    m_server->store()
        .table("ai_tasks")
        .push_back(
            Json{{"_id", id}, {"_owner", submission.userId}, {"_polls", 0}, {"_steps", steps}, {"record", record}});
    return id;
}

// The pointer goes into the table's array; a later submit() may move the array's elements and
// leave it dangling.
Json* StandinTaskEngine::findTask(qint64 taskId) const {
    for (auto& task : m_server->store().table("ai_tasks")) {
        if (task["_id"] == taskId)
            return &task;
    }
    return nullptr;
}

Json StandinTaskEngine::publicRecord(const Json& task) {
    return task["record"];
}

std::optional<Json> StandinTaskEngine::pollTask(qint64 userId, qint64 taskId) {
    Json* task = findTask(taskId);
    if (!task || (*task)["_owner"] != userId)
        return std::nullopt;
    (*task)["_polls"] = (*task)["_polls"].get<int>() + 1;
    Json& steps = (*task)["_steps"];
    if (!steps.empty()) {
        Json patch = steps[0];
        steps.erase(steps.begin());
        Json& record = (*task)["record"];
        // Read before the merge, so that credits are returned only on the step from frozen to
        // released. With a balance of 100 and a quote of 30, submission leaves 70 and the release
        // restores 100; a further "released" patch adds nothing.
        const bool wasFrozen = record["creditStatus"] == "frozen";
        for (auto& [key, value] : patch.items())
            record[key] = value;
        // A patch that names finishedAt, even as null, has its way. Otherwise the time is now, but
        // not before createdAt, which a submission may have set in the future.
        if (isTerminal(record["taskStatus"]) && !patch.contains("finishedAt") && record["finishedAt"].is_null())
            record["finishedAt"] =
                std::max<qint64>(record["createdAt"].is_number_integer() ? record["createdAt"].get<qint64>() : 1,
                                 QDateTime::currentSecsSinceEpoch());
        if (record["creditStatus"] == "charged" && !patch.contains("chargedCredits"))
            record["chargedCredits"] = record["quotedCredits"];
        // The quote is checked because a patch may have replaced it with something that is not a
        // number.
        if (wasFrozen && record["creditStatus"] == "released" && record["quotedCredits"].is_number_integer())
            standinSetBalance(*m_server, userId,
                              standinBalance(*m_server, userId) + record["quotedCredits"].get<qint64>());
    }
    return publicRecord(*task);
}

std::optional<Json> StandinTaskEngine::peekTask(qint64 userId, qint64 taskId) const {
    Json* task = findTask(taskId);
    // Another account's task gives the same result as one that does not exist.
    if (!task || (*task)["_owner"] != userId)
        return std::nullopt;
    return publicRecord(*task);
}

Json StandinTaskEngine::projectTasks(qint64 userId, qint64 projectId, const QStringList& statuses) const {
    Json list = Json::array();
    for (const auto& task : m_server->store().table("ai_tasks")) {
        if (task["_owner"] != userId)
            continue;
        const Json& record = task["record"];
        if (record["projectId"] != projectId)
            continue;
        const Json& status = record["taskStatus"];
        // A patch may have left a status that is not a string; reading it as one would throw, so
        // such a task appears only in the unfiltered list.
        if (!statuses.isEmpty() &&
            (!status.is_string() || !statuses.contains(QString::fromStdString(status.get<std::string>()))))
            continue;
        list.push_back(record);
    }
    return list;
}

// Counts polls made after the steps ran out as well; an unknown task also gives 0.
int StandinTaskEngine::pollCount(qint64 taskId) const {
    const Json* task = findTask(taskId);
    return task ? (*task)["_polls"].get<int>() : 0;
}

} // namespace mz
