/*
 * Turns a failed request into a few lines of debug text and always lets the error continue to the
 * next stage. The text is built by errorLines and printed only while diagnostics are enabled.
 */
#include "ApiLogInterceptor.h"

#include "ApiRouteKey.h"

#include "core/logging/LogRedaction.h"
#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {
QString kindName(HttpErrorKind kind) {
    // Cuts the text after its first dot, so the example becomes "BADRESPONSE"; without a dot
    // indexOf gives -1 and the whole text is kept.
    const QString text = toString(kind); // "HttpErrorKind.badResponse"
    return text.mid(text.indexOf(QLatin1Char('.')) + 1).toUpper();
}
} // namespace

QStringList ApiLogInterceptor::errorLines(const HttpRequest& request, const HttpError& error) {
    QStringList lines;
    lines << QStringLiteral("│ ❌ ") + kindName(error.kind()) + QLatin1Char(' ') +
                 apiRouteKey(request.method, request.path);
    if (const auto& response = error.response()) {
        lines << QStringLiteral("│ 📊 Status: %1").arg(response->statusCode);
        // On a sensitive path the route and status lines are still written and only the body is
        // left out.
        if (response->body && !response->body->is_null() && !isSensitiveLogPath(request.path)) {
            for (const auto& line : prettyLogLines(redactForLog(*response->body)))
                lines << QStringLiteral("│   ") + line;
        }
    }
    return lines;
}

QCoro::Task<InterceptorStep> ApiLogInterceptor::onError(std::shared_ptr<HttpRequest> request, HttpError error) {
    if (diagnostics::enabled()) {
        try {
            for (const auto& line : errorLines(*request, error))
                diagnostics::debugLine(line);
        } catch (...) {
            // Logging never fails a request.
        }
    }
    co_return InterceptorStep::next();
}

} // namespace mz
