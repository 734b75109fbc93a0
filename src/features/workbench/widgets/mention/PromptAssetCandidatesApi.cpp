/*
 * Requests the assets that a storyboard prompt may mention and turns the JSON reply into two typed
 * pages, one per source. A provider key goes through promptCandidatesBuildCandidates() to
 * fetchPromptAssetCandidatePages(), which checks the arguments and builds the query, and then to a
 * coroutine that sends it and unwraps the envelope. Both pages share one page reader, which is
 * given the item reader for its source. Reading is strict: a field of the wrong type or range
 * throws, so a caller gets both pages or an exception, never a partial result.
 */
#include "PromptAssetCandidatesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString kPromptCandidatesLabel = QStringLiteral("Failed to load V2 storyboard prompt asset candidates");
const QString kPromptCandidatesContext = QStringLiteral("V2 storyboard prompt asset candidates");

// Being noreturn lets readers such as promptCandidatesKindField() end with this call and no return
// value.
[[noreturn]] void promptCandidatesFormatError(const QString& message) {
    throw FormatException(message);
}

// A string_view need not end in a zero byte, so its size is passed along with the pointer.
QString promptCandidatesFieldName(std::string_view field) {
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

// Ids and revisions start at 1. A JSON number written as 1.0 is refused too, because nlohmann
// stores it as a floating-point value, not an integer.
qint64 promptCandidatesPositiveField(const Json& item, std::string_view field) {
    const Json& value = jsonField(item, field);
    if (!value.is_number_integer() || value.get<qint64>() < 1)
        promptCandidatesFormatError(QStringLiteral("V2 storyboard prompt asset ") + promptCandidatesFieldName(field) +
                                    QStringLiteral(" must be a positive integer"));
    return value.get<qint64>();
}

QString promptCandidatesTextField(const Json& item, std::string_view field) {
    const Json& value = jsonField(item, field);
    if (!value.is_string())
        promptCandidatesFormatError(QStringLiteral("V2 storyboard prompt asset ") + promptCandidatesFieldName(field) +
                                    QStringLiteral(" must be a string"));
    return QString::fromStdString(value.get<std::string>());
}

// null gives ""; a text is trimmed.
QString promptCandidatesImageUrlField(const Json& item) {
    const Json& value = jsonField(item, "imageUrl");
    if (value.is_null())
        return {};
    // Goes back through the text reader, so a number or object here fails with the same message as
    // in the other text fields.
    return promptCandidatesTextField(item, "imageUrl").trimmed();
}

// The service says "person" where the enum says character; the other two names agree. A value that
// is not a string becomes empty text, matches no case and ends in the error below.
WorkbenchAssetKind promptCandidatesKindField(const Json& item) {
    const Json& value = jsonField(item, "kind");
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text == "scene")
        return WorkbenchAssetKind::scene;
    if (text == "person")
        return WorkbenchAssetKind::character;
    if (text == "prop")
        return WorkbenchAssetKind::prop;
    promptCandidatesFormatError(QStringLiteral("V2 storyboard prompt asset kind is invalid"));
}

// Serves both the page and its items, so a page that is not an object is also reported as a
// storyboard item.
const Json& promptCandidatesItemObject(const Json& value) {
    if (!value.is_object())
        promptCandidatesFormatError(QStringLiteral("V2 storyboard item must be an object"));
    return value;
}

// Reads an asset of the script copy, identified by assetId. Its referenceImageId may be null,
// which leaves the candidate's field at its default; any other value must be an integer of at
// least 1.
MentionCandidate promptCandidatesReadScriptCopyItem(const Json& value) {
    const Json& item = promptCandidatesItemObject(value);
    MentionCandidate candidate;
    candidate.source = StoryboardPromptAssetCandidateSource::scriptCopy;
    const Json& referenceImageId = jsonField(item, "referenceImageId");
    if (!referenceImageId.is_null()) {
        if (!referenceImageId.is_number_integer() || referenceImageId.get<qint64>() < 1)
            promptCandidatesFormatError(
                QStringLiteral("V2 storyboard prompt asset referenceImageId must be positive or null"));
        candidate.referenceImageId = referenceImageId.get<qint64>();
    }
    candidate.assetId = promptCandidatesPositiveField(item, "assetId");
    candidate.kind = promptCandidatesKindField(item);
    candidate.name = promptCandidatesTextField(item, "name").trimmed();
    candidate.description = promptCandidatesTextField(item, "description").trimmed();
    candidate.imageUrl = promptCandidatesImageUrlField(item);
    return candidate;
}

// Reads an asset of the personal library. It is identified by sourceAssetId together with
// sourceRevision, both at least 1, and sets neither assetId nor referenceImageId.
MentionCandidate promptCandidatesReadPersonalLibraryItem(const Json& value) {
    const Json& item = promptCandidatesItemObject(value);
    MentionCandidate candidate;
    candidate.source = StoryboardPromptAssetCandidateSource::personalLibrary;
    candidate.sourceAssetId = promptCandidatesPositiveField(item, "sourceAssetId");
    candidate.kind = promptCandidatesKindField(item);
    candidate.name = promptCandidatesTextField(item, "name").trimmed();
    candidate.description = promptCandidatesTextField(item, "description").trimmed();
    candidate.imageUrl = promptCandidatesImageUrlField(item);
    candidate.sourceRevision = promptCandidatesPositiveField(item, "sourceRevision");
    return candidate;
}

// Checks the page's own fields before its items, then hands each item to readItem. One bad item
// throws out of the loop and the whole page is lost.
MentionCandidatePage promptCandidatesReadPage(const Json& value, MentionCandidate (*readItem)(const Json&)) {
    const Json& page = promptCandidatesItemObject(value);
    const Json& list = jsonField(page, "list");
    const Json& hasMore = jsonField(page, "hasMore");
    if (!list.is_array() || !hasMore.is_boolean())
        promptCandidatesFormatError(QStringLiteral("V2 prompt asset candidate page has invalid list or hasMore"));
    const Json& nextCursorId = jsonField(page, "nextCursorId");
    // Zero is a valid cursor here, unlike the ids, which start at 1.
    if (!nextCursorId.is_number_integer() || nextCursorId.get<qint64>() < 0)
        promptCandidatesFormatError(QStringLiteral("V2 prompt asset candidate nextCursorId must not be negative"));
    MentionCandidatePage out;
    // The total is looked up with find() because it may be missing as well as null; out.total then
    // keeps its default.
    const auto total = page.find("total");
    if (total != page.end() && !total->is_null()) {
        if (!total->is_number_integer() || total->get<qint64>() < 0)
            promptCandidatesFormatError(QStringLiteral("V2 prompt asset candidate total must not be negative or null"));
        out.total = total->get<qint64>();
    }
    for (const Json& item : list)
        out.items.append(readItem(item));
    out.hasMore = hasMore.get<bool>();
    out.nextCursorId = nextCursorId.get<qint64>();
    return out;
}

// The parameters are taken by value so that they live in the coroutine's frame: the function that
// starts it has returned, and its locals are gone, before the reply arrives.
QCoro::Task<MentionCandidatePages> promptCandidatesCandidatesTask(std::shared_ptr<ApiClient> api, QString path,
                                                                  QueryParams query) {
    // The lambda holds its own copies of client, path and query, so calling it needs nothing from
    // outside.
    auto request = [api, path, query]() { return api->get(path, query); };
    auto guarded = guardRequest(kPromptCandidatesLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), kPromptCandidatesContext);
    co_return readPromptAssetCandidatePages(data);
}

void promptCandidatesRequirePositive(qint64 value, const QString& name) {
    if (value < 1)
        throw ArgumentError(QStringLiteral("must be positive"), name, value);
}

} // namespace

// The two sources differ only in the item reader passed along. An error in either page discards
// both.
MentionCandidatePages readPromptAssetCandidatePages(const Json& data) {
    MentionCandidatePages pages;
    pages.scriptCopy = promptCandidatesReadPage(jsonField(data, "scriptCopy"), &promptCandidatesReadScriptCopyItem);
    pages.personalLibrary =
        promptCandidatesReadPage(jsonField(data, "personalLibrary"), &promptCandidatesReadPersonalLibraryItem);
    return pages;
}

QString storyboardScriptCopyPath(qint64 projectId, qint64 scriptCopyId) {
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies/") + pathSegment(scriptCopyId);
}

// A plain function that returns a task, not a coroutine, so an ArgumentError leaves the call
// itself rather than surfacing when the task is awaited. Adding co_await here would change that.
QCoro::Task<MentionCandidatePages> fetchPromptAssetCandidatePages(std::shared_ptr<ApiClient> api, qint64 projectId,
                                                                  qint64 scriptCopyId, QString source, QString kind,
                                                                  QString keyword, qint64 cursorId) {
    promptCandidatesRequirePositive(projectId, QStringLiteral("projectId"));
    promptCandidatesRequirePositive(scriptCopyId, QStringLiteral("scriptCopyId"));
    static const QStringList sources{QStringLiteral("all"), QStringLiteral("script_copy"),
                                     QStringLiteral("personal_library")};
    static const QStringList kinds{QStringLiteral("all"), QStringLiteral("person"), QStringLiteral("scene"),
                                   QStringLiteral("prop")};
    // The comparison is exact and case-sensitive, and an empty source or kind is refused; "all" is
    // the way to ask for no restriction.
    if (!sources.contains(source))
        throw ArgumentError(QStringLiteral("must be supported"), QStringLiteral("source"), source);
    if (!kinds.contains(kind))
        throw ArgumentError(QStringLiteral("must be supported"), QStringLiteral("kind"), kind);
    // size() counts UTF-16 code units, so a character outside the basic plane counts twice: 16
    // such emoji pass, 17 make 34 and are refused.
    if (keyword.size() > 32)
        throw ArgumentError(QStringLiteral("must not exceed 32 chars"), QStringLiteral("keyword"), keyword);
    if (cursorId < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("cursorId"), cursorId);

    QueryParams query;
    query.append({QStringLiteral("source"), source});
    query.append({QStringLiteral("kind"), kind});
    // An empty keyword is left out of the query instead of being sent as an empty parameter.
    if (!keyword.isEmpty())
        query.append({QStringLiteral("keyword"), keyword});
    query.append({QStringLiteral("limit"), QString::number(promptAssetCandidatePageLimit)});
    query.append({QStringLiteral("cursorId"), QString::number(cursorId)});
    return promptCandidatesCandidatesTask(
        std::move(api), storyboardScriptCopyPath(projectId, scriptCopyId) + QStringLiteral("/prompt-asset-candidates"),
        std::move(query));
}

namespace {

// Both parameters are references, and they are used only before the co_await. What the request
// needs later is handed to the fetch by value; keep it so, since nothing here extends the life of
// ref or key.
QCoro::Task<MentionCandidatePages> promptCandidatesBuildCandidates(Ref& ref, const PromptAssetCandidatesKey& key) {
    // Covers a prompt without a project or copy yet: returning before the watch means that this
    // case needs no client. It also keeps the ids within what the fetch accepts, which would
    // otherwise throw.
    if (!key.projectId || *key.projectId < 1 || !key.scriptCopyId || *key.scriptCopyId < 1)
        co_return MentionCandidatePages{};
    std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
    if (!api)
        throw UnsupportedError(QStringLiteral("Storyboard repository is unavailable"));
    // The key holds enums, and the wire texts made from them must be among the sources and kinds
    // the fetch allows.
    QCoro::Task<MentionCandidatePages> fetch = fetchPromptAssetCandidatePages(
        std::move(api), *key.projectId, *key.scriptCopyId, candidateSourceWireText(key.source),
        candidateKindWireText(key.kind), key.keyword, key.cursorId);
    co_return co_await std::move(fetch);
}

} // namespace

// Everything that shapes a request is in the key: ids, source, kind, keyword and cursor.
const ProviderFamily<AsyncValue<MentionCandidatePages>, PromptAssetCandidatesKey> promptAssetCandidatesProvider =
    makeAsyncFamily<MentionCandidatePages, PromptAssetCandidatesKey>("promptAssetCandidatesProvider",
                                                                     &promptCandidatesBuildCandidates, autoDispose);

} // namespace mz
