/*
 * Runs the payment status watcher over the client's chat connection to an in-process server and
 * checks how a wait ends: with the snapshot of the awaited order, or with nothing when there is no
 * connection or it is lost. WatcherApp holds the app, redirects its chat socket settings to the
 * server's port and starts waits through the root scope. The tests add orders on the server, start
 * a wait, poll until both ends see the connection, then pay an order or close the connections.
 * That order matters: the wait itself opens the chat, so a payment made earlier would find no one
 * connected.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "routes/ChatRoutes.h"
#include "routes/CommerceRoutes.h"

#include "features/commerce/payment/PaymentStatusWatcher.h"
#include "features/support/api/ChatTransport.h"
#include "features/support/socket/ChatSocketClient.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;

namespace {

// The shipped app whose chat connects to the in-process stand-in's port (known once it listens).
struct WatcherApp {
    // Shared with the settings override, which is built before the server's port can be read. It
    // must stay declared before app, whose initializer already passes it on.
    std::shared_ptr<quint16> port = std::make_shared<quint16>(0);
    SignedInApp app;

    explicit WatcherApp(bool signedIn = true) : app(options(port, signedIn)) { *port = app.server.port(); }

    static SignedInApp::Options options(std::shared_ptr<quint16> port, bool signedIn) {
        SignedInApp::Options options;
        if (!signedIn)
            options.phone.clear();
        // Reads the port inside the lambda, so that it sees the value stored by the constructor
        // body; copying the number here would fix it at 0.
        options.overrides.push_back(chatSocketSettingsProvider.overrideWith([port](Ref&) {
            ChatSocketClient::Settings settings;
            settings.port = *port;
            return settings;
        }));
        return options;
    }

    // A wait through the root scope's watcher with the checkout's time limit and no stop.
    std::shared_ptr<Running<std::optional<PaymentStatusSnapshot>>> wait(qint64 orderId) {
        auto watcher = app.scope().read(paymentStatusWatcherProvider);
        const auto limit = app.scope().read(paymentRealtimeWaitLimitProvider);
        return startRunning(watcher->waitForStatus(
            orderId, [] { return false; }, limit));
    }
    // Waits with the root timers only firing when due (the wait's own time limit never comes).
    bool until(const std::function<bool()>& condition) {
        return waitFor([&] {
            app.clock.flush();
            return condition();
        });
    }
    bool connected() {
        // Asks both ends, since the server may count the connection before the client's transport
        // reports it.
        return standinChatConnectionCount(app.server, app.userId.toLongLong()) == 1 &&
               app.scope().read(chatTransportProvider)->isConnected();
    }
};

} // namespace

class PaymentWatcherIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void thePayResultOfTheOrderEndsTheWait() {
        WatcherApp w;
        const qint64 user = w.app.userId.toLongLong();
        const qint64 awaited = standinAddOrder(w.app.server, user, 2, false);
        const qint64 other = standinAddOrder(w.app.server, user, 1, false);
        QList<qint64> heard;
        QObject context;
        QObject::connect(w.app.scope().read(chatTransportProvider).get(), &ChatTransport::events, &context,
                         [&heard](const ChatEvent& event) {
                             if (const auto* notice = std::get_if<ChatPayResultEvent>(&event))
                                 heard << notice->result.orderId;
                         });
        // Nothing connects the chat before the wait does.
        QCOMPARE(standinChatConnectionCount(w.app.server), 0);
        auto waiting = w.wait(awaited);
        QVERIFY(w.until([&] { return w.connected(); }));

        // Another order's notice arrives on the same connection; the wait goes on.
        QVERIFY(standinPayOrder(w.app.server, other));
        // The listener on the transport proves that the other notice reached the client, so the
        // unfinished wait below means it was passed over, not that it was late.
        QVERIFY(w.until([&] { return heard == QList<qint64>{other}; }));
        processEvents();
        QVERIFY(!waiting->done);

        QVERIFY(standinPayOrder(w.app.server, awaited));
        QVERIFY(w.until([&] { return waiting->done; }));
        // The outer optional says that the task returned a result, the inner one that this result
        // is a snapshot.
        QVERIFY(waiting->value && *waiting->value);
        const PaymentStatusSnapshot snapshot = **waiting->value;
        const auto* order = standinOrder(w.app.server, awaited);
        QVERIFY(order);
        QCOMPARE(snapshot.status, PaymentSessionStatus::paid);
        QCOMPARE(snapshot.statusText, QStringLiteral("已支付"));
        QCOMPARE(snapshot.transactionNo,
                 std::optional<QString>(QString::fromStdString((*order)["transactionNo"].get<std::string>())));
        QCOMPARE(snapshot.payTime,
                 std::optional<TimePoint>(TimePoint(std::chrono::seconds((*order)["payTime"].get<qint64>()))));
        QVERIFY(!snapshot.expiredAt);
        QCOMPARE(heard, (QList<qint64>{other, awaited}));
    }

    void theWaitEndsWithNothing_data() {
        QTest::addColumn<bool>("signedIn");
        // Without a token the connection is refused before it is tried.
        QTest::newRow("signed out") << false;
        // The server ends the connection while the wait listens.
        QTest::newRow("connection ended") << true;
    }
    void theWaitEndsWithNothing() {
        QFETCH(bool, signedIn);
        WatcherApp w(signedIn);
        qint64 orderId = 1; // no account, no order of it
        if (signedIn)
            orderId = standinAddOrder(w.app.server, w.app.userId.toLongLong(), 2, false);
        auto waiting = w.wait(orderId);
        if (signedIn) {
            // An early end also stops the polling, so the next line fails at once instead of after
            // a timeout.
            QVERIFY(w.until([&] { return w.connected() || waiting->done; }));
            QVERIFY(!waiting->done);
            standinChatCloseConnections(w.app.server);
        }
        QVERIFY(w.until([&] { return waiting->done; }));
        QVERIFY(waiting->value);
        // The wait returned normally and answered no snapshot; losing the connection is not
        // reported as an exception.
        QVERIFY(!*waiting->value);
        if (!signedIn)
            QCOMPARE(standinChatConnectionCount(w.app.server), 0);
    }
};

MZ_TEST(PaymentWatcherIntegrationTest)
#include "PaymentWatcherIntegrationTest.moc"
