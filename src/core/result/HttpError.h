#pragma once

#include "Exceptions.h"
#include "JsonFwd.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

#include <memory>
#include <optional>

namespace mz {

struct HttpRequest; // the HTTP client's request, see core/network/HttpRequest.h

enum class HttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
};
QString toString(HttpErrorKind kind);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A reply body read onto a tape, with the bytes the tape points into.
struct ReplyTape;

// A reply as the HTTP client hands it on: status, decoded JSON body (null when empty or not JSON), headers.
struct HttpResponse {
    int statusCode = 0;
    std::shared_ptr<const Json> body;
    QByteArray rawBody;
    // A 2xx body read onto a tape instead of being decoded, for a request that asked for it (`body` is null then);
    // json() and takeJson() decode it when a caller asks for the document.
    std::shared_ptr<const ReplyTape> tape;
    HttpHeaders headers;
    // The request this reply answers (set by the HTTP client).
    std::shared_ptr<const HttpRequest> request;

    // The decoded body; a shared JSON null when there is none.
    const Json& json() const;
    // The decoded body for a caller that is done with the response: moved out when this response is its only
    // holder (as a reply just handed over by the client is), else copied. A moved body must not have been made
    // const (the client makes it with std::make_shared<Json>).
    Json takeJson() &&;
    // First header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// The HTTP client's error as the rest of the program sees it.
class HttpError : public Exception {
public:
    HttpError(HttpErrorKind kind, std::shared_ptr<const HttpRequest> request, std::optional<HttpResponse> response = {},
              std::optional<QString> message = {}, std::exception_ptr cause = {},
              std::optional<QString> stackTrace = {});

    HttpErrorKind kind() const { return m_kind; }
    const std::shared_ptr<const HttpRequest>& request() const { return m_request; }
    const std::optional<HttpResponse>& response() const { return m_response; }
    // The error's own message, when it has one (message() gives it or the empty text).
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    std::exception_ptr cause() const { return m_cause; }
    const std::optional<QString>& stackTrace() const { return m_stackTrace; }
    // Status of the response, or 0 without one.
    int statusCode() const { return m_response ? m_response->statusCode : 0; }

    QString toString() const override;

private:
    HttpErrorKind m_kind;
    std::shared_ptr<const HttpRequest> m_request;
    std::optional<HttpResponse> m_response;
    std::optional<QString> m_errorMessage;
    std::exception_ptr m_cause;
    std::optional<QString> m_stackTrace;
};

} // namespace mz

Q_DECLARE_METATYPE(mz::HttpErrorKind)
