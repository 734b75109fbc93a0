/*
 * Checks arguments, builds the requests for workbench projects and turns the JSON replies into
 * typed records. Each request method validates first, then builds its path and body, sends them
 * through send(), unwraps the envelope and hands the data to a reader or reads it field by field.
 * The request methods are coroutines, so a failed argument check reaches the caller when the task
 * is awaited, not at the call itself. The only member is the shared client; each request lambda
 * copies it, and nothing after a co_await touches the object. The readers throw on the first field
 * they cannot accept, so a caller gets a whole record or none.
 */
#include "WorkbenchV2ProjectApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/FieldReaders.h"
#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

#include <QSet>

namespace mz {

namespace {

const QString projectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");
// These labels open the failure messages of the readers below, so changing one changes the text
// that callers and logs see.
const QString projectContext = QStringLiteral("workbench project");
const QString contextContext = QStringLiteral("workbench project context");
const QString inputContext = QStringLiteral("workbench input");
const QString fileContext = QStringLiteral("workbench input file");
const QString stepContext = QStringLiteral("workbench current step");

// The JSON library holds strings as UTF-8, which is what toStdString produces; every QString put
// into a request body goes through here.
std::string wire(const QString& text) {
    return text.toStdString();
}

// 1..4, or none for a missing or null step.
std::optional<int> readProjectStep(const Json& object, std::string_view key) {
    const Json& value = jsonField(object, key);
    if (value.is_null())
        return std::nullopt;
    // True for signed and unsigned integers alike, but not for a float: 2.0 falls through to the
    // failure below, as does the string "2".
    if (value.is_number_integer()) {
        const bool isUnsigned = value.is_number_unsigned();
        // An unsigned value is capped at 99 before the cast, so 18446744073709551615 becomes 99
        // rather than -1. Both lie outside 1..4, so the cap changes no valid step.
        const qint64 number = isUnsigned ? qint64(std::min<std::uint64_t>(value.get<std::uint64_t>(), 99))
                                         : qint64(value.get<std::int64_t>());
        if (number >= 1 && number <= 4)
            return int(number);
    }
    throw InvalidResponseFailure(projectContext + QStringLiteral(" returned invalid project step"));
}

// Reads the uploaded file's record. A missing or null expiresAt leaves the field at its default,
// while one that is present has to be a positive number of seconds.
WorkbenchInputFile readInputFile(const Json& object) {
    WorkbenchInputFile file;
    if (!jsonField(object, "expiresAt").is_null()) {
        const qint64 seconds = requirePositiveIntField(object, "expiresAt", fileContext);
        const std::optional<TimePoint> expiresAt = boundedSecondsAsTime(seconds);
        // A positive number can still be too large to become a time point. It is refused under the
        // field's name instead of being treated as a file without expiry.
        if (!expiresAt)
            throw InvalidResponseFailure(fileContext +
                                         QStringLiteral(" returned invalid positive integer field expiresAt"));
        file.expiresAt = *expiresAt;
    }
    file.id = requirePositiveIntField(object, "id", fileContext);
    file.name = requireStringField(object, "name", fileContext);
    // Zero is accepted here, unlike for the id: an empty file is a valid record.
    file.size = requireNonNegativeIntField(object, "size", fileContext);
    return file;
}

// A text kept only when it is a string that is not blank after trimming.
std::optional<QString> nonBlankText(const Json& value) {
    // A value of the wrong type counts as no text and does not fail the read: null and 5 give
    // none, "  " gives none, and " Anna " gives "Anna".
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Checks one referenced asset and flattens it into the map kept in WorkbenchInput. Optional
// entries are left out of the map when absent, so users of the map must test for the key instead
// of expecting an empty value.
QVariantMap readReferencedAsset(const Json& value, int index, const QString& inputName) {
    // The position goes into every message: the third entry of a plain input read is reported as
    // "workbench input referencedAssets[2]".
    const QString context = inputName + QStringLiteral(" referencedAssets[%1]").arg(index);
    const Json entry = requireJsonObject(value, context + QStringLiteral(" returned invalid object field value"));
    const QString kind = requireStringField(entry, "kind", context);
    static const QSet<QString> kinds{QStringLiteral("person"), QStringLiteral("scene"), QStringLiteral("prop")};
    if (!kinds.contains(kind))
        throw InvalidResponseFailure(context + QStringLiteral(" returned unknown kind ") + kind);
    const std::optional<qint64> sourceAssetId = optionalPositiveIntField(entry, "sourceAssetId", context);
    const std::optional<qint64> copyAssetId = optionalPositiveIntField(entry, "copyAssetId", context);
    const std::optional<qint64> assetId = optionalPositiveIntField(entry, "assetId", context);
    // Adds up the ids that are present. One gives 1 and passes; none gives 0 and two give 2, and
    // both are refused, because the map built below has to point at a single asset.
    if (int(sourceAssetId.has_value()) + int(copyAssetId.has_value()) + int(assetId.has_value()) != 1)
        throw InvalidResponseFailure(context + QStringLiteral(" must contain exactly one asset identity"));
    // "name" is consulted only when nameSnapshot is missing or null. A nameSnapshot that is
    // present but blank does not fall back; the entry then simply has no name.
    const Json& snapshot = jsonField(entry, "nameSnapshot");
    const std::optional<QString> name = nonBlankText(snapshot.is_null() ? jsonField(entry, "name") : snapshot);
    const std::optional<QString> imageUrl = nonBlankText(jsonField(entry, "imageUrl"));
    std::optional<QString> tokenId;
    // Only an absent key skips this read. A tokenId that is present but null still goes through
    // the strict string reader.
    if (entry.contains("tokenId"))
        tokenId = requireStringField(entry, "tokenId", context);

    QVariantMap map;
    if (sourceAssetId)
        map.insert(QStringLiteral("sourceAssetId"), *sourceAssetId);
    // copyAssetId and assetId end up under the same key, so the map no longer tells which one the
    // service sent. sourceAssetId keeps its own key. At most one of the two branches runs, given
    // the check above.
    if (copyAssetId || assetId)
        map.insert(QStringLiteral("assetId"), copyAssetId ? *copyAssetId : *assetId);
    map.insert(QStringLiteral("kind"), kind);
    if (name)
        map.insert(QStringLiteral("nameSnapshot"), *name);
    if (imageUrl)
        map.insert(QStringLiteral("imageUrl"), *imageUrl);
    if (tokenId)
        map.insert(QStringLiteral("tokenId"), *tokenId);
    return map;
}

// The envelope's data; a business failure is rethrown as it is.
Json unwrap(HttpResponse response, const QString& label) {
    return unwrapApiEnvelope(std::move(response).takeJson(), label);
}

// Accepts integers from 1 up in either of the JSON library's integer forms: parsed non-negative
// numbers are unsigned, while a qint64 assigned in code is signed. Testing for unsigned first
// avoids reading a large unsigned value as a signed one, and the last clause refuses an unsigned
// 0.
bool isIntegerId(const Json& value) {
    return value.is_number_integer() && (value.is_number_unsigned() || value.get<std::int64_t>() >= 1) &&
           !(value.is_number_unsigned() && value.get<std::uint64_t>() == 0);
}

// Lets through only the settings the context request knows, so a misspelled key fails here and is
// not sent. Null is allowed for each key in idKeys, and videoDuration follows that same rule: null
// or an integer of at least 1. The two text settings accept neither null nor blank text.
void checkChangedFields(const Json& changedFields) {
    static const QSet<QString> idKeys{QStringLiteral("textModelId"), QStringLiteral("imageModelId"),
                                      QStringLiteral("videoModelId"), QStringLiteral("styleId"),
                                      QStringLiteral("videoDuration")};
    static const QSet<QString> textKeys{QStringLiteral("videoRatio"), QStringLiteral("videoResolution")};
    // Also catches a null or non-object value, which is reported with the same "must not be empty"
    // message.
    if (!changedFields.is_object() || changedFields.empty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("changedFields"));
    for (const auto& [key, value] : changedFields.items()) {
        const QString name = QString::fromStdString(key);
        if (idKeys.contains(name)) {
            if (!value.is_null() && !isIntegerId(value))
                throw ArgumentError(QStringLiteral("must be a positive id"), name);
        } else if (textKeys.contains(name)) {
            if (!value.is_string() || QString::fromStdString(value.get<std::string>()).trimmed().isEmpty())
                throw ArgumentError(QStringLiteral("must be a non-blank string"), name);
        } else {
            throw ArgumentError(QStringLiteral("is not accepted by the V2 context contract"),
                                QStringLiteral("changedFields"), name);
        }
    }
}

// Runs one request under guardRequest with the label to use on failure. Both parameters are taken
// by value because the coroutine frame keeps its own copies across the suspension, whereas a
// reference could outlive what it points to.
QCoro::Task<HttpResponse> send(QString failureLabel, std::function<QCoro::Task<HttpResponse>()> request) {
    auto guarded = guardRequest(std::move(failureLabel), std::move(request));
    co_return co_await std::move(guarded);
}

} // namespace

QString workbenchProjectPath(qint64 id) {
    if (id < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("id"), id);
    return projectsPath + QLatin1Char('/') + QString::number(id);
}

void requirePositiveId(qint64 value, const QString& name) {
    if (value < 1)
        throw ArgumentError(QStringLiteral("must be positive"), name, value);
}

// The length is counted in UTF-16 units, as QString::size() does, so a character outside the basic
// plane counts as two. The error carries the length, not the id itself.
void requireClientMutationId(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        throw ArgumentError(QStringLiteral("must contain between 1 and 64 characters"),
                            QStringLiteral("clientMutationId"), id.size());
}

// Reads the settings together with their version. Only styleId may be missing; the other settings
// and contextVersion are required, so a project without one of them cannot be read at all.
WorkbenchProjectContextRecord readWorkbenchProjectContext(const Json& object) {
    WorkbenchProjectContextRecord record;
    WorkbenchProjectContext& context = record.context;
    context.textModelId = requirePositiveIntField(object, "textModelId", contextContext);
    context.imageModelId = requirePositiveIntField(object, "imageModelId", contextContext);
    context.videoModelId = requirePositiveIntField(object, "videoModelId", contextContext);
    context.styleId = optionalPositiveIntField(object, "styleId", contextContext);
    context.videoRatio = requireStringField(object, "videoRatio", contextContext);
    context.videoResolution = requireStringField(object, "videoResolution", contextContext);
    const qint64 duration = requirePositiveIntField(object, "videoDuration", contextContext);
    // The field is read as 64 bits but stored as int. Without this check 2147483648 would pass as
    // positive and change its value in the cast below.
    if (duration > std::numeric_limits<int>::max())
        throw InvalidResponseFailure(contextContext + QStringLiteral(" returned invalid positive integer field "
                                                                     "videoDuration"));
    context.videoDuration = int(duration);
    record.contextVersion = requirePositiveIntField(object, "contextVersion", contextContext);
    return record;
}

WorkbenchV2Project readWorkbenchV2Project(const Json& object) {
    WorkbenchV2Project project;
    project.projectId = requirePositiveIntField(object, "projectId", projectContext);
    project.title = requireStringField(object, "title", projectContext);
    const QString titleSource = requireStringField(object, "titleSource", projectContext);
    // An unknown title source fails the whole project and is not mapped to a default, so a new
    // wire value needs its enum value here before such projects can be opened.
    const auto source = workbenchProjectTitleSourceFromWire(titleSource);
    if (!source)
        throw InvalidResponseFailure(projectContext + QStringLiteral(" returned unknown titleSource ") + titleSource);
    project.titleSource = *source;
    project.projectVersion = requirePositiveIntField(object, "projectVersion", projectContext);
    project.currentScriptCopyId = optionalPositiveIntField(object, "currentScriptCopyId", projectContext);
    project.context = readWorkbenchProjectContext(requireObjectField(object, "context", projectContext));
    // Both steps may be absent and stay empty here; fetchSnapshot in the repository picks the
    // fallback values.
    project.progressStep = readProjectStep(object, "progressStep");
    project.resumeStep = readProjectStep(object, "resumeStep");
    return project;
}

WorkbenchInput readWorkbenchInput(const Json& object) {
    return readWorkbenchInput(object, inputContext);
}

// Reads the input record, using the given context to open the messages for its own fields and its
// assets. The nested file and settings are read under their own fixed labels, whatever context is
// passed.
WorkbenchInput readWorkbenchInput(const Json& object, const QString& context) {
    WorkbenchInput input;
    const Json assets = requireListField(object, "referencedAssets", context);
    input.projectId = requirePositiveIntField(object, "projectId", context);
    input.scriptCopyId = optionalPositiveIntField(object, "scriptCopyId", context);
    input.inputVersion = requirePositiveIntField(object, "inputVersion", context);
    input.ideaText = optionalStringField(object, "ideaText", context);
    int index = 0;
    for (const Json& entry : assets)
        input.referencedAssets.append(readReferencedAsset(entry, index++, context));
    input.canUploadNewFile = requireBoolField(object, "canUploadNewFile", context);
    // A missing or null file or context is a normal reply and leaves that part unset; one that is
    // present is read as strictly as the rest.
    if (!jsonField(object, "file").is_null())
        input.file = readInputFile(requireObjectField(object, "file", context));
    if (!jsonField(object, "context").is_null())
        input.context = readWorkbenchProjectContext(requireObjectField(object, "context", context));
    return input;
}

WorkbenchV2ProjectApi::WorkbenchV2ProjectApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<WorkbenchV2Project> WorkbenchV2ProjectApi::fetchProject(qint64 projectId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    const QString path = workbenchProjectPath(projectId);
    auto api = m_api;
    // The lambda owns copies of the client and the path, so the request can run, or run on, after
    // the API object is gone.
    auto request = [api, path]() { return api->get(path); };
    auto sent = send(QStringLiteral("Failed to load V2 workbench project"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    co_return readWorkbenchV2Project(unwrap(std::move(response), QStringLiteral("workbench project")));
}

// Without a scriptCopyId no query parameter is sent, which asks for the project's own first-step
// input; the repository's snapshot relies on that and checks the reply for it.
QCoro::Task<WorkbenchInput> WorkbenchV2ProjectApi::fetchInput(qint64 projectId, std::optional<qint64> scriptCopyId,
                                                              CancelToken cancelToken) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    if (scriptCopyId)
        requirePositiveId(*scriptCopyId, QStringLiteral("scriptCopyId"));
    const QString path = workbenchProjectPath(projectId) + QStringLiteral("/input");
    QueryParams query;
    if (scriptCopyId)
        query.append({QStringLiteral("scriptCopyId"), QString::number(*scriptCopyId)});
    auto api = m_api;
    auto request = [api, path, query, cancelToken]() { return api->get(path, query, cancelToken); };
    auto sent = send(QStringLiteral("Failed to load V2 workbench input"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    co_return readWorkbenchInput(unwrap(std::move(response), QStringLiteral("workbench input")));
}

QCoro::Task<WorkbenchV2Project> WorkbenchV2ProjectApi::createProject(QString createSource,
                                                                     std::optional<WorkbenchProjectContext> context,
                                                                     QString idempotencyKey) const {
    // "my_projects_empty" has no counterpart in WorkbenchProjectCreateSource, so it can be passed
    // only as text, directly to this method.
    static const QSet<QString> sources{QStringLiteral("home_start"), QStringLiteral("home_upload"),
                                       QStringLiteral("my_projects_empty")};
    if (!sources.contains(createSource))
        throw ArgumentError(QStringLiteral("must be home_start, home_upload or my_projects_empty"),
                            QStringLiteral("createSource"), createSource);
    requireClientMutationId(idempotencyKey);
    Json body = Json::object();
    body["createSource"] = wire(createSource);
    body["idempotencyKey"] = wire(idempotencyKey);
    // Without a context none of the settings keys is sent. With one all seven are, and a missing
    // style goes out as an explicit null.
    if (context) {
        body["textModelId"] = context->textModelId;
        body["imageModelId"] = context->imageModelId;
        body["videoModelId"] = context->videoModelId;
        body["styleId"] = context->styleId ? Json(*context->styleId) : Json(nullptr);
        body["videoRatio"] = wire(context->videoRatio);
        body["videoResolution"] = wire(context->videoResolution);
        body["videoDuration"] = context->videoDuration;
    }
    auto api = m_api;
    auto request = [api, body]() { return api->post(projectsPath, body); };
    auto sent = send(QStringLiteral("Failed to create V2 workbench project"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    co_return readWorkbenchV2Project(unwrap(std::move(response), QStringLiteral("workbench project creation")));
}

// Sends a partial change of the settings. expectedContextVersion is the version of the settings
// record, not the projectVersion that renameProject takes; the two are separate counters in the
// reply.
QCoro::Task<WorkbenchV2Project> WorkbenchV2ProjectApi::updateContext(qint64 projectId, Json changedFields,
                                                                     qint64 expectedContextVersion,
                                                                     QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(expectedContextVersion, QStringLiteral("expectedContextVersion"));
    checkChangedFields(changedFields);
    requireClientMutationId(clientMutationId);
    // The changed settings sit at the top level beside the two control fields. They cannot
    // collide, since checkChangedFields has refused every key outside its two lists.
    Json body = changedFields;
    body["expectedContextVersion"] = expectedContextVersion;
    body["clientMutationId"] = wire(clientMutationId);
    const QString path = workbenchProjectPath(projectId) + QStringLiteral("/context");
    auto api = m_api;
    auto request = [api, path, body]() { return api->put(path, body); };
    auto sent = send(QStringLiteral("Failed to save V2 workbench context"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    co_return readWorkbenchV2Project(unwrap(std::move(response), QStringLiteral("workbench project context")));
}

QCoro::Task<WorkbenchV2Project> WorkbenchV2ProjectApi::renameProject(qint64 projectId, QString title,
                                                                     qint64 expectedVersion,
                                                                     QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    // The trimmed title is what gets sent: "  My film " goes out as "My film". A title of spaces
    // only is refused, and the error shows it as it was given.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("title"), title);
    requireClientMutationId(clientMutationId);
    Json body = Json::object();
    body["title"] = wire(trimmed);
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = wire(clientMutationId);
    const QString path = workbenchProjectPath(projectId) + QStringLiteral("/title");
    auto api = m_api;
    auto request = [api, path, body]() { return api->put(path, body); };
    auto sent = send(QStringLiteral("Failed to rename V2 workbench project"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    co_return readWorkbenchV2Project(unwrap(std::move(response), QStringLiteral("workbench project title")));
}

// Stores the step to resume at and returns the one the service reports. That number is not
// compared with the requested one, so asking for 3 and being answered 2 returns 2.
QCoro::Task<int> WorkbenchV2ProjectApi::putCurrentStep(qint64 projectId, int step) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    if (step < 1 || step > 4)
        throw ArgumentError(QStringLiteral("must be between 1 and 4"), QStringLiteral("step"), step);
    Json body = Json::object();
    body["step"] = step;
    const QString path = workbenchProjectPath(projectId) + QStringLiteral("/current-step");
    auto api = m_api;
    auto request = [api, path, body]() { return api->put(path, body); };
    auto sent = send(QStringLiteral("Failed to switch V2 workbench step"), std::move(request));
    HttpResponse response = co_await std::move(sent);
    Json data;
    // A business failure of this request leaves as a plain BusinessFailure holding just the code
    // and the message, unlike in the other requests, where it passes through as thrown.
    try {
        data = unwrap(std::move(response), stepContext);
    } catch (const WorkbenchBusinessFailure& failure) {
        throw BusinessFailure(failure.code(), failure.message());
    }
    const qint64 answeredProject = requirePositiveIntField(data, "projectId", stepContext);
    const qint64 resumeStep = requirePositiveIntField(data, "resumeStep", stepContext);
    // The positive-integer read has already ruled out steps below 1, so this completes the range
    // 1..4. The repository turns the number into a WorkbenchStep without checking again, so the
    // range has to hold here.
    if (answeredProject != projectId || resumeStep > 4)
        throw InvalidResponseFailure(stepContext + QStringLiteral(" returned invalid identity"));
    co_return int(resumeStep);
}

} // namespace mz
