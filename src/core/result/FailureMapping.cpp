/*
 * Sorts HTTP client errors into the program's failure kinds, first by error kind and then, for a
 * bad response, by status code, and holds the one failure reused for unrecognised errors.
 */
#include "FailureMapping.h"

namespace mz {

AppFailure failureFromHttpError(const HttpError& error) {
    const QString message = error.errorMessage().value_or(QStringLiteral("Network error"));
    const auto& stack = error.stackTrace();
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError: return NetworkFailure(message, stack);
    case HttpErrorKind::badCertificate:
    case HttpErrorKind::unknown: return UnexpectedFailure(message, stack);
    case HttpErrorKind::cancel: return UnexpectedFailure(QStringLiteral("请求已取消"), stack);
    // Only this kind goes on to the status switch below; the others have already returned.
    case HttpErrorKind::badResponse: break;
    }
    const int status = error.statusCode();
    switch (status) {
    case 401: return UnauthorizedFailure(message, stack);
    case 403: return ForbiddenFailure(message, stack);
    case 404: return NotFoundFailure(message, stack);
    case 409: return ConflictFailure(message, stack);
    case 422: return ValidationFailure(message, stack);
    // An error without a response reports status 0, which becomes 500; a 503 keeps its number.
    default: return ServerFailure(status == 0 ? 500 : status, message, stack);
    }
}

const AppFailure& sharedUnexpectedFailure() {
    // Built on first use and kept until exit, so callers may hold the reference.
    static const UnexpectedFailure failure(userFacingMessages::generic);
    return failure;
}

} // namespace mz
