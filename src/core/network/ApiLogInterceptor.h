#pragma once

#include "HttpInterceptor.h"

#include <QStringList>

namespace mz {

// The last stage of the API's client: describes every failed request on the debug console (development builds)
// with its kind, route, status and a redacted, bounded dump of the reply body; payment replies are never dumped.
// Passes everything on unchanged and never fails a request.
class ApiLogInterceptor final : public HttpInterceptor {
public:
    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error) override;

    // The lines written for this error of this request.
    static QStringList errorLines(const HttpRequest& request, const HttpError& error);
};

} // namespace mz
