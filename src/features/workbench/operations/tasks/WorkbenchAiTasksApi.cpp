/*
 * Fetches task records over HTTP and turns them into checked values. A request passes through
 * guardRequest, its JSON through unwrapApiEnvelope, and each record through one strict reader that
 * throws on the first defect, so callers never receive a half-read task. The single fetch then
 * compares the task id with the one asked for, while the list call drops repeated ids and checks
 * the project. The snapshot source builds on the single fetch, and the providers at the end wire
 * these objects to the scope's client.
 */
#include "WorkbenchAiTasksApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <limits>

namespace mz {

namespace {

const QString taskContext = QStringLiteral("workbench task");
const QString listContext = QStringLiteral("workbench project tasks");
// The range of representable instants, in seconds (±8,640,000,000,000,000 ms).
constexpr qint64 maxSeconds = 8'640'000'000'000;

// A missing key, a JSON null and a value that is no object all yield the same static null, so
// readers need one test for absence. Otherwise the reference points into the given object, which
// must outlive it.
const Json& workbenchAiTasksApiMember(const Json& object, const char* key) {
    static const Json null;
    return object.is_object() && object.contains(key) ? object[key] : null;
}

std::optional<qint64> workbenchAiTasksApiIntegerOf(const Json& value) {
    // The unsigned test comes first because the library also counts unsigned numbers as integers.
    // Converting one directly could wrap: 9223372036854775808 would turn negative, so it yields
    // nothing here. Fractional numbers such as 3.0 yield nothing as well.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

[[noreturn]] void fail(const QString& what) {
    throw InvalidResponseFailure(taskContext + QStringLiteral(" returned ") + what);
}

QString stringField(const Json& record, const char* key) {
    const Json& v = workbenchAiTasksApiMember(record, key);
    if (!v.is_string())
        fail(QStringLiteral("invalid string field ") + QLatin1String(key));
    return QString::fromStdString(v.get<std::string>());
}

// Absent and null both mean no value, but a value that is present must be valid: 0 or the text "5"
// fails the record instead of reading as absent.
std::optional<qint64> optionalPositive(const Json& record, const char* key) {
    const Json& v = workbenchAiTasksApiMember(record, key);
    if (v.is_null())
        return std::nullopt;
    const auto n = workbenchAiTasksApiIntegerOf(v);
    if (!n || *n < 1)
        fail(QStringLiteral("invalid optional positive integer field ") + QLatin1String(key));
    return n;
}

std::optional<QString> optionalString(const Json& record, const char* key) {
    const Json& v = workbenchAiTasksApiMember(record, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        fail(QStringLiteral("invalid optional string ") + QLatin1String(key));
    return QString::fromStdString(v.get<std::string>());
}

qint64 workbenchAiTasksApiNonNegative(const Json& record, const char* key) {
    const auto n = workbenchAiTasksApiIntegerOf(workbenchAiTasksApiMember(record, key));
    if (!n || *n < 0)
        fail(QStringLiteral("invalid non-negative integer ") + QLatin1String(key));
    return *n;
}

// The bounds are checked in seconds, before any conversion to a time point. Both ends are allowed:
// 8640000000000 passes and 8640000000001 throws.
TimePoint instantOfSeconds(qint64 seconds) {
    if (seconds > maxSeconds || seconds < -maxSeconds)
        throw ArgumentError(QStringLiteral("Value out of range"), QStringLiteral("millisecondsSinceEpoch"),
                            QVariant::fromValue(seconds));
    return TimePoint(std::chrono::seconds(seconds));
}

} // namespace

WorkbenchV2AiTask readWorkbenchV2AiTask(const Json& record) {
    WorkbenchV2AiTask task;
    const QString status = stringField(record, "taskStatus");
    const auto parsedStatus = workbenchTaskStatusFromWire(status);
    if (!parsedStatus)
        fail(QStringLiteral("unsupported taskStatus ") + status);
    task.taskStatus = *parsedStatus;

    const auto progress = workbenchAiTasksApiIntegerOf(workbenchAiTasksApiMember(record, "progress"));
    if (!progress || *progress < 0 || *progress > 100)
        fail(QStringLiteral("invalid progress"));
    task.progress = int(*progress);

    task.taskType = stringField(record, "taskType");
    task.stage = stringField(record, "stage");
    // Trimming serves the test alone; the stored texts keep their spaces. stringField accepts an
    // empty string, so this is where a blank one is refused.
    if (task.taskType.trimmed().isEmpty() || task.stage.trimmed().isEmpty())
        fail(QStringLiteral("a blank task type or stage"));

    // The text is read here but translated near the end. A record with both an unsupported credit
    // status and a bad taskId therefore reports the taskId, whereas a credit status that is not a
    // string fails right here.
    const QString creditStatus = stringField(record, "creditStatus");

    const auto createdAt = workbenchAiTasksApiIntegerOf(workbenchAiTasksApiMember(record, "createdAt"));
    if (!createdAt || *createdAt < 1)
        fail(QStringLiteral("invalid positive integer field createdAt"));
    std::optional<qint64> finishedAt;
    // Null or absent leaves finishedAt empty, which is how a task without an end time reads; 0 is
    // refused and not taken as "not finished".
    if (const Json& v = workbenchAiTasksApiMember(record, "finishedAt"); !v.is_null()) {
        finishedAt = workbenchAiTasksApiIntegerOf(v);
        if (!finishedAt || *finishedAt < 1)
            fail(QStringLiteral("invalid optional positive integer field finishedAt"));
    }

    const auto taskId = workbenchAiTasksApiIntegerOf(workbenchAiTasksApiMember(record, "taskId"));
    if (!taskId || *taskId < 1)
        fail(QStringLiteral("invalid positive integer field taskId"));
    task.taskId = *taskId;
    const auto projectId = workbenchAiTasksApiIntegerOf(workbenchAiTasksApiMember(record, "projectId"));
    // Unlike taskId, a project id of 0 is accepted.
    if (!projectId || *projectId < 0)
        fail(QStringLiteral("invalid non-negative integer projectId"));
    task.projectId = *projectId;

    task.scriptCopyId = optionalPositive(record, "scriptCopyId");
    task.pendingCopyId = optionalPositive(record, "pendingCopyId");
    task.resultScriptCopyId = optionalPositive(record, "resultScriptCopyId");

    task.errorCode = optionalString(record, "errorCode");
    task.errorMessage = optionalString(record, "errorMessage");
    task.quotedCredits = workbenchAiTasksApiNonNegative(record, "quotedCredits");
    task.chargedCredits = workbenchAiTasksApiNonNegative(record, "chargedCredits");

    const auto parsedCredit = workbenchTaskCreditStatusFromWire(creditStatus);
    if (!parsedCredit)
        fail(QStringLiteral("unsupported creditStatus ") + creditStatus);
    task.creditStatus = *parsedCredit;

    // Times are converted last, so an out-of-range time, which throws another error type, surfaces
    // once every other field has passed.
    task.createdAt = instantOfSeconds(*createdAt);
    if (finishedAt)
        task.finishedAt = instantOfSeconds(*finishedAt);
    return task;
}

WorkbenchAiTasksApi::WorkbenchAiTasksApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}
WorkbenchAiTasksApi::~WorkbenchAiTasksApi() = default;

QCoro::Task<WorkbenchV2AiTask> WorkbenchAiTasksApi::fetchTask(qint64 taskId) {
    if (taskId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("taskId"));
    // The coroutine holds its own reference to the client, so the client lives through the
    // suspension even if this object is destroyed meanwhile.
    std::shared_ptr<ApiClient> api = m_api;
    const QString path = QStringLiteral("/api/mobile/v2/workbench/ai-tasks/") + QString::number(taskId);
    auto send = [api, path]() -> QCoro::Task<HttpResponse> { co_return co_await api->get(path); };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to load V2 workbench task"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), taskContext);
    WorkbenchV2AiTask task = readWorkbenchV2AiTask(data);
    // Taking another task's record as this one's would hand its result to the wrong observer.
    if (task.taskId != taskId)
        throw InvalidResponseFailure(taskContext + QStringLiteral(" returned another task's record"));
    co_return task;
}

QCoro::Task<QList<WorkbenchV2AiTask>> WorkbenchAiTasksApi::listProjectTasks(qint64 projectId) {
    // Forwards to the virtual overload, so a subclass that overrides that one serves this call
    // too.
    std::set<WorkbenchTaskStatus> unfinished;
    unfinished.insert(WorkbenchTaskStatus::queued);
    unfinished.insert(WorkbenchTaskStatus::running);
    return listProjectTasks(projectId, std::move(unfinished));
}

QCoro::Task<QList<WorkbenchV2AiTask>> WorkbenchAiTasksApi::listProjectTasks(qint64 projectId,
                                                                            std::set<WorkbenchTaskStatus> statuses) {
    // Since this is a coroutine, the argument errors travel in the returned task and reach the
    // caller when it awaits, not at the call itself.
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("projectId"));
    if (statuses.empty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("statuses"));
    // The set has no duplicates and iterates in enum order, so the same statuses give the same
    // query text whatever order they were inserted in.
    QStringList texts;
    for (auto status : statuses)
        texts << wireText(status);
    std::shared_ptr<ApiClient> api = m_api;
    const QString path =
        QStringLiteral("/api/mobile/v2/workbench/projects/") + QString::number(projectId) + QStringLiteral("/ai-tasks");
    QueryParams query;
    query.append({QStringLiteral("status"), texts.join(QLatin1Char(','))});
    auto send = [api, path, query]() -> QCoro::Task<HttpResponse> { co_return co_await api->get(path, query); };
    HttpResponse response =
        co_await guardRequest(QStringLiteral("Failed to load V2 workbench project tasks"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), listContext);
    // Data that is not an object also ends in the failure below, because the lookup then returns
    // null. An empty array is valid and gives an empty result.
    const Json& list = workbenchAiTasksApiMember(data, "list");
    if (!list.is_array())
        throw InvalidResponseFailure(listContext + QStringLiteral(" returned invalid list field list"));
    QList<WorkbenchV2AiTask> tasks;
    QSet<qint64> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object())
            throw InvalidResponseFailure(listContext + QStringLiteral("[") + QString::number(i) +
                                         QStringLiteral("] returned invalid object field task"));
        // Each entry is read before the duplicate test, so a malformed repeat still fails the
        // call. With ids 7, 9, 7 the result holds 7 and 9, and the first record of 7 wins.
        WorkbenchV2AiTask task = readWorkbenchV2AiTask(list[i]);
        if (seen.contains(task.taskId))
            continue;
        seen.insert(task.taskId);
        tasks.append(std::move(task));
    }
    // The project check waits until the whole list is read, so a malformed entry is reported ahead
    // of a task from another project.
    for (const auto& task : tasks) {
        if (task.projectId != projectId)
            throw InvalidResponseFailure(listContext + QStringLiteral(" returned a task for another project"));
    }
    co_return tasks;
}

WorkbenchTaskSnapshotSource::WorkbenchTaskSnapshotSource(std::shared_ptr<WorkbenchAiTasksApi> api)
    : m_api(std::move(api)) {}
WorkbenchTaskSnapshotSource::~WorkbenchTaskSnapshotSource() = default;

QCoro::Task<SupervisedTask> WorkbenchTaskSnapshotSource::fetchSnapshot(qint64 taskId) {
    std::shared_ptr<WorkbenchAiTasksApi> api = m_api;
    WorkbenchV2AiTask task = co_await api->fetchTask(taskId);
    co_return SupervisedTask::fromRemote(task);
}

const Provider<std::shared_ptr<WorkbenchAiTasksApi>>
    workbenchAiTasksApiProvider("workbenchAiTasksApiProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchAiTasksApi>(ref.watch(apiClientProvider));
    });

const Provider<ProjectTasksFetch> projectTasksProvider("projectTasksProvider", [](Ref& ref) {
    std::shared_ptr<WorkbenchAiTasksApi> api = ref.watch(workbenchAiTasksApiProvider);
    // The returned function owns a reference to the API, so it stays usable for as long as someone
    // holds it. It calls the one-argument overload, which asks for queued and running tasks.
    return ProjectTasksFetch([api](qint64 projectId) { return api->listProjectTasks(projectId); });
});

const Provider<std::shared_ptr<WorkbenchTaskSnapshotSource>>
    workbenchTaskSnapshotSourceProvider("workbenchTaskSnapshotSourceProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchTaskSnapshotSource>(ref.watch(workbenchAiTasksApiProvider));
    });

} // namespace mz
