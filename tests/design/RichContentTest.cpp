/*
 * Checks that rich text is cut down to a small set of tags, that only HTTPS links reach the
 * opener, and that a refused or failed link ends in an error toast. The view tests load a scene,
 * invoke linkActivated on its text item, and read the result from a fake opener and the toast
 * queue. Both are installed for the whole application, so init() sets them up for each test and
 * cleanup() clears them. Time for toasts comes from a manual clock that moves only when a test
 * advances it.
 */
#include "QmlHarness.h"

#include "core/async/ManualClock.h"
#include "design/AppToastQueue.h"
#include "design/LinkOpener.h"
#include "design/RichTextSanitizer.h"

#include "Scenes.h"
#include "support/TestSupport.h"

using namespace mz;

namespace {
struct FakeOpener : LinkOpener {
    QList<QUrl> opened;
    bool answer = true;
    bool throws = false;
    QCoro::Task<bool> open(QUrl url) override {
        // Recorded before the outcome is decided, so an attempt that then fails is counted as
        // well.
        opened << url;
        // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever
        // awaits it, not the caller of open().
        if (throws)
            throw std::runtime_error("no launcher");
        co_return answer;
    }
};

} // namespace

class RichContentTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Shared with the installed opener, so a test can change the answer while a view is already
    // loaded.
    std::shared_ptr<FakeOpener> opener;

private slots:
    void init() {
        opener = std::make_shared<FakeOpener>();
        installAppLinkOpener(opener);
        AppToastQueue::instance().setTimerSource(clock);
    }
    void cleanup() {
        // The queue is a singleton, so a toast left in it would be seen by the next test.
        AppToastQueue::instance().clear();
        installAppLinkOpener(nullptr);
    }

    void httpsCheck_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://example.com/a" << true;
        // Scheme and host ignore case, so capitals must not turn a link away.
        QTest::newRow("capitals") << "HTTPS://Example.com/a" << true;
        QTest::newRow("http") << "http://example.com/a" << false;
        QTest::newRow("mailto") << "mailto:a@example.com" << false;
        QTest::newRow("relative") << "/terms" << false;
        // The third slash leaves the host empty: the right scheme alone is not enough.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("unparsable") << "https://exa mple.com/%zz" << false;
        QTest::newRow("empty") << "" << false;
    }
    void httpsCheck() {
        QFETCH(QString, href);
        QFETCH(bool, accepted);
        QCOMPARE(isHttpsUrl(href), accepted);
    }

    void sanitizerKeepsTheSubset() {
        const QString out = sanitizeRichText(QStringLiteral(
            "<p style=\"color:red\" onclick=\"x()\">一<b>二</b><img src=\"http://h/x.png\"/></p>"
            "<script>alert('<p>')</script><style>p{}</style><!-- c --><a href='https://e.com/?a=1&b=\"2\"' "
            "target=_blank>链接</a> 3 < 4 <iframe src=\"https://e.com\">内</iframe><td colspan=\"2\" bgcolor=red>"));
        // Event, style, target and bgcolor attributes go, while href and colspan stay. Script,
        // style and iframe vanish with their content, and the image and comment vanish too.
        // Attribute values come out in double quotes with inner quotes escaped, a lone less-than
        // sign is escaped, and the cell left open is not closed.
        QCOMPARE(out,
                 QStringLiteral("<p>一<b>二</b></p><a href=\"https://e.com/?a=1&b=&quot;2&quot;\">链接</a> 3 &lt; 4 "
                                "<td colspan=\"2\">"));
    }

    void linksInTheView() {
        test::QmlHarness h;
        test::CountingNetworkFactory factory;
        h.engine()->setNetworkAccessManagerFactory(&factory);
        QVERIFY(h.load(test::scenes::richContent));
        QQuickItem* body = h.find("rich-content-body");
        QVERIFY(body);
        QVERIFY(!body->property("text").toString().contains("img"));
        // Images and backgrounds are fetched for display, so the count is read only after a frame
        // was rendered and pending events have run.
        h.grab();
        test::processEvents();
        QCOMPARE(factory.requests(), 0);

        auto& toasts = AppToastQueue::instance();
        QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.com/terms")));
        QTRY_COMPARE(opener->opened.size(), 1);
        QCOMPARE(opener->opened.first(), QUrl("https://example.com/terms"));
        QVERIFY(!toasts.isShown());

        // These are refused before the opener is asked: the toast is there without waiting, and
        // the count of opened links is still 1 afterwards.
        for (const char* refused : {"http://example.com/x", "mailto:a@example.com"}) {
            QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QString::fromLatin1(refused)));
            QCOMPARE(toasts.message(), QStringLiteral("仅支持打开 HTTPS 链接"));
            QCOMPARE(toasts.toneName(), QStringLiteral("error"));
            toasts.clear();
        }
        QCOMPARE(opener->opened.size(), 1);

        opener->answer = false;
        QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.com/a")));
        QTRY_COMPARE(toasts.message(), QStringLiteral("链接打开失败，请重试"));
        // An exception must give the same message as a false answer. Without this clear the next
        // comparison could pass on the toast that is already there.
        toasts.clear();
        opener->throws = true;
        QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.com/b")));
        QTRY_COMPARE(toasts.message(), QStringLiteral("链接打开失败，请重试"));
    }

    // The order is fixed by the manual clock: the link is activated, the view is closed while the
    // opener sleeps, and only then do the 100 ms pass and the answer false arrive. A failure that
    // comes this late must not be reported.
    void closedViewShowsNoToast() {
        struct SlowOpener : LinkOpener {
            TimerSource* timers;
            QCoro::Task<bool> open(QUrl) override {
                co_await timers->sleep(std::chrono::milliseconds(100));
                co_return false;
            }
        };
        auto slow = std::make_shared<SlowOpener>();
        slow->timers = &clock;
        installAppLinkOpener(slow);
        test::QmlHarness h;
        QQuickItem* root = h.load(test::scenes::richContent);
        QVERIFY(root);
        QQuickItem* body = h.find("rich-content-body");
        QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("https://example.com/a")));
        root->setProperty("showing", false);
        // The Loader releases its item by a deferred delete. Sending that event by hand makes sure
        // the view is gone before the clock moves.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!h.find("rich-content-body"));
        clock.advance(std::chrono::milliseconds(100));
        test::processEvents();
        // A toast could also be waiting unseen in the queue, so both the shown one and the queue
        // are checked.
        QVERIFY(!AppToastQueue::instance().isShown());
        QCOMPARE(AppToastQueue::instance().queuedCount(), 0);
    }
};

MZ_TEST(RichContentTest)
#include "RichContentTest.moc"
