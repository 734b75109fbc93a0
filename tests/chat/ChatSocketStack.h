/*
 * Lets a test drive a chat socket client and read back what it published. The constructor starts
 * the server, issues a token for the user and wires two client signals into lists. A test then
 * calls connectNow, and may follow with bindSession. The helpers count events from before their
 * request, so earlier ones don't satisfy the wait.
 */
#pragma once

#include "StandinServer.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/ChatRoutes.h"
#include "support/TestSupport.h"

#include "features/support/socket/ChatSocketClient.h"

#include "core/async/ManualClock.h"
#include "core/async/UiDispatcher.h"
#include "core/network/ConnectivityService.h"

#include <QStringList>

#include <memory>

namespace mz::test {

// A socket client on a manual clock against an in-process stand-in over loopback; every event and dropped key it
// publishes is kept in order.
struct ChatSocketStack {
    // Declared before the server, which is built from it: members are built in this order and
    // destroyed in reverse.
    ManualClock serverClock;
    ManualClock clock;
    StandinServer server{serverClock};
    ConnectivityService::Reachability reachability = ConnectivityService::Reachability::unknown;
    std::unique_ptr<ChatSocketClient> client;
    QList<ChatEvent> events;
    QStringList dropped;
    qint64 userId = 77;
    QString token;

    explicit ChatSocketStack(ChatSocketClient::Settings settings = ChatSocketClient::Settings()) {
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        standinChatSettings(server).agentReplies = false;
        token = standinIssueTokens(server, userId).accessToken;
        settings.port = server.port();
        // The lambda reads the field at call time, so a test can change reachability after
        // construction.
        auto connectivity = std::make_shared<ConnectivityService>([this]() { return reachability; });
        client = std::make_unique<ChatSocketClient>(AppConfig{server.baseUrl(), QStringLiteral("127.0.0.1")},
                                                    connectivity, clock, clock, UiDispatcher::system(), settings);
        QObject::connect(client.get(), &ChatTransport::events, client.get(),
                         [this](const ChatEvent& event) { events << event; });
        QObject::connect(client.get(), &ChatTransport::queuedMessageDropped, client.get(),
                         [this](const QString& key) { dropped << key; });
    }
    // The event lists are declared after the client and would be destroyed before it. Ending the
    // client here keeps the lists its slots write to alive.
    ~ChatSocketStack() {
        client->dispose();
        client.reset();
        processEvents();
    }

    QStringList eventTexts() const {
        QStringList texts;
        for (const ChatEvent& event : events)
            texts << chatEventToString(event);
        return texts;
    }
    // Waits until `count` events have arrived.
    bool heard(int count) {
        return waitFor([&] { return events.size() >= count; });
    }
    template <class E> bool last() const { return !events.isEmpty() && std::holds_alternative<E>(events.last()); }

    bool connectNow() {
        client->setAccessToken(token);
        // Counted before connecting, so an event that arrives during the await still counts.
        const int before = int(events.size());
        test::await(client->connect());
        return client->isConnected() && heard(before + 1);
    }
    // Binds the account's session at the stand-in and gives its id.
    qint64 bindSession() {
        const int before = int(events.size());
        client->requestMySessions();
        // Zero means that no event came in time.
        if (!heard(before + 1))
            return 0;
        return standinChatSessionId(server, userId);
    }
    bool serverSees(int connections) {
        // Needs an exact match, whereas heard accepts more than asked.
        return waitFor([&] { return standinChatConnectionCount(server) == connections; });
    }
};

} // namespace mz::test
