#include "IntegrationSupport.h"
#include "routes/ChatRoutes.h"
#include "support/TestSupport.h"

#include "app/AppContext.h"
#include "features/support/session/ChatSessionController.h"
#include "features/support/socket/ChatSocketClient.h"

#include "core/result/Diagnostics.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;

namespace {

// The app's chat on the in-process stand-in's port (known once the stand-in listens; read when the chat is made).
SignedInApp::Options chatOn(std::shared_ptr<quint16> port) {
    SignedInApp::Options options;
    options.overrides.push_back(chatSocketSettingsProvider.overrideWith([port](Ref&) {
        ChatSocketClient::Settings settings;
        settings.port = *port;
        return settings;
    }));
    return options;
}

} // namespace

class ChatAppTest : public QObject {
    Q_OBJECT
private slots:
    void openingTheDrawerConnectsTheChat() {
        auto port = std::make_shared<quint16>(0);
        QStringList lines;
        const auto previous = diagnostics::setSink([&](const QString& line) { lines << line; });
        SignedInApp app(chatOn(port));
        *port = app.server.port();
        QCOMPARE(standinChatConnectionCount(app.server), 0);

        // Nothing connects before the chat is used.
        app.clock.advance(std::chrono::seconds(5));
        processEvents();
        QCOMPARE(standinChatConnectionCount(app.server), 0);

        QQuickItem* button = app.item(QStringLiteral("home-sidebar-customer-service"));
        QVERIFY(button);
        app.click(button);
        QVERIFY(waitFor([&] {
            app.clock.flush();
            return standinChatConnectionCount(app.server) == 1;
        }));
        auto controller = app.scope().read(chatSessionControllerProvider);
        QVERIFY(waitFor([&] {
            app.clock.flush();
            return controller->isUsable();
        }));
        QVERIFY(waitFor([&] {
            QQuickItem* status = app.item(QStringLiteral("customer-service-status"));
            return status && status->property("text").toString() == QStringLiteral("客服已连接");
        }));
        diagnostics::setSink(previous);
        const QString log = lines.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("[WS] connecting to ws://")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("with Bearer token (len=")));

        // Minimised, the chat leaves its session; shown again, it enters it once more.
        const int entered = standinChatReceivedCount(app.server, QStringLiteral("chat.enter_session"));
        app.window()->showMinimized();
        QVERIFY(
            waitFor([&] { return standinChatReceivedCount(app.server, QStringLiteral("chat.leave_session")) >= 1; }));
        app.window()->showNormal();
        QVERIFY(waitFor(
            [&] { return standinChatReceivedCount(app.server, QStringLiteral("chat.enter_session")) == entered + 1; }));
    }
};

MZ_TEST(ChatAppTest)
#include "ChatAppTest.moc"
