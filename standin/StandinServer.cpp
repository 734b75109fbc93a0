/*
 * Accepts sockets on one or two loopback ports, wraps each in a StandinConnection and answers the
 * requests that reach handle(). A request is logged and announced first, then matched against the
 * injected faults, and answered at once or after the fault's delay. answer() then drops the
 * connection, streams a made body, fails the request or runs its route, and applies what else the
 * fault asks to the response. Both ports share one router, log, store and set of faults.
 */
#include "StandinServer.h"

#include <algorithm>

#include "StandinConnection.h"
#include "StandinEnvelopes.h"
#include "routes/Routes.h"

#include "core/async/TimerSource.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <cstdio>

namespace mz {

StandinServer::StandinServer(TimerSource& timers, QObject* parent)
    : QObject(parent), m_constructedTimers(&timers), m_timers(&timers), m_tcp(new QTcpServer(this)),
      m_webSockets(new QWebSocketServer(QStringLiteral("mozhou-standin"), QWebSocketServer::NonSecureMode, this)) {
    connect(m_tcp, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_tcp->nextPendingConnection())
            new StandinConnection(socket, *this);
    });
    // Router and store are members, so they are already built when the constructor's body runs and
    // the routes can register here.
    registerAllRoutes(*this);
}

StandinServer::~StandinServer() = default;

bool StandinServer::listen(quint16 port) {
    return m_tcp->listen(QHostAddress::LocalHost, port);
}

bool StandinServer::listenChat(quint16 port) {
    // Made on the first call only, so that a repeated call does not connect newConnection a second
    // time.
    if (!m_chatTcp) {
        m_chatTcp = new QTcpServer(this);
        connect(m_chatTcp, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_chatTcp->nextPendingConnection())
                new StandinConnection(socket, *this);
        });
    }
    return m_chatTcp->listen(QHostAddress::LocalHost, port);
}

quint16 StandinServer::chatPort() const {
    return m_chatTcp ? m_chatTcp->serverPort() : 0;
}

quint16 StandinServer::port() const {
    return m_tcp->serverPort();
}

QString StandinServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void StandinServer::printToConsole(const QString& line) {
    if (m_console) {
        m_console(line);
        return;
    }
    // Flushed below so that the line shows at once even when stdout is a pipe or a file, which is
    // buffered in blocks.
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

void StandinServer::handle(StandinConnection* connection, StandinRequest request) {
    m_log.append(request);
    // The index is that of the entry just appended. A directly connected listener runs before the
    // route does and sees the store without this request's changes.
    emit requestReceived(m_log.count() - 1);
    const auto fault = m_faults.take(request.method, request.path);
    if (fault && fault->delay.count() > 0) {
        ++m_delayedAnswers;
        // Server and connection may both be gone when the timer fires, hence the weak pointers.
        // The count goes down before the connection is checked, or a client that hung up would
        // stay counted in heldAnswers().
        timers()->schedule(fault->delay, [self = QPointer<StandinServer>(this),
                                          target = QPointer<StandinConnection>(connection), request, fault]() {
            if (!self)
                return;
            --self->m_delayedAnswers;
            if (target)
                self->answer(target, request, fault);
        });
        return;
    }
    answer(connection, std::move(request), fault);
}

int StandinServer::heldAnswers() const {
    // Connections that finished or were deleted stay in the list until the next trickled answer,
    // so they are filtered out here.
    const auto trickling = std::count_if(m_trickling.begin(), m_trickling.end(),
                                         [](const QPointer<StandinConnection>& c) { return c && c->trickling(); });
    return m_delayedAnswers + int(trickling);
}

TimerSource* StandinServer::timers() const {
    return m_timers;
}

namespace {

// A valid older envelope of exactly `length` bytes (at least its frame), made piece by piece.
StandinBodySource paddedEnvelope(qint64 length) {
    const QByteArray prefix = R"({"code":0,"message":"ok","data":{"pad":")";
    const QByteArray suffix = R"("},"timestamp":0})";
    // The frame takes 40 + 17 bytes: a length of 100 leaves 43 for padding, and one below 57
    // leaves none.
    const qint64 padding = std::max<qint64>(0, length - prefix.size() - suffix.size());
    // Shared, so that a copy of the source goes on from the same byte instead of starting over.
    auto offset = std::make_shared<qint64>(0);
    return [prefix, suffix, padding, offset](qsizetype max) -> QByteArray {
        const qint64 total = prefix.size() + padding + suffix.size();
        QByteArray piece;
        // One piece may span several parts: for a length of 100 and a max of 50, the first holds
        // the 40 prefix bytes and 10 of padding. Past the end the loop does not run, and the empty
        // piece marks the end.
        while (*offset < total && piece.size() < max) {
            const qint64 at = *offset;
            qint64 take = 0;
            if (at < prefix.size()) {
                take = std::min<qint64>(prefix.size() - at, max - piece.size());
                piece += prefix.mid(at, take);
            } else if (at < prefix.size() + padding) {
                take = std::min<qint64>(prefix.size() + padding - at, max - piece.size());
                piece += QByteArray(take, 'x');
            } else {
                const qint64 inSuffix = at - prefix.size() - padding;
                take = std::min<qint64>(suffix.size() - inSuffix, max - piece.size());
                piece += suffix.mid(inSuffix, take);
            }
            *offset += take;
        }
        return piece;
    };
}

} // namespace

void StandinServer::answer(StandinConnection* connection, StandinRequest request,
                           const std::optional<StandinFault>& fault) {
    if (fault && fault->dropConnection) {
        connection->drop();
        return;
    }
    if (fault && fault->dropReply) {
        // The route still runs, so its changes to the store stay although the client gets no
        // answer.
        m_router.route(request);
        connection->drop();
        return;
    }
    if (fault && fault->streamedBodyBytes > 0) {
        StandinResponse head;
        if (fault->status != 0)
            head.status = fault->status;
        head.setHeader("Content-Type", "application/json");
        // The route is not run for a made body; a chunked one passes -1 in place of its length.
        connection->respondStreamed(head, fault->chunked ? -1 : fault->streamedBodyBytes,
                                    paddedEnvelope(fault->streamedBodyBytes));
        return;
    }
    StandinResponse response;
    if (fault && fault->status != 0) {
        // The handler's response is thrown away; only its effects remain behind the injected
        // status.
        if (fault->routeFirst)
            m_router.route(request);
        response = StandinResponse::json(apiResultFailureBody(fault->status, QStringLiteral("Injected failure")),
                                         fault->status);
    } else if (auto routed = m_router.route(request)) {
        response = std::move(*routed);
    } else {
        response = StandinResponse::json(apiResultFailureBody(404, QStringLiteral("Not found")), 404);
    }
    if (response.stream) {
        // Any fault, even one that only delays, leads to the collected body below.
        if (!fault) {
            connection->respondStreamed(response, response.streamLength, std::move(response.stream));
            return;
        }
        // A fault works on the whole body.
        while (true) {
            const QByteArray piece = response.stream(1024 * 1024);
            if (piece.isEmpty())
                break;
            response.body += piece;
        }
        response.stream = nullptr;
    }
    if (fault && fault->malformedBody) {
        response.body = "{\"code\": 0, \"message\": \"cut short";
        response.setHeader("Content-Type", "application/json");
    }
    // Comes after the malformed body and so wins when a fault has both; contentType below in turn
    // overrides the type set here.
    if (fault && !fault->jsonBody.isEmpty()) {
        response.body = fault->jsonBody;
        response.setHeader("Content-Type", "application/json");
    }
    if (fault && !fault->contentType.isEmpty())
        response.setHeader("Content-Type", fault->contentType);
    if (fault && !fault->retryAfter.isEmpty())
        response.setHeader("Retry-After", fault->retryAfter);
    if (fault && fault->dropAfterBytes > 0) {
        connection->respondCut(response, fault->dropAfterBytes);
        return;
    }
    if (fault && fault->trickleInterval.count() > 0) {
        connection->respondTrickled(response, fault->trickleInterval, fault->trickleBytes, *timers());
        // Finished entries go first so that the list does not grow with each trickled answer; this
        // connection joins only if it is still trickling.
        m_trickling.removeIf([](const QPointer<StandinConnection>& c) { return !c || !c->trickling(); });
        if (connection->trickling())
            m_trickling.append(connection);
        return;
    }
    connection->respond(response);
}

} // namespace mz
