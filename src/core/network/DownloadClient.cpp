/*
 * Sets up and starts file downloads, and asks for the place to save them. The methods of
 * DownloadClient are no coroutines themselves: they hand back the task made by the picker or by
 * the HTTP client, and the caller awaits it.
 */
#include "DownloadClient.h"

namespace mz {

namespace {
// Gives pickSaveLocation a task to return when no picker is installed, so callers await the same
// type and see the same result as after a cancelled dialog.
QCoro::Task<std::optional<QString>> noLocation() {
    co_return std::nullopt;
}
} // namespace

HttpClientOptions downloadHttpClientOptions(TimerSource& timers) {
    HttpClientOptions options;
    // Only the address is kept, so the timer source must outlive the options and whatever client
    // uses them.
    options.timers = &timers;
    options.timeouts.connect = std::chrono::seconds(15);
    options.timeouts.send = std::chrono::seconds(15);
    options.timeouts.receive = std::chrono::minutes(30);
    // A failure's body only explains the status; a server that sends a large one is not read to its end.
    options.maxFileErrorBodyBytes = 64 * 1024;
    return options;
}

DownloadClient::DownloadClient(std::shared_ptr<HttpClient> http, SaveLocationPicker picker)
    : m_http(std::move(http)), m_picker(std::move(picker)) {}

QCoro::Task<std::optional<QString>> DownloadClient::pickSaveLocation(SaveLocationRequest request) const {
    if (!m_picker)
        return noLocation();
    return m_picker(std::move(request));
}

QCoro::Task<HttpResponse> DownloadClient::download(QString url, QString targetPath, DownloadOptions options) {
    auto request = HttpRequest::make("GET", std::move(url));
    // The options were passed by value, so their contents are moved into the request and the
    // caller's own copy is unaffected.
    request->headers = std::move(options.headers);
    request->cancelToken = std::move(options.cancelToken);
    request->receiveTimeout = options.receiveTimeout;
    request->onReceiveProgress = std::move(options.onProgress);
    // Naming a target file is what makes this request a download to disk; the other fields are
    // ordinary request settings.
    request->saveToFile = std::move(targetPath);
    return m_http->fetch(std::move(request));
}

} // namespace mz
