/*
 * Turns calls about personal assets into HTTP requests and their JSON answers into typed values. A
 * request method checks its arguments where it has rules for them, builds a path with a query or
 * body, and passes a send lambda and a reader to one shared helper. The helper guards the request
 * under a label, unwraps the code/message/data envelope and gives the data object to the reader.
 * Readers are strict: a required field that is missing or of the wrong type fails the whole answer
 * with InvalidResponseFailure. The request methods are plain functions that return a task, so an
 * argument error is thrown at the call itself, before anything is sent.
 */
#include "PersonalAssetRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/FieldReaders.h"
#include "core/network/PathSegment.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/AssetArgumentRules.h"

#include <nlohmann/json.hpp>

#include <QMimeDatabase>

#include <functional>
#include <limits>

namespace mz {

namespace {

// These labels go to guardRequest and also open most failure texts, as in "personal asset state
// returned invalid id field sourceRevision". Changing one changes the messages callers receive.
const QString kPersonalAssetSourceSearchLabel = QStringLiteral("personal asset search");
const QString kPersonalAssetSourceListLabel = QStringLiteral("personal asset list");
const QString kPersonalAssetSourceCreateLabel = QStringLiteral("personal asset creation");
const QString kPersonalAssetSourceStateLabel = QStringLiteral("personal asset state");
const QString kPersonalAssetSourceUpdateLabel = QStringLiteral("personal asset update");
const QString kPersonalAssetSourceUploadLabel = QStringLiteral("personal asset reference image upload");
const QString kPersonalAssetSourceUnlinkLabel = QStringLiteral("personal asset reference image deletion");
const QString kPersonalAssetSourceImpactLabel = QStringLiteral("personal asset delete impact");
const QString kPersonalAssetSourceDeleteLabel = QStringLiteral("personal asset deletion");
const QString kPersonalAssetSourceOptionsLabel = QStringLiteral("personal asset image model options");
const QString kPersonalAssetSourceQuoteLabel = QStringLiteral("personal asset image quote");
const QString kPersonalAssetSourceGenerationLabel = QStringLiteral("personal asset image generation");
const QString kPersonalAssetSourceReloadLabel = QStringLiteral("personal asset image task reload");
// Used by readPersonalAsset whichever call the entry came from, so a bad revision in a creation
// answer is reported as "personal asset list item returned invalid id field sourceRevision".
const QString kPersonalAssetSourceItemLabel = QStringLiteral("personal asset list item");

using PersonalAssetSourceSend = std::function<QCoro::Task<HttpResponse>()>;

// The length is passed on because a string_view need not end in a zero byte.
QString personalAssetSourceFieldName(std::string_view field) {
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

// The JSON text of a value for a message ("null" when missing).
QString personalAssetSourceShown(const Json& value) {
    // A text is shown without JSON quotes; the scalars further down keep their JSON spelling, such
    // as 7, true or null.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The service's value is never printed whole (it may be huge or nested without end): only its kind.
    if (value.is_structured())
        return value.is_array() ? QStringLiteral("an array") : QStringLiteral("an object");
    // Objects and arrays have already returned, so the dump stays short.
    return QString::fromStdString(value.dump());
}

// Reads a JSON integer that fits qint64 and gives none for anything else, a missing field
// included. Nothing is converted: the text "5" and the float 5.0 both give none. The callers add
// the lower bound and the error message.
std::optional<qint64> personalAssetSourceInteger(const Json& value) {
    // This test must come first: nlohmann's is_number_integer is also true for unsigned values,
    // and get<qint64> would then wrap a number that is too large into a wrong one.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775807 still passes; 9223372036854775808 gives none.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    // Only signed values get here, which for parsed JSON means the negative ones, so get<qint64>
    // cannot overflow.
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

// Requires an integer of at least 1. Besides ids it reads other fields with the same lower bound,
// such as revisions, a quote's quantity and its expiresAt, so their errors also say "invalid id
// field".
qint64 personalAssetSourceId(const Json& object, std::string_view field, const QString& label) {
    const std::optional<qint64> value = personalAssetSourceInteger(jsonField(object, field));
    if (!value || *value < 1)
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid id field ") +
                                     personalAssetSourceFieldName(field));
    return *value;
}

// Missing or null means none, but a value that is present must be a real id: 0 or -3 throws
// instead of counting as none.
std::optional<qint64> personalAssetSourceOptionalId(const Json& object, std::string_view field, const QString& label) {
    const Json& raw = jsonField(object, field);
    if (raw.is_null())
        return std::nullopt;
    const std::optional<qint64> value = personalAssetSourceInteger(raw);
    if (!value || *value < 1)
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid optional id field ") +
                                     personalAssetSourceFieldName(field));
    return value;
}

// An integer of at least 0.
qint64 personalAssetSourceCount(const Json& object, std::string_view field, const QString& label) {
    // Zero is a normal value here, but a missing field is not read as zero: it gives none and
    // throws.
    const std::optional<qint64> value = personalAssetSourceInteger(jsonField(object, field));
    if (!value || *value < 0)
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid field ") +
                                     personalAssetSourceFieldName(field));
    return *value;
}

// Accepts true and false only; 0, 1, "true" or a missing field throws, so a flag never falls back
// to a default unnoticed.
bool personalAssetSourceBool(const Json& object, std::string_view field, const QString& label) {
    const Json& value = jsonField(object, field);
    if (!value.is_boolean())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid field ") +
                                     personalAssetSourceFieldName(field));
    return value.get<bool>();
}

// Absent or null is none.
std::optional<QString> personalAssetSourceOptionalText(const Json& object, std::string_view field) {
    const Json& value = jsonField(object, field);
    if (value.is_null())
        return std::nullopt;
    // An empty text passes and comes back as a present, empty QString, which callers can tell
    // apart from none. The failure text is fixed because this reader takes no label.
    if (!value.is_string())
        throw InvalidResponseFailure(QStringLiteral("personal asset response returned invalid field ") +
                                     personalAssetSourceFieldName(field));
    return QString::fromStdString(value.get<std::string>());
}

AssetLibraryAssetType personalAssetSourceKind(const Json& object) {
    const Json& kind = jsonField(object, "kind");
    // The string test guards the get: on another JSON type it would throw nlohmann's own
    // type_error instead of an InvalidResponseFailure. A kind that is no string and an unknown
    // kind text therefore end in the same failure.
    const std::optional<AssetLibraryAssetType> type =
        kind.is_string() ? assetLibraryTypeFromWireText(QString::fromStdString(kind.get<std::string>())) : std::nullopt;
    if (!type)
        throw InvalidResponseFailure(QStringLiteral("personal asset list item returned unsupported kind ") +
                                     personalAssetSourceShown(kind));
    return *type;
}

// Shared by the generation and the reload answers. A status text that the model does not know
// fails the answer rather than being mapped to some default status.
PersonalAssetTaskStatus personalAssetSourceTaskStatus(const Json& object) {
    const Json& status = jsonField(object, "taskStatus");
    const std::optional<PersonalAssetTaskStatus> read =
        status.is_string() ? personalAssetTaskStatusFromWireText(QString::fromStdString(status.get<std::string>()))
                           : std::nullopt;
    if (!read)
        throw InvalidResponseFailure(QStringLiteral("personal asset response returned unsupported taskStatus ") +
                                     personalAssetSourceShown(status));
    return *read;
}

// A text of exactly the limit is accepted. QString::size counts UTF-16 units, so a character
// outside the basic plane, such as most emoji, counts as two.
void personalAssetSourceMaxLength(const QString& text, const QString& name, int limit) {
    if (text.size() > limit)
        throw ArgumentError(QStringLiteral("must not exceed %1 chars").arg(limit), name, text);
}

// The base of the per-asset paths: asset 42 gives the collection path followed by "/42", to which
// callers append parts such as "/image-quote".
QString personalAssetSourceAssetPath(qint64 sourceAssetId) {
    return personalAssetsPath() + QLatin1Char('/') + pathSegment(sourceAssetId);
}

// One request: guarded under the label, then the envelope's data.
QCoro::Task<Json> personalAssetSourceRequest(PersonalAssetSourceSend send, QString label) {
    // The label is copied, not moved, because the envelope check after the await needs it again.
    // Only the sending runs inside the guard; failures found in the envelope go straight to
    // whoever awaits this task.
    QCoro::Task<HttpResponse> guarded = guardRequest(label, std::move(send));
    HttpResponse response = co_await std::move(guarded);
    co_return parsePersonalAssetEnvelope(std::move(response).takeJson(), label);
}

// Awaits the request, then applies the reader to its data. The data lives in this coroutine's
// frame and is gone once it returns, so a reader must return values of its own and no references
// into the JSON. T may be void, as for deletion: the reader then only checks, and co_return
// accepts its void result.
template <class T>
QCoro::Task<T> personalAssetSourceCall(PersonalAssetSourceSend send, QString label,
                                       std::function<T(const Json&)> read) {
    QCoro::Task<Json> request = personalAssetSourceRequest(std::move(send), label);
    const Json data = co_await std::move(request);
    co_return read(data);
}

} // namespace

// Search and list read from this path and creation posts to it; requests for a single asset add
// its id.
QString personalAssetsPath() {
    return QStringLiteral("/api/mobile/v2/workbench/personal-assets");
}

// Sorts an answer into three outcomes: code 0 gives the data, code 1 with a non-empty businessCode
// becomes a BusinessFailure with the service's message, and everything else is an
// InvalidResponseFailure. For example, code 1 with data {"businessCode":"X"} throws
// BusinessFailure "X", while code 1 with empty data throws InvalidResponseFailure.
Json parsePersonalAssetEnvelope(const Json& body, const QString& label) {
    if (!body.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    const Json& code = jsonField(body, "code");
    const Json& message = jsonField(body, "message");
    // Both fields are required on success too, so code 0 without a message text is refused.
    if (!personalAssetSourceInteger(code) || !message.is_string())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    const Json& data = jsonField(body, "data");
    // An object is needed even for a failure, because the businessCode is read from inside it. The
    // readers rely on this as well and look up fields without checking the type of data again.
    if (!data.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid data"));
    // Safe to dereference: the check of the envelope fields has already thrown if code is no
    // integer.
    const qint64 codeValue = *personalAssetSourceInteger(code);
    // Returns a copy, as data refers into the caller's body.
    if (codeValue == 0)
        return data;
    if (codeValue == 1) {
        const Json& businessCode = jsonField(data, "businessCode");
        if (businessCode.is_string() && !businessCode.get<std::string>().empty())
            throw BusinessFailure(QString::fromStdString(businessCode.get<std::string>()),
                                  QString::fromStdString(message.get<std::string>()));
        throw InvalidResponseFailure(label + QStringLiteral(" returned code=1 without a valid businessCode"));
    }
    // Reached for codes other than 0 and 1, such as 2 or -1; their message does not reach the
    // caller.
    throw InvalidResponseFailure(label + QStringLiteral(" returned invalid business failure"));
}

// Makes sure the answer is about the asset that was asked for. If 7 was requested and 9 came back,
// it throws; a missing or non-positive id already fails while being read. Most per-asset calls run
// it before their reader, so a wrong asset is reported ahead of any bad field.
void checkPersonalAssetIdentity(const Json& data, qint64 requested, const QString& label) {
    const qint64 got = personalAssetSourceId(data, "sourceAssetId", label);
    if (got != requested)
        throw InvalidResponseFailure(
            QStringLiteral("%1 returned sourceAssetId %2 for requested asset %3").arg(label).arg(got).arg(requested));
}

// Reads one library entry, both from lists and from the data of a creation or update.
PersonalAsset readPersonalAsset(const Json& value) {
    if (!value.is_object())
        throw InvalidResponseFailure(QStringLiteral("personal asset list returned a non-object item"));
    const Json& imageUrl = jsonField(value, "imageUrl");
    // Checked before the other fields, so an imageUrl of a wrong type is the error reported even
    // if the id is bad too. Null or missing is fine.
    if (!imageUrl.is_null() && !imageUrl.is_string())
        throw InvalidResponseFailure(QStringLiteral("personal asset list item returned invalid imageUrl"));
    PersonalAsset asset;
    asset.sourceAssetId = personalAssetSourceId(value, "sourceAssetId", kPersonalAssetSourceItemLabel);
    asset.sourceRevision = personalAssetSourceId(value, "sourceRevision", kPersonalAssetSourceItemLabel);
    asset.kind = personalAssetSourceKind(value);
    asset.name = requireStringField(value, "name", kPersonalAssetSourceItemLabel);
    asset.description = requireStringField(value, "description", kPersonalAssetSourceItemLabel);
    // An entry has no separate "none" for its image: a missing url becomes an empty QString, while
    // readPersonalAssetState keeps it as an empty optional.
    asset.imageUrl = imageUrl.is_string() ? QString::fromStdString(imageUrl.get<std::string>()) : QString();
    // The answer is not asked for a thumbnail of its own, so the entry shows the full image's url
    // in both places.
    asset.thumbnailUrl = asset.imageUrl;
    return asset;
}

// Reads the full state returned by a fetch, an upload and the removal of a reference image. Its
// label is fixed, so a bad field in an upload answer is reported as "personal asset state"; the
// identity check before it uses the label of the actual call.
PersonalAssetState readPersonalAssetState(const Json& data) {
    const QString& label = kPersonalAssetSourceStateLabel;
    PersonalAssetState state;
    state.sourceAssetId = personalAssetSourceId(data, "sourceAssetId", label);
    state.sourceRevision = personalAssetSourceId(data, "sourceRevision", label);
    state.kind = personalAssetSourceKind(data);
    state.name = requireStringField(data, "name", label);
    state.description = requireStringField(data, "description", label);
    // The two image urls and the two ids after them may each be missing without affecting the
    // others; no rule ties a url to its id here.
    state.imageUrl = personalAssetSourceOptionalText(data, "imageUrl");
    state.referenceImageUrl = personalAssetSourceOptionalText(data, "referenceImageUrl");
    state.referenceImageId = personalAssetSourceOptionalId(data, "referenceImageId", label);
    state.currentTaskId = personalAssetSourceOptionalId(data, "currentTaskId", label);
    // Read as a count, so version 0 is valid, which fits quoteImage accepting a
    // referenceImageVersion of 0.
    state.referenceImageVersion = personalAssetSourceCount(data, "referenceImageVersion", label);
    const Json& status = jsonField(data, "generationStatus");
    const std::optional<PersonalAssetGenerationStatus> generation =
        status.is_string()
            ? personalAssetGenerationStatusFromWireText(QString::fromStdString(status.get<std::string>()))
            : std::nullopt;
    // An unknown status text fails the whole state, so a new status of the service has to be added
    // to the wire text mapping before such states can be read.
    if (!generation)
        throw InvalidResponseFailure(QStringLiteral("personal asset response returned unsupported generationStatus ") +
                                     personalAssetSourceShown(status));
    state.generationStatus = *generation;
    return state;
}

// Reads one search page: the paging fields first, then the entries, so inconsistent paging is
// reported before any bad entry.
PersonalAssetSearchResponse readPersonalAssetSearchResponse(const Json& data, const QString& label) {
    PersonalAssetSearchResponse response;
    response.hasMore = personalAssetSourceBool(data, "hasMore", label);
    response.nextCursorId = personalAssetSourceCount(data, "nextCursorId", label);
    // The two fields must agree: more pages exactly when the next cursor is not 0. True with 57
    // and false with 0 pass; true with 0 and false with 57 throw. The last page must still send
    // its 0, since a missing cursor fails as a count.
    if (response.hasMore != (response.nextCursorId != 0))
        throw InvalidResponseFailure(QStringLiteral("personal asset search returned inconsistent cursor metadata"));
    response.list = readPersonalAssetList(data, label);
    // The total is optional and keeps the response's initial value when missing or null, but a
    // negative or non-integer total still throws.
    if (!jsonField(data, "total").is_null())
        response.total = personalAssetSourceCount(data, "total", QStringLiteral("personal asset search"));
    return response;
}

// Keeps the service's order and any duplicates. One bad item fails the whole list instead of being
// skipped; an empty array gives an empty list.
QList<PersonalAsset> readPersonalAssetList(const Json& data, const QString& label) {
    const Json& list = jsonField(data, "list");
    if (!list.is_array())
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid list field list"));
    QList<PersonalAsset> assets;
    assets.reserve(qsizetype(list.size()));
    for (const Json& item : list)
        assets.append(readPersonalAsset(item));
    return assets;
}

// Checks that the id is positive but not whose it is; fetchDeleteImpact compares it with the
// requested asset before calling this. Both counts may be 0.
PersonalAssetDeleteImpact readPersonalAssetDeleteImpact(const Json& data) {
    const QString& label = kPersonalAssetSourceImpactLabel;
    PersonalAssetDeleteImpact impact;
    impact.sourceAssetId = personalAssetSourceId(data, "sourceAssetId", label);
    impact.projectCount = personalAssetSourceCount(data, "projectCount", label);
    impact.scriptCopyCount = personalAssetSourceCount(data, "scriptCopyCount", label);
    return impact;
}

QList<PersonalAssetImageModelOption> readPersonalAssetImageModelOptions(const Json& data) {
    const QString& label = kPersonalAssetSourceOptionsLabel;
    const Json& options = jsonField(data, "options");
    // "list" is used only when "options" is missing or null. An empty "options" array is a valid
    // answer with no models, and an "options" of another type throws even if a good "list" is
    // there.
    const Json& list = options.is_null() ? jsonField(data, "list") : options;
    if (!list.is_array())
        throw InvalidResponseFailure(QStringLiteral("personal asset image model options returned invalid options"));
    QList<PersonalAssetImageModelOption> read;
    read.reserve(qsizetype(list.size()));
    for (const Json& value : list) {
        if (!value.is_object())
            throw InvalidResponseFailure(
                QStringLiteral("personal asset image model options returned a non-object option"));
        // The two capability flags sit in this nested object, so it must be known to be an object
        // before they are read.
        const Json& capabilities = jsonField(value, "capabilities");
        if (!capabilities.is_object())
            throw InvalidResponseFailure(
                QStringLiteral("personal asset image model options returned invalid capabilities"));
        PersonalAssetImageModelOption option;
        option.imageModelId = personalAssetSourceId(value, "imageModelId", label);
        option.name = requireStringField(value, "name", label);
        option.providerId = personalAssetSourceOptionalId(value, "providerId", label);
        option.modelVersion = requireStringField(value, "modelVersion", label);
        option.taskCode = requireStringField(value, "taskCode", label);
        option.textToImage = personalAssetSourceBool(capabilities, "textToImage", label);
        option.referenceImage = personalAssetSourceBool(capabilities, "referenceImage", label);
        // A disabled option is kept in the result with its flag; leaving it out is up to the
        // caller.
        option.enabled = personalAssetSourceBool(value, "enabled", label);
        // Read directly as an integer because the id and count readers would refuse a negative
        // priority, which is allowed here. The options stay in the service's order; they are not
        // sorted by this value.
        const std::optional<qint64> priority = personalAssetSourceInteger(jsonField(value, "priority"));
        if (!priority)
            throw InvalidResponseFailure(
                QStringLiteral("personal asset image model options returned invalid integer field priority"));
        option.priority = *priority;
        read.append(std::move(option));
    }
    return read;
}

PersonalAssetImageQuote readPersonalAssetImageQuote(const Json& data) {
    const QString& label = kPersonalAssetSourceQuoteLabel;
    PersonalAssetImageQuote quote;
    // Read by kind of field (ids, counts, texts, the flag): the first bad field of that order is the one named.
    quote.quoteId = personalAssetSourceId(data, "quoteId", label);
    quote.sourceAssetId = personalAssetSourceId(data, "sourceAssetId", label);
    quote.sourceRevision = personalAssetSourceId(data, "sourceRevision", label);
    quote.imageModelId = personalAssetSourceId(data, "imageModelId", label);
    // The quantity and expiresAt go through the id reader for its lower bound of 1: a quote for 0
    // images or without an expiry is refused.
    quote.quantity = personalAssetSourceId(data, "quantity", label);
    quote.expiresAt = personalAssetSourceId(data, "expiresAt", label);
    // From here to totalCredits zero is allowed, so a quote that costs nothing can be read.
    quote.referenceImageVersion = personalAssetSourceCount(data, "referenceImageVersion", label);
    quote.unitPoints = personalAssetSourceCount(data, "unitPoints", label);
    quote.totalCredits = personalAssetSourceCount(data, "totalCredits", label);
    quote.quoteHash = requireStringField(data, "quoteHash", label);
    quote.slotCode = requireStringField(data, "slotCode", label);
    quote.modelVersion = requireStringField(data, "modelVersion", label);
    quote.taskCode = requireStringField(data, "taskCode", label);
    // False is an ordinary result and no failure; the caller finds it in the quote.
    quote.canSubmit = personalAssetSourceBool(data, "canSubmit", label);
    return quote;
}

// Reads the task that a generation request started. The credit fields are plain counts and may be
// 0, while creditStatus is kept as text, so unlike taskStatus an unfamiliar value does not fail
// the answer.
PersonalAssetImageTask readPersonalAssetImageTask(const Json& data) {
    const QString& label = kPersonalAssetSourceGenerationLabel;
    PersonalAssetImageTask task;
    task.taskId = personalAssetSourceId(data, "taskId", label);
    task.sourceAssetId = personalAssetSourceId(data, "sourceAssetId", label);
    task.taskStatus = personalAssetSourceTaskStatus(data);
    task.quotedCredits = personalAssetSourceCount(data, "quotedCredits", label);
    task.frozenCredits = personalAssetSourceCount(data, "frozenCredits", label);
    task.creditStatus = requireStringField(data, "creditStatus", label);
    return task;
}

PersonalAssetImageTaskProgress readPersonalAssetImageTaskProgress(const Json& data) {
    const QString& label = kPersonalAssetSourceReloadLabel;
    PersonalAssetImageTaskProgress progress;
    progress.taskId = personalAssetSourceId(data, "taskId", label);
    progress.taskStatus = personalAssetSourceTaskStatus(data);
    progress.stage = requireStringField(data, "stage", label);
    // The new image and the new revision are optional and read independently, so progress without
    // either of them is a valid answer.
    progress.newImageUrl = personalAssetSourceOptionalText(data, "newImageUrl");
    progress.newSourceRevision = personalAssetSourceOptionalId(data, "newSourceRevision", label);
    return progress;
}

PersonalAssetRemoteDataSource::PersonalAssetRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

// Fetches one page of entries. The arguments are checked in the order keyword, limit, cursor, and
// the first bad one is the one named.
QCoro::Task<PersonalAssetSearchResponse>
PersonalAssetRemoteDataSource::search(std::optional<AssetLibraryAssetType> kind, QString keyword, qint64 cursorId,
                                      int limit) const {
    personalAssetSourceMaxLength(keyword, QStringLiteral("keyword"), maxKeywordLength);
    // Both ends are allowed: 1 and 200 pass, 0 and 201 throw.
    if (limit < 1 || limit > 200)
        throw ArgumentError(QStringLiteral("must be between 1 and 200"), QStringLiteral("limit"), limit);
    if (cursorId < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("cursorId"), cursorId);
    QueryParams query;
    // No kind and an empty keyword are left out of the query rather than sent as empty values; the
    // limit and the cursor are sent each time, also a cursor of 0.
    if (kind)
        query.append({QStringLiteral("kind"), assetLibraryTypeWireText(*kind)});
    if (!keyword.isEmpty())
        query.append({QStringLiteral("keyword"), keyword});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    query.append({QStringLiteral("cursorId"), QString::number(cursorId)});
    // The lambda holds its own share of the client instead of this object, so a request under way
    // does not depend on the data source still existing. The other request methods do the same.
    auto api = m_api;
    return personalAssetSourceCall<PersonalAssetSearchResponse>(
        [api, query]() { return api->get(personalAssetsPath(), query); }, kPersonalAssetSourceSearchLabel,
        [](const Json& data) { return readPersonalAssetSearchResponse(data, kPersonalAssetSourceSearchLabel); });
}

// Reads the same path as search but sends neither limit nor cursor, and its reader ignores any
// paging fields in the answer.
QCoro::Task<QList<PersonalAsset>> PersonalAssetRemoteDataSource::list(std::optional<AssetLibraryAssetType> type) const {
    QueryParams query;
    if (type)
        query.append({QStringLiteral("kind"), assetLibraryTypeWireText(*type)});
    auto api = m_api;
    return personalAssetSourceCall<QList<PersonalAsset>>(
        [api, query]() { return api->get(personalAssetsPath(), query); }, kPersonalAssetSourceListLabel,
        [](const Json& data) { return readPersonalAssetList(data, kPersonalAssetSourceListLabel); });
}

// Sends the kind and the texts of the form. The id and the revision come from the answer, so there
// is no requested id to compare it with.
QCoro::Task<PersonalAsset> PersonalAssetRemoteDataSource::create(PersonalAssetForm form) const {
    Json body = Json::object();
    body["kind"] = assetLibraryTypeWireText(form.kind).toStdString();
    // toStdString gives UTF-8, which nlohmann needs to write the body.
    body["name"] = form.name.toStdString();
    body["description"] = form.description.toStdString();
    auto api = m_api;
    return personalAssetSourceCall<PersonalAsset>([api, body]() { return api->post(personalAssetsPath(), body); },
                                                  kPersonalAssetSourceCreateLabel,
                                                  [](const Json& data) { return readPersonalAsset(data); });
}

QCoro::Task<PersonalAssetState> PersonalAssetRemoteDataSource::fetchState(qint64 sourceAssetId) const {
    // This method is no coroutine, so a bad id throws right here and not when the task is awaited.
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId);
    return personalAssetSourceCall<PersonalAssetState>(
        [api, path]() { return api->get(path); }, kPersonalAssetSourceStateLabel,
        [sourceAssetId](const Json& data) {
            // The identity comes first: the full state of another asset is refused before its
            // fields are read.
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceStateLabel);
            return readPersonalAssetState(data);
        });
}

// The form's kind is not sent, so changing it in the form has no effect here; the body holds the
// name, the description and the expected revision.
QCoro::Task<PersonalAsset> PersonalAssetRemoteDataSource::update(PersonalAssetForm form, qint64 expectedSourceRevision,
                                                                 qint64 sourceAssetId) const {
    // The asset id is checked before the revision although it is the later parameter, so if both
    // are 0 the error names sourceAssetId.
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requirePositiveId(expectedSourceRevision, QStringLiteral("expectedSourceRevision"));
    Json body = Json::object();
    body["name"] = form.name.toStdString();
    body["description"] = form.description.toStdString();
    body["expectedSourceRevision"] = expectedSourceRevision;
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId);
    return personalAssetSourceCall<PersonalAsset>(
        [api, path, body]() { return api->put(path, body); }, kPersonalAssetSourceUpdateLabel,
        [sourceAssetId](const Json& data) {
            // An entry of another asset must not be remembered as this one.
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceUpdateLabel);
            return readPersonalAsset(data);
        });
}

// Sends the picture as one multipart file and returns the asset's full state from the answer. A
// bad id is an ArgumentError, while a missing name or empty bytes is a ValidationFailure with a
// message for the user.
QCoro::Task<PersonalAssetState> PersonalAssetRemoteDataSource::uploadReferenceImage(QByteArray bytes, QString fileName,
                                                                                    qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    // Trimming first makes a name of blanks count as empty, and " a.png " is sent as "a.png".
    const QString name = fileName.trimmed();
    if (name.isEmpty() || bytes.isEmpty())
        throw ValidationFailure(QStringLiteral("请选择有效的图片文件"));
    MultipartFile file;
    file.name = QStringLiteral("file");
    file.fileName = name;
    // MatchExtension goes by the name alone and does not look at the bytes: PNG data named
    // photo.jpg is sent as image/jpeg.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // An unknown extension yields the valid default type application/octet-stream, so the check
    // for "image/" is needed too. Without an image type, contentType keeps its initial value and
    // the file is still sent.
    if (mime.isValid() && mime.name().startsWith(QLatin1String("image/")))
        file.contentType = mime.name().toLatin1();
    // Moved only now because the check for empty bytes has to see them first.
    file.data = std::move(bytes);
    MultipartBody body;
    body.files.append(std::move(file));
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/reference-image");
    return personalAssetSourceCall<PersonalAssetState>(
        [api, path, body]() { return api->post(path, body); }, kPersonalAssetSourceUploadLabel,
        [sourceAssetId](const Json& data) {
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceUploadLabel);
            return readPersonalAssetState(data);
        });
}

// The service answers a removal with the full state of the asset, which is read just as after a
// fetch.
QCoro::Task<PersonalAssetState> PersonalAssetRemoteDataSource::deleteReferenceImage(qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/reference-image");
    return personalAssetSourceCall<PersonalAssetState>(
        [api, path]() { return api->del(path); }, kPersonalAssetSourceUnlinkLabel,
        [sourceAssetId](const Json& data) {
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceUnlinkLabel);
            return readPersonalAssetState(data);
        });
}

// Only asks for the counts; it deletes nothing and sends no revision.
QCoro::Task<PersonalAssetDeleteImpact> PersonalAssetRemoteDataSource::fetchDeleteImpact(qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/delete-impact");
    return personalAssetSourceCall<PersonalAssetDeleteImpact>(
        [api, path]() { return api->get(path); }, kPersonalAssetSourceImpactLabel,
        [sourceAssetId](const Json& data) {
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceImpactLabel);
            return readPersonalAssetDeleteImpact(data);
        });
}

// Both parameters are qint64 and the revision comes first, so swapped arguments would compile
// without complaint. The deletion is a POST to "/delete" that carries the expected revision in its
// body.
QCoro::Task<void> PersonalAssetRemoteDataSource::deleteAsset(qint64 expectedSourceRevision,
                                                             qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requirePositiveId(expectedSourceRevision, QStringLiteral("expectedSourceRevision"));
    Json body = Json::object();
    body["expectedSourceRevision"] = expectedSourceRevision;
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/delete");
    return personalAssetSourceCall<void>(
        [api, path, body]() { return api->post(path, body); }, kPersonalAssetSourceDeleteLabel,
        [sourceAssetId](const Json& data) {
            // Read as a plain integer so that a missing id, another asset's id and a marker that
            // is no boolean all end in the same failure.
            const std::optional<qint64> id = personalAssetSourceInteger(jsonField(data, "sourceAssetId"));
            const Json& deleted = jsonField(data, "deleted");
            if (!id || *id != sourceAssetId || !deleted.is_boolean())
                throw InvalidResponseFailure(
                    QStringLiteral("personal asset deletion returned invalid identity or marker"));
            // Code 0 alone is not enough: a false marker fails too. A normal end of this task
            // therefore means that the service confirmed the deletion, which the repository relies
            // on before it forgets the asset.
            if (!deleted.get<bool>())
                throw InvalidResponseFailure(QStringLiteral("personal asset deletion did not confirm deletion"));
        });
}

// The slot goes into the query. The answer is a list of models with no asset id read from it, so
// there is no identity check.
QCoro::Task<QList<PersonalAssetImageModelOption>>
PersonalAssetRemoteDataSource::fetchImageModelOptions(QString slotCode, qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requireNonBlank(slotCode, QStringLiteral("slotCode"));
    QueryParams query;
    query.append({QStringLiteral("slotCode"), slotCode});
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/image-model-options");
    return personalAssetSourceCall<QList<PersonalAssetImageModelOption>>(
        [api, path, query]() { return api->get(path, query); }, kPersonalAssetSourceOptionsLabel,
        [](const Json& data) { return readPersonalAssetImageModelOptions(data); });
}

QCoro::Task<PersonalAssetImageQuote>
PersonalAssetRemoteDataSource::quoteImage(QString clientMutationId, qint64 imageModelId, qint64 referenceImageVersion,
                                          QString slotCode, qint64 sourceAssetId, qint64 sourceRevision) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requirePositiveId(imageModelId, QStringLiteral("imageModelId"));
    requirePositiveId(sourceRevision, QStringLiteral("sourceRevision"));
    // Zero is allowed here, unlike for the ids and the revision, because a state may carry a
    // referenceImageVersion of 0.
    if (referenceImageVersion < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("referenceImageVersion"),
                            referenceImageVersion);
    requireNonBlank(slotCode, QStringLiteral("slotCode"));
    requireNonBlank(clientMutationId, QStringLiteral("clientMutationId"));
    // The length is checked after the blank test, so an empty id is reported as blank; one of
    // exactly maxClientIdLength passes.
    personalAssetSourceMaxLength(clientMutationId, QStringLiteral("clientMutationId"), maxClientIdLength);
    Json body = Json::object();
    body["slotCode"] = slotCode.toStdString();
    body["imageModelId"] = imageModelId;
    body["sourceRevision"] = sourceRevision;
    body["referenceImageVersion"] = referenceImageVersion;
    body["clientMutationId"] = clientMutationId.toStdString();
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/image-quote");
    return personalAssetSourceCall<PersonalAssetImageQuote>(
        [api, path, body]() { return api->post(path, body); }, kPersonalAssetSourceQuoteLabel,
        [sourceAssetId](const Json& data) {
            // Only the asset is compared with the request. The model, revision and image version
            // that the service names reach the caller inside the quote.
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceQuoteLabel);
            return readPersonalAssetImageQuote(data);
        });
}

// Takes the id and the hash of a quote, not its price or model. The idempotency key is the
// caller's and is sent unchanged, so a caller that repeats a request can pass the same key again.
QCoro::Task<PersonalAssetImageTask> PersonalAssetRemoteDataSource::createImageGeneration(QString idempotencyKey,
                                                                                         QString quoteHash,
                                                                                         qint64 quoteId,
                                                                                         qint64 sourceAssetId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requirePositiveId(quoteId, QStringLiteral("quoteId"));
    requireNonBlank(quoteHash, QStringLiteral("quoteHash"));
    requireNonBlank(idempotencyKey, QStringLiteral("idempotencyKey"));
    personalAssetSourceMaxLength(idempotencyKey, QStringLiteral("idempotencyKey"), maxClientIdLength);
    Json body = Json::object();
    body["quoteId"] = quoteId;
    body["quoteHash"] = quoteHash.toStdString();
    body["idempotencyKey"] = idempotencyKey.toStdString();
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/image-generation");
    return personalAssetSourceCall<PersonalAssetImageTask>(
        [api, path, body]() { return api->post(path, body); }, kPersonalAssetSourceGenerationLabel,
        [sourceAssetId](const Json& data) {
            checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceGenerationLabel);
            return readPersonalAssetImageTask(data);
        });
}

// Asks for the current progress of one task with a POST that has no body; both ids are part of the
// path.
QCoro::Task<PersonalAssetImageTaskProgress> PersonalAssetRemoteDataSource::reloadImageTask(qint64 sourceAssetId,
                                                                                           qint64 taskId) const {
    requirePositiveId(sourceAssetId, QStringLiteral("sourceAssetId"));
    requirePositiveId(taskId, QStringLiteral("taskId"));
    auto api = m_api;
    const QString path = personalAssetSourceAssetPath(sourceAssetId) + QStringLiteral("/image-tasks/") +
                         pathSegment(taskId) + QStringLiteral("/reload");
    return personalAssetSourceCall<PersonalAssetImageTaskProgress>(
        [api, path]() { return api->post(path); }, kPersonalAssetSourceReloadLabel,
        [sourceAssetId, taskId](const Json& data) {
            // Read before the identity checks, unlike in the other per-asset calls, because the
            // task id to compare comes from the parsed progress. A bad field is therefore reported
            // ahead of a wrong task.
            PersonalAssetImageTaskProgress progress = readPersonalAssetImageTaskProgress(data);
            // The progress of another task (or asset) must not be shown as this one's.
            if (progress.taskId != taskId)
                throw InvalidResponseFailure(QStringLiteral("%1 returned taskId %2 for requested task %3")
                                                 .arg(kPersonalAssetSourceReloadLabel)
                                                 .arg(progress.taskId)
                                                 .arg(taskId));
            // The asset id is optional in this answer and compared only when present: a missing
            // one passes because the task id already matched, while another asset's id or 0
            // throws.
            if (!jsonField(data, "sourceAssetId").is_null())
                checkPersonalAssetIdentity(data, sourceAssetId, kPersonalAssetSourceReloadLabel);
            return progress;
        });
}

} // namespace mz
