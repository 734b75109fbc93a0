/*
 * Sends the storyboard requests of a script copy and turns the replies into typed values. Where a
 * public method checks its arguments, it does so directly in the call and then hands over to a
 * free coroutine that holds its own shared pointer to the client. That coroutine puts path and
 * request into a lambda and gives it to storyboardRepositoryData, which runs it under guardRequest
 * and unwraps the envelope. The fetches pass the data on to the reader functions or check its
 * shape, while the two generate calls return just the id of the task that was started.
 */
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardRepository.h"

#include "features/workbench/storyboard/data/StoryboardJsonRules.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"

#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// The texts come in pairs, one pair per operation: the label goes to guardRequest with the
// request, the context to unwrapApiEnvelope with the reply.
const QString kListLabel = QStringLiteral("Failed to load V2 storyboards");
const QString kListContext = QStringLiteral("V2 storyboard list");
const QString kDetailLabel = QStringLiteral("Failed to load V2 storyboard detail");
const QString kDetailContext = QStringLiteral("V2 storyboard detail");
const QString kHistoriesLabel = QStringLiteral("Failed to load V2 storyboard histories");
const QString kHistoriesContext = QStringLiteral("V2 storyboard histories");
const QString kVideoLabel = QStringLiteral("Failed to generate V2 storyboard video");
const QString kVideoContext = QStringLiteral("V2 storyboard video generation");
const QString kGenerateLabel = QStringLiteral("Failed to generate V2 storyboards");
const QString kGenerateContext = QStringLiteral("V2 storyboard generation");
const QString kDeleteLabel = QStringLiteral("Failed to delete V2 storyboard");
const QString kDeleteContext = QStringLiteral("V2 storyboard deletion");

// The smallest value accepted is 1. The error carries the parameter's name and the value, so
// `name` should be the name the caller knows.
void storyboardRepositoryRequirePositive(qint64 value, const QString& name) {
    if (value < 1)
        throw ArgumentError(QStringLiteral("must be positive"), name, value);
}

void storyboardRepositoryRequireIds(qint64 projectId, qint64 scriptCopyId) {
    storyboardRepositoryRequirePositive(projectId, QStringLiteral("projectId"));
    storyboardRepositoryRequirePositive(scriptCopyId, QStringLiteral("scriptCopyId"));
}

// The data of the reply of a guarded request; `makeRequest` builds the path too, so a path error is labelled.
template <class Request>
QCoro::Task<Json> storyboardRepositoryData(QString label, QString context, Request makeRequest) {
    // The parameters are taken by value and so live in the coroutine's frame. `context` depends on
    // that, because it is used only after the wait, when the caller's own strings may be gone.
    auto guarded = guardRequest(std::move(label), std::move(makeRequest));
    HttpResponse response = co_await std::move(guarded);
    // Unwrapped outside the guard, so an exception thrown here does not pass through guardRequest
    // and its label.
    co_return unwrapApiEnvelope(std::move(response).takeJson(), context);
}

// A free coroutine and not a member: it holds the client through its own shared pointer, so the
// repository may be destroyed while the request is still running. The other coroutines here follow
// the same pattern.
QCoro::Task<WorkbenchV2StoryboardList> storyboardRepositoryList(std::shared_ptr<ApiClient> api, qint64 projectId,
                                                                qint64 scriptCopyId) {
    // Captures copies, not references, because the lambda is moved away into the guard and runs
    // from there.
    auto request = [api, projectId, scriptCopyId]() {
        return api->get(WorkbenchV2StoryboardRepository::storyboardsPath(projectId, scriptCopyId));
    };
    auto loading = storyboardRepositoryData(kListLabel, kListContext, std::move(request));
    const Json data = co_await std::move(loading);
    co_return readStoryboardList(data, scriptCopyId);
}

QCoro::Task<WorkbenchV2Storyboard> storyboardRepositoryDetail(std::shared_ptr<ApiClient> api, qint64 projectId,
                                                              qint64 scriptCopyId, qint64 storyboardId) {
    auto request = [api, projectId, scriptCopyId, storyboardId]() {
        return api->get(WorkbenchV2StoryboardRepository::storyboardPath(projectId, scriptCopyId, storyboardId));
    };
    auto loading = storyboardRepositoryData(kDetailLabel, kDetailContext, std::move(request));
    const Json data = co_await std::move(loading);
    co_return readStoryboardDetail(data);
}

// The entries are returned as raw JSON objects; only their shape is checked, not their members.
QCoro::Task<QList<Json>> storyboardRepositoryHistories(std::shared_ptr<ApiClient> api, qint64 projectId,
                                                       qint64 scriptCopyId, qint64 storyboardId) {
    auto request = [api, projectId, scriptCopyId, storyboardId]() {
        return api->get(WorkbenchV2StoryboardRepository::storyboardPath(projectId, scriptCopyId, storyboardId) +
                        QStringLiteral("/histories"));
    };
    auto loading = storyboardRepositoryData(kHistoriesLabel, kHistoriesContext, std::move(request));
    const Json data = co_await std::move(loading);
    // Refers into `data` without copying, so `data` has to stay alive until the loop is done.
    const Json& items =
        storyboardjson::orElse(storyboardjson::member(data, "list"), storyboardjson::member(data, "histories"));
    // A reply with neither member ends here as an error. Only an array that is really empty gives
    // an empty result.
    if (!items.is_array())
        throw FormatException(QStringLiteral("V2 storyboard histories must be a list"));
    QList<Json> histories;
    histories.reserve(qsizetype(items.size()));
    for (const Json& item : items) {
        if (!item.is_object())
            throw FormatException(QStringLiteral("V2 storyboard item must be an object"));
        // Copies the entry, so the result does not depend on `data`.
        histories.append(item);
    }
    co_return histories;
}

// A missing or non-positive id reads as 0.
qint64 storyboardRepositoryReplyId(const Json& data, const char* key) {
    return storyboardjson::integerRule(storyboardjson::member(data, key));
}

QCoro::Task<StoryboardTaskReply> storyboardRepositoryVideo(std::shared_ptr<ApiClient> api,
                                                           StoryboardVideoGenerationArgs args) {
    // Built before the first wait. The arguments are expected to have passed checkVideoGeneration,
    // which generateStoryboardVideo runs first.
    const Json body = WorkbenchV2StoryboardRepository::videoGenerationBody(args);
    const qint64 projectId = args.projectId;
    const qint64 scriptCopyId = args.scriptCopyId;
    const qint64 storyboardId = args.storyboardId;
    auto request = [api, projectId, scriptCopyId, storyboardId, body]() {
        return api->post(WorkbenchV2StoryboardRepository::storyboardPath(projectId, scriptCopyId, storyboardId) +
                             QStringLiteral("/video/generate"),
                         body);
    };
    auto sending = storyboardRepositoryData(kVideoLabel, kVideoContext, std::move(request));
    const Json data = co_await std::move(sending);
    // A reply without a project id reads as 0 and is accepted; only an id that differs from the
    // requested one is refused. For a request on project 3, a missing id or 3 passes and 4 throws.
    const qint64 replyProject = storyboardRepositoryReplyId(data, "projectId");
    if (replyProject != 0 && replyProject != projectId)
        throw FormatException(QStringLiteral("V2 storyboard video generation project mismatch"));
    const qint64 taskId = storyboardRepositoryReplyId(data, "taskId");
    // Keeps the promise that a returned StoryboardTaskReply names a real task: 0 is what a missing
    // id reads as.
    if (taskId == 0)
        throw FormatException(QStringLiteral("V2 storyboard video generation task is missing"));
    co_return StoryboardTaskReply{taskId};
}

QCoro::Task<StoryboardTaskReply> storyboardRepositoryGenerate(std::shared_ptr<ApiClient> api,
                                                              StoryboardGenerationArgs args) {
    Json body = Json::object();
    // toStdString gives UTF-8, the encoding the JSON library expects in its strings.
    body["taskMode"] = args.taskMode.toStdString();
    body["scriptVersion"] = args.scriptVersion;
    body["projectContextVersion"] = args.projectContextVersion;
    body["clientMutationId"] = args.clientMutationId.toStdString();
    body["pointQuoteToken"] = args.pointQuoteToken.toStdString();
    const qint64 projectId = args.projectId;
    const qint64 scriptCopyId = args.scriptCopyId;
    auto request = [api, projectId, scriptCopyId, body]() {
        return api->post(WorkbenchV2StoryboardRepository::storyboardsPath(projectId, scriptCopyId) +
                             QStringLiteral("/generate"),
                         body);
    };
    auto sending = storyboardRepositoryData(kGenerateLabel, kGenerateContext, std::move(request));
    const Json data = co_await std::move(sending);
    // Stricter than the video reply: here the project id has to be present, since a missing one
    // reads as 0 and does not equal a positive projectId.
    if (storyboardRepositoryReplyId(data, "projectId") != projectId)
        throw FormatException(QStringLiteral("V2 storyboard generation project mismatch"));
    // A reply without a task cannot be followed: observing "task 0" would never end.
    const qint64 taskId = storyboardRepositoryReplyId(data, "taskId");
    if (taskId == 0)
        throw FormatException(QStringLiteral("V2 storyboard generation task is missing"));
    co_return StoryboardTaskReply{taskId};
}

QCoro::Task<> storyboardRepositoryDelete(std::shared_ptr<ApiClient> api, qint64 projectId, qint64 scriptCopyId,
                                         qint64 storyboardId) {
    auto request = [api, projectId, scriptCopyId, storyboardId]() {
        return api->del(WorkbenchV2StoryboardRepository::storyboardPath(projectId, scriptCopyId, storyboardId));
    };
    auto sending = storyboardRepositoryData(kDeleteLabel, kDeleteContext, std::move(request));
    // The data of the reply is dropped, but the wait is still needed: it is how a failed request
    // or a refused envelope reaches the caller.
    co_await std::move(sending);
}

} // namespace

WorkbenchV2StoryboardRepository::WorkbenchV2StoryboardRepository(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

// The stem of the other paths. "/generate" is added to it for a whole script copy, and
// storyboardPath adds the id of one storyboard.
QString WorkbenchV2StoryboardRepository::storyboardsPath(qint64 projectId, qint64 scriptCopyId) {
    return storyboardScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/storyboards");
}

QString WorkbenchV2StoryboardRepository::storyboardPath(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId) {
    // Guards the callers that did not check the id themselves. The error names the parameter "id",
    // while the public methods that check first report it as "storyboardId".
    if (storyboardId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("id"), storyboardId);
    return storyboardsPath(projectId, scriptCopyId) + QLatin1Char('/') + pathSegment(storyboardId);
}

QCoro::Task<WorkbenchV2StoryboardList> WorkbenchV2StoryboardRepository::fetchStoryboards(qint64 projectId,
                                                                                         qint64 scriptCopyId) const {
    // This method is not a coroutine itself, so a bad id throws straight from the call and not
    // later from the awaited task. The detail, video and delete methods behave the same way.
    storyboardRepositoryRequireIds(projectId, scriptCopyId);
    return storyboardRepositoryList(m_api, projectId, scriptCopyId);
}

QCoro::Task<WorkbenchV2Storyboard> WorkbenchV2StoryboardRepository::fetchStoryboardDetail(qint64 projectId,
                                                                                          qint64 scriptCopyId,
                                                                                          qint64 storyboardId) const {
    storyboardRepositoryRequireIds(projectId, scriptCopyId);
    storyboardRepositoryRequirePositive(storyboardId, QStringLiteral("storyboardId"));
    return storyboardRepositoryDetail(m_api, projectId, scriptCopyId, storyboardId);
}

QCoro::Task<QList<Json>> WorkbenchV2StoryboardRepository::fetchStoryboardHistories(qint64 projectId,
                                                                                   qint64 scriptCopyId,
                                                                                   qint64 storyboardId) const {
    // The storyboard id is checked here only when storyboardPath builds the path. That happens
    // inside the guarded request, so the error carries the histories label and arrives through the
    // task, not from the call.
    return storyboardRepositoryHistories(m_api, projectId, scriptCopyId, storyboardId);
}

// Throws at the first rule that is broken and returns nothing otherwise. It is static and sends
// nothing, so it can also be called ahead of a submission.
void WorkbenchV2StoryboardRepository::checkVideoGeneration(const StoryboardVideoGenerationArgs& args) {
    storyboardRepositoryRequireIds(args.projectId, args.scriptCopyId);
    storyboardRepositoryRequirePositive(args.storyboardId, QStringLiteral("storyboardId"));
    storyboardRepositoryRequirePositive(args.contentVersion, QStringLiteral("contentVersion"));
    storyboardRepositoryRequirePositive(args.promptVersion, QStringLiteral("promptVersion"));
    if (args.resolvedReferenceImagesHash.size() != 64)
        throw ArgumentError(QStringLiteral("must contain 64 characters"), QStringLiteral("resolvedReferenceImagesHash"),
                            args.resolvedReferenceImagesHash);
    if (args.draft) {
        // Compared as optionals, so a draft without a hash fails as well as one with a different
        // hash. The hash is computed again from the draft itself, which means the draft must not
        // be edited after its hash was taken.
        if (args.draftHash != std::optional<QString>(storyboardDraftHash(*args.draft)))
            throw ArgumentError(QStringLiteral("must match the submitted draft"), QStringLiteral("draftHash"),
                                args.draftHash.value_or(QString()));
    } else if (args.draftHash) {
        // The opposite case: a hash with no draft to belong to is refused too.
        throw ArgumentError(QStringLiteral("requires a submitted draft"), QStringLiteral("draftHash"), *args.draftHash);
    }
    // A touched config needs four things together: a version of at least 1, a draft, and in that
    // draft both a model and a duration. A missing version counts as 0 through value_or and so
    // fails the same comparison. The order of the conditions matters, as the draft is dereferenced
    // only once it is known to exist.
    if (args.videoConfigTouched && (args.storyboardVideoConfigVersion.value_or(0) < 1 || !args.draft ||
                                    !args.draft->videoModelId || !args.draft->videoDuration))
        throw ArgumentError(QStringLiteral("Modified video config requires its version, model, duration, and draft"));
}

// Optional members are left out when they do not apply and are not sent as null. It does no checks
// of its own.
Json WorkbenchV2StoryboardRepository::videoGenerationBody(const StoryboardVideoGenerationArgs& args) {
    Json body = Json::object();
    body["contentVersion"] = args.contentVersion;
    body["promptVersion"] = args.promptVersion;
    body["resolvedReferenceImagesHash"] = args.resolvedReferenceImagesHash.toStdString();
    // For arguments that passed checkVideoGeneration the hash is present whenever the draft is, so
    // the empty fallback does not come into play.
    if (args.draft)
        body["draftHash"] = args.draftHash.value_or(QString()).toStdString();
    // With a draft the flag is sent even when it is false. With neither a draft nor a touched
    // config the member is absent.
    if (args.draft || args.videoConfigTouched)
        body["videoConfigTouched"] = args.videoConfigTouched;
    if (args.storyboardVideoConfigVersion)
        body["storyboardVideoConfigVersion"] = *args.storyboardVideoConfigVersion;
    body["clientMutationId"] = args.clientMutationId.toStdString();
    body["pointQuoteToken"] = args.pointQuoteToken.toStdString();
    if (args.draft)
        body["draft"] = args.draft->toJson();
    return body;
}

QCoro::Task<StoryboardTaskReply>
WorkbenchV2StoryboardRepository::generateStoryboardVideo(StoryboardVideoGenerationArgs args) const {
    // Has to come before the move below, which leaves `args` without its content.
    checkVideoGeneration(args);
    return storyboardRepositoryVideo(m_api, std::move(args));
}

QCoro::Task<StoryboardTaskReply>
WorkbenchV2StoryboardRepository::generateStoryboards(StoryboardGenerationArgs args) const {
    return storyboardRepositoryGenerate(m_api, std::move(args));
}

QCoro::Task<> WorkbenchV2StoryboardRepository::deleteStoryboard(qint64 projectId, qint64 scriptCopyId,
                                                                qint64 storyboardId) const {
    storyboardRepositoryRequireIds(projectId, scriptCopyId);
    storyboardRepositoryRequirePositive(storyboardId, QStringLiteral("storyboardId"));
    return storyboardRepositoryDelete(m_api, projectId, scriptCopyId, storyboardId);
}

QCoro::Task<MentionCandidatePages>
WorkbenchV2StoryboardRepository::fetchPromptAssetCandidates(qint64 projectId, qint64 scriptCopyId, QString source,
                                                            QString kind, QString keyword, qint64 cursorId) const {
    // The repository adds only its client and passes the arguments on; this call does not use
    // storyboardRepositoryData or the labels above.
    return fetchPromptAssetCandidatePages(m_api, projectId, scriptCopyId, std::move(source), std::move(kind),
                                          std::move(keyword), cursorId);
}

const Provider<std::shared_ptr<WorkbenchV2StoryboardRepository>> storyboardRepositoryProvider{
    "storyboardRepositoryProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchV2StoryboardRepository> {
        std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        // Without a client there is no repository, so users of the provider must be ready for a
        // null pointer.
        if (!api)
            return nullptr;
        return std::make_shared<WorkbenchV2StoryboardRepository>(std::move(api));
    }};

} // namespace mz
