// The asset requests of ScriptCopiesApi: creation, deletion, image slots, upload, generation, history, restore,
// cover selection and the two-request download.
#include "ScriptCopiesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/PathSegment.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/AssetArgumentRules.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>

namespace mz {

namespace {

// One label serves a request from the guard to the reply reader, so a failure in sending, in the
// envelope or in the data names the same request. The last label covers the byte download, the one
// before it the request for its token.
const QString kAssetCreationLabel = QStringLiteral("script copy asset creation");
const QString kAssetDeletionLabel = QStringLiteral("script copy asset deletion");
const QString kImageSlotsLabel = QStringLiteral("asset image slots");
const QString kImageUploadLabel = QStringLiteral("asset image upload");
const QString kImageGenerationLabel = QStringLiteral("asset image generation");
const QString kHistoryLabel = QStringLiteral("main image history");
const QString kRestoreLabel = QStringLiteral("main image restore");
const QString kVideoReferenceLabel = QStringLiteral("video reference selection");
const QString kBatchLabel = QStringLiteral("batch main image generation");
const QString kDownloadRequestLabel = QStringLiteral("asset image download request");
const QString kDownloadTokenLabel = QStringLiteral("asset image download token");
// Not under a project: the token that follows is the whole address of the image, so the second
// download request needs no ids.
const QString kDownloadPath = QStringLiteral("/api/mobile/v2/workbench/images/download/");

// Does not check its ids itself. The methods below call validateCopyScope before they build a
// path.
QString assetRequestsCopyPath(qint64 projectId, qint64 scriptCopyId) {
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies/") + pathSegment(scriptCopyId);
}

QString assetRequestsAssetPath(qint64 projectId, qint64 scriptCopyId, qint64 assetId) {
    // The asset id is checked once more here, and under the name "id". Callers validate it first
    // with the rest of the scope, so this guards a new caller that forgets to.
    requirePositiveId(assetId, QStringLiteral("id"));
    return assetRequestsCopyPath(projectId, scriptCopyId) + QStringLiteral("/assets/") + pathSegment(assetId);
}

// A text segment of a path (slot type, kind): trimmed, not blank, one encoded segment.
QString assetRequestsTextSegment(const QString& text) {
    return pathSegment(requireNonBlankSegment(text));
}

// The name is read as Latin-1, which suits the plain ASCII argument names passed to it.
void assetRequestsRequirePositive(qint64 value, const char* name) {
    requirePositiveId(value, QString::fromLatin1(name));
}

// POST of a JSON body (or none, for a null body), the envelope unwrapped under the label.
QCoro::Task<Json> assetRequestsPost(std::shared_ptr<ApiClient> api, QString path, Json body, QString label) {
    // A null body means a POST without a body, not the JSON text "null". Json() is null and takes
    // that way, while an empty Json::object() is not null and would be sent as {}. Path and body
    // are captured by value and passed on without being moved out, so calling the function does
    // not use them up.
    auto request = [api, path, body]() {
        if (body.is_null())
            return api->post(path);
        return api->post(path, body);
    };
    auto guarded = guardRequest(label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return unwrapApiEnvelope(std::move(response).takeJson(), label);
}

// The reply read on its tape: a whole copy's slots and histories are read without building a document for each.
QCoro::Task<HttpResponse> assetRequestsGetOnTape(std::shared_ptr<ApiClient> api, QString path, QString label) {
    auto request = [api, path]() {
        RequestOptions options;
        options.replyOnTape = true;
        return api->get(path, {}, {}, std::move(options));
    };
    auto guarded = guardRequest(label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return response;
}

// The multipart twin of assetRequestsPost: just the kind of body differs, and the envelope is
// unwrapped the same way.
QCoro::Task<Json> assetRequestsPostForm(std::shared_ptr<ApiClient> api, QString path, MultipartBody form,
                                        QString label) {
    auto request = [api, path, form]() { return api->post(path, form); };
    auto guarded = guardRequest(label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return unwrapApiEnvelope(std::move(response).takeJson(), label);
}

QCoro::Task<AssetMutationResult> assetRequestsCreate(std::shared_ptr<ApiClient> api, QString path, Json body) {
    const Json data = co_await assetRequestsPost(api, path, std::move(body), kAssetCreationLabel);
    co_return readAssetMutationResult(data, kAssetCreationLabel);
}

// Deletion is a POST to a path ending in "/delete" and not an HTTP DELETE, so its version and
// mutation id travel in a JSON body.
QCoro::Task<AssetDeletionReply> assetRequestsDelete(std::shared_ptr<ApiClient> api, QString path, Json body) {
    const Json data = co_await assetRequestsPost(api, path, std::move(body), kAssetDeletionLabel);
    co_return readAssetDeletionReply(data);
}

QCoro::Task<AssetImageSlots> assetRequestsSlots(std::shared_ptr<ApiClient> api, QString path) {
    // The response stays a local until the slots are read from it. The generic lambda accepts
    // whichever type the reader of the envelope passes for the data.
    const HttpResponse response = co_await assetRequestsGetOnTape(api, path, kImageSlotsLabel);
    co_return readEnvelopeData(response, kImageSlotsLabel, [](const auto& data) { return readAssetImageSlots(data); });
}

QCoro::Task<AssetVideoReferenceSelection> assetRequestsUpload(std::shared_ptr<ApiClient> api, QString path,
                                                              MultipartBody form) {
    const Json data = co_await assetRequestsPostForm(api, path, std::move(form), kImageUploadLabel);
    co_return readAssetVideoReferenceSelection(data, kImageUploadLabel);
}

QCoro::Task<SlotGenerationTicket> assetRequestsGenerate(std::shared_ptr<ApiClient> api, QString path, Json body) {
    const Json data = co_await assetRequestsPost(api, path, std::move(body), kImageGenerationLabel);
    co_return readSlotGenerationTicket(data);
}

// Read on the tape like the slots; the result is built before the response goes out of scope.
QCoro::Task<MainImageHistory> assetRequestsHistory(std::shared_ptr<ApiClient> api, QString path) {
    const HttpResponse response = co_await assetRequestsGetOnTape(api, path, kHistoryLabel);
    co_return readEnvelopeData(response, kHistoryLabel, [](const auto& data) { return readMainImageHistory(data); });
}

// Restoring a main image and choosing a video reference are answered with the same record, so they
// share this coroutine and differ by path, body and label.
QCoro::Task<AssetVideoReferenceSelection> assetRequestsSelection(std::shared_ptr<ApiClient> api, QString path,
                                                                 Json body, QString label) {
    const Json data = co_await assetRequestsPost(api, path, std::move(body), label);
    co_return readAssetVideoReferenceSelection(data, label);
}

QCoro::Task<BatchMainImageGenerationReply> assetRequestsBatch(std::shared_ptr<ApiClient> api, QString path, Json body) {
    const Json data = co_await assetRequestsPost(api, path, std::move(body), kBatchLabel);
    co_return readBatchMainImageGenerationReply(data);
}

QCoro::Task<AssetImageDownloadTicket> assetRequestsTicket(std::shared_ptr<ApiClient> api, QString path) {
    // Json() is the null body, so the request goes out without one: the ids in the path say
    // everything.
    const Json data = co_await assetRequestsPost(api, path, Json(), kDownloadRequestLabel);
    co_return readAssetImageDownloadTicket(data);
}

// Accepts the unreserved URL characters. "a.b-c" passes; "a/b", "a?b" and "a%2F" do not. "." and
// ".." consist of allowed characters but mean a step within a path, so they are refused by name.
// An empty string would pass the loop, so the caller must rule out a blank token first.
bool assetRequestsIsUrlSafe(const QString& token) {
    if (token == QLatin1String(".") || token == QLatin1String(".."))
        return false;
    for (const QChar c : token) {
        // Compares code units with ASCII ranges, because QChar's own letter test would also let in
        // letters such as "é".
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.' || u == '_' || u == '~';
        if (!ok)
            return false;
    }
    return true;
}

// The first byte that is not JSON whitespace decides. "\n {" is taken for JSON; "[1]", an empty
// array and one of spaces alone are not. It looks for an object because an envelope is one.
bool assetRequestsLooksLikeJson(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
            continue;
        return c == '{';
    }
    return false;
}

// The envelope of a JSON reply in place of the bytes: the service's business failure, or a malformed answer.
[[noreturn]] void assetRequestsEnvelopeFailure(Json body) {
    // Unwrapping is done for the exception it throws. A business failure is rethrown with its type
    // and content intact, so callers can still tell the service's refusal from a broken reply; any
    // other exception becomes the general JSON failure.
    try {
        unwrapApiEnvelope(std::move(body), kDownloadTokenLabel);
    } catch (const WorkbenchV2BusinessException&) {
        throw;
    } catch (...) {
        throw InvalidResponseFailure(QStringLiteral("asset image download returned invalid JSON failure"));
    }
    // Reached when the envelope reports success: valid JSON, yet still no image, so its data is
    // dropped and the call fails. This last throw also keeps the promise of noreturn.
    throw InvalidResponseFailure(QStringLiteral("asset image download returned JSON instead of image bytes"));
}

// Bytes that look like JSON but did not decode as such: strictly UTF-8, then JSON.
[[noreturn]] void assetRequestsJsonFailure(const QByteArray& bytes) {
    const QString invalid = QStringLiteral("asset image download returned invalid JSON failure");
    // Stateless makes a sequence cut off at the end count as an error; a decoder that keeps state
    // would hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // Must be a QString and not auto: decode returns a lazy object and the work happens in the
    // conversion. With auto, hasError would be asked before any byte was decoded.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw InvalidResponseFailure(invalid);
    const QByteArray utf8 = text.toUtf8();
    // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value
    // and gets the same failure as bad UTF-8.
    Json body = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (body.is_discarded())
        throw InvalidResponseFailure(invalid);
    assetRequestsEnvelopeFailure(std::move(body));
}

// Sorts a reply into image or failure. A body the client has already decoded is looked at first,
// then emptiness, then bytes that look like JSON, and the image type last. The order matters: an
// error envelope sent under a wrong content type still reaches the caller as the service's failure
// and not as a complaint about the type.
DownloadedImageBytes assetRequestsReadBytes(const HttpResponse& response) {
    const QString contentType = QString::fromLatin1(response.header("content-type")).trimmed();
    const QString lower = contentType.toLower();
    // Searched for within the header and not compared whole, so "application/json; charset=utf-8"
    // counts as well.
    const bool jsonType = lower.contains(QLatin1String("application/json"));
    QByteArray bytes = response.rawBody;
    // The HTTP client keeps only the decoded form of a body that is JSON.
    if (response.body && !response.body->is_null()) {
        // An object is taken for an envelope whatever the content type says. With a JSON type, any
        // other decoded value that is not null is a failure too.
        if (jsonType || response.body->is_object())
            assetRequestsEnvelopeFailure(*response.body);
        // What is left is a decoded value that is no object, under a type other than JSON. It is
        // written back to bytes so that the checks below can judge it.
        bytes = QByteArray::fromStdString(response.body->dump());
    }
    // Comes before the JSON test, so an empty body is reported as invalid bytes even when its
    // content type is JSON.
    if (bytes.isEmpty())
        throw InvalidResponseFailure(QStringLiteral("asset image download returned invalid bytes"));
    // Either sign is enough: the declared type, or a leading brace under another type. Both end in
    // an exception, so the lines below see bytes with no sign of JSON.
    if (jsonType || assetRequestsLooksLikeJson(bytes))
        assetRequestsJsonFailure(bytes);
    // A missing content type gives an empty text here and is refused like any other type that is
    // not an image.
    if (!lower.startsWith(QLatin1String("image/")))
        throw InvalidResponseFailure(QStringLiteral("asset image download returned a non-image content type"));
    // Parameters are cut off and the type is in lower case: "Image/PNG; q=1" is returned as
    // "image/png".
    return DownloadedImageBytes{bytes, lower.section(QLatin1Char(';'), 0, 0).trimmed()};
}

// A plain GET without the tape option, because the reader needs the raw bytes and the decoded
// body.
QCoro::Task<DownloadedImageBytes> assetRequestsBytes(std::shared_ptr<ApiClient> api, QString path) {
    auto request = [api, path]() { return api->get(path); };
    auto guarded = guardRequest(kDownloadTokenLabel, std::move(request));
    const HttpResponse response = co_await std::move(guarded);
    co_return assetRequestsReadBytes(response);
}

} // namespace

// Being a plain function, it throws for a bad argument at the call, before a task exists; the
// other methods below do the same. The first failing check is the one reported: scope, version,
// kind, mutation id, then name.
QCoro::Task<AssetMutationResult> ScriptCopiesApi::createAsset(qint64 projectId, qint64 scriptCopyId, QString kind,
                                                              QString name, QString description, qint64 expectedVersion,
                                                              QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    validateAssetKindText(kind);
    const QString mutationId = validateClientMutationId(clientMutationId);
    const QString trimmedName = name.trimmed();
    // Blankness is judged after trimming, so "   " is refused. The error carries the name as it
    // was given.
    if (trimmedName.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("name"), name);
    Json body = Json::object();
    body["kind"] = kind.toStdString();
    body["name"] = trimmedName.toStdString();
    body["description"] = description.toStdString();
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    return assetRequestsCreate(m_api, assetRequestsCopyPath(projectId, scriptCopyId) + QStringLiteral("/assets"),
                               std::move(body));
}

// The asset id is part of the path, so the body holds no more than the expected version and the
// mutation id.
QCoro::Task<AssetDeletionReply> ScriptCopiesApi::deleteAsset(qint64 projectId, qint64 scriptCopyId, qint64 assetId,
                                                             qint64 expectedVersion, QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    return assetRequestsDelete(
        m_api, assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/delete"), std::move(body));
}

// A read without a body: the ids are the whole request, and the scope check covers the three of
// them.
QCoro::Task<AssetImageSlots> ScriptCopiesApi::fetchImageSlots(qint64 projectId, qint64 scriptCopyId,
                                                              qint64 assetId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    return assetRequestsSlots(m_api, assetRequestsAssetPath(projectId, scriptCopyId, assetId) +
                                         QStringLiteral("/image-slots"));
}

QCoro::Task<AssetVideoReferenceSelection>
ScriptCopiesApi::uploadSlotImage(qint64 projectId, qint64 scriptCopyId, qint64 assetId, QString slotType,
                                 qint64 expectedVersion, qint64 expectedAssetVersion, QString clientMutationId,
                                 QByteArray bytes, QString fileName) const {
    // Everything is checked before the form is built, so a refused call has neither moved the
    // bytes nor started a request.
    validateCopyScope(projectId, scriptCopyId, assetId);
    validateSlotType(slotType);
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    assetRequestsRequirePositive(expectedAssetVersion, "expectedAssetVersion");
    const QString mutationId = validateClientMutationId(clientMutationId);
    const QString trimmedFileName = fileName.trimmed();
    // A blank name and missing bytes share one error under "filename": "a.png" with no bytes fails
    // just like "  " with some.
    if (trimmedFileName.isEmpty() || bytes.isEmpty())
        throw ArgumentError(QStringLiteral("must name a non-empty file"), QStringLiteral("filename"), fileName);
    MultipartBody form;
    // Asks for the file part ahead of the text fields, although the fields are appended after it
    // here as well.
    form.filesFirst = true;
    MultipartFile file;
    file.name = QStringLiteral("file");
    file.fileName = trimmedFileName;
    // Moved to spare a copy of the image. The bytes parameter must not be read below this line,
    // which is why its emptiness is tested above.
    file.data = std::move(bytes);
    form.files.append(std::move(file));
    // Form fields are texts, so the versions go as decimal digits, 12 as "12", where the JSON
    // requests send numbers.
    form.fields.append(MultipartField{QStringLiteral("expectedVersion"), QString::number(expectedVersion)});
    form.fields.append(MultipartField{QStringLiteral("expectedAssetVersion"), QString::number(expectedAssetVersion)});
    form.fields.append(MultipartField{QStringLiteral("clientMutationId"), mutationId});
    // The slot type is a segment of this path, while generateSlotImage names it in the body.
    const QString path = assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/image-slots/") +
                         assetRequestsTextSegment(slotType) + QStringLiteral("/upload");
    return assetRequestsUpload(m_api, path, std::move(form));
}

QCoro::Task<SlotGenerationTicket>
ScriptCopiesApi::generateSlotImage(qint64 projectId, qint64 scriptCopyId, qint64 assetId, QString slotType,
                                   qint64 expectedVersion, qint64 expectedAssetVersion, QString pointQuoteToken,
                                   QString clientMutationId) const {
    // Two versions are sent, the general one and the asset's own. Both must be positive, so a
    // caller has to have read the asset's current version first.
    validateCopyScope(projectId, scriptCopyId, assetId);
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    assetRequestsRequirePositive(expectedAssetVersion, "expectedAssetVersion");
    validateSlotType(slotType);
    // This check just throws on a blank token and its result is not used, so the token is trimmed
    // again when it goes into the body.
    requireNonBlank(pointQuoteToken, QStringLiteral("pointQuoteToken"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["slotType"] = slotType.toStdString();
    body["expectedVersion"] = expectedVersion;
    body["expectedAssetVersion"] = expectedAssetVersion;
    body["pointQuoteToken"] = pointQuoteToken.trimmed().toStdString();
    body["clientMutationId"] = mutationId.toStdString();
    return assetRequestsGenerate(
        m_api, assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/image-slots/generate"),
        std::move(body));
}

// Shares its scope check with the slots. The asset's path is built while the call still runs, so
// its id check also throws at the call.
QCoro::Task<MainImageHistory> ScriptCopiesApi::fetchMainImageHistory(qint64 projectId, qint64 scriptCopyId,
                                                                     qint64 assetId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    return assetRequestsHistory(m_api, assetRequestsAssetPath(projectId, scriptCopyId, assetId) +
                                           QStringLiteral("/main-images/history"));
}

QCoro::Task<AssetVideoReferenceSelection> ScriptCopiesApi::restoreMainImage(qint64 projectId, qint64 scriptCopyId,
                                                                            qint64 assetId, qint64 imageId,
                                                                            qint64 expectedVersion,
                                                                            QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    // The image id is checked apart from the scope, under its own name, because validateCopyScope
    // is given no image.
    assetRequestsRequirePositive(imageId, "imageId");
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    // The image to bring back is named in the path; the body carries the version and the mutation
    // id.
    const QString path = assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/main-images/") +
                         pathSegment(imageId) + QStringLiteral("/restore");
    return assetRequestsSelection(m_api, path, std::move(body), kRestoreLabel);
}

QCoro::Task<AssetVideoReferenceSelection> ScriptCopiesApi::selectVideoReference(qint64 projectId, qint64 scriptCopyId,
                                                                                qint64 assetId, qint64 imageId,
                                                                                QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    assetRequestsRequirePositive(imageId, "imageId");
    const QString mutationId = validateClientMutationId(clientMutationId);
    // Here the image id goes in the body, and unlike the restore there is no expected version to
    // send.
    Json body = Json::object();
    body["imageId"] = imageId;
    body["clientMutationId"] = mutationId.toStdString();
    const QString path =
        assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/selected-video-reference");
    return assetRequestsSelection(m_api, path, std::move(body), kVideoReferenceLabel);
}

QCoro::Task<BatchMainImageGenerationReply>
ScriptCopiesApi::generateKindMainImages(qint64 projectId, qint64 scriptCopyId, QString kind, qint64 expectedVersion,
                                        QString pointQuoteToken, QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    // The kind becomes part of the path, so it is validated before the path is built.
    validateAssetKindText(kind);
    assetRequestsRequirePositive(expectedVersion, "expectedVersion");
    requireNonBlank(pointQuoteToken, QStringLiteral("pointQuoteToken"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["expectedVersion"] = expectedVersion;
    body["pointQuoteToken"] = pointQuoteToken.trimmed().toStdString();
    body["clientMutationId"] = mutationId.toStdString();
    // The kind stands where the requests for one asset have the asset id, which makes the request
    // cover a whole kind. It is not repeated in the body.
    const QString path = assetRequestsCopyPath(projectId, scriptCopyId) + QStringLiteral("/assets/") +
                         assetRequestsTextSegment(kind) + QStringLiteral("/main-images/generate");
    return assetRequestsBatch(m_api, path, std::move(body));
}

// The first of two steps: it yields a ticket and no image. The bytes are fetched by
// downloadImageBytes, which takes the token and none of these ids.
QCoro::Task<AssetImageDownloadTicket> ScriptCopiesApi::requestImageDownload(qint64 projectId, qint64 scriptCopyId,
                                                                            qint64 assetId, qint64 imageId) const {
    validateCopyScope(projectId, scriptCopyId, assetId);
    assetRequestsRequirePositive(imageId, "imageId");
    const QString path = assetRequestsAssetPath(projectId, scriptCopyId, assetId) + QStringLiteral("/images/") +
                         pathSegment(imageId) + QStringLiteral("/download");
    return assetRequestsTicket(m_api, path);
}

QCoro::Task<DownloadedImageBytes> ScriptCopiesApi::downloadImageBytes(QString downloadToken) const {
    // Has to come before the URL check, which would accept an empty token; the request would then
    // go to the bare download path.
    requireNonBlank(downloadToken, QStringLiteral("downloadToken"));
    const QString token = downloadToken.trimmed();
    // The token is the service's, yet it becomes part of our request path: anything but a plain segment would
    // reach another path of the API (with our bearer token). Its value is left out of the error: it is a secret.
    if (!assetRequestsIsUrlSafe(token))
        throw ArgumentError(QStringLiteral("must be a URL-safe path segment"), QStringLiteral("downloadToken"));
    // After the check, encoding leaves the token as it is, since unreserved characters are not
    // escaped. pathSegment is still used, so this path is put together like the others.
    return assetRequestsBytes(m_api, kDownloadPath + pathSegment(token));
}

} // namespace mz
