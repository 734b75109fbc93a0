#pragma once

#include "RequestAttributes.h"

#include "core/async/CancelToken.h"
#include "core/result/HttpError.h"
#include "core/result/JsonFwd.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

using QueryParams = QList<QPair<QString, QString>>;

struct MultipartField {
    QString name;
    QString value;
};

// A file part: the bytes in memory, or the file at `filePath` streamed from disk when `data` is empty.
struct MultipartFile {
    QString name;
    QString fileName;
    QByteArray contentType = "application/octet-stream";
    QByteArray data;
    QString filePath;
};

struct MultipartBody {
    QList<MultipartField> fields;
    QList<MultipartFile> files;
    // The file parts go before the fields (for a service that reads the parts in a fixed order).
    bool filesFirst = false;
};

// Per-phase time-outs: connect (until the connection carries the request), send (between chunks of the body),
// receive (between chunks of the reply).
struct HttpTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds send{10'000};
    std::chrono::milliseconds receive{10'000};
    bool operator==(const HttpTimeouts&) const = default;
};

// Receives download progress: bytes so far and the total (-1 when unknown).
using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

// One request of the HTTP client. Interceptors share it through a shared_ptr and may change it; a re-send through
// the same client sends this same object again, so its attributes survive.
struct HttpRequest {
    QByteArray method = "GET";
    // A path under the base URL, or an absolute URL.
    QString path;
    // Taken from the client when empty.
    QString baseUrl;
    QueryParams query;
    HttpHeaders headers;
    // JSON body (null pointer: none); a multipart body wins when both are set.
    std::shared_ptr<const Json> jsonBody;
    std::optional<MultipartBody> multipart;
    RequestAttributes attributes;
    CancelToken cancelToken;
    // Override the client's time-outs for this request.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // When set, a 2xx reply body is streamed into this file instead of being decoded (the file appears only once
    // the whole body arrived).
    QString saveToFile;
    ProgressCallback onReceiveProgress;
    // When set, a 2xx JSON reply is read onto a tape (HttpResponse::tape) for readers that read it in place, instead
    // of being decoded into a document.
    bool replyOnTape = false;

    static std::shared_ptr<HttpRequest> make(QByteArray method, QString path);

    // First header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Replaces every header of that name (any case) by one.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);

    // The URL the request goes to: the path resolved against the base URL, with the query appended.
    QUrl url() const;
};

} // namespace mz
