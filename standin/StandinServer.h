#pragma once

#include "StandinFaults.h"
#include "StandinHttp.h"
#include "StandinRequestLog.h"
#include "StandinRouter.h"
#include "StandinStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QTcpServer;
class QWebSocketServer;

namespace mz {

class Clock;
class StandinConnection;
class TimerSource;

// The loopback stand-in of the service: real HTTP/1.1 over real sockets on 127.0.0.1 only, one route file per API
// area, an in-memory store, a request log and per-route fault injection. Tests start it in-process on port 0 and
// read baseUrl(). WebSocket upgrades are handed to webSocketServer().
class StandinServer : public QObject {
    Q_OBJECT
public:
    // Delays of injected faults and trickled answers run on `timers` (the process's real timers in the
    // executable; tests pass a manual clock where they control the time).
    explicit StandinServer(TimerSource& timers, QObject* parent = nullptr);
    ~StandinServer() override;

    // Listens on 127.0.0.1 (port 0: any free port); false when the port is taken.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    StandinRouter& router() { return m_router; }
    StandinFaults& faults() { return m_faults; }
    StandinRequestLog& requestLog() { return m_log; }
    StandinStore& store() { return m_store; }
    // Receives the WebSocket connections made to this server's port.
    QWebSocketServer* webSocketServer() const { return m_webSockets; }
    // Decides on each WebSocket upgrade before its handshake is answered: 0 lets it through, any other value is the
    // HTTP status it is refused with.
    using UpgradeGate = std::function<int(const StandinRequest& request)>;
    void setUpgradeGate(UpgradeGate gate) { m_upgradeGate = std::move(gate); }
    int admitUpgrade(const StandinRequest& request) const { return m_upgradeGate ? m_upgradeGate(request) : 0; }
    // Also serves the chat's WebSocket endpoint on this port of 127.0.0.1; false when the port is taken.
    bool listenChat(quint16 port);
    quint16 chatPort() const;
    // The timers of the stand-in's delayed answers.
    TimerSource& timerSource() const { return *m_timers; }

    // The time the routes issue and check expiries on (none: the real time); a test passes its manual clock.
    void setClock(const Clock* clock) { m_clock = clock; }
    const Clock* clock() const { return m_clock; }

    // Swaps the timers for a while (null: back to the constructor's).
    void setTimers(TimerSource* timers) { m_timers = timers ? timers : m_constructedTimers; }

    // Body bytes written by streamed answers so far (see StandinFault::streamedBodyBytes).
    qint64 streamedBodyBytes() const { return m_streamedBytes; }

    // Answers the stand-in holds on its timers: delayed by a fault, or being trickled.
    int heldAnswers() const;

    // Writes a line for the developer running the stand-in (sign-in codes); tests may capture it.
    void printToConsole(const QString& line);
    void setConsoleSink(std::function<void(const QString&)> sink) { m_console = std::move(sink); }

signals:
    void requestReceived(int index);

private:
    friend class StandinConnection;
    void handle(StandinConnection* connection, StandinRequest request);
    void answer(StandinConnection* connection, StandinRequest request, const std::optional<StandinFault>& fault);

    TimerSource* m_constructedTimers;
    TimerSource* m_timers;
    const Clock* m_clock = nullptr;
    QTcpServer* m_tcp;
    QTcpServer* m_chatTcp = nullptr;
    UpgradeGate m_upgradeGate;
    QWebSocketServer* m_webSockets;
    StandinRouter m_router;
    StandinFaults m_faults;
    StandinRequestLog m_log;
    StandinStore m_store;
    TimerSource* timers() const;

    std::function<void(const QString&)> m_console;
    qint64 m_streamedBytes = 0;
    int m_delayedAnswers = 0;
    QList<QPointer<StandinConnection>> m_trickling;
};

} // namespace mz
