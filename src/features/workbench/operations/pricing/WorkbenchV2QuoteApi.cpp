/*
 * Turns pricing replies into typed quotes and posts the request that asks for one. Small helpers
 * look up a member and check its JSON type and range; a value that breaks its rule ends the
 * reading with an InvalidResponseFailure, so the first defect met is the one reported. fetchQuote
 * builds the body, posts it, unwraps the envelope and passes the data, with the same request, to
 * readWorkbenchV2Quote, which compares the two. The style reference functions only build a body
 * and read a reply; they send nothing themselves.
 */
#include "WorkbenchV2QuoteApi.h"

#include "features/workbench/operations/api/PricingWireKeys.h"

#include "core/async/IdSource.h"
#include "core/async/UtcTime.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace mz {

namespace {

const QString quoteContext = QStringLiteral("workbench V2 pricing quote");
const QString styleContext = QStringLiteral("workbench style reference quote");

// Gives a JSON null for a missing key and for a value that is not an object, so callers treat
// absent and null alike. The lookup comes first because the const operator[] must not be used with
// a missing key. The result refers into `object` and is valid only while that lives.
const Json& workbenchV2QuoteApiMember(const Json& object, const char* key) {
    static const Json null;
    return object.is_object() && object.contains(key) ? object[key] : null;
}

// The unsigned case goes first because is_number_integer is also true for unsigned values, and a
// plain conversion would wrap the large ones. 9223372036854775807 is returned, while
// 9223372036854775808 gives none. A number stored as floating point, such as 5.0, gives none too.
std::optional<qint64> workbenchV2QuoteApiIntegerOf(const Json& value) {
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

// Zero passes. A missing, null, fractional, negative or too large value throws, with the key
// appended to the prefix, so a bad balance ends in "returned invalid non-negative integer
// balance".
qint64 nonNegative(const Json& object, const char* key, const QString& prefix) {
    const auto v = workbenchV2QuoteApiIntegerOf(workbenchV2QuoteApiMember(object, key));
    if (!v || *v < 0)
        throw InvalidResponseFailure(prefix + QString::fromLatin1(key));
    return *v;
}

// No conversion takes place: 0, 1 and "true" are refused just like a missing member.
bool boolean(const Json& object, const char* key, const QString& prefix) {
    const Json& v = workbenchV2QuoteApiMember(object, key);
    if (!v.is_boolean())
        throw InvalidResponseFailure(prefix + QString::fromLatin1(key));
    return v.get<bool>();
}

// Does no range check of its own; optionalExpiry bounds the seconds before it calls this.
TimePoint fromUnixSeconds(qint64 seconds) {
    return TimePoint(std::chrono::seconds(seconds));
}

// The latest Unix second an instant can hold; a later one would overflow the conversion.
constexpr qint64 latestSeconds = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();

// Absent or null: none; else an integer of at least 1 (Unix seconds) that an instant can hold, or `message`.
std::optional<TimePoint> optionalExpiry(const Json& object, const QString& message) {
    const Json& v = workbenchV2QuoteApiMember(object, "pointQuoteExpiresAt");
    if (v.is_null())
        return std::nullopt;
    // From here the member is present, so a wrong type is an error and no longer counts as "no
    // expiry". 0 and -5 are refused, 1 is the smallest value accepted.
    const auto seconds = workbenchV2QuoteApiIntegerOf(v);
    if (!seconds || *seconds < 1 || *seconds > latestSeconds)
        throw InvalidResponseFailure(message);
    return fromUnixSeconds(*seconds);
}

// Absent or null gives none, but a token that is present must hold text: "  " throws instead of
// counting as absent. The token is returned without its surrounding white space, so " abc "
// becomes "abc".
std::optional<QString> optionalToken(const Json& object, const QString& message) {
    const Json& v = workbenchV2QuoteApiMember(object, "pointQuoteToken");
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw InvalidResponseFailure(message);
    const QString token = QString::fromStdString(v.get<std::string>()).trimmed();
    if (token.isEmpty())
        throw InvalidResponseFailure(message);
    return token;
}

} // namespace

// The order of the reads decides which defect is reported when a reply has several, so moving a
// line changes the failure a caller sees.
WorkbenchV2Quote readWorkbenchV2Quote(const Json& data, const WorkbenchV2QuoteRequest& request) {
    WorkbenchV2Quote quote;
    quote.projectId = requirePositiveIntField(data, "projectId", quoteContext);
    const QString keyText = requireStringField(data, "pricingTaskKey", quoteContext);
    const auto key = pricingTaskKeyFromWire(keyText);
    if (!key)
        throw InvalidResponseFailure(quoteContext + QStringLiteral(" returned unsupported pricingTaskKey ") + keyText);
    quote.task = *key;
    // A well-formed quote for another project or task must not pass as the answer to this request,
    // since its points and token would then be used for the wrong operation.
    if (quote.projectId != request.projectId() || quote.task != request.pricingTaskKey())
        throw InvalidResponseFailure(quoteContext + QStringLiteral(" identity does not match its request"));
    const Json groups = requireListField(data, "groups", quoteContext);
    quote.pointQuoteExpiresAt =
        optionalExpiry(data, quoteContext + QStringLiteral(" returned invalid positive integer pointQuoteExpiresAt"));
    quote.contextVersion = requirePositiveIntField(data, "contextVersion", quoteContext);
    quote.quantity = requirePositiveIntField(data, "quantity", quoteContext);
    const QString nonNegativePrefix = quoteContext + QStringLiteral(" returned invalid non-negative integer ");
    quote.totalPoints = nonNegative(data, "totalPoints", nonNegativePrefix);
    quote.unitPoints = nonNegative(data, "unitPoints", nonNegativePrefix);
    // Only the outer shape is checked: each entry must be an object, and its members are kept
    // unread. An empty list passes. The index in the message counts from 0, so a bad second entry
    // is reported as groups[1].
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].is_object())
            throw InvalidResponseFailure(quoteContext + QStringLiteral(" groups[") + QString::number(i) +
                                         QStringLiteral("]") + QStringLiteral(" returned invalid object field ") +
                                         QStringLiteral("group"));
    }
    quote.groups = groups;
    quote.balance = nonNegative(data, "balance", nonNegativePrefix);
    const QString booleanPrefix = quoteContext + QStringLiteral(" returned invalid boolean ");
    quote.enough = boolean(data, "enough", booleanPrefix);
    quote.canSubmit = boolean(data, "canSubmit", booleanPrefix);
    quote.pointQuoteToken =
        optionalToken(data, quoteContext + QStringLiteral(" returned invalid optional string pointQuoteToken"));
    return WorkbenchV2Quote::make(std::move(quote));
}

Json styleReferenceQuoteRequestBody(const QString& idempotencyKey) {
    Json body = Json::object();
    body["pricingTaskKey"] = pricingWireKeys::styleReferenceGeneration;
    // The nested braces make an object with one member, {"type": "style_reference"}, because the
    // inner list is a pair that starts with a string.
    body["scope"] = Json{{"type", "style_reference"}};
    body["idempotencyKey"] = idempotencyKey.trimmed().toStdString();
    return body;
}

StyleReferenceQuote readStyleReferenceQuote(const Json& data) {
    StyleReferenceQuote quote;
    // There is no request to compare with here, so the fixed task key is the only check that the
    // reply is of the right kind.
    const QString key = requireStringField(data, "pricingTaskKey", styleContext);
    if (key != QLatin1String(pricingWireKeys::styleReferenceGeneration))
        throw InvalidResponseFailure(styleContext + QStringLiteral(" returned unsupported pricingTaskKey ") + key);
    const QString booleanPrefix = styleContext + QStringLiteral(" returned invalid boolean ");
    quote.canSubmit = boolean(data, "canSubmit", booleanPrefix);
    quote.pointQuoteToken =
        optionalToken(data, styleContext + QStringLiteral(" returned invalid optional pointQuoteToken"));
    quote.pointQuoteExpiresAt =
        optionalExpiry(data, styleContext + QStringLiteral(" pointQuoteExpiresAt must be a positive integer"));
    // Token and expiry may be missing only while canSubmit is false. This has to follow the reads
    // of all three fields, and it is reported before any defect in the points.
    if (quote.canSubmit && (!quote.pointQuoteToken || !quote.pointQuoteExpiresAt))
        throw InvalidResponseFailure(QStringLiteral("Submittable style reference quote is missing credentials"));
    const QString nonNegativePrefix = styleContext + QStringLiteral(" returned invalid non-negative ");
    quote.unitPoints = nonNegative(data, "unitPoints", nonNegativePrefix);
    quote.totalPoints = nonNegative(data, "totalPoints", nonNegativePrefix);
    quote.enough = boolean(data, "enough", booleanPrefix);
    return quote;
}

WorkbenchV2QuoteApi::WorkbenchV2QuoteApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}
WorkbenchV2QuoteApi::~WorkbenchV2QuoteApi() = default;

QCoro::Task<WorkbenchV2Quote> WorkbenchV2QuoteApi::fetchQuote(WorkbenchV2QuoteRequest request,
                                                              CancelToken cancelToken) {
    // The client and the body are copied into locals, so the call keeps the client alive and reads
    // no member of this object once it waits. `request` is a by-value parameter and therefore
    // still there for the check after the reply.
    std::shared_ptr<ApiClient> api = m_api;
    const Json body = request.toWireJson();
    auto send = [api, body, cancelToken]() -> QCoro::Task<HttpResponse> {
        co_return co_await api->post(QStringLiteral("/api/mobile/v2/pricing/quote"), body, cancelToken);
    };
    HttpResponse response =
        co_await guardRequest(QStringLiteral("Failed to load V2 workbench pricing quote"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), quoteContext);
    co_return readWorkbenchV2Quote(data, request);
}

const Provider<std::shared_ptr<WorkbenchV2QuoteApi>>
    workbenchV2QuoteApiProvider("workbenchV2QuoteApiProvider", [](Ref& ref) {
        return std::make_shared<WorkbenchV2QuoteApi>(ref.watch(apiClientProvider));
    });

const Provider<std::function<QString()>> idempotencyKeyFactoryProvider("idempotencyKeyFactoryProvider", [](Ref& ref) {
    IdSource* ids = ref.watch(idSourceProvider);
    // The function holds a plain pointer to the id source and does not own it, so it must not be
    // called after that source is gone. Each call asks for a new id.
    return std::function<QString()>([ids]() { return ids->nextId(); });
});

} // namespace mz
