/*
 * Runs the signed-in app against an in-process service and checks the orders tab from its cards
 * through the order detail to the invoice form. A test puts orders, settings or faults into the
 * service, opens the tab, acts by click, key or committed text, and waits with `drive` until the
 * screen has settled. It then compares three things: the items found by object name, the number of
 * requests counted per path, and the order records the service holds. Orders go in before the tab
 * opens because the list shows what its last read returned, and a fault goes in before the action
 * whose request it has to meet. A lookup by object name gives null for an item that is not on
 * screen, which is how the tests check absence.
 */
#include "OrdersApp.h"
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "app/AppRouter.h"
#include "routes/CommerceRoutes.h"

#include "core/async/Detached.h"
#include "design/KeyedListModel.h"
#include "design/LinkOpener.h"
#include "features/account/api/OrdersNotifier.h"
#include "features/account/profile/ProfilePageController.h"

#include <nlohmann/json.hpp>

#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot of the same name without that ending. Each test builds its own `OrdersApp`, so orders,
// faults, toasts and request counts do not carry over to the next one. QVERIFY and QCOMPARE return
// from the slot when they fail, so the steps after a failed check do not run.
class OrdersTabIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Nothing scrolls here: the window is so tall that one page of orders leaves room below it,
    // and the page has to go on asking by itself until the list is complete.
    void shortPagesKeepComingUntilTheTallWindowIsFilled() {
        OrdersApp app(QSize(1280, 4000));
        // The package number cycles through 1 to 4, and `i % 3 != 0` leaves every third order
        // unpaid, starting with the first: 8 unpaid and 15 paid out of 23.
        for (int i = 0; i < 23; ++i)
            standinAddOrder(app.server, app.user(), 1 + i % 4, i % 3 != 0);
        QVERIFY(app.openOrdersTab());
        QVERIFY(app.drive([&app] { return app.idle() && app.cardCount() == 23; }));
        // A page holds 10 orders, so 23 arrive as 10, 10 and 3. An exact count also catches a
        // needless fourth read after the short last page.
        QCOMPARE(app.count("GET", ordersPath), 3);
    }

    // Follows one invoice request from the card to the record in the service, with a tax number
    // that is first one character short. An unpaid order is looked at first to show what its
    // detail leaves out.
    void aPaidOrdersDetailLeadsToAnInvoiceRequest() {
        OrdersApp app;
        const qint64 unpaid = standinAddOrder(app.server, app.user(), 2, false);
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        QVERIFY(app.openOrdersTab());
        QVERIFY(app.card(paid));
        QVERIFY(app.card(unpaid));

        // The unpaid order offers no invoice.
        QVERIFY(app.openDetail(unpaid));
        QVERIFY(!app.item(QStringLiteral("profile-invoice-action-apply")));
        // The invoice state row is missing as a whole, while the payment time below keeps its row
        // and shows dashes.
        QVERIFY(!app.item(QStringLiteral("profile-order-detail-row-发票状态")));
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-支付时间"))), QStringLiteral("--"));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        // Both the frame and the order number row have to be gone before the next detail is
        // opened. `openDetail` waits only for an order number row, so one left over from this
        // dialog would satisfy it at once.
        QVERIFY(app.drive([&app] {
            return !app.item(QStringLiteral("profile-order-detail-dialog-frame")) &&
                   !app.item(QStringLiteral("profile-order-detail-row-订单号"));
        }));

        QVERIFY(app.openDetail(paid));
        // Package 1 costs ¥9.90, so the amount also tells this detail from the one of the unpaid
        // order, which is of package 2 at ¥36.00.
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-金额"))), QStringLiteral("¥9.90"));
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-状态"))), QStringLiteral("已支付"));
        QVERIFY(app.item(QStringLiteral("profile-invoice-action-apply")));
        QVERIFY(app.openInvoiceForm());
        // The form takes the place of the detail instead of lying over it, so the detail's rows
        // are no longer found.
        QVERIFY(!app.item(QStringLiteral("profile-order-detail-row-订单号")));

        // Recording starts before the first press of submit, so that the toast about the tax
        // number is among those kept.
        app.recordToasts();
        // The tax number field exists only while the company type is chosen, so the type has to be
        // pressed before the field can be looked up.
        app.click(app.item(QStringLiteral("invoice-type-company")));
        QVERIFY(app.item(QStringLiteral("invoice-tax-input")));
        QVERIFY(app.typeTitle(QStringLiteral("墨舟科技")));
        app.click(app.item(QStringLiteral("invoice-tax-input")));
        // These are 17 characters, one fewer than the 18 the form asks for.
        typeText(app, QStringLiteral("91110000000000000"));
        const QString invoicePath = QStringLiteral("/api/mobile/user/orders/%1/invoice").arg(paid);
        app.click(app.item(QStringLiteral("invoice-submit")));
        QVERIFY(app.drive([&app] { return app.toasts.contains(QStringLiteral("税号必须为18位")); }, 0ms));
        // The length is checked in the form itself: the toast appears and no request has left the
        // app.
        QCOMPARE(app.count("POST", invoicePath), 0);

        // One more character (typing past 18 is cut off), then the request goes out and the list reloads.
        const int listed = app.count("GET", ordersPath);
        app.click(app.item(QStringLiteral("invoice-tax-input")));
        // 17 characters and "XY" would make 19, so X becomes the 18th and Y is dropped. The record
        // checked at the end therefore ends in X.
        typeText(app, QStringLiteral("XY"));
        app.click(app.item(QStringLiteral("invoice-submit")));
        QVERIFY(app.drive(
            [&app] { return app.idle() && app.toasts.contains(QStringLiteral("发票申请已提交，请等待审核开票")); }));
        QCOMPARE(app.count("POST", invoicePath), 1);
        // The check asks for more reads than before the submit, not for an exact number: what
        // matters is that the list was read again after the request.
        QVERIFY(app.count("GET", ordersPath) > listed);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("invoice-title-input")); }, 0ms));
        // The record is read from the service, so it shows what was really sent and not only what
        // the form displayed. The pointer is checked before it is followed.
        const auto* order = standinOrder(app.server, paid);
        QVERIFY(order);
        QCOMPARE(QString::fromStdString((*order)["invoice"]["tax_no"].get<std::string>()),
                 QStringLiteral("91110000000000000X"));
        QCOMPARE(QString::fromStdString((*order)["invoice"]["title"].get<std::string>()), QStringLiteral("墨舟科技"));
    }

    // Both rows run the same walk: the order of the focus stops must not depend on whether the
    // layout is wide or phone sized.
    void theKeyboardWalksTheCardsTheDetailAndTheInvoiceForm_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 720);
        QTest::newRow("phone") << QSize(390, 844);
    }
    // Goes through cards, detail and invoice form with keys alone. Each step starts from the focus
    // the previous one left, so a key press added or removed in the middle shifts all checks after
    // it.
    void theKeyboardWalksTheCardsTheDetailAndTheInvoiceForm() {
        QFETCH(QSize, size);
        OrdersApp app(size);
        // The ids are prepended, so the list runs newest first like the cards, and `ids.last()` is
        // the oldest order. All eight are paid, because the detail opened below needs its invoice
        // action.
        QList<qint64> ids;
        for (int i = 0; i < 8; ++i)
            ids.prepend(standinAddOrder(app.server, app.user(), 1 + i % 4, true));
        QVERIFY(app.openOrdersTab());
        // Eight orders fit into one page of ten, so all cards are there without scrolling for
        // more.
        QVERIFY2(app.drive([&app] { return app.idle() && app.loaded() == 8; }),
                 qPrintable(QStringLiteral("%1 orders loaded").arg(app.loaded())));
        app.window()->requestActivate();

        // From the tab bar, Tab walks the cards newest first, each in sight with its ring.
        app.item(QStringLiteral("profile-tab-orders"))->forceActiveFocus(Qt::TabFocusReason);
        for (qint64 id : ids) {
            // The two messages stand around the key press, so the log shows which card was being
            // reached and whether the press returned.
            qDebug("TAB to %lld", id);
            QTest::keyClick(app.window(), Qt::Key_Tab);
            qDebug("TAB done");
            const QString key = QStringLiteral("profile-order-card-surface-%1").arg(id);
            QCOMPARE(focusedKey(*app.window()), key);
            // Focus alone is not enough: with eight cards in a low window the page has to scroll
            // along, or the focused card would lie outside the view.
            QVERIFY2(isInSight(app.card(id)), qPrintable(key));
            QVERIFY2(showsFocusRing(app.card(id)), qPrintable(key));
        }
        // The width in the file name keeps the pictures of the two rows apart, for example
        // orders-tab-focus-1280.png and orders-tab-focus-390.png.
        app.screenshot(QStringLiteral("orders-tab-focus-%1.png").arg(size.width()));

        // Enter opens the focused card's detail; Tab walks its close button and its invoice action.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(
            app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-order-detail-row-订单号")); }));
        // The order of this list is the expected Tab order, and these two are the dialog's only
        // stops.
        const QStringList detail{QStringLiteral("profile-order-detail-close"),
                                 QStringLiteral("profile-invoice-action-apply")};
        for (const QString& key : detail) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            QCOMPARE(focusedKey(*app.window()), key);
            QVERIFY2(isInSight(app.item(key)), qPrintable(key));
            QVERIFY2(showsFocusRing(app.item(key)), qPrintable(key));
        }
        // One more Tab after the last stop comes round to the first: the focus stays inside the
        // dialog and does not reach the cards behind it.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(focusedKey(*app.window()), detail.first());
        app.screenshot(QStringLiteral("order-detail-focus-%1.png").arg(size.width()));
        // Escape closes it and the keyboard is back on the card.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("profile-order-detail-row-订单号")); }, 0ms));
        // The walk over the cards ended on `ids.last()`, so that is the card which opened the
        // detail and has to get the focus back.
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("profile-order-card-surface-%1").arg(ids.last()));

        // Enter on "开发票" opens the form on its title; Tab walks every field and button in reading order.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-invoice-action-apply")); }));
        // The newly opened detail needs two presses: the first reaches the close button, the
        // second the invoice action.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("profile-invoice-action-apply"));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&app] { return focusedKey(*app.window()) == QLatin1String("invoice-title-input"); }, 0ms));
        // The caret is in the field: typing goes into the title at once.
        QVERIFY(app.window()->activeFocusItem()->inherits("QQuickTextEdit"));
        // The form opens with the personal type, which has no tax number field, so the remark
        // comes directly after the title. Two steps back from the remark pass the title and reach
        // the company button.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("invoice-remark-input"));
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("invoice-type-company"));
        // Space chooses the company type. The form gains its tax number field through this, and
        // the focus must stay on the button while that happens.
        QTest::keyClick(app.window(), Qt::Key_Space);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("invoice-type-company"));
        // The chosen type is the filled one.
        QCOMPARE(app.item(QStringLiteral("invoice-type-company"))->property("variant").toString(),
                 QStringLiteral("primary"));
        QCOMPARE(app.item(QStringLiteral("invoice-type-personal"))->property("variant").toString(),
                 QStringLiteral("outline"));
        // Brings the focus to the title, the place the walk below starts from and ends at.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("invoice-title-input"));
        // One full round of the company form: from the title on through tax number, remark and
        // buttons, then past the close button and the two types back to the title. The tax number
        // now stands between title and remark, where the personal form had nothing.
        const QStringList form{QStringLiteral("invoice-tax-input"),     QStringLiteral("invoice-remark-input"),
                               QStringLiteral("invoice-cancel"),        QStringLiteral("invoice-submit"),
                               QStringLiteral("profile-invoice-close"), QStringLiteral("invoice-type-personal"),
                               QStringLiteral("invoice-type-company"),  QStringLiteral("invoice-title-input")};
        for (const QString& key : form) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            QCOMPARE(focusedKey(*app.window()), key);
            QVERIFY2(isInSight(app.item(key)), qPrintable(key));
            QVERIFY2(showsFocusRing(app.item(key)), qPrintable(key));
        }
        // No tab character went into a field.
        for (const QString& key : {QStringLiteral("invoice-title-input"), QStringLiteral("invoice-tax-input"),
                                   QStringLiteral("invoice-remark-input")})
            QCOMPARE(app.item(key)->property("text").toString(), QString());
        // A single step back from the title reaches the company button again, so leaving a text
        // field backwards works as well as leaving it forwards.
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("invoice-type-company"));
        app.screenshot(QStringLiteral("invoice-form-focus-%1.png").arg(size.width()));
        // Escape closes the form.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("invoice-title-input")); }, 0ms));
    }

    // The tab is opened by hand here because `openOrdersTab` succeeds only when the empty state is
    // not shown, and the empty state is the first thing this test wants to see.
    void aFirstPageThatIsEmptyOrFailsShowsItsState() {
        OrdersApp app;
        app.router()->go(QStringLiteral("/profile"));
        QVERIFY(app.drive([&app] { return app.item(QStringLiteral("profile-tab-orders")) != nullptr; }));
        QVERIFY(app.profile());
        // Presses up to three times, as `openOrdersTab` does. The loop ends as soon as the tab is
        // selected, and a further press on a selected tab would change nothing.
        for (int attempt = 0; attempt < 3 && app.profile()->selectedTab() != QLatin1String("orders"); ++attempt) {
            app.click(app.item(QStringLiteral("profile-tab-orders")));
            app.drive([&app] { return app.profile()->selectedTab() == QLatin1String("orders"); }, 1s, 5);
        }
        QVERIFY(app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-orders-empty")); }));
        QQuickItem* empty = app.item(QStringLiteral("profile-orders-empty"));
        QVERIFY(textsIn(empty).contains(QStringLiteral("暂无订单")));

        // A first load that fails shows the failure and "重试"; the retry loads the list.
        app.click(app.item(QStringLiteral("profile-tab-info")));
        // The info tab was pressed just before, so that selecting the orders tab again causes a
        // new read of the list, which then meets this fault.
        StandinFault broken;
        broken.status = 500;
        // Past the client's own retries.
        app.server.faults().push("GET", ordersPath, broken, 10);
        // The order is added while reads still fail. Its card is the sign that the later retry
        // really loaded the list and did not just hide the error.
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        app.click(app.item(QStringLiteral("profile-tab-orders")));
        QVERIFY(app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-orders-error")); }));
        QQuickItem* failure = app.item(QStringLiteral("profile-orders-error"));
        // `filter` finds the word inside a longer text too, whereas `contains` on a string list
        // matches whole entries only.
        QVERIFY(!textsIn(failure).filter(QStringLiteral("重试")).isEmpty());
        QVERIFY(!app.card(paid));
        // Faults that were not used up would fail the retry as well, so they are removed before
        // the button is pressed.
        app.server.faults().clear();
        QQuickItem* retry = findIn(failure, QStringLiteral("app-status-action"));
        QVERIFY(retry);
        app.click(retry);
        QVERIFY(app.drive([&app, paid] { return app.idle() && app.card(paid); }));
        QVERIFY(!app.item(QStringLiteral("profile-orders-error")));
    }

    // Compares a card without payment data with a complete one, then uses the complete one to
    // check that a quick second press does not open a second dialog.
    void aCardShowsDashesForWhatItsOrderLacks() {
        OrdersApp app;
        const qint64 unpaid = standinAddOrder(app.server, app.user(), 2, false);
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        QVERIFY(app.openOrdersTab());
        const QStringList unpaidTexts = textsIn(app.card(unpaid));
        // `contains` asks for a whole text, label and dashes together. On failure the card's texts
        // are printed, joined by a bar.
        QVERIFY2(unpaidTexts.contains(QStringLiteral("流水号: --")), qPrintable(unpaidTexts.join(u'|')));
        QVERIFY(unpaidTexts.contains(QStringLiteral("支付: --")));
        QVERIFY(unpaidTexts.contains(QStringLiteral("待支付")));
        QVERIFY(unpaidTexts.contains(QStringLiteral("未申请")));
        QVERIFY(unpaidTexts.contains(QStringLiteral("¥36.00")));
        const QStringList paidTexts = textsIn(app.card(paid));
        QVERIFY(!paidTexts.contains(QStringLiteral("流水号: --")));
        QVERIFY(!paidTexts.contains(QStringLiteral("支付: --")));
        // Only the form of the payment time is checked, as its value comes from the service:
        // four-digit year, month, day, hour and minute, without seconds. "支付: 2026-01-02 03:04"
        // would match.
        QVERIFY(!paidTexts.filter(QRegularExpression(QStringLiteral("^支付: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$")))
                     .isEmpty());
        QVERIFY(paidTexts.contains(QStringLiteral("已支付")));
        // The label for assistive tools joins the package name and the order's state, so the card
        // can be told apart without its other texts.
        QCOMPARE(app.card(paid)->property("semanticLabel").toString(), QStringLiteral("入门加油包，已支付"));

        // Two taps before the first dialog is up open one dialog; once closed, the card opens it again.
        const auto dialogs = [&app] { return app.countOf(QStringLiteral("profile-order-detail-frame")); };
        // Emits the signal directly, twice, with no events processed in between. Two real clicks
        // would let the first dialog come up and take the second press.
        QMetaObject::invokeMethod(app.card(paid), "clicked");
        QMetaObject::invokeMethod(app.card(paid), "clicked");
        QVERIFY(
            app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-order-detail-row-订单号")); }));
        QCOMPARE(dialogs(), 1);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        // The old dialog has to be gone first. Otherwise `openDetail` would find its order number
        // row and the final count would prove nothing about reopening.
        QVERIFY(app.drive([&] { return dialogs() == 0; }, 0ms));
        QVERIFY(app.openDetail(paid));
        QCOMPARE(dialogs(), 1);
    }

    // Two window sizes, because the number of cards near the view and the amount of scrolling per
    // Tab depend on the size.
    void aLongListMakesOnlyTheCardsNearTheViewAndTabWalksThemAll_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 720);
        QTest::newRow("narrow") << QSize(800, 700);
    }
    // The list creates cards only around the view, yet the keyboard has to reach all 45 as if they
    // all existed. The walk goes down, into the last card's detail, past the end of the list and
    // back up to the tab bar.
    void aLongListMakesOnlyTheCardsNearTheViewAndTabWalksThemAll() {
        QFETCH(QSize, size);
        OrdersApp app(size);
        constexpr int total = 45;
        QList<qint64> ids;
        for (int i = 0; i < total; ++i)
            ids.prepend(standinAddOrder(app.server, app.user(), 1 + i % 4, i % 3 != 0));
        // The 45 orders make five pages, 10 four times and then 5. `loadAll` fetches what opening
        // the tab has not loaded yet and returns to the top, where the walk starts.
        QVERIFY(app.openOrdersTab());
        QVERIFY(app.loadAll(total));
        // Far fewer cards exist than the list holds, and the page is as tall as all of them.
        QVERIFY2(app.cardCount() < total / 2, qPrintable(QString::number(app.cardCount())));
        // 45 times 80 is 3600, a low estimate of the height of all cards. The page must be taller
        // than that although only a few cards exist, or it could not be scrolled to the end of the
        // list.
        QVERIFY(app.scroller()->property("contentHeight").toDouble() > total * 80);
        app.window()->requestActivate();

        app.item(QStringLiteral("profile-tab-orders"))->forceActiveFocus(Qt::TabFocusReason);
        for (qint64 id : ids) {
            qDebug("TAB to %lld", id);
            QTest::keyClick(app.window(), Qt::Key_Tab);
            qDebug("TAB done");
            const QString key = QStringLiteral("profile-order-card-surface-%1").arg(id);
            // The next card may not exist when Tab is pressed. It has to be created, scrolled into
            // view and focused within this one press, since nothing is waited for before the
            // checks.
            QCOMPARE(focusedKey(*app.window()), key);
            QVERIFY2(isInSight(app.card(id)), qPrintable(key));
            QVERIFY2(showsFocusRing(app.card(id)), qPrintable(key));
        }
        // 45 / 2 is 22 in integers, so at most 21 cards may be visible. Having walked through the
        // whole list, this shows that the cards passed on the way have not piled up.
        QVERIFY(app.cardCount() < total / 2);
        // Enter opens the last card's detail; Escape gives the keyboard back to it.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(
            app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-order-detail-row-订单号")); }));
        // The number is compared with the record of the oldest order, so a card that looks right
        // but opens the detail of another order is noticed.
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-订单号"))),
                 QString::fromStdString((*standinOrder(app.server, ids.last()))["orderNo"].get<std::string>()));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("profile-order-detail-row-订单号")); }, 0ms));
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("profile-order-card-surface-%1").arg(ids.last()));
        // Tab leaves the list after its last card, and Shift+Tab comes back to that card.
        QTest::keyClick(app.window(), Qt::Key_Tab);
        // Any item outside the cards will do here: the point is that the last card does not hold
        // the focus back.
        QVERIFY(!focusedKey(*app.window()).startsWith(QStringLiteral("profile-order-card-surface-")));
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("profile-order-card-surface-%1").arg(ids.last()));
        // Shift+Tab walks back up to the first card, then on to the tab bar.
        for (auto it = ids.rbegin() + 1; it != ids.rend(); ++it) {
            // The loop starts at `rbegin() + 1` because the last card already has the focus, so
            // the first press goes to the card before it. Cards above the view have to be made
            // again on the way up.
            QTest::keyClick(app.window(), Qt::Key_Backtab);
            const QString key = QStringLiteral("profile-order-card-surface-%1").arg(*it);
            QCOMPARE(focusedKey(*app.window()), key);
            QVERIFY2(isInSight(app.card(*it)), qPrintable(key));
        }
        QTest::keyClick(app.window(), Qt::Key_Backtab);
        QCOMPARE(focusedKey(*app.window()), QStringLiteral("profile-tab-orders"));
        app.screenshot(QStringLiteral("orders-tab-long-%1.png").arg(size.width()));
    }

    // The service's timers stand still in this test, so the time between sending and answer lasts
    // as long as the checks need. It also covers what the form forgets when its type changes and
    // how the list and the detail follow a successful request.
    void theInvoiceFormHoldsWhileItsRequestRuns() {
        OrdersApp app(std::nullopt, nullptr, true);
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        QVERIFY(app.openOrdersTab());
        QVERIFY(app.openDetail(paid));
        QQuickItem* apply = app.item(QStringLiteral("profile-invoice-action-apply"));
        // The app's own gold, not a colour outside its palette.
        QCOMPARE(fillOf(apply), QColor(0xC9, 0xA5, 0x6A));
        app.click(apply);
        QVERIFY(app.drive([&app] { return app.item(QStringLiteral("invoice-title-input")) != nullptr; }, 0ms));

        // Back to personal empties the tax number, and it stays empty when company is chosen again.
        app.click(app.item(QStringLiteral("invoice-type-company")));
        app.click(app.item(QStringLiteral("invoice-tax-input")));
        typeText(app, QStringLiteral("91110000000000000X"));
        QCOMPARE(app.item(QStringLiteral("invoice-tax-input"))->property("text").toString(),
                 QStringLiteral("91110000000000000X"));
        app.click(app.item(QStringLiteral("invoice-type-personal")));
        // The field leaves the form with the company type. When it returns below it must be empty,
        // so a tax number typed earlier cannot be sent unnoticed.
        QVERIFY(!app.item(QStringLiteral("invoice-tax-input")));
        app.click(app.item(QStringLiteral("invoice-type-company")));
        QCOMPARE(app.item(QStringLiteral("invoice-tax-input"))->property("text").toString(), QString());
        app.click(app.item(QStringLiteral("invoice-type-personal")));
        // The personal type is chosen last, so this request needs only a title.
        QVERIFY(app.typeTitle(QStringLiteral("李雨桐")));

        // The request is held by the service: the form cannot be closed, changed or sent again.
        StandinFault slow;
        // The delay runs on `serverClock`, which nothing moves before the `advance` further down.
        slow.delay = 2s;
        const QString invoicePath = QStringLiteral("/api/mobile/user/orders/%1/invoice").arg(paid);
        app.server.faults().push("POST", invoicePath, slow);
        // The button is looked up once and followed through its states. The pointer is used only
        // while the form is open, as the button goes away with it.
        QQuickItem* submit = app.item(QStringLiteral("invoice-submit"));
        QVERIFY(submit->property("gradientShown").toBool());
        app.recordToasts();
        app.click(submit);
        // Waiting for the service to count the request makes sure that the form is busy when the
        // checks below look at it.
        QVERIFY(app.drive([&] { return app.count("POST", invoicePath) == 1; }, 0ms));
        QCOMPARE(submit->property("label").toString(), QStringLiteral("提交中…"));
        QVERIFY(!submit->isEnabled());
        QVERIFY(!submit->property("gradientShown").toBool());
        for (const QString& key : {QStringLiteral("invoice-cancel"), QStringLiteral("profile-invoice-close"),
                                   QStringLiteral("invoice-type-company"), QStringLiteral("invoice-title-input")})
            QVERIFY2(!app.item(key)->isEnabled(), qPrintable(key));
        // Escape tries to close the form. The emitted signal tries to send again, and since it
        // does not depend on the button being enabled, the handler behind it has to refuse the
        // second request itself.
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QMetaObject::invokeMethod(submit, "clicked");
        // Lets a wrongly accepted close or submit take effect before the form is looked for.
        processEvents();
        QVERIFY(app.item(QStringLiteral("invoice-title-input")));
        // Moving the clock by the full delay releases the held answer, and only then can the app
        // finish the request.
        app.serverClock.advance(2s);
        QVERIFY(app.drive(
            [&app] { return app.idle() && app.toasts.contains(QStringLiteral("发票申请已提交，请等待审核开票")); }));
        // Still one request, so neither the emitted signal nor the time passed has led to another.
        QCOMPARE(app.count("POST", invoicePath), 1);
        QVERIFY(app.drive([&app] { return !app.item(QStringLiteral("invoice-title-input")); }, 0ms));
        // The list reloaded: the card's invoice badge follows the request.
        QVERIFY(app.drive([&] { return textsIn(app.card(paid)).contains(QStringLiteral("已提交")); }));
        // The detail now shows the request's state in amber instead of an action.
        QVERIFY(app.openDetail(paid));
        QVERIFY(!app.item(QStringLiteral("profile-invoice-action-apply")));
        QQuickItem* note = app.item(QStringLiteral("profile-invoice-action-note"));
        QVERIFY(note);
        // The expected text is taken from the service's record, whose wording is left at its
        // default here. `theDetailNamesEachStateAsTheList` covers a service that words its states
        // in its own way.
        QCOMPARE(
            note->property("text").toString(),
            QString::fromStdString((*standinOrder(app.server, paid))["invoice"]["status_text"].get<std::string>()));
        QCOMPARE(note->property("color").value<QColor>(), QColor(0xE6, 0xA2, 0x3C));
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-发票抬头"))), QStringLiteral("李雨桐"));
    }

    // One state, one name: however the service words an order's states in its detail, the detail names them as
    // the list does (the order's state and payment, the invoice's state in its row and in the amber note).
    void theDetailNamesEachStateAsTheList_data() {
        // The delay decides which state the detail is read in: with 3600 seconds the invoice is
        // still only requested when the test looks, with 0 it is issued at once.
        QTest::addColumn<qint64>("invoiceDelay");
        QTest::addColumn<QString>("invoiceName");
        QTest::newRow("invoice requested") << qint64(3600) << QStringLiteral("已提交");
        QTest::newRow("invoice issued") << qint64(0) << QStringLiteral("已开票");
    }
    void theDetailNamesEachStateAsTheList() {
        QFETCH(qint64, invoiceDelay);
        QFETCH(QString, invoiceName);
        OrdersApp app;
        // The settings go in before the order and its invoice exist, so that both are made under
        // them.
        StandinCommerceSettings settings;
        settings.invoiceDelaySeconds = invoiceDelay;
        settings.ownWording = true;
        standinSetCommerce(app.server, settings);
        const qint64 paid = standinAddOrder(app.server, app.user(), 3, true);
        QVERIFY(app.fillInvoiceFor(paid, QStringLiteral("李雨桐")));
        // The focus is still in the title after typing, so Return there sends the form without a
        // press on the submit button.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&app] { return app.idle() && !app.item(QStringLiteral("invoice-title-input")); }));
        // The list is read again after the request, so the card is waited for until it carries the
        // new name. Its texts are then the measure for the detail below.
        QVERIFY(app.drive([&] { return textsIn(app.card(paid)).contains(invoiceName); }));
        const QStringList listed = textsIn(app.card(paid));
        QVERIFY2(listed.contains(QStringLiteral("已支付")), qPrintable(listed.join(u'|')));

        QVERIFY(app.openDetail(paid));
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-发票状态"))), invoiceName);
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-状态"))), QStringLiteral("已支付"));
        // The payment name is not written out in the test: whatever the detail shows has to be one
        // of the card's texts, letter for letter.
        const QString payment = valueOfRow(app.item(QStringLiteral("profile-order-detail-row-支付方式")));
        QVERIFY2(listed.contains(payment), qPrintable(payment + QStringLiteral(" / ") + listed.join(u'|')));
        // An issued invoice offers its download where a requested one shows a note, so either the
        // note carries the list's name or the download button is there.
        if (QQuickItem* note = app.item(QStringLiteral("profile-invoice-action-note")))
            QCOMPARE(note->property("text").toString(), invoiceName);
        else
            QVERIFY(app.item(QStringLiteral("profile-invoice-action-download")));
    }

    // The system's own answer decides: a file it could not open (or whose opening failed) is told.
    void anInvoiceFileOfAnotherSchemeIsNotOpened_data() {
        // `base` is the start of the invoice file's address and `answer` what `KeptLinks` replies.
        // `asked` says whether the app may hand the address to the system at all, and `opens`
        // whether the user ends up without a failure toast.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opens");
        // The opener would answer "opened" here, so a failure can come only from the app turning
        // the file scheme down before it asks.
        QTest::newRow("file") << QStringLiteral("file:///tmp/") << QStringLiteral("opened") << false << false;
        QTest::newRow("https") << QStringLiteral("https://invoices.example/") << QStringLiteral("opened") << true
                               << true;
        // "refused" is neither of the two words `KeptLinks` knows, so its `open` returns false
        // without an error.
        QTest::newRow("https, the system cannot open it")
            << QStringLiteral("https://invoices.example/") << QStringLiteral("refused") << true << false;
        // With this answer `open` throws, and the app has to turn the exception into the same
        // toast as a plain refusal.
        QTest::newRow("https, the opening fails")
            << QStringLiteral("https://invoices.example/") << QStringLiteral("throws") << true << false;
    }
    void anInvoiceFileOfAnotherSchemeIsNotOpened() {
        QFETCH(QString, base);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, opens);
        OrdersApp app;
        // `links` is the very object the app gets from its provider, so the answer can still be
        // set after the app is built, as long as it is before the download is pressed.
        app.links->answer = answer;
        StandinCommerceSettings settings;
        // With no delay the invoice is issued as soon as it is requested, and the detail offers
        // the download.
        settings.invoiceDelaySeconds = 0;
        settings.invoiceFileBase = base;
        standinSetCommerce(app.server, settings);
        const qint64 paid = standinAddOrder(app.server, app.user(), 3, true);
        QVERIFY(app.fillInvoiceFor(paid, QStringLiteral("李雨桐")));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&app] { return app.idle() && !app.item(QStringLiteral("invoice-title-input")); }));

        app.recordToasts();
        QVERIFY(app.openDetail(paid));
        QCOMPARE(valueOfRow(app.item(QStringLiteral("profile-order-detail-row-发票抬头"))), QStringLiteral("李雨桐"));
        // The invoice was requested for a person, so the detail has no row for a tax number, not
        // even an empty one.
        QVERIFY(!app.item(QStringLiteral("profile-order-detail-row-税号")));
        QQuickItem* download = app.item(QStringLiteral("profile-invoice-action-download"));
        QVERIFY(download);
        QCOMPARE(fillOf(download), QColor(0x67, 0xC2, 0x3A));
        app.click(download);
        QVERIFY(app.drive([&app] { return app.idle(); }, 0ms));
        // `KeptLinks` notes the address before it answers, so a refused or failed opening counts
        // as asked too. Only the file row leaves the list empty.
        QCOMPARE(app.links->opened.size(), asked ? 1 : 0);
        // The toast may wait behind the one of the request.
        QVERIFY(
            app.drive([&] { return app.toasts.contains(QStringLiteral("发票文件打开失败，请稍后重试")) == !opens; }));
        // Whatever the outcome, the button is back to its usual label and the download can be
        // tried again.
        QCOMPARE(download->property("label").toString(), QStringLiteral("下载发票"));
    }

    // A refused invoice request leaves the list on screen; the refusal is the form's toast and the form stays.
    void aRefusedInvoiceKeepsTheListOnScreen() {
        OrdersApp app;
        // One paid and three unpaid orders make the four cards counted at the end.
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        for (int i = 0; i < 3; ++i)
            standinAddOrder(app.server, app.user(), 2, false);
        QVERIFY(app.fillInvoiceFor(paid, QStringLiteral("李雨桐")));
        StandinFault refused;
        // A status of 400 is a refusal and not a failing service. The fault is pushed once, and
        // the count of one request below shows that the app does not send it again by itself.
        refused.status = 400;
        const QString invoicePath = QStringLiteral("/api/mobile/user/orders/%1/invoice").arg(paid);
        app.server.faults().push("POST", invoicePath, refused);
        app.recordToasts();
        app.click(app.item(QStringLiteral("invoice-submit")));
        QVERIFY(app.drive([&app] { return app.idle() && !app.toasts.isEmpty(); }));
        // The whole list of toasts is compared, so a second message, for instance from the orders
        // list, would fail the test.
        QCOMPARE(app.toasts, QStringList{QStringLiteral("发生异常，请稍后重试")});
        QCOMPARE(app.count("POST", invoicePath), 1);
        QVERIFY(app.item(QStringLiteral("invoice-title-input")));
        // The tab's own state stays at "data": the error belongs to the form and must not replace
        // the loaded orders.
        QCOMPARE(app.profile()->ordersView(), QStringLiteral("data"));
        QVERIFY(!app.item(QStringLiteral("profile-orders-error")));
        QCOMPARE(app.cardCount(), 4);
        QVERIFY(app.card(paid));
    }

    // With offset paging, newest first, an order made between two pages repeats a row on the next one: every order
    // is listed once and the cards go on following the list.
    void anOrderMadeBetweenTwoPagesIsListedOnce() {
        OrdersApp app;
        QList<qint64> ids;
        // All orders are unpaid, so "已支付" on a card later on can come only from the payment made
        // in this test.
        for (int i = 0; i < 14; ++i)
            ids.prepend(standinAddOrder(app.server, app.user(), 1 + i % 4, false));
        QVERIFY(app.openOrdersTab());
        QCOMPARE(app.loaded(), 10);
        // Another device buys meanwhile.
        const qint64 made = standinAddOrder(app.server, app.user(), 1, false);
        // The service now holds 15 orders, the new one first. The second page skips 10 and brings
        // `ids[9]` to `ids[13]`, five rows of which `ids[9]` is already listed. Four are added and
        // the list ends at 14, without the new order, which sits on the first page.
        QVERIFY(app.loadAll(14));
        QCOMPARE(app.count("GET", ordersPath), 2);
        QStringList keys;
        for (const auto& row : app.profile()->ordersModel()->rows())
            keys.append(row.key);
        QStringList expected;
        for (const qint64 id : ids)
            expected.append(QString::number(id));
        // Comparing the keys in order shows three things at once: no row is doubled, none is
        // missing, and the newest still comes first.
        QCOMPARE(keys, expected);
        QVERIFY(app.laidOut());
        QCOMPARE(app.cardCount(), 14);

        // The cards follow the next list: the order paid elsewhere shows paid, the new one comes first.
        QVERIFY(standinPayOrder(app.server, ids.first()));
        // `refresh` returns a task, which runs detached while `drive` below keeps the events going
        // until its result is on the cards.
        runDetached(QStringLiteral("test.refresh_orders"), app.scope().read(ordersNotifierProvider)->refresh());
        QVERIFY(app.drive([&] {
            return app.idle() && app.card(made) && textsIn(app.card(ids.first())).contains(QStringLiteral("已支付"));
        }));
        // After the refresh the list starts at the first page again, so the order that the second
        // page could not show now leads it.
        QCOMPARE(app.profile()->ordersModel()->rows().first().key, QString::number(made));
    }

    // A pasted tax number with a blank before it and a title of two lines go out as one clean line each.
    void pastedTextsAreSentAsOneCleanLine() {
        OrdersApp app;
        const qint64 paid = standinAddOrder(app.server, app.user(), 1, true);
        QVERIFY(app.openOrdersTab());
        QVERIFY(app.openDetail(paid));
        QVERIFY(app.openInvoiceForm());
        app.click(app.item(QStringLiteral("invoice-type-company")));
        // The line break between the two words becomes one blank, so the words stay apart in the
        // single line.
        QVERIFY(app.typeTitle(QStringLiteral("墨舟\n科技")));
        QCOMPARE(app.item(QStringLiteral("invoice-title-input"))->property("text").toString(),
                 QStringLiteral("墨舟 科技"));
        app.click(app.item(QStringLiteral("invoice-tax-input")));
        // The pasted text has 20 characters: a blank, the 18 of the number and a line break. The
        // blanks have to go before the length is limited, as the first 18 characters as pasted
        // would end before the X.
        typeText(app, QStringLiteral(" 91110000000000000X\n"));
        QCOMPARE(app.item(QStringLiteral("invoice-tax-input"))->property("text").toString(),
                 QStringLiteral("91110000000000000X"));
        app.recordToasts();
        app.click(app.item(QStringLiteral("invoice-submit")));
        QVERIFY(app.drive(
            [&app] { return app.idle() && app.toasts.contains(QStringLiteral("发票申请已提交，请等待审核开票")); }));
        const auto* order = standinOrder(app.server, paid);
        // The field already showed the clean text. The record confirms that the same text was
        // sent.
        QCOMPARE(QString::fromStdString((*order)["invoice"]["tax_no"].get<std::string>()),
                 QStringLiteral("91110000000000000X"));
        QCOMPARE(QString::fromStdString((*order)["invoice"]["title"].get<std::string>()), QStringLiteral("墨舟 科技"));
    }

    // A time far outside the calendar in a list is a field error of the list, not the end of the process.
    void aTimeBeyondTheCalendarIsAFieldError_data() {
        // `value` is raw JSON put into the answer as it stands, which lets a row choose between a
        // number and a quoted text.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        // 1e17 seconds still fit into a signed 64-bit integer, but the same time in milliseconds,
        // 1e20, does not: the limit is about 9.2e18.
        QTest::newRow("created_at 1e17 s") << QStringLiteral("created_at") << QByteArray("100000000000000000");
        QTest::newRow("pay_time 1e17 s") << QStringLiteral("pay_time") << QByteArray("100000000000000000");
        // The same digits in quotes, so a time that arrives as text has to meet the same limit.
        QTest::newRow("created_at as text") << QStringLiteral("created_at") << QByteArray("\"100000000000000000\"");
        // The same distance in the other direction, before the calendar instead of after it.
        QTest::newRow("pay_time below") << QStringLiteral("pay_time") << QByteArray("-100000000000000000");
    }
    void aTimeBeyondTheCalendarIsAFieldError() {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        OrdersApp app;
        StandinFault far;
        // A complete, ordinary list of one order in which one time is swapped. Both times have the
        // same value, so the key is part of the text searched for: the pay_time row leaves
        // created_at as it was, and the error can come only from the field under test.
        far.jsonBody = QByteArray(R"({"code":0,"msg":"ok","data":{"list":[{"pay_type":1,"id":7,"order_no":"N7",)"
                                  R"("package_name":"入门加油包","amount":"9.90","status":2,"transaction_no":"T7",)"
                                  R"("invoice_status":0,"created_at":1767225600,"pay_time":1767225600}],)"
                                  R"("total":1,"page":1,"limit":10}})")
                           .replace(QByteArray("\"") + key.toUtf8() + QByteArray("\":1767225600"),
                                    QByteArray("\"") + key.toUtf8() + QByteArray("\":") + value);
        // `replace` does nothing when its text is not found. This check fails if the body and the
        // pattern no longer fit together, before an ordinary list could be served.
        QVERIFY(far.jsonBody.contains(value));
        // Every read answers so: a screen with a load error reads again once another request succeeds, and on a
        // loaded machine one may finish after the orders' error.
        app.server.faults().push("GET", ordersPath, far, 1000);
        app.router()->go(QStringLiteral("/profile"));
        QVERIFY(app.drive([&app] { return app.idle() && app.item(QStringLiteral("profile-tab-orders")) != nullptr; }));
        app.click(app.item(QStringLiteral("profile-tab-orders")));
        // The page may not be there yet when the condition is first tried, so the controller is
        // checked before it is asked. Reaching the error state also shows that the process
        // survived the value.
        QVERIFY(app.drive(
            [&app] { return app.idle() && app.profile() && app.profile()->ordersView() == QLatin1String("error"); }));
        QVERIFY(!app.profile()->ordersError().isEmpty());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included here, after the full definition.
MZ_TEST(OrdersTabIntegrationTest)
#include "OrdersTabIntegrationTest.moc"
