#pragma once

#include "StandinHttp.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace mz {

class StandinServer;
class TimerSource;

// One client connection: reads HTTP/1.1 requests (Content-Length or chunked bodies, keep-alive) and answers them
// one at a time, in order.
class StandinConnection : public QObject {
public:
    StandinConnection(QTcpSocket* socket, StandinServer& server);

    void respond(const StandinResponse& response);
    // Answers with the head of `response` and a body of `length` bytes from `source` (length -1: chunked), written as
    // the socket takes it so that no more than a little of it is ever held.
    void respondStreamed(const StandinResponse& head, qint64 length, StandinBodySource source);
    // Answers with `response`, its body `bytes` at a time, one piece every `interval` on `timers`.
    void respondTrickled(const StandinResponse& response, std::chrono::milliseconds interval, qsizetype bytes,
                         TimerSource& timers);
    // Announces `response` whole, sends `bytes` of its body and closes the connection (a transfer cut halfway).
    void respondCut(const StandinResponse& response, qint64 bytes);
    // Closes the connection without an answer.
    void drop();
    // An answer is being sent a piece at a time on the stand-in's timers.
    bool trickling() const { return m_trickling && m_socket; }

private:
    QByteArray headOf(const StandinResponse& response, const QByteArray& lengthHeader) const;
    void writeMoreOfStream();
    void trickle(QByteArray rest, std::chrono::milliseconds interval, qsizetype bytes, TimerSource& timers);
    void finishAnswer();
    void readAvailable();
    // Parses the next whole request off the buffer; false when more bytes are needed (or the request was refused).
    bool takeRequest(StandinRequest& request);
    void fail(int status);

    QPointer<QTcpSocket> m_socket;
    StandinServer& m_server;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_trickling = false;
    bool m_closeAfter = false;
    bool m_servedAny = false;
    // The body being streamed, and how it is framed.
    StandinBodySource m_stream;
    bool m_streamChunked = false;
    QMetaObject::Connection m_streamWritten;
};

} // namespace mz
