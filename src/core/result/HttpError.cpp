/*
 * Gives access to a reply's JSON and headers, and carries a failed request as an exception. A
 * decoded body takes precedence over the tape, which is asked for its document only when there is
 * no body. The error keeps its message twice: as plain text in the base class and as an optional
 * that tells a missing message from an empty one.
 */
#include "HttpError.h"

#include "ReplyTape.h"

#include <nlohmann/json.hpp>

namespace mz {

QString toString(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::connectionTimeout:
        return QStringLiteral("HttpErrorKind.connectionTimeout");
    case HttpErrorKind::sendTimeout:
        return QStringLiteral("HttpErrorKind.sendTimeout");
    case HttpErrorKind::receiveTimeout:
        return QStringLiteral("HttpErrorKind.receiveTimeout");
    case HttpErrorKind::badCertificate:
        return QStringLiteral("HttpErrorKind.badCertificate");
    case HttpErrorKind::badResponse:
        return QStringLiteral("HttpErrorKind.badResponse");
    case HttpErrorKind::cancel:
        return QStringLiteral("HttpErrorKind.cancel");
    case HttpErrorKind::connectionError:
        return QStringLiteral("HttpErrorKind.connectionError");
    case HttpErrorKind::unknown:
        return QStringLiteral("HttpErrorKind.unknown");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

const Json& HttpResponse::json() const {
    static const Json null;
    if (body)
        return *body;
    return tape ? tape->document() : null;
}

Json HttpResponse::takeJson() && {
    if (!body)
        return tape ? tape->document() : Json();
    // Another holder still reads this document, so moving out of it would empty it under them.
    if (body.use_count() > 1)
        return *body;
    Json taken = std::move(const_cast<Json&>(*body));
    // Drops the pointer to the moved-from document, so a later json() cannot return its remains.
    body.reset();
    return taken;
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The base is initialised first, so value_or() copies the message before the member initialiser
// moves it away.
HttpError::HttpError(HttpErrorKind kind, std::shared_ptr<const HttpRequest> request,
                     std::optional<HttpResponse> response, std::optional<QString> message, std::exception_ptr cause,
                     std::optional<QString> stackTrace)
    : Exception(message.value_or(QString())), m_kind(kind), m_request(std::move(request)),
      m_response(std::move(response)), m_errorMessage(std::move(message)), m_cause(cause),
      m_stackTrace(std::move(stackTrace)) {}

QString HttpError::toString() const {
    QString text = QStringLiteral("HttpError(") + mz::toString(m_kind);
    // A 404 with message "Not Found" reads "HttpError(HttpErrorKind.badResponse, status 404, Not
    // Found)"; without a response or message, that part is dropped.
    if (m_response)
        text += QStringLiteral(", status %1").arg(m_response->statusCode);
    if (m_errorMessage)
        text += QStringLiteral(", ") + *m_errorMessage;
    return text + QStringLiteral(")");
}

} // namespace mz
