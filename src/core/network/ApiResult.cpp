/*
 * Reads the older reply envelope in a lenient and a strict way. The parseApiResult forms coerce
 * whatever is there, while validateApiResult and the requireApiResult functions first go through
 * validated, which throws on wrong field types or a code other than 0. The functions that use up
 * the response check it by reference first and only then move "data" out of its body, an order
 * that has to be kept.
 */
#include "ApiResult.h"

#include "ApiClient.h"
#include "FieldReaders.h"

#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

namespace mz {

bool ApiResult::operator==(const ApiResult& other) const {
    // Comparing hasData first means that other.data is set whenever the last line dereferences it.
    if (code != other.code || message != other.message || hasData() != other.hasData())
        return false;
    // By content: the same keys in another order are the same data.
    return !data || json::equal(*data, *other.data);
}

namespace {

// Everything but "data", which each caller takes in its own way.
ApiResult parseApiResultFields(const Json& body) {
    ApiResult result;
    // The coercion accepts a code sent as text, so "7" reads as 7; a missing code, or a body that
    // is no object, gives -2.
    result.code = coerceIntOr(jsonField(body, "code"), -2);
    result.message = coerceStringOr(jsonField(body, "message"), QStringLiteral("Unknown error"));
    (void)coerceInt(jsonField(body, "timestamp")); // read, not kept
    return result;
}

// The strict gate before data is handed out: it checks the shape, then the field types, then the
// code. Only after the type check is the lenient field parse reused, so its fallback code cannot
// hide a malformed code.
ApiResult validated(const HttpResponse& response, const QString& label) {
    const Json& body = response.json();
    if (!body.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    const Json& code = jsonField(body, "code");
    const Json& message = jsonField(body, "message");
    const Json& timestamp = jsonField(body, "timestamp");
    // An absent field reads as null, so message and timestamp may be missing but code may not. A
    // code of "0" in quotes is refused here, although the lenient parse would take it as 0.
    if (!code.is_number_integer() || !(message.is_null() || message.is_string()) ||
        !(timestamp.is_null() || timestamp.is_number_integer())) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    }
    ApiResult result = parseApiResultFields(body);
    if (result.code == 0)
        return result;
    // The error carries the request and the response, so a caller can still inspect them; a null
    // message has become "Unknown error" by now.
    throw HttpError(HttpErrorKind::badResponse, response.request, response, result.message);
}

// `kind` is " returned success without object data: " or the list form; `isKind` checks the data.
template <class Check>
const Json& requireData(const HttpResponse& response, const QString& label, const char* missing, Check isKind) {
    // The returned reference points into the response's body, so it must not be used after the
    // response is changed or gone.
    const ApiResult result = validated(response, label);
    const Json& data = jsonField(response.json(), "data");
    if (!isKind(data))
        throw InvalidResponseFailure(label + QLatin1String(missing) + result.message);
    return data;
}

// Call it only after requireData has accepted the same response: at() throws nlohmann's own
// exception when "data" is missing, not an InvalidResponseFailure.
Json takeData(HttpResponse&& response) {
    Json body = std::move(response).takeJson();
    return std::move(body.at("data"));
}

const char* const missingObject = " returned success without object data: ";
const char* const missingList = " returned success without list data: ";
bool isObject(const Json& data) {
    return data.is_object();
}
bool isList(const Json& data) {
    return data.is_array();
}

} // namespace

ApiResult parseApiResult(const Json& body) {
    ApiResult result = parseApiResultFields(body);
    const Json& data = jsonField(body, "data");
    if (data.is_object())
        result.data = std::make_shared<const Json>(data);
    return result;
}

ApiResult parseApiResult(const std::shared_ptr<const Json>& body) {
    if (!body)
        return ApiResult();
    ApiResult result = parseApiResultFields(*body);
    const Json& data = jsonField(*body, "data");
    // This shared pointer points at the "data" member but owns the whole body, so nothing is
    // copied, and the complete body stays in memory as long as the result's data is held.
    if (data.is_object())
        result.data = std::shared_ptr<const Json>(body, &data);
    return result;
}

ApiResult validateApiResult(const HttpResponse& response, const QString& label) {
    ApiResult result = validated(response, label);
    // Data that is not an object, such as a list or null, is no failure here; the result just has
    // no data.
    if (const Json& data = jsonField(response.json(), "data"); data.is_object())
        result.data = std::shared_ptr<const Json>(response.body, &data);
    return result;
}

Json requireApiResultObject(const HttpResponse& response, const QString& label) {
    return requireData(response, label, missingObject, isObject);
}

Json requireApiResultObject(HttpResponse&& response, const QString& label) {
    // Called for its checks alone. It must run before the move, because its failure messages and
    // its HttpError are built from the intact response.
    requireData(response, label, missingObject, isObject);
    return takeData(std::move(response));
}

Json requireApiResultList(const HttpResponse& response, const QString& label) {
    return requireData(response, label, missingList, isList);
}

Json requireApiResultList(HttpResponse&& response, const QString& label) {
    requireData(response, label, missingList, isList);
    return takeData(std::move(response));
}

QCoro::Task<Json> fetchApiResultList(std::shared_ptr<ApiClient> api, QString path, QString label) {
    // The task is made in a statement of its own: g++ 12 destroys a lambda passed straight into a coroutine call
    // inside co_await twice.
    auto request = guardRequest(QStringLiteral("Failed to fetch ") + label, [api, path]() { return api->get(path); });
    HttpResponse response = co_await std::move(request);
    // The response is a local that is not needed again, so the form that moves the list out of the
    // body is chosen.
    co_return requireApiResultList(std::move(response), label);
}

} // namespace mz
