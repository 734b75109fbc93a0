/*
 * Sends HTTP requests through Qt and hands each outcome back to a coroutine, either as a 2xx
 * response or as a thrown HttpError. A fetch runs the interceptors' request pass, then dispatch(),
 * then their response or error pass; a status outside 200 to 299 takes the error pass. dispatch()
 * keeps one HttpTransfer in its coroutine frame, which turns the signals of a QNetworkReply into
 * phases with time limits and gathers the body in memory or in a file. Failures, limits and
 * cancellation meet in finish(), which sets either the response or the error before the waiting
 * coroutine is queued to resume. The client keeps a set of live transfers, so that a forced close
 * can abort them.
 */
#include "HttpClient.h"

#include "ReplyBody.h"

#include "core/async/TimerSource.h"
#include "core/result/Exceptions.h"
#include "core/result/ReplyTape.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include <coroutine>

namespace mz {

namespace {

using std::chrono::milliseconds;

HttpError unknownError(const std::shared_ptr<const HttpRequest>& request, std::exception_ptr cause) {
    return HttpError(HttpErrorKind::unknown, request, std::nullopt, describeException(cause), cause);
}

// A value the enum does not list has no key and gives a null string.
QString networkErrorName(QNetworkReply::NetworkError error) {
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

// Which error kind a transport failure of QNetworkReply is. Messages name the Qt error only: Qt's own error text
// holds the whole URL with its query.
HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError error) {
    // The named cases come first because the numeric test below would swallow some of them: Qt's
    // TimeoutError is 4 and would otherwise count as a plain connection error.
    switch (error) {
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::connectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::badCertificate;
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return HttpErrorKind::unknown;
    default:
        break;
    }
    // Qt numbers connection errors from 1 and proxy errors from 101, so everything below 200
    // concerns reaching the server. HostNotFoundError (3) becomes connectionError, while
    // ContentNotFoundError (203) falls through to unknown.
    if (error < 200 || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError)
        return HttpErrorKind::connectionError;
    return HttpErrorKind::unknown;
}

// Errors that Qt raises for a transfer that never got a whole reply (as opposed to an HTTP error status).
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt also reports HTTP error statuses as errors: a 404 arrives as ContentNotFoundError (203).
    // That yields false here, so finish() still delivers the reply with its status and body.
    return error != QNetworkReply::NoError &&
           (error < 200 || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError);
}

QByteArray dispositionValue(const QString& text) {
    // The form-data escaping of names: a quote or line break cannot end the header value.
    QByteArray out = text.toUtf8();
    // A name such as a"b is sent as a%22b.
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QString describeTimeout(const char* phase, milliseconds limit) {
    return QStringLiteral("%1 timeout after %2 ms").arg(QLatin1String(phase)).arg(limit.count());
}

// How much of a body the network thread may hold for the app thread before it stops reading the socket. Without a
// bound it reads all the server sends, however slow the app thread is to take it (a stream of small deliveries
// keeps Qt from ever signalling readyRead), so a faulty or hostile server could fill memory before the cap is seen.
constexpr qint64 networkReadAheadBytes = 4 * 1024 * 1024;

QString describeOversize(qint64 limit) {
    return QStringLiteral("Reply larger than %1 bytes").arg(limit);
}

} // namespace

// The error kind cannot tell these cases apart, since an oversized reply is a connectionError and
// a passed deadline takes the timeout kind of its phase. The test therefore rests on the message
// prefixes, which must stay in step with describeOversize() and describeDeadline().
bool exceedsReplyLimits(const HttpError& error) {
    const QString message = error.errorMessage().value_or(QString());
    return message.startsWith(QLatin1String("Reply larger than ")) ||
           message.startsWith(QLatin1String("Reply deadline of "));
}

// One transfer on the network: the reply, its phase timers, its cancel hook and its outcome. Lives in the frame
// of the dispatching coroutine; the coroutine is resumed through the event loop, never inside a Qt signal.
class HttpTransfer : public QObject {
public:
    // The order matters: the signal handlers compare phases with < and <= so that a late upload
    // signal cannot move a transfer back from receiving to sending.
    enum class Phase { connecting, sending, receiving, done };

    HttpTransfer(HttpClient& client, std::shared_ptr<HttpRequest> request)
        : m_client(client), m_request(std::move(request)), m_timer(client.timers()), m_deadline(client.timers()) {
        // The set holds bare pointers, so the destructor must take this one out again. The client
        // itself outlives the transfer because dispatch() holds a shared pointer to it.
        m_client.m_transfers.insert(this);
        const auto& timeouts = m_client.m_options.timeouts;
        // A limit set on the request wins over the client's own.
        m_connectTimeout = m_request->connectTimeout.value_or(timeouts.connect);
        m_sendTimeout = m_request->sendTimeout.value_or(timeouts.send);
        m_receiveTimeout = m_request->receiveTimeout.value_or(timeouts.receive);
        m_maxBodyBytes = m_client.m_options.maxReplyBytes;
        m_maxFileErrorBodyBytes = m_client.m_options.maxFileErrorBodyBytes;
    }

    // Also covers a coroutine frame destroyed in mid-transfer. After a normal end complete() has
    // already let go of the reply, and the file is closed out, so little is left to do.
    ~HttpTransfer() override {
        m_client.m_transfers.erase(this);
        if (m_reply) {
            // Must come before abort(), which emits finished at once and would otherwise call
            // finish() on an object being destroyed.
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
        if (m_file)
            m_file->cancelWriting();
    }

    // Sets up and starts the transfer; false when it failed before anything was sent (the outcome says why).
    bool start() {
        if (!m_request->saveToFile.isEmpty()) {
            // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
            // failed download leaves an existing file as it was.
            m_file = std::make_unique<QSaveFile>(m_request->saveToFile);
            if (!m_file->open(QIODevice::WriteOnly)) {
                fail(HttpErrorKind::unknown, QStringLiteral("Cannot open the download file"));
                return false;
            }
        }

        QNetworkRequest request(m_request->url());
        const bool multipart = m_request->multipart.has_value();
        for (const auto& [name, value] : m_request->headers) {
            // Qt writes this header itself for a multipart body, with the boundary that separates
            // the parts. A caller's or default value, such as application/json, would hide that
            // boundary from the server.
            if (multipart && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                continue;
            request.setRawHeader(name, value);
        }
        // The strict policy refuses a hop to another scheme, host or port; the looser one refuses
        // only a step from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, m_client.m_options.sameOriginRedirectsOnly
                                                                           ? QNetworkRequest::SameOriginRedirectPolicy
                                                                           : QNetworkRequest::NoLessSafeRedirectPolicy);

        auto* manager = m_client.m_manager;
        const QByteArray& method = m_request->method;
        if (multipart) {
            QHttpMultiPart* parts = buildMultipart();
            // buildMultipart() has already called fail(), so the error is set.
            if (!parts)
                return false;
            m_reply = manager->sendCustomRequest(request, method, parts);
            // The parts, and the upload files they own, are read while the request is being sent,
            // so they must live as long as the reply.
            parts->setParent(m_reply);
        } else if (m_request->jsonBody) {
            if (!m_request->hasHeader("Content-Type"))
                request.setRawHeader("Content-Type", "application/json");
            m_reply =
                manager->sendCustomRequest(request, method, QByteArray::fromStdString(m_request->jsonBody->dump()));
        } else if (method == "GET") {
            m_reply = manager->get(request);
        } else if (method == "HEAD") {
            m_reply = manager->head(request);
        } else {
            // No upload device for an empty body: with an empty one Qt never reports the request as sent, which
            // would keep the transfer in its connect phase.
            if (method == "POST" || method == "PUT" || method == "PATCH")
                request.setRawHeader("Content-Length", "0");
            m_reply = manager->sendCustomRequest(request, method);
        }

        m_reply->setReadBufferSize(networkReadAheadBytes);

        // Each report of sent bytes restarts the send limit, so a long upload may take longer than
        // that limit as long as it keeps moving.
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0 && m_phase <= Phase::sending)
                enter(Phase::sending);
        });
#if QT_CONFIG(ssl)
        // A finished TLS handshake ends the connect phase. Plain http has no such signal and
        // leaves that phase with the first upload progress or with requestSent.
        connect(m_reply, &QNetworkReply::encrypted, this, [this]() {
            if (m_phase == Phase::connecting)
                enter(Phase::sending);
        });
        // Only noted, not overridden: Qt then fails the transfer, and finish() uses the flag to
        // report a bad certificate instead of a general failure.
        connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>&) { m_sslFailed = true; });
#endif
        connect(m_reply, &QNetworkReply::requestSent, this, [this]() {
            // If the reply's headers were seen first, the receive limit is already running and is
            // not restarted here.
            if (m_phase < Phase::receiving)
                enter(Phase::receiving);
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this]() {
            enter(Phase::receiving);
            checkAnnouncedLength();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this]() { readAvailable(); });
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // Bytes already read restarted the phase limit when they were read.
            if (received > m_bytesRead)
                enter(Phase::receiving);
            if (m_request->onReceiveProgress)
                m_request->onReceiveProgress(received, total);
        });
        connect(m_reply, &QNetworkReply::finished, this, [this]() { finish(); });

        enter(Phase::connecting);
        // Runs beside the phase limits and is not restarted by enter(). It starts here, so time
        // spent in interceptors does not count towards it.
        if (const auto& deadline = m_client.m_options.replyDeadline) {
            // Per-phase limits restart with every chunk: a reply trickled in just faster than they would otherwise
            // keep the request open for ever.
            m_deadline.start(*deadline,
                             [this, limit = *deadline]() { abortAs(deadlineKind(), describeDeadline(limit)); });
        }
        if (m_request->cancelToken.canCancel()) {
            m_cancel.emplace(m_request->cancelToken, [this]() {
                abortAs(HttpErrorKind::cancel, m_request->cancelToken.reason().isEmpty()
                                                   ? QStringLiteral("Request cancelled")
                                                   : m_request->cancelToken.reason());
            });
        }
        return true;
    }

    // Aborts the transfer; it finishes with an error of this kind.
    void abortAs(HttpErrorKind kind, QString message) {
        // The first reason wins: a later timeout, cancel or close does not replace it.
        if (m_phase == Phase::done || m_abortKind)
            return;
        // Kind and message must be set before abort(), because finish() runs inside that call and
        // reads them. Once it returns, m_reply may be null.
        m_abortKind = kind;
        m_abortMessage = std::move(message);
        m_timer.stop();
        m_deadline.stop();
        if (m_reply)
            m_reply->abort(); // emits finished at once
    }

    bool isDone() const {
        return m_phase == Phase::done;
    }

    // Holds a single waiter, so a transfer may be awaited by one coroutine only. A transfer that
    // is already done does not suspend it.
    struct Awaiter {
        HttpTransfer* transfer;
        bool await_ready() const noexcept { return transfer->m_phase == Phase::done; }
        void await_suspend(std::coroutine_handle<> handle) { transfer->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() {
        return Awaiter{this};
    }

    // The outcome once done: a response (any status) or an error.
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;

private:
    // Names the phase the deadline interrupted: a passed deadline while still connecting is a
    // connectionTimeout, one during the body a receiveTimeout.
    HttpErrorKind deadlineKind() const {
        switch (m_phase) {
        case Phase::connecting:
            return HttpErrorKind::connectionTimeout;
        case Phase::sending:
            return HttpErrorKind::sendTimeout;
        default:
            return HttpErrorKind::receiveTimeout;
        }
    }

    static QString describeDeadline(milliseconds limit) {
        return QStringLiteral("Reply deadline of %1 ms passed").arg(limit.count());
    }

    // Whether the body held in memory would pass the cap; only bodies that go into a file are not held.
    bool holdsBody(int status) const {
        // With a download file, a 200 body goes to disk and gives false, while a 404 body is kept
        // for the error and gives true. Without a file it is always true.
        return !(m_file && status >= 200 && status < 300);
    }

    // A reply that announces a body larger than the cap is refused before any of it is read.
    void checkAnnouncedLength() {
        if (m_maxBodyBytes <= 0 || !m_reply || !holdsBody(statusCode()))
            return;
        // A reply without a Content-Length leaves ok false and passes here; readAvailable() then
        // applies the cap to the bytes as they come.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        bool ok = false;
        const qint64 announced = length.toLongLong(&ok);
        if (ok && announced > m_maxBodyBytes)
            abortAs(HttpErrorKind::connectionError, describeOversize(m_maxBodyBytes));
    }

    // Entering the current phase again is meaningful: it restarts that phase's limit. Once done, a
    // transfer stays done, so a late signal cannot start a timer again.
    void enter(Phase phase) {
        if (m_phase == Phase::done)
            return;
        m_phase = phase;
        switch (phase) {
        case Phase::connecting:
            m_timer.start(m_connectTimeout, [this]() {
                abortAs(HttpErrorKind::connectionTimeout, describeTimeout("Connect", m_connectTimeout));
            });
            break;
        case Phase::sending:
            m_timer.start(m_sendTimeout,
                          [this]() { abortAs(HttpErrorKind::sendTimeout, describeTimeout("Send", m_sendTimeout)); });
            break;
        case Phase::receiving:
            m_timer.start(m_receiveTimeout, [this]() {
                abortAs(HttpErrorKind::receiveTimeout, describeTimeout("Receive", m_receiveTimeout));
            });
            break;
        case Phase::done:
            m_timer.stop();
            break;
        }
    }

    // Returns null after calling fail() when an upload file cannot be opened. Otherwise the caller
    // must give the result an owner.
    QHttpMultiPart* buildMultipart() {
        auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto appendFields = [this, parts]() {
            for (const auto& field : m_request->multipart->fields) {
                QHttpPart part;
                part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionValue(field.name) + "\"");
                part.setBody(field.value.toUtf8());
                parts->append(part);
            }
        };
        if (!m_request->multipart->filesFirst)
            appendFields();
        for (const auto& file : m_request->multipart->files) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionValue(file.name) +
                                                         "\"; filename=\"" + dispositionValue(file.fileName) + "\"");
            part.setRawHeader("Content-Type", file.contentType);
            // Data in memory wins over a path. The path is opened only when the data is empty, and
            // with neither the part is sent empty.
            if (!file.data.isEmpty() || file.filePath.isEmpty()) {
                part.setBody(file.data);
            } else {
                // A part does not own its body device, so the file is made a child of the
                // multipart object and is deleted with it.
                auto* device = new QFile(file.filePath, parts);
                if (!device->open(QIODevice::ReadOnly)) {
                    delete parts;
                    fail(HttpErrorKind::unknown, QStringLiteral("Cannot read the upload file"));
                    return nullptr;
                }
                part.setBodyDevice(device);
            }
            parts->append(part);
        }
        if (m_request->multipart->filesFirst)
            appendFields();
        return parts;
    }

    // Gives 0 while no HTTP status is known; finish() takes that as no reply at all.
    int statusCode() const {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    }

    // A download's failure body has said enough: the status and its first bytes answer, the rest is never read.
    void cutErrorBody(int status) {
        // Saved before abort() so that finish(), which runs inside that call, sees a cut reply and
        // delivers it as a response rather than reporting the abort as a failure.
        m_cut = CutReply{status, m_reply->rawHeaderPairs()};
        m_timer.stop();
        m_deadline.stop();
        m_reply->abort(); // emits finished at once
    }

    void readAvailable() {
        if (m_cut)
            return;
        // Takes all that is buffered. The read buffer is bounded, so bytes left here would in the
        // end stop the network side from reading on.
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            return;
        m_bytesRead += chunk.size();
        enter(Phase::receiving);
        const int status = statusCode();
        if (!holdsBody(status)) {
            // A short write, as on a full disk, ends the transfer, so a file with a gap is never
            // committed.
            if (m_file->write(chunk) != chunk.size()) {
                abortAs(HttpErrorKind::unknown, QStringLiteral("Cannot write the download file"));
            }
            return;
        }
        // Only failure bodies of a download get this far with a file. With a limit of 1000, 900
        // bytes held and a chunk of 300, the first 100 are kept and the rest is cut; a body of
        // exactly 1000 is not cut. Zero or less turns the limit off.
        if (m_file && m_maxFileErrorBodyBytes > 0 && m_body.size() + chunk.size() > m_maxFileErrorBodyBytes) {
            m_body += chunk.left(m_maxFileErrorBodyBytes - m_body.size());
            cutErrorBody(status);
            return;
        }
        if (m_maxBodyBytes > 0 && m_body.size() + chunk.size() > m_maxBodyBytes) {
            // Unlike a cut error body, an oversized reply gives an error and none of its bytes.
            m_body.clear();
            abortAs(HttpErrorKind::connectionError, describeOversize(m_maxBodyBytes));
            return;
        }
        m_body += chunk;
    }

    void finish() {
        if (m_phase == Phase::done)
            return;
        // Takes the bytes that came with the end of the reply. This read can itself hit a limit or
        // a write failure, which is why the abort and cut states are tested only after it.
        if (!m_abortKind)
            readAvailable();
        m_timer.stop();
        m_cancel.reset();
        const QNetworkReply::NetworkError code = m_reply->error();
        const int status = m_cut ? m_cut->status : statusCode();

        // The order of these tests matters. An abort made here, whether for a limit or a cut,
        // leaves Qt reporting a cancelled operation, so our own record of the cause must be asked
        // before Qt's error code.
        if (m_abortKind) {
            fail(*m_abortKind, m_abortMessage);
        } else if (m_cut) {
            // The certificate flag counts only when no HTTP status came; with a status there was a
            // reply to judge instead.
            respond(status, std::move(m_cut->headers));
        } else if (m_sslFailed && status == 0) {
            fail(HttpErrorKind::badCertificate, QStringLiteral("Bad certificate (%1)").arg(networkErrorName(code)));
        } else if (isTransportError(code) || status == 0) {
            // No error and yet no HTTP status is still a failure, since there is nothing to answer
            // with.
            const HttpErrorKind kind =
                code == QNetworkReply::NoError ? HttpErrorKind::unknown : kindOfNetworkError(code);
            fail(kind, QStringLiteral("Transfer failed (%1)").arg(networkErrorName(code)));
        } else {
            respond(status, m_reply->rawHeaderPairs());
        }
    }

    void respond(int status, HttpHeaders headers) {
        HttpResponse reply;
        reply.statusCode = status;
        reply.headers = std::move(headers);
        reply.request = m_request;
        reply.rawBody = std::move(m_body);
        // Callers read the decoded form or the tape; the text stays only for bodies that are not JSON (images, junk).
        if (m_request->replyOnTape && status >= 200 && status < 300 && !m_file)
            reply.tape = ReplyTape::read(reply.rawBody);
        else
            reply.body = decodeReplyBody(reply.rawBody);
        if (reply.body || reply.tape)
            reply.rawBody.clear();
        if (m_file) {
            // Only a whole 2xx body becomes the file; anything else leaves no file behind.
            const bool keep = status >= 200 && status < 300 && !m_cut;
            // commit() can fail as well, for example when the target cannot be replaced. The
            // request then fails although the server answered 2xx.
            const bool committed = keep ? m_file->commit() : (m_file->cancelWriting(), false);
            m_file.reset();
            if (keep && !committed) {
                fail(HttpErrorKind::unknown, QStringLiteral("Cannot write the download file"));
                return;
            }
        }
        response = std::move(reply);
        complete();
    }

    // Also used by start() before there is a reply or a waiter; complete() copes with both being
    // absent.
    void fail(HttpErrorKind kind, QString message) {
        if (m_file) {
            m_file->cancelWriting();
            m_file.reset();
        }
        error.emplace(kind, m_request, std::nullopt, std::move(message));
        complete();
    }

    void complete() {
        // Set first, so that anything arriving during the clean-up finds the transfer done and
        // returns.
        m_phase = Phase::done;
        m_timer.stop();
        m_deadline.stop();
        m_cancel.reset();
        if (m_reply) {
            m_reply->disconnect(this);
            // Often runs inside one of the reply's own signals, where deleting it directly would
            // pull the object from under Qt.
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        if (auto waiter = std::exchange(m_waiter, {})) {
            // Resuming may destroy this transfer along with the coroutine's frame, so it waits for
            // the event loop. With this object as context, the call is dropped if the transfer is
            // destroyed first.
            QMetaObject::invokeMethod(
                this, [waiter]() { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    HttpClient& m_client;
    std::shared_ptr<HttpRequest> m_request;
    QNetworkReply* m_reply = nullptr;
    Phase m_phase = Phase::connecting;
    ScopedTimer m_timer;
    ScopedTimer m_deadline;
    std::optional<CancelRegistration> m_cancel;
    milliseconds m_connectTimeout{};
    milliseconds m_sendTimeout{};
    milliseconds m_receiveTimeout{};
    qint64 m_maxBodyBytes = 0;
    qint64 m_maxFileErrorBodyBytes = 0;
    struct CutReply {
        int status = 0;
        HttpHeaders headers;
    };
    // Set when a download's error body was cut short; holds what is needed from the reply to
    // answer after the abort.
    std::optional<CutReply> m_cut;
    // Set at most once, by abortAs(); when present it decides the outcome in finish().
    std::optional<HttpErrorKind> m_abortKind;
    QString m_abortMessage;
    bool m_sslFailed = false;
    // Body bytes taken from the reply so far, whether held or written to the file.
    qint64 m_bytesRead = 0;
    QByteArray m_body;
    std::unique_ptr<QSaveFile> m_file;
    std::coroutine_handle<> m_waiter;
};

// Only the address of the timer source is kept, so it must outlive the client. Replies are capped
// at 16 MiB (16777216 bytes) and each transfer at 60 seconds in all, however steadily data
// arrives.
HttpClientOptions apiHttpClientOptions(const QString& baseUrl, TimerSource& timers) {
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.timers = &timers;
    options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    options.timeouts = HttpTimeouts{};
    options.replyDeadline = std::chrono::seconds(60);
    options.maxReplyBytes = 16 * 1024 * 1024;
    options.sameOriginRedirectsOnly = true;
    return options;
}

HttpError cancelError(std::shared_ptr<const HttpRequest> request, const QString& reason) {
    return HttpError(HttpErrorKind::cancel, std::move(request), std::nullopt,
                     reason.isEmpty() ? QStringLiteral("Request cancelled") : reason);
}

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options)), m_manager(new QNetworkAccessManager()) {}

HttpClient::~HttpClient() {
    // The last owner may let go inside a reply's signal: never delete the manager synchronously.
    m_manager->deleteLater();
}

std::shared_ptr<HttpClient> HttpClient::create(HttpClientOptions options) {
    // Checked here because timers() dereferences the pointer without a test.
    if (!options.timers)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("timers"));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

TimerSource& HttpClient::timers() const {
    return *m_options.timers;
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    if (interceptor)
        m_interceptors.push_back(std::move(interceptor));
}

void HttpClient::addInterceptor(const HttpInterceptorFactory& factory) {
    // The interceptor gets a weak reference: a shared one would form a cycle with the client's own
    // list, and neither would be freed. A factory that returns null adds nothing.
    if (factory)
        addInterceptor(factory(weak_from_this()));
}

// Without force, running transfers go on to their end and only new dispatches are refused.
void HttpClient::close(bool force) {
    m_closed = true;
    if (!force)
        return;
    // Iterates over a copy, because each transfer removes itself from the original set when it is
    // destroyed.
    const auto transfers = m_transfers;
    for (auto* transfer : transfers)
        transfer->abortAs(HttpErrorKind::cancel, QStringLiteral("HTTP client closed"));
    m_aborted.cancel(QStringLiteral("HTTP client closed"));
}

// The running coroutine holds its own shared pointer, so a caller may drop the client while a
// request is under way.
QCoro::Task<HttpResponse> HttpClient::fetch(std::shared_ptr<HttpRequest> request) {
    return run(shared_from_this(), std::move(request));
}

// Interceptors can end the run early or switch passes. By the time the error pass begins, error is
// set: either a step rejected or dispatch() threw.
QCoro::Task<HttpResponse> HttpClient::run(std::shared_ptr<HttpClient> self, std::shared_ptr<HttpRequest> request) {
    if (request->baseUrl.isEmpty())
        request->baseUrl = self->m_options.baseUrl;
    // Client headers only fill gaps; one already on the request is kept. Both this and the base
    // address change the caller's request object itself.
    for (const auto& [name, value] : self->m_options.headers) {
        if (!request->hasHeader(name))
            request->headers.append({name, value});
    }
    const auto chain = self->m_interceptors; // stages added meanwhile do not join a running request

    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool dispatching = true;

    for (const auto& interceptor : chain) {
        InterceptorStep step;
        try {
            step = co_await interceptor->onRequest(request);
        } catch (const HttpError& thrown) {
            // An exception counts as a rejection with callFollowing set, so the interceptors'
            // error pass still sees it.
            step = InterceptorStep::reject(thrown, true);
        } catch (...) {
            step = InterceptorStep::reject(unknownError(request, std::current_exception()), true);
        }
        if (step.action == InterceptorStep::Action::next)
            continue;
        dispatching = false;
        if (step.action == InterceptorStep::Action::resolve) {
            // Without callFollowing the answer goes straight to the caller and skips the response
            // pass. With it, the response pass runs from the first interceptor of the chain, not
            // from the one after this.
            if (!step.callFollowing)
                co_return std::move(*step.response);
            response = std::move(step.response);
        } else {
            if (!step.callFollowing)
                throw std::move(*step.error);
            error = std::move(step.error);
        }
        break;
    }

    if (dispatching) {
        try {
            // Non-2xx replies arrive here as a thrown badResponse, so onResponse sees them only if
            // an interceptor supplied such a reply itself.
            response = co_await dispatch(self, request);
        } catch (const HttpError& thrown) {
            error = thrown;
        } catch (...) {
            error = unknownError(request, std::current_exception());
        }
    }

    if (response) {
        for (const auto& interceptor : chain) {
            InterceptorStep step;
            try {
                step = co_await interceptor->onResponse(request, *response);
            } catch (const HttpError& thrown) {
                step = InterceptorStep::reject(thrown, true);
            } catch (...) {
                step = InterceptorStep::reject(unknownError(request, std::current_exception()), true);
            }
            if (step.action == InterceptorStep::Action::next) {
                // A step may replace the response for the interceptors after it; without one the
                // current response stays.
                if (step.response)
                    response = std::move(step.response);
                continue;
            }
            // Ends the pass at once: later interceptors do not see this response.
            if (step.action == InterceptorStep::Action::resolve)
                co_return std::move(*step.response);
            if (!step.callFollowing)
                throw std::move(*step.error);
            error = std::move(step.error);
            // Clearing the response leads on to the error pass, which again starts at the first
            // interceptor and so includes the one that rejected.
            response.reset();
            break;
        }
        if (response)
            co_return std::move(*response);
    }

    for (const auto& interceptor : chain) {
        InterceptorStep step;
        try {
            step = co_await interceptor->onError(request, *error);
        } catch (const HttpError& thrown) {
            // Here an exception replaces the current error and the pass goes on, whereas an
            // explicit reject ends it and is thrown as it stands.
            step = InterceptorStep::next(thrown);
        } catch (...) {
            step = InterceptorStep::next(unknownError(request, std::current_exception()));
        }
        if (step.action == InterceptorStep::Action::next) {
            if (step.error)
                error = std::move(step.error);
            continue;
        }
        // An interceptor can turn the failure into a success, which goes to the caller without
        // another response pass.
        if (step.action == InterceptorStep::Action::resolve)
            co_return std::move(*step.response);
        throw std::move(*step.error);
    }
    throw std::move(*error);
}

QCoro::Task<HttpResponse> HttpClient::dispatch(std::shared_ptr<HttpClient> self, std::shared_ptr<HttpRequest> request) {
    // Checked after the request pass, so an interceptor can still answer a request on a closed
    // client.
    if (self->m_closed) {
        throw HttpError(HttpErrorKind::unknown, request, std::nullopt, QStringLiteral("The HTTP client is closed"));
    }
    // The token may have been cancelled while interceptors ran; nothing is then sent.
    if (request->cancelToken.isCancelled())
        throw cancelError(request, request->cancelToken.reason());

    HttpTransfer transfer(*self, request);
    // When start() returns false the error is already set and there is nothing to wait for.
    if (transfer.start())
        co_await transfer.wait();

    if (transfer.error)
        throw std::move(*transfer.error);
    HttpResponse response = std::move(*transfer.response);
    // A redirect status that Qt did not follow, or a 304, also counts as a failure. The error
    // carries the whole response, so callers can still read its status, headers and body.
    if (response.statusCode < 200 || response.statusCode > 299) {
        const QString message = QStringLiteral("HTTP status %1").arg(response.statusCode);
        throw HttpError(HttpErrorKind::badResponse, request, std::move(response), message);
    }
    co_return response;
}

} // namespace mz
