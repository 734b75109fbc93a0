#pragma once

#include "HttpInterceptor.h"
#include "HttpRequest.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <unordered_set>
#include <vector>

class QNetworkAccessManager;

namespace mz {

class TimerSource;
class HttpTransfer;

// Settings of one HTTP client.
struct HttpClientOptions {
    // Prefix of every relative request path (empty: requests carry absolute URLs).
    QString baseUrl;
    // Sent with every request unless the request sets a header of the same name.
    HttpHeaders headers;
    HttpTimeouts timeouts;
    // Longest a reply may take from the start of its transfer to its last byte, whatever its phases do (none: no
    // limit). A reply cut off by it fails with the time-out of the phase it was in.
    std::optional<std::chrono::milliseconds> replyDeadline;
    // Most bytes of a reply body held in memory (0: no limit); a body streamed into a file does not count. A larger
    // reply fails as a connectionError as soon as it is known to be larger (its Content-Length, or its bytes).
    qint64 maxReplyBytes = 0;
    // Most bytes kept of a failure's body (a status outside 200-299) on a transfer into a file (0: no limit). The
    // first bytes are kept and the rest is not read: the transfer is cut there and still answers with the status.
    qint64 maxFileErrorBodyBytes = 0;
    // Follow redirects only within the same origin (the API's credentials never go to another host); otherwise
    // any redirect that does not go from https to http.
    bool sameOriginRedirectsOnly = false;
    // Time-outs and waits run on these timers: the root scope's timer source, or a test's manual clock. Required
    // (a client made without them is refused), so no client falls back to real time behind its owner's back.
    TimerSource* timers = nullptr;
};

// The base options of the API's client: JSON both ways, 10 s per phase, a reply within 60 s and at most 16 MiB,
// redirects kept to the API's origin.
HttpClientOptions apiHttpClientOptions(const QString& baseUrl, TimerSource& timers);

// An HTTP client over one long-lived QNetworkAccessManager with a chain of interceptors. A reply with a status
// of 200-299 succeeds with its body decoded as JSON; any other status fails with an HttpError of kind badResponse
// that carries the response. UI thread only; held by shared_ptr, and every request keeps its client alive until
// it finishes.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    // Throws ArgumentError when the options name no timers.
    static std::shared_ptr<HttpClient> create(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Appends a stage to the chain; a factory receives this client for re-sends.
    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    void addInterceptor(const HttpInterceptorFactory& factory);
    const std::vector<std::shared_ptr<HttpInterceptor>>& interceptors() const { return m_interceptors; }

    // Sends the request through every interceptor and the network. Sending the same request object again (a
    // re-send from an interceptor) runs the whole chain again with its attributes as they are.
    QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpRequest> request);

    // After close, requests fail; `force` also aborts the transfers under way (as cancelled) and ends the waits of
    // the requests between attempts (`aborted`).
    void close(bool force = false);
    bool isClosed() const { return m_closed; }
    // Cancelled by a forced close: a stage that waits on the client's behalf ends its wait on it.
    const CancelToken& aborted() const { return m_aborted; }

    const HttpClientOptions& options() const { return m_options; }
    TimerSource& timers() const;
    // Transfers on the network at this moment.
    int activeTransfers() const { return static_cast<int>(m_transfers.size()); }

private:
    friend class HttpTransfer;
    explicit HttpClient(HttpClientOptions options);

    static QCoro::Task<HttpResponse> run(std::shared_ptr<HttpClient> self, std::shared_ptr<HttpRequest> request);
    static QCoro::Task<HttpResponse> dispatch(std::shared_ptr<HttpClient> self, std::shared_ptr<HttpRequest> request);

    HttpClientOptions m_options;
    QNetworkAccessManager* m_manager;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
    std::unordered_set<HttpTransfer*> m_transfers;
    bool m_closed = false;
    CancelToken m_aborted = CancelToken::create();
};

// The error of a request whose cancel token fired.
HttpError cancelError(std::shared_ptr<const HttpRequest> request, const QString& reason = {});

// Whether the error is the client's own reply cap or overall deadline: sending the request again would only repeat
// the same transfer, so these are never retried.
bool exceedsReplyLimits(const HttpError& error);

} // namespace mz
