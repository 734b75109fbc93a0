#include "IntegrationSupport.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/ChatRoutes.h"
#include "support/DecodedPicture.h"
#include "support/TestSupport.h"

#include "app/AppContext.h"
#include "app/AppShellController.h"
#include "features/support/messages/ChatMessageCoordinator.h"
#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/session/ChatSessionController.h"
#include "features/support/socket/ChatSocketClient.h"
#include "features/support/store/ChatDatabase.h"

#include "core/network/ApiClient.h"
#include "core/network/ConnectivityService.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

// The app's chat on the in-process stand-in's port (known once the stand-in listens; read when the chat is made).
SignedInApp::Options chatOn(std::shared_ptr<quint16> port, const QString& documents,
                            std::optional<QSize> size = std::nullopt, QString phone = QString(),
                            std::shared_ptr<ConnectivityService::Reachability> network = nullptr) {
    SignedInApp::Options options;
    if (network)
        options.overrides.push_back(connectivityProvider.overrideWithValue(
            std::make_shared<ConnectivityService>([network]() { return *network; })));
    // The chat's store in the test's own folder, never the user's documents.
    options.overrides.push_back(chatDocumentsDirectoryProvider.overrideWithValue(
        std::function<QString()>([documents]() { return documents; })));
    options.windowSize = size;
    if (!phone.isEmpty())
        options.phone = phone;
    options.overrides.push_back(chatSocketSettingsProvider.overrideWith([port](Ref&) {
        ChatSocketClient::Settings settings;
        settings.port = *port;
        return settings;
    }));
    return options;
}

// Lets the chat's store finish what it was given before the app stops (its statements run in order).
void drainChatStore(SignedInApp& app) {
    auto database = app.scope().read(chatDatabaseProvider);
    test::await(database->run([](sqlite3*) {}));
    processEvents();
}

// Types ASCII text into the window's focused item.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Runs a function each time one of an object's properties announces a change, at once (in the change's own call).
class OnPropertyChange : public QObject {
    Q_OBJECT
public:
    OnPropertyChange(QObject* object, const char* property, std::function<void()> then)
        : QObject(object), m_then(std::move(then)) {
        const QMetaObject* meta = object->metaObject();
        connect(object, meta->property(meta->indexOfProperty(property)).notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("changed()")));
    }
public slots:
    void changed() { m_then(); }

private:
    std::function<void()> m_then;
};

// The shipped app with the chat drawer open on the stand-in's account.
struct ChatDrawerApp {
    std::shared_ptr<quint16> port = std::make_shared<quint16>(0);
    QTemporaryDir documents;
    // What the app's connectivity service reports (made before the app, which reads it).
    std::shared_ptr<ConnectivityService::Reachability> network =
        std::make_shared<ConnectivityService::Reachability>(ConnectivityService::Reachability::unknown);
    SignedInApp app;

    explicit ChatDrawerApp(std::optional<QSize> size = std::nullopt, QString phone = QString())
        : app(chatOn(port, documents.path(), size, phone, network)) {
        *port = app.server.port();
        standinChatSettings(app.server).agentReplyDelay = std::chrono::milliseconds(20);
        standinChatSettings(app.server).readReceiptDelay = std::chrono::milliseconds(10);
    }
    ~ChatDrawerApp() { drainChatStore(app); }
    qint64 userId() const { return app.userId.toLongLong(); }
    bool until(const std::function<bool()>& condition) {
        return waitFor([&] {
            app.clock.flush();
            return condition();
        });
    }
    bool openDrawer() {
        QQuickItem* button = app.item(QStringLiteral("home-sidebar-customer-service"));
        if (!button)
            return false;
        app.click(button);
        return until([&] { return app.item(QStringLiteral("customer-service-chat-page")) != nullptr; });
    }
    bool open() {
        if (!openDrawer())
            return false;
        return until([&] {
            QQuickItem* field = app.item(QStringLiteral("chat-input-field"));
            return field && field->isEnabled() && field->hasActiveFocus();
        });
    }
    QQuickItem* field() { return app.item(QStringLiteral("chat-input-field")); }
    // The service drops the chat and refuses it back until its reconnects run out and the chat says so.
    bool dropForGood() {
        standinChatSettings(app.server).refuseHandshakes = 100'000;
        standinChatCloseConnections(app.server);
        return app.drive([&] { return noticeText() == QStringLiteral("客服连接已断开，请重试"); },
                         std::chrono::seconds(1), 200);
    }
    QStringList marks() {
        QStringList out;
        collect(app.window()->contentItem(), out);
        return out;
    }
    void collect(QQuickItem* item, QStringList& out) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("chat-bubble-mark") && child->isVisible())
                out << child->property("text").toString();
            collect(child, out);
        }
    }
    int received(const QString& action) { return standinChatReceivedCount(app.server, action); }

    QQuickItem* list() { return app.item(QStringLiteral("customer-service-messages")); }
    int count() {
        QQuickItem* view = list();
        return view ? view->property("count").toInt() : 0;
    }
    QQuickItem* row(int index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    // The first text bubble built whose content is taller than its text (a bubble reused from a picture or a file
    // would keep that part's size), or an empty string.
    QString oversizedTextBubble() {
        for (int i = 0; i < count(); ++i) {
            QQuickItem* at = row(i);
            if (!at || !at->isVisible() || at->property("kind").toString() != QLatin1String("text"))
                continue;
            auto* content = at->findChild<QQuickItem*>(QStringLiteral("chat-bubble-content"));
            QQuickItem* text = nullptr;
            for (QQuickItem* child : content ? content->childItems() : QList<QQuickItem*>())
                if (child->inherits("QQuickTextEdit"))
                    text = child;
            if (!text || content->height() > text->height() + 0.5)
                return at->property("text").toString();
        }
        return QString();
    }
    // Where a row's top edge stands in the list's frame.
    std::optional<double> rowTop(int index) {
        QQuickItem* at = row(index);
        if (!at || !at->isVisible())
            return std::nullopt;
        return at->mapToItem(list(), QPointF(0, 0)).y();
    }
    // The newest row is laid out with its bottom edge on the list's bottom margin, and the list is at rest.
    bool atNewest() {
        QQuickItem* view = list();
        QQuickItem* page = app.item(QStringLiteral("customer-service-chat-page"));
        const int rows = count();
        if (!view || !page || rows == 0 || view->property("moving").toBool() || page->property("settling").toBool())
            return false;
        QQuickItem* last = row(rows - 1);
        if (!last || !last->isVisible())
            return false;
        const double bottom = last->mapToItem(view, QPointF(0, last->height())).y();
        return qAbs(bottom - (view->height() - view->property("bottomMargin").toDouble())) < 1.5;
    }
    // At the newest message, and back there at rest once what was queued has run (a later answer may scroll again).
    bool settledAtNewest() {
        if (!until([&] { return atNewest(); }))
            return false;
        processEvents();
        return until([&] { return atNewest(); });
    }
    QString noticeText() {
        QQuickItem* notice = app.item(QStringLiteral("customer-service-notice"));
        return notice ? notice->property("message").toString() : QString();
    }
    bool usable() { return app.scope().read(chatSessionControllerProvider)->isUsable(); }
    // Every message bubble's horizontal extent lies inside the drawer.
    bool bubblesInsideTheDrawer(int& seen) {
        QQuickItem* drawer = app.item(QStringLiteral("customer-service-drawer-surface"));
        if (!drawer)
            return false;
        const double left = drawer->mapToScene(QPointF(0, 0)).x();
        const double right = left + drawer->width();
        bool inside = true;
        seen = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == QLatin1String("chat-bubble-surface") && child->isVisible()) {
                    ++seen;
                    const double x = child->mapToScene(QPointF(0, 0)).x();
                    inside = inside && x >= left - 0.5 && x + child->width() <= right + 0.5;
                }
                walk(child);
            }
        };
        walk(drawer);
        return inside;
    }
    QString newestText() {
        QQuickItem* last = row(count() - 1);
        return last ? last->property("text").toString() : QString();
    }
};

} // namespace

class ChatAppTest : public QObject {
    Q_OBJECT
private slots:
    void drawerWidths_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("width");
        QTest::newRow("960") << 960.0 << 300.0;
        QTest::newRow("1280") << 1280.0 << 400.0;
        QTest::newRow("1920") << 1920.0 << 600.0;
        QTest::newRow("2560") << 2560.0 << 600.0;
    }
    void drawerWidths() {
        QFETCH(double, window);
        QFETCH(double, width);
        QCOMPARE(AppShellController::customerServiceDrawerWidth(window), width);
    }

    void openingTheDrawerConnectsTheChat() {
        auto port = std::make_shared<quint16>(0);
        QStringList lines;
        const auto previous = diagnostics::setSink([&](const QString& line) { lines << line; });
        QTemporaryDir documents;
        SignedInApp app(chatOn(port, documents.path()));
        *port = app.server.port();
        // Nothing connects before the chat is used.
        app.clock.advance(std::chrono::seconds(5));
        processEvents();
        QCOMPARE(standinChatConnectionCount(app.server), 0);

        app.click(app.item(QStringLiteral("home-sidebar-customer-service")));
        auto controller = app.scope().read(chatSessionControllerProvider);
        QVERIFY(waitFor([&] {
            app.clock.flush();
            return controller->isUsable();
        }));
        QCOMPARE(standinChatConnectionCount(app.server), 1);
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

    void enterSendsAndShiftEnterBreaksTheLine() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        QQuickItem* field = chat.field();
        typeText(chat.app.window(), QStringLiteral("first"));
        QTest::keyClick(chat.app.window(), Qt::Key_Return, Qt::ShiftModifier);
        typeText(chat.app.window(), QStringLiteral("second"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("first\nsecond"));
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.send")) == 1; }));
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(field->hasActiveFocus());
        const auto stored = standinChatMessages(chat.app.server, chat.userId());
        QVERIFY(!stored.isEmpty());
        QCOMPARE(QString::fromStdString(stored.first()["content"].get<std::string>()), QStringLiteral("first\nsecond"));
        // Spaces alone send nothing.
        typeText(chat.app.window(), QStringLiteral("   "));
        QVERIFY(!chat.app.item(QStringLiteral("chat-input-send"))->isEnabled());
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        processEvents();
        QCOMPARE(chat.received(QStringLiteral("chat.send")), 1);
    }

    void anOwnMessageTurnsReadAndTheAgentAnswers() {
        ChatDrawerApp chat;
        standinChatSettings(chat.app.server).readReceiptDelay = std::chrono::milliseconds(400);
        QVERIFY(chat.open());
        typeText(chat.app.window(), QStringLiteral("hello"));
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        QVERIFY(chat.until([&] { return chat.marks().contains(QStringLiteral("未读")); }));
        QVERIFY2(chat.until([&] { return chat.marks() == QStringList{"已读"}; }), qPrintable(chat.marks().join(',')));
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-empty")) == nullptr; }));
        QVERIFY(chat.until([&] { return standinChatMessages(chat.app.server, chat.userId()).size() == 2; }));
    }

    void aTokenErrorShowsTheNoticeAndItsRetry() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        standinChatPush(chat.app.server, chat.userId(), Json{{"action", "chat.error"}, {"message", "token invalid"}});
        QVERIFY(chat.until([&] {
            QQuickItem* notice = chat.app.item(QStringLiteral("customer-service-notice"));
            return notice && notice->property("message").toString() == QStringLiteral("WebSocket 认证失败");
        }));
        QVERIFY(!chat.field()->isEnabled());
        chat.app.click(chat.app.item(QStringLiteral("app-inline-notice-action")));
        QVERIFY(chat.until([&] { return chat.app.scope().read(chatSessionControllerProvider)->isUsable(); }));
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-notice")) == nullptr; }));
        QVERIFY(chat.app.count("POST", QStringLiteral("/api/mobile/auth/refresh")) >= 1);
    }

    void screenshotsOfTheDrawer_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void screenshotsOfTheDrawer() {
        QFETCH(QSize, size);
        ChatDrawerApp chat(size, QStringLiteral("13800138000"));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] {
            QQuickItem* list = chat.app.item(QStringLiteral("customer-service-messages"));
            return list && list->property("count").toInt() >= 50;
        }));
        QQuickItem* drawer = chat.app.item(QStringLiteral("customer-service-drawer-surface"));
        QVERIFY(drawer);
        QCOMPARE(drawer->width(), AppShellController::customerServiceDrawerWidth(size.width()));
        // Slid in all the way.
        QVERIFY(waitFor(
            [&] { return qAbs(drawer->mapToScene(QPointF(0, 0)).x() - (size.width() - drawer->width())) < 1; }));
        chat.app.screenshot(QStringLiteral("chat-drawer-%1x%2.png").arg(size.width()).arg(size.height()));

        // A message the service never confirms fails after 15 s and offers "重试".
        standinChatSettings(chat.app.server).withholdSent = true;
        typeText(chat.app.window(), QStringLiteral("are you there"));
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        QVERIFY(chat.until([&] { return chat.marks().contains(QStringLiteral("发送中")); }));
        chat.app.clock.advance(std::chrono::seconds(15));
        QVERIFY(chat.until([&] { return chat.marks().contains(QStringLiteral("发送失败")); }));
        QVERIFY(chat.app.item(QStringLiteral("chat-bubble-retry")));
        QVERIFY(chat.settledAtNewest());
        chat.app.screenshot(QStringLiteral("chat-failed-%1x%2.png").arg(size.width()).arg(size.height()));

        standinChatPush(chat.app.server, chat.userId(), Json{{"action", "chat.error"}, {"message", "token invalid"}});
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-notice")) != nullptr; }));
        chat.app.screenshot(QStringLiteral("chat-notice-%1x%2.png").arg(size.width()).arg(size.height()));
    }

    // Opened, with a message arriving, after a send and opened again: the newest message is in view at the bottom.
    void theListEndsOnTheNewestMessage() {
        ChatDrawerApp chat(std::nullopt, QStringLiteral("13800138000"));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() >= 50; }));
        QVERIFY(chat.settledAtNewest());

        standinChatAgentSays(chat.app.server, chat.userId(), QStringLiteral("您好，这里是客服"));
        // Incoming messages wait up to 16 ms to be applied together.
        QVERIFY(chat.until([&] {
            chat.app.clock.advance(std::chrono::milliseconds(16));
            return chat.newestText() == QStringLiteral("您好，这里是客服");
        }));
        QVERIFY(chat.settledAtNewest());

        standinChatSettings(chat.app.server).agentReplies = false;
        typeText(chat.app.window(), QStringLiteral("my order"));
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        QVERIFY(chat.until([&] { return chat.newestText() == QStringLiteral("my order"); }));
        QVERIFY(chat.settledAtNewest());

        chat.app.click(chat.app.item(QStringLiteral("customer-service-drawer-close")));
        QVERIFY(chat.until([&] { return chat.list() == nullptr; }));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() >= 52; }));
        QVERIFY(chat.settledAtNewest());
    }

    // Scrolled up, the jump button shows; it brings the newest message back and hides.
    void theJumpButtonReturnsToTheNewestMessage() {
        ChatDrawerApp chat(std::nullopt, QStringLiteral("13800138000"));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() >= 50; }));
        QVERIFY(chat.settledAtNewest());
        QVERIFY(!chat.app.item(QStringLiteral("customer-service-jump-latest")));

        QQuickItem* view = chat.list();
        QMetaObject::invokeMethod(view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, 900));
        // On a busy machine the flick may start a frame late: wait for it to carry the list away and rest.
        QVERIFY(chat.until([&] {
            QQuickItem* last = chat.row(chat.count() - 1);
            const bool away = !last || !last->isVisible() ||
                              last->mapToItem(view, QPointF(0, last->height())).y() > view->height() + 100;
            return away && !view->property("moving").toBool();
        }));
        QVERIFY(!chat.atNewest());
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-jump-latest")) != nullptr; }));

        chat.app.click(chat.app.item(QStringLiteral("customer-service-jump-latest")));
        QVERIFY(chat.settledAtNewest());
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-jump-latest")) == nullptr; }));
    }

    // Scrolled up in the very turn the list came to rest at the newest message: the list's second step to the
    // end, still to come, leaves the user's place alone, and the older page comes in above it.
    void aScrollAsTheListComesToRestStaysWhereTheUserPutIt() {
        ChatDrawerApp chat;
        standinChatSeedMessages(chat.app.server, chat.userId(), 400);
        standinChatSettings(chat.app.server).answerHistory = false;
        QVERIFY(chat.openDrawer());
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.history")) == 1; }));
        QQuickItem* page = chat.app.item(QStringLiteral("customer-service-chat-page"));
        QQuickItem* view = chat.list();
        bool scrolled = false;
        new OnPropertyChange(page, "settledOnce", [&] {
            if (std::exchange(scrolled, true))
                return;
            view->setProperty("contentY",
                              view->property("originY").toDouble() - view->property("topMargin").toDouble());
        });
        standinChatAnswerHistory(chat.app.server, chat.userId(), 1);
        QVERIFY(chat.until([&] { return scrolled; }));
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.history")) == 2; }));
        QVERIFY(
            chat.until([&] { return chat.app.item(QStringLiteral("customer-service-older-progress")) != nullptr; }));
        processEvents();
        QCOMPARE(chat.count(), 50);
        const std::optional<double> wasAt = chat.rowTop(0);
        QVERIFY2(wasAt && *wasAt >= 0 && *wasAt < view->height(),
                 qPrintable(QStringLiteral("row 0 at %1, contentY %2, originY %3")
                                .arg(wasAt.value_or(-1))
                                .arg(view->property("contentY").toDouble())
                                .arg(view->property("originY").toDouble())));
        const QString firstText = chat.row(0)->property("text").toString();

        standinChatAnswerHistory(chat.app.server, chat.userId(), 2);
        QVERIFY(chat.until([&] { return chat.count() == 100; }));
        QVERIFY(
            chat.until([&] { return chat.app.item(QStringLiteral("customer-service-older-progress")) == nullptr; }));
        processEvents();
        QCOMPARE(chat.row(50) ? chat.row(50)->property("text").toString() : QString(), firstText);
        QVERIFY2(chat.until([&] {
            const std::optional<double> nowAt = chat.rowTop(50);
            return nowAt && *nowAt >= 0 && *nowAt < view->height();
        }),
                 qPrintable(QStringLiteral("row 50 at %1").arg(chat.rowTop(50).value_or(-1))));
    }

    // At the top an older page comes in above and the message that was at the top stays where it was.
    void anOlderPageKeepsTheReadingPosition() {
        ChatDrawerApp chat(std::nullopt, QStringLiteral("13800138000"));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() == 50; }));
        QVERIFY(chat.settledAtNewest());
        const int pages = chat.received(QStringLiteral("chat.history"));
        standinChatSettings(chat.app.server).answerHistory = false;

        QQuickItem* view = chat.list();
        view->setProperty("contentY", view->property("originY").toDouble() - view->property("topMargin").toDouble());
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.history")) == pages + 1; }));
        QVERIFY(
            chat.until([&] { return chat.app.item(QStringLiteral("customer-service-older-progress")) != nullptr; }));
        processEvents();
        const QString firstText = chat.row(0)->property("text").toString();
        const std::optional<double> wasAt = chat.rowTop(0);
        QVERIFY(wasAt && *wasAt >= 0 && *wasAt < view->height());

        standinChatAnswerHistory(chat.app.server, chat.userId(), 2);
        QVERIFY(chat.until([&] { return chat.count() == 100; }));
        QVERIFY(
            chat.until([&] { return chat.app.item(QStringLiteral("customer-service-older-progress")) == nullptr; }));
        processEvents();
        QCOMPARE(chat.row(50)->property("text").toString(), firstText);
        // The view puts the row back once the rows around it are laid out (on a loaded machine a pass later). Rows
        // laid out at fractional heights above it may leave it a pixel off; a lost position is a page away.
        QVERIFY2(chat.until([&] {
            const std::optional<double> nowAt = chat.rowTop(50);
            return nowAt && qAbs(*nowAt - *wasAt) < 2;
        }),
                 qPrintable(QStringLiteral("%1 → %2").arg(*wasAt).arg(chat.rowTop(50).value_or(-1))));
        // One page asked, no more while the position is kept.
        QCOMPARE(chat.received(QStringLiteral("chat.history")), pages + 1);

        // Read down again through texts, pictures, voices and files: bubbles reused across kinds are sized by what
        // they now show.
        const double end =
            view->property("originY").toDouble() + view->property("contentHeight").toDouble() - view->height();
        for (int step = 0; step < 200 && view->property("contentY").toDouble() < end; ++step) {
            view->setProperty("contentY", view->property("contentY").toDouble() + view->height() / 3);
            processEvents();
            const QString oversized = chat.oversizedTextBubble();
            QVERIFY2(oversized.isEmpty(), qPrintable(oversized));
        }
    }

    // Past 200 listed messages the oldest go; the newest one is listed last and in view.
    void theListKeepsTheNewest200() {
        ChatDrawerApp chat(std::nullopt, QStringLiteral("13800138000"));
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() == 50; }));
        QVERIFY(chat.settledAtNewest());
        for (int i = 1; i <= 160; ++i)
            standinChatAgentSays(chat.app.server, chat.userId(), QStringLiteral("消息 %1").arg(i));
        QVERIFY(chat.until([&] { return chat.newestText() == QStringLiteral("消息 160"); }));
        QCOMPARE(chat.count(), 200);
        QCOMPARE(chat.app.scope().read(chatMessageCoordinatorProvider)->list()->state().items.size(), 200);
        QVERIFY(chat.settledAtNewest());
    }

    // A long message, the agent's or the user's own, wraps inside the drawer instead of running past its edges.
    void aLongMessageWrapsInsideTheDrawer() {
        ChatDrawerApp chat(QSize(1280, 720));
        standinChatSettings(chat.app.server).agentReplies = false;
        QVERIFY(chat.open());
        QString agent;
        for (int i = 0; i < 30; ++i)
            agent += QStringLiteral("这是一条很长的客服回复，");
        standinChatAgentSays(chat.app.server, chat.userId(), agent);
        QVERIFY(chat.until([&] {
            chat.app.clock.advance(std::chrono::milliseconds(16));
            return chat.newestText() == agent;
        }));
        typeText(chat.app.window(), QString(QStringLiteral("a long line of my own ")).repeated(12).trimmed());
        QTest::keyClick(chat.app.window(), Qt::Key_Return);
        QVERIFY(chat.until([&] { return chat.newestText().startsWith(QStringLiteral("a long line")); }));
        QVERIFY(chat.settledAtNewest());
        int seen = 0;
        QVERIFY(chat.bubblesInsideTheDrawer(seen));
        QVERIFY(seen >= 2);
    }

    // Without a network the chat says so, in the list's place and in the disabled input, not "describe your problem".
    void offlineTheChatSaysTheNetworkIsUnavailable() {
        ChatDrawerApp chat;
        *chat.network = ConnectivityService::Reachability::disconnected;
        QVERIFY(chat.openDrawer());
        const QString expected = QStringLiteral("网络不可用，恢复后自动重连");
        QVERIFY(chat.until([&] {
            QQuickItem* title = chat.app.item(QStringLiteral("customer-service-empty-title"));
            return title && title->property("text").toString() == expected;
        }));
        QVERIFY(!chat.field()->isEnabled());
        QCOMPARE(chat.field()->property("placeholderText").toString(), expected);
        // Offline past the last reconnect: the notice offers "重试" and the page still says why.
        QVERIFY(chat.app.drive([&] { return chat.noticeText() == QStringLiteral("客服连接已断开，请重试"); },
                               std::chrono::seconds(1), 200));
        QCOMPARE(chat.app.item(QStringLiteral("customer-service-empty-title"))->property("text").toString(), expected);
        QCOMPARE(chat.field()->property("placeholderText").toString(), expected);
        // Back online, the next try (every 30 s while the page is open) connects.
        *chat.network = ConnectivityService::Reachability::connected;
        QVERIFY(chat.app.drive([&] { return chat.usable(); }, std::chrono::milliseconds(500), 120));
        QVERIFY(chat.until([&] {
            QQuickItem* title = chat.app.item(QStringLiteral("customer-service-empty-title"));
            return !title || title->property("text").toString() == QStringLiteral("请描述你遇到的问题");
        }));
        QCOMPARE(chat.field()->property("placeholderText").toString(), QStringLiteral("输入消息..."));
    }

    // The service refuses the chat for three minutes with the drawer open: the reconnects run out, the page says so
    // with "重试", and once the service is back the chat comes back by itself, without a restart.
    void theChatComesBackAfterThreeMinutesAway() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        standinChatSettings(chat.app.server).refuseHandshakes = 100'000;
        standinChatCloseConnections(chat.app.server);
        QVERIFY(chat.until([&] { return !chat.usable(); }));
        QVERIFY(chat.until([&] {
            return chat.field()->property("placeholderText").toString() == QStringLiteral("正在重新连接客服…");
        }));
        QVERIFY(chat.app.drive([&] { return chat.noticeText() == QStringLiteral("客服连接已断开，请重试"); },
                               std::chrono::seconds(1), 200));
        QVERIFY(chat.app.item(QStringLiteral("app-inline-notice-action")));
        QVERIFY(!chat.field()->isEnabled());
        // Three minutes from the drop, still away; then back.
        chat.app.drive([] { return false; }, std::chrono::seconds(1), 20);
        QVERIFY(!chat.usable());
        standinChatSettings(chat.app.server).refuseHandshakes = 0;
        QVERIFY(chat.app.drive([&] { return chat.usable(); }, std::chrono::seconds(1), 40));
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-notice")) == nullptr; }));
        QVERIFY(chat.until([&] { return chat.field()->isEnabled(); }));
    }

    // Closing and opening the drawer again wakes a chat whose reconnects ran out.
    void openingTheDrawerWakesAStoppedChat() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        QVERIFY(chat.dropForGood());
        chat.app.click(chat.app.item(QStringLiteral("customer-service-drawer-close")));
        QVERIFY(chat.until([&] { return chat.list() == nullptr; }));
        standinChatSettings(chat.app.server).refuseHandshakes = 0;
        QVERIFY(chat.open());
        QVERIFY(chat.usable());
    }

    // A request the service answers after it was out of reach wakes a chat whose reconnects ran out, at once (the
    // clock does not move, so no periodic try is what brings it back).
    void theServiceAnsweringAgainWakesAStoppedChat() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        QVERIFY(chat.dropForGood());
        standinChatSettings(chat.app.server).refuseHandshakes = 0;
        ServiceReachability& reachability = chat.app.scope().read(apiClientProvider)->reachability();
        reachability.noteUnreachable();
        reachability.noteAnswered();
        QVERIFY(chat.until([&] { return chat.usable(); }));
    }

    // The access token expires while the drawer is open and the line drops: the handshake is refused, the token
    // refreshed once and the chat back.
    void anExpiredTokenAtTheHandshakeIsRefreshedAndTheChatComesBack() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        const int refreshes = chat.app.count("POST", QStringLiteral("/api/mobile/auth/refresh"));
        standinExpireAccessTokens(chat.app.server);
        standinChatCloseConnections(chat.app.server);
        QVERIFY(chat.until([&] { return !chat.usable(); }));
        QVERIFY(chat.app.drive([&] { return chat.usable(); }, std::chrono::milliseconds(500), 40));
        QCOMPARE(chat.app.count("POST", QStringLiteral("/api/mobile/auth/refresh")), refreshes + 1);
        QVERIFY(chat.until([&] { return chat.field()->isEnabled(); }));
        QVERIFY(!chat.app.item(QStringLiteral("customer-service-notice")));
    }

    // Scrolled to the top again and again, the drawer reads a long history back to its first message, holding at
    // most 200 rows; the jump button brings the newest page back.
    void theDrawerReadsBackToTheFirstMessage() {
        ChatDrawerApp chat;
        standinChatSeedMessages(chat.app.server, chat.userId(), 400);
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.count() == 50; }));
        QVERIFY(chat.settledAtNewest());
        QQuickItem* view = chat.list();
        auto list = chat.app.scope().read(chatMessageCoordinatorProvider)->list();
        auto firstListed = [&] {
            const auto& items = list->state().items;
            return items.isEmpty() ? QString() : items.first().content.value_or(QString());
        };
        auto toTop = [&] {
            view->setProperty("contentY",
                              view->property("originY").toDouble() - view->property("topMargin").toDouble());
        };
        for (int page = 2; page <= 9 && firstListed() != QStringLiteral("历史 1"); ++page) {
            const int asked = chat.received(QStringLiteral("chat.history"));
            const QString wasFirst = firstListed();
            chat.app.clock.advance(std::chrono::milliseconds(300));
            toTop();
            QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.history")) == asked + 1; }));
            QVERIFY2(chat.until([&] { return firstListed() != wasFirst && !list->state().isLoading; }),
                     qPrintable(QStringLiteral("page %1: first %2").arg(page).arg(firstListed())));
            processEvents();
            QVERIFY(chat.count() <= 200);
            // The message that was the oldest stays in view, below the page that came in.
            int kept = -1;
            for (int i = 0; i < list->state().items.size(); ++i) {
                if (list->state().items[i].content == wasFirst)
                    kept = i;
            }
            QVERIFY2(chat.until([&] {
                const std::optional<double> top = chat.rowTop(kept);
                return top && *top >= 0 && *top < view->height();
            }),
                     qPrintable(QStringLiteral("page %1: row %2 at %3, contentY %4, originY %5, height %6")
                                    .arg(page)
                                    .arg(kept)
                                    .arg(chat.rowTop(kept).value_or(-1))
                                    .arg(view->property("contentY").toDouble())
                                    .arg(view->property("originY").toDouble())
                                    .arg(view->height())));
        }
        QCOMPARE(firstListed(), QStringLiteral("历史 1"));
        QCOMPARE(chat.count(), 200);
        toTop();
        QVERIFY(chat.until([&] {
            QQuickItem* row = chat.row(0);
            return row && row->isVisible() && row->property("text").toString() == QStringLiteral("历史 1");
        }));
        QVERIFY(chat.until([&] { return chat.app.item(QStringLiteral("customer-service-jump-latest")) != nullptr; }));
        chat.app.click(chat.app.item(QStringLiteral("customer-service-jump-latest")));
        QVERIFY(chat.until([&] { return chat.newestText() == QStringLiteral("历史 400"); }));
        QVERIFY(chat.settledAtNewest());
        QCOMPARE(chat.count(), 50);
    }

    // Service text is never markup: names and texts shaped like HTML show as they are and fetch nothing.
    void serviceTextShowsAsPlainText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("file image") << 4 << QStringLiteral("<img src=\"%1/standin/chat/probe-1.png\">");
        QTest::newRow("file link") << 4 << QStringLiteral("<a href=\"%1/standin/chat/probe-2\">报价单.pdf</a>");
        QTest::newRow("file bold") << 4 << QStringLiteral("<b>合同</b>.docx");
        QTest::newRow("text image") << 1 << QStringLiteral("看图 <img src=\"%1/standin/chat/probe-3.png\">");
    }
    void serviceTextShowsAsPlainText() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        const QString text = name.contains(QLatin1String("%1")) ? name.arg(chat.app.server.baseUrl()) : name;
        Json fields{{"session_id", standinChatSessionId(chat.app.server, chat.userId())},
                    {"id", 900'001},
                    {"sender_type", 2},
                    {"msg_type", kind},
                    {"created_at", QDateTime::currentSecsSinceEpoch()}};
        if (kind == 4) {
            fields["file_name"] = text.toStdString();
            fields["file_url"] = (chat.app.server.baseUrl() + QStringLiteral("/standin/chat/file")).toStdString();
        } else {
            fields["content"] = text.toStdString();
        }
        standinChatPush(chat.app.server, chat.userId(),
                        Json{{"action", "chat.message"}, {"data", {{"message", fields}}}});
        const QString shownBy = kind == 4 ? QStringLiteral("chat-bubble-file-name") : QString();
        QVERIFY(chat.until([&] {
            chat.app.clock.advance(std::chrono::milliseconds(16));
            QQuickItem* last = chat.row(chat.count() - 1);
            return last && (kind == 4 ? last->property("fileName") : last->property("text")).toString() == text;
        }));
        QQuickItem* last = chat.row(chat.count() - 1);
        QVERIFY(chat.until([&] { return last->isVisible(); }));
        if (kind == 4) {
            QQuickItem* label = nullptr;
            std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
                for (QQuickItem* child : item->childItems()) {
                    if (child->objectName() == shownBy)
                        label = child;
                    find(child);
                }
            };
            find(last);
            QVERIFY(label);
            QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(label->property("text").toString(), text);
        }
        chat.app.settle([] { return false; });
        for (const QString& path :
             {QStringLiteral("/standin/chat/probe-1.png"), QStringLiteral("/standin/chat/probe-2"),
              QStringLiteral("/standin/chat/probe-3.png")})
            QCOMPARE(chat.app.count("GET", path), 0);
    }

    // A picture from the agent is decoded at the size its bubble shows it, not at the picture's own 1200x900.
    void aPictureMessageIsDecodedAtItsShownSize() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        const QSize own(1200, 900);
        const QString url =
            chat.app.server.baseUrl() +
            QStringLiteral("/standin/images/chat-picture.png?w=%1&h=%2").arg(own.width()).arg(own.height());
        standinChatPush(chat.app.server, chat.userId(),
                        Json{{"action", "chat.message"},
                             {"data",
                              {{"message",
                                {{"session_id", standinChatSessionId(chat.app.server, chat.userId())},
                                 {"id", 900'101},
                                 {"sender_type", 2},
                                 {"msg_type", 2},
                                 {"image_url", url.toStdString()},
                                 {"created_at", QDateTime::currentSecsSinceEpoch()}}}}}});
        QQuickItem* picture = nullptr;
        QVERIFY(chat.until([&] {
            chat.app.clock.advance(std::chrono::milliseconds(16));
            QQuickItem* last = chat.row(chat.count() - 1);
            // The bubble's own picture, not the avatar's.
            QQuickItem* content = last && last->property("kind").toString() == QLatin1String("image")
                                      ? findIn(last, QStringLiteral("chat-bubble-content"), false)
                                      : nullptr;
            picture = content ? findIn(content, QStringLiteral("app-image-picture"), false) : nullptr;
            return picture && picture->isVisible() && picture->property("status").toInt() == 1; // Image.Ready
        }));
        QVERIFY(chat.app.count("GET", QStringLiteral("/standin/images/chat-picture.png")) > 0);
        const qreal ratio = chat.app.window()->devicePixelRatio();
        QVERIFY2(chat.until([&] { return decodedAtShownSize(picture, own, ratio).isEmpty(); }),
                 qPrintable(decodedAtShownSize(picture, own, ratio)));
        chat.app.screenshot(QStringLiteral("chat-picture-message.png"));
    }

    void closingTheDrawerLeavesTheSessionOnce() {
        ChatDrawerApp chat;
        QVERIFY(chat.open());
        const int left = chat.received(QStringLiteral("chat.leave_session"));
        const int entered = chat.received(QStringLiteral("chat.enter_session"));
        chat.app.click(chat.app.item(QStringLiteral("customer-service-drawer-close")));
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.leave_session")) == left + 1; }));
        processEvents();
        QCOMPARE(chat.received(QStringLiteral("chat.leave_session")), left + 1);
        QVERIFY(chat.open());
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.enter_session")) == entered + 1; }));
        QVERIFY(chat.until([&] { return chat.received(QStringLiteral("chat.history")) >= 2; }));
    }
};

MZ_TEST(ChatAppTest)
#include "ChatAppTest.moc"
