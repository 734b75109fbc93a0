#pragma once

#include "HttpClient.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// What the save dialog is asked: a suggested file name and the file type offered.
struct SaveLocationRequest {
    QString suggestedName;
    QString fileTypeLabel; // "MP4 Video"
    QString mimeType;      // "video/mp4"
    QString extension;     // "mp4"
};

// Asks the user where to save a file: the chosen path, or none when the user cancels.
using SaveLocationPicker = std::function<QCoro::Task<std::optional<QString>>(SaveLocationRequest request)>;

struct DownloadOptions {
    // User-declared, so the struct is no aggregate: g++ 12 destroys an aggregate default argument of a co_await
    // expression twice.
    DownloadOptions() {}
    HttpHeaders headers;
    CancelToken cancelToken;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    ProgressCallback onProgress;
};

// No interceptors, base URL or default headers; connect and send 15 s, receive 30 min; of a failure's body at most
// the first 64 KiB.
HttpClientOptions downloadHttpClientOptions(TimerSource& timers);

// The client for large file downloads, kept apart from the API's client (not limited, not retried, not logged),
// with the save dialog's function.
class DownloadClient {
public:
    explicit DownloadClient(std::shared_ptr<HttpClient> http, SaveLocationPicker picker = {});

    const std::shared_ptr<HttpClient>& http() const { return m_http; }

    void setSaveLocationPicker(SaveLocationPicker picker) { m_picker = std::move(picker); }
    // The path the user chose, or none when the user cancelled or no dialog is installed.
    QCoro::Task<std::optional<QString>> pickSaveLocation(SaveLocationRequest request) const;

    // Streams `url` into `targetPath`. The file appears only when the whole 2xx body has arrived; on any failure
    // or cancellation nothing is left behind and an earlier file of that name stays as it was. The response
    // carries the status and headers (no body).
    QCoro::Task<HttpResponse> download(QString url, QString targetPath, DownloadOptions options = {});

private:
    std::shared_ptr<HttpClient> m_http;
    SaveLocationPicker m_picker;
};

} // namespace mz
