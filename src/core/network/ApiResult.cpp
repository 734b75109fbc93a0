#include "ApiResult.h"

#include "ApiClient.h"
#include "FieldReaders.h"

#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

bool ApiResult::operator==(const ApiResult& other) const {
    if (code != other.code || message != other.message || hasData() != other.hasData())
        return false;
    return !data || *data == *other.data;
}

ApiResult parseApiResult(const Json& body) {
    ApiResult result;
    result.code = coerceIntOr(jsonField(body, "code"), -2);
    result.message = coerceStringOr(jsonField(body, "message"), QStringLiteral("Unknown error"));
    (void)coerceInt(jsonField(body, "timestamp")); // read, not kept
    const Json& data = jsonField(body, "data");
    if (data.is_object())
        result.data = std::make_shared<const Json>(data);
    return result;
}

ApiResult validateApiResult(const HttpResponse& response, const QString& label) {
    const Json& body = response.json();
    if (!body.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    const Json& code = jsonField(body, "code");
    const Json& message = jsonField(body, "message");
    const Json& timestamp = jsonField(body, "timestamp");
    if (!code.is_number_integer() || !(message.is_null() || message.is_string()) ||
        !(timestamp.is_null() || timestamp.is_number_integer())) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    }
    ApiResult result = parseApiResult(body);
    if (result.code == 0)
        return result;
    throw HttpError(HttpErrorKind::badResponse, response.request, response, result.message);
}

Json requireApiResultObject(const HttpResponse& response, const QString& label) {
    const ApiResult result = validateApiResult(response, label);
    const Json& data = jsonField(response.json(), "data");
    if (!data.is_object()) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned success without object data: ") +
                                     result.message);
    }
    return data;
}

Json requireApiResultList(const HttpResponse& response, const QString& label) {
    const ApiResult result = validateApiResult(response, label);
    const Json& data = jsonField(response.json(), "data");
    if (!data.is_array()) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned success without list data: ") + result.message);
    }
    return data;
}

QCoro::Task<Json> fetchApiResultList(std::shared_ptr<ApiClient> api, QString path, QString label) {
    // The task is made in a statement of its own: g++ 12 destroys a lambda passed straight into a coroutine call
    // inside co_await twice.
    auto request = guardRequest(QStringLiteral("Failed to fetch ") + label, [api, path]() { return api->get(path); });
    const HttpResponse response = co_await std::move(request);
    co_return requireApiResultList(response, label);
}

} // namespace mz
