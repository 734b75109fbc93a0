#pragma once

#include "core/result/HttpError.h"
#include "core/result/JsonFwd.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The older reply envelope {"code", "message", "data", "timestamp"} as parsed: code -2 and message
// "Unknown error" when unreadable, data only when "data" is an object.
struct ApiResult {
    qint64 code = -2;
    QString message = QStringLiteral("Unknown error");
    std::shared_ptr<const Json> data;

    bool hasData() const { return static_cast<bool>(data); }
    bool operator==(const ApiResult& other) const;
};

// Lenient parse of an older envelope; never fails. The first form copies "data"; the second shares it with the body.
ApiResult parseApiResult(const Json& body);
ApiResult parseApiResult(const std::shared_ptr<const Json>& body);

// The ApiResult of a successful older envelope (its data shared with the response's body, not copied). A malformed
// envelope throws InvalidResponseFailure; a code other than 0 throws an HttpError of kind badResponse for the
// response, carrying the envelope's message.
ApiResult validateApiResult(const HttpResponse& response, const QString& label);

// The "data" object (list) of a successful older envelope. Given the response to keep, the data is copied once;
// given it to use up (std::move), the data is moved out of the body when nothing else shares it.
Json requireApiResultObject(const HttpResponse& response, const QString& label);
Json requireApiResultObject(HttpResponse&& response, const QString& label);
Json requireApiResultList(const HttpResponse& response, const QString& label);
Json requireApiResultList(HttpResponse&& response, const QString& label);

// GET of `path` whose older envelope holds a list.
QCoro::Task<Json> fetchApiResultList(std::shared_ptr<ApiClient> api, QString path, QString label);

} // namespace mz
