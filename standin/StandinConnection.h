#pragma once

#include "StandinHttp.h"

#include <QObject>
#include <QPointer>

class QTcpSocket;

namespace mz {

class StandinServer;

// One client connection: reads HTTP/1.1 requests (Content-Length or chunked bodies, keep-alive) and answers them
// one at a time, in order.
class StandinConnection : public QObject {
public:
    StandinConnection(QTcpSocket* socket, StandinServer& server);

    void respond(const StandinResponse& response);
    // Closes the connection without an answer.
    void drop();

private:
    void readAvailable();
    // Parses the next whole request off the buffer; false when more bytes are needed (or the request was refused).
    bool takeRequest(StandinRequest& request);
    void fail(int status);

    QPointer<QTcpSocket> m_socket;
    StandinServer& m_server;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_closeAfter = false;
    bool m_servedAny = false;
};

} // namespace mz
