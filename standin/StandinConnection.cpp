/*
 * Serves HTTP/1.x on one socket, one request at a time, and hands WebSocket upgrades to the
 * WebSocket server. readAvailable() collects bytes, takeRequest() cuts a complete request from
 * m_buffer, and the server answers through respond() or one of its variants. m_busy is set from
 * the moment a request is handed over until its answer ends, and further requests wait in the
 * buffer meanwhile. m_closeAfter decides whether the socket closes after the answer or stays open
 * for the next request.
 */
#include "StandinConnection.h"

#include "StandinServer.h"

#include "core/async/TimerSource.h"

#include <QTcpSocket>
#include <QUrl>
#include <QWebSocketServer>

namespace mz {

namespace {

// Also the size of the peek that looks for an upgrade, so a longer head is not recognised as one.
constexpr qsizetype maxHeadSize = 64 * 1024;
constexpr qsizetype maxBodySize = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // The status line still gets some text for other codes; clients go by the number.
    default:
        return "Status";
    }
}

// Decodes a whole chunked body from `data`; false when it is not complete yet. `consumed` is its length on the wire.
bool decodeChunked(const QByteArray& data, QByteArray& body, qsizetype& consumed) {
    qsizetype position = 0;
    // Each call decodes from the first chunk again, since the caller keeps the raw bytes until the
    // whole body has arrived. For "5\r\nhello\r\n0\r\n\r\n" the position goes 0, 3, 10, 13, the
    // body is "hello" and consumed is 15.
    body.clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", position);
        if (lineEnd < 0)
            return false;
        QByteArray sizeText = data.mid(position, lineEnd - position);
        // A chunk extension may follow the size after a semicolon; it is dropped.
        if (const int semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || size > maxBodySize)
            return false;
        position = lineEnd + 2;
        if (size == 0) {
            const qsizetype end = data.indexOf("\r\n", position); // trailers end with an empty line
            if (end < 0)
                return false;
            consumed = end + 2;
            return true;
        }
        // The 2 covers the line break that closes the chunk's data, which must be there before the
        // chunk is taken.
        if (data.size() < position + size + 2)
            return false;
        body += data.mid(position, size);
        position += size + 2;
    }
}

// The request line and headers of a WebSocket upgrade.
StandinRequest upgradeRequestOf(const QByteArray& head) {
    StandinRequest request;
    const QList<QByteArray> lines = head.split('\n');
    // value() yields an empty array for a missing part, so a short request line gives empty fields
    // instead of an out-of-range access.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0).toUpper();
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question >= 0 ? target.left(question) : target);
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

} // namespace

StandinConnection::StandinConnection(QTcpSocket* socket, StandinServer& server)
    : QObject(&server), m_socket(socket), m_server(server) {
    // The server owns the connection and the connection owns the socket, unless an upgrade moves
    // the socket away.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this]() { readAvailable(); });
    // Deletion is deferred because the signal can arrive while a method of this object is running,
    // for example from abort() in drop().
    connect(socket, &QTcpSocket::disconnected, this, [this]() { deleteLater(); });
}

void StandinConnection::readAvailable() {
    if (!m_socket)
        return;
    // An upgrade is looked for before the first request alone, while nothing has been taken off
    // the socket yet.
    if (!m_servedAny && m_buffer.isEmpty()) {
        // A WebSocket upgrade goes to the WebSocket server with its handshake still unread.
        const QByteArray head = m_socket->peek(maxHeadSize);
        const qsizetype end = head.indexOf("\r\n\r\n");
        // A peek that fills the limit without finding the end falls through to ordinary reading,
        // where takeRequest() judges the size.
        if (end < 0 && head.size() < maxHeadSize)
            return; // wait for the whole head
        if (end >= 0 && head.left(end).toLower().contains("\nupgrade: websocket")) {
            // Zero admits the upgrade; any other value is sent as the HTTP status and as the code
            // in the body.
            if (const int refusal = m_server.admitUpgrade(upgradeRequestOf(head.left(end))); refusal != 0) {
                // The peek left the head on the socket, so a refusal has to take it off, including
                // the 4 bytes of the blank line.
                m_socket->read(end + 4);
                m_servedAny = true;
                m_closeAfter = true;
                respond(StandinResponse::json({{"code", refusal}, {"message", "refused"}}, refusal));
                return;
            }
            QTcpSocket* socket = m_socket;
            // Without this the old handlers would still read from the socket and delete this
            // object on its signals.
            socket->disconnect(this);
            // The WebSocket made from it does not own it: the server does, so it goes at the latest with the server.
            socket->setParent(&m_server);
            m_socket = nullptr;
            m_server.webSocketServer()->handleConnection(socket);
            deleteLater();
            return;
        }
    }
    m_buffer += m_socket->readAll();
    // respond() may run inside handle() and clear m_busy, in which case the loop goes straight on
    // to the next buffered request.
    while (!m_busy && m_socket) {
        StandinRequest request;
        if (!takeRequest(request))
            return;
        m_servedAny = true;
        // Set before the call, because an immediate answer clears it again; setting it afterwards
        // would block the connection for good.
        m_busy = true;
        m_server.handle(this, std::move(request));
    }
}

// Returns false both when more bytes are needed, leaving m_buffer as it is for the next attempt,
// and when fail() has already answered. Bytes leave the buffer only with a complete request or
// through fail().
bool StandinConnection::takeRequest(StandinRequest& request) {
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > maxHeadSize)
            fail(413);
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400);
        return false;
    }
    request.method = requestLine[0].toUpper();
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question >= 0 ? target.left(question) : target);
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines are split at the line feed, so trimming also removes the carriage return.
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + 4;
    qsizetype consumed = 0;
    // Chunked encoding takes precedence, and a Content-Length sent beside it is ignored.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        qsizetype chunkedLength = 0;
        if (!decodeChunked(m_buffer.mid(bodyStart), request.body, chunkedLength)) {
            if (m_buffer.size() - bodyStart > maxBodySize)
                fail(413);
            return false;
        }
        consumed = bodyStart + chunkedLength;
    } else {
        bool ok = true;
        const QByteArray lengthText = request.header("Content-Length");
        // A missing length means an empty body, as with a plain GET.
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > maxBodySize) {
            // Text that is no number gives 400, a number outside the range gives 413.
            fail(ok ? 413 : 400);
            return false;
        }
        if (m_buffer.size() < bodyStart + length)
            return false;
        request.body = m_buffer.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // Whatever follows belongs to the next request and stays. With the head ending at 100 and a
    // body of 20 bytes, 124 bytes are removed.
    m_buffer.remove(0, consumed);
    m_closeAfter = request.header("Connection").toLower() == "close";
    return true;
}

QByteArray StandinConnection::headOf(const StandinResponse& response, const QByteArray& lengthHeader) const {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : response.headers) {
        // The length line comes from the caller of headOf(), so one among the response's headers
        // is skipped; two framing headers could contradict each other.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        head += name + ": " + value + "\r\n";
    }
    if (!hasType && !response.body.isEmpty())
        head += "Content-Type: application/octet-stream\r\n";
    head += lengthHeader + "\r\n";
    head += m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

void StandinConnection::respond(const StandinResponse& response) {
    m_busy = false;
    if (!m_socket)
        return;
    m_socket->write(headOf(response, "Content-Length: " + QByteArray::number(response.body.size())));
    m_socket->write(response.body);
    finishAnswer();
}

// A negative length means the size is unknown and selects chunked encoding. The source is asked
// for pieces until it returns an empty one, and m_busy stays set until then.
void StandinConnection::respondStreamed(const StandinResponse& head, qint64 length, StandinBodySource source) {
    if (!m_socket) {
        m_busy = false;
        return;
    }
    m_streamChunked = length < 0;
    m_socket->write(headOf(head, m_streamChunked ? QByteArray("Transfer-Encoding: chunked")
                                                 : "Content-Length: " + QByteArray::number(length)));
    m_stream = std::move(source);
    // Each time the socket has written something, the loop gets a chance to refill it, so a large
    // body need not sit in memory whole.
    m_streamWritten = connect(m_socket, &QTcpSocket::bytesWritten, this, [this]() { writeMoreOfStream(); });
    writeMoreOfStream();
}

void StandinConnection::writeMoreOfStream() {
    constexpr qsizetype piece = 256 * 1024;
    // Pauses once 4 pieces, that is 1 MiB, are waiting in the socket.
    while (m_stream && m_socket && m_socket->bytesToWrite() < 4 * piece) {
        const QByteArray data = m_stream(piece);
        // Counts the body's bytes without the chunk framing.
        m_server.m_streamedBytes += data.size();
        // The empty last piece comes out as "0\r\n\r\n", which is the terminator chunked encoding
        // needs; a full piece starts with its size in hex, 40000.
        if (m_streamChunked)
            m_socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            m_socket->write(data);
        if (!data.isEmpty())
            continue;
        // Cleared before the answer is finished, which ends the loop and keeps a later
        // bytesWritten from asking the source again.
        m_stream = nullptr;
        disconnect(m_streamWritten);
        m_busy = false;
        finishAnswer();
    }
}

void StandinConnection::respondTrickled(const StandinResponse& response, std::chrono::milliseconds interval,
                                        qsizetype bytes, TimerSource& timers) {
    if (!m_socket) {
        m_busy = false;
        return;
    }
    m_socket->write(headOf(response, "Content-Length: " + QByteArray::number(response.body.size())));
    m_trickling = true;
    // At least one byte per step, as a step of zero would never shorten the rest.
    trickle(response.body, interval, std::max<qsizetype>(bytes, 1), timers);
}

void StandinConnection::trickle(QByteArray rest, std::chrono::milliseconds interval, qsizetype bytes,
                                TimerSource& timers) {
    if (!m_socket)
        return;
    // The first piece goes out at once and the others one interval apart: 10 bytes in steps of 4
    // leave as 4, 4 and 2, the last after two intervals.
    const QByteArray piece = rest.left(bytes);
    rest.remove(0, piece.size());
    m_socket->write(piece);
    if (rest.isEmpty()) {
        m_busy = false;
        m_trickling = false;
        finishAnswer();
        return;
    }
    // The connection may be deleted before the timer fires, hence the weak pointer. The timer
    // source is captured by reference and has to outlive the scheduled call.
    QPointer<StandinConnection> self(this);
    timers.schedule(interval, [self, rest, interval, bytes, &timers]() {
        if (self)
            self->trickle(rest, interval, bytes, timers);
    });
}

// Callers must have checked m_socket. A request already in the buffer brings no new readyRead of
// its own, so reading is started again through the event loop, after the current answer has
// unwound.
void StandinConnection::finishAnswer() {
    if (m_closeAfter) {
        m_socket->disconnectFromHost();
        return;
    }
    // A request that arrived while this one was being answered.
    if (!m_buffer.isEmpty())
        QMetaObject::invokeMethod(
            this, [this]() { readAvailable(); }, Qt::QueuedConnection);
}

void StandinConnection::respondCut(const StandinResponse& response, qint64 bytes) {
    m_busy = false;
    if (!m_socket)
        return;
    // Announces the full size although fewer bytes follow: with a body of 100 and a cut at 40, the
    // client is left waiting for 60.
    m_socket->write(headOf(response, "Content-Length: " + QByteArray::number(response.body.size())));
    m_socket->write(response.body.left(bytes));
    // Written out first, then closed: the client sees the body end short.
    m_socket->disconnectFromHost();
}

void StandinConnection::drop() {
    m_busy = false;
    // abort() closes at once and discards unsent data, so the client gets no proper end of the
    // answer.
    if (m_socket)
        m_socket->abort();
}

void StandinConnection::fail(int status) {
    // Set before respond(), which reads it for the Connection header and for closing. The buffer
    // is emptied because the start of a next request cannot be told after a bad one.
    m_closeAfter = true;
    m_buffer.clear();
    respond(StandinResponse::bytes({}, "text/plain", status));
}

} // namespace mz
