#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace mz {

class StandinServer;

// What one poll does to a task: the members to set on its record (merged over it). Any member may be set, also to
// a value the client must refuse (a progress of 150, a taskId of another task).
struct StandinTaskStep {
    nlohmann::ordered_json patch = nlohmann::ordered_json::object();
};

// The course of one AI task: the record starts queued (progress 0) at submission, then every poll of the task
// applies the next step and answers the record. Once the steps are used up the record stays as it is.
struct StandinTaskScript {
    QList<StandinTaskStep> steps;

    // Running with rising progress for `runningPolls` polls, then success (progress 100, credits charged).
    static StandinTaskScript success(int runningPolls = 2, std::optional<qint64> resultScriptCopyId = std::nullopt);
    // Running for `runningPolls` polls, then failed with the code and message (credits released).
    static StandinTaskScript failure(const QString& errorCode = QStringLiteral("generation_failed"),
                                     const QString& errorMessage = QStringLiteral("生成失败"), int runningPolls = 1);
    // Running for `runningPolls` polls, then cancelled (credits released).
    static StandinTaskScript cancelled(int runningPolls = 1);
    // Running on every poll, progress rising towards 95 and never ending (stays running past 15 polls).
    static StandinTaskScript stuckRunning(int polls = 40);
    // Running once, then a record the client must refuse: progress 150.
    static StandinTaskScript malformedProgress();
};

// What a submission of an AI task names.
struct StandinTaskSubmission {
    // The signed-in account that owns the task; only it can read it.
    qint64 userId = 0;
    qint64 projectId = 0;
    QString taskType = QStringLiteral("script_gen");
    QString stage = QStringLiteral("queued");
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> pendingCopyId;
    qint64 quotedCredits = 0;
    // When the task was created (Unix seconds); now when not given. Lets a test have a task that has been running
    // for a day without waiting for it.
    std::optional<qint64> createdAt;
};

// The stand-in's AI tasks: one reusable engine for every route that submits or reads a task. Its records live in
// the server's store (tables "ai_tasks" and "ai_task_scripts"), so every server instance has its own. Each poll
// (pollTask) advances a task by one step of its script; reads of a project's list do not advance anything.
class StandinTaskEngine {
public:
    explicit StandinTaskEngine(StandinServer& server);

    // Submissions take the scripts queued here in order; when none is queued, the default script.
    void queueScript(const StandinTaskScript& script);
    void setDefaultScript(const StandinTaskScript& script);
    // Replaces the rest of a task's course (the next poll applies the first step).
    void setScript(qint64 taskId, const StandinTaskScript& script);

    // A new task, queued, with a fresh positive id; answers the id.
    qint64 submit(const StandinTaskSubmission& submission);

    // The record as the service answers it, after applying the task's next step; none when the task does not
    // exist or belongs to another account.
    std::optional<nlohmann::ordered_json> pollTask(qint64 userId, qint64 taskId);
    // The record as it is now, without advancing it; none as above.
    std::optional<nlohmann::ordered_json> peekTask(qint64 userId, qint64 taskId) const;
    // The account's tasks of a project whose current status is one of `statuses` (all when empty), in submission
    // order, without advancing them.
    nlohmann::ordered_json projectTasks(qint64 userId, qint64 projectId, const QStringList& statuses) const;
    // How many times the task was polled.
    int pollCount(qint64 taskId) const;

private:
    nlohmann::ordered_json* findTask(qint64 taskId) const;
    nlohmann::ordered_json& settings() const;
    static nlohmann::ordered_json scriptJson(const StandinTaskScript& script);
    static nlohmann::ordered_json publicRecord(const nlohmann::ordered_json& task);

    StandinServer* m_server;
};

} // namespace mz
