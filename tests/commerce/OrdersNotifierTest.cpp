/*
 * Drives the orders notifier against a repository whose calls wait until the test answers them, so
 * the order of overlapping requests is fully under the test's control. The harness owns both: a
 * test starts an operation, looks at the state in between, then calls answer() to release the
 * oldest waiting call. Scripted totals and failures are read when a call is answered, not when it
 * is made. The cases cover paging, superseded requests, account changes, and invoice requests
 * whose outcome is refused, lost or unknown.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "features/commerce/data/OrdersRepo.h"
#include "features/commerce/orders/CommerceOrdersNotifier.h"

#include "core/async/SharedFuture.h"

using namespace mz;
using namespace mz::test;

namespace {

// Each call waits for the test to answer it.
class HeldOrdersRepo final : public OrdersRepo {
public:
    struct Call {
        QString what;
        // Completing this lets the repository method behind the call go on; the test holds the
        // only means of doing so.
        SharedPromise<bool> go;
    };
    QList<std::shared_ptr<Call>> calls;
    // One entry is used up by each answered page call, in the order of answering. An empty
    // optional means that page succeeds, and so does an exhausted list.
    QList<std::optional<AppFailure>> pageFailures;
    // Twenty-five rows make three pages, of ten, ten and five.
    qint64 total = 25;
    std::optional<AppFailure> invoiceFailure;
    // Orders made since page 1 was read: each shifts the rows of later pages by one (newest first).
    qint64 madeSince = 0;
    // What a detail read answers: the order with an invoice or without, or this failure.
    bool detailHasInvoice = false;
    std::optional<AppFailure> detailFailure;

    std::shared_ptr<Call> hold(const QString& what) {
        auto call = std::make_shared<Call>();
        call->what = what;
        calls.append(call);
        return call;
    }
    // The pointer is taken by value, so the coroutine keeps the call alive while it is suspended.
    static QCoro::Task<> wait(std::shared_ptr<Call> call) { co_await call->go.future(); }

    QCoro::Task<Result<OrdersPage>> fetchOrders(int limit, int page) override {
        auto call = hold(QStringLiteral("page %1 limit %2").arg(page).arg(limit));
        // Everything scripted is read after this wait, so a test can still change totals or
        // failures once the request is under way.
        co_await wait(call);
        if (!pageFailures.isEmpty()) {
            if (auto failure = pageFailures.takeFirst())
                co_return Result<OrdersPage>(*failure);
        }
        OrdersPage result;
        // Pages hold ten rows whatever limit was asked. With a total of 11, page 2 gives only i =
        // 0, since 10 + 1 is no longer below 11.
        for (int i = 0; i < 10 && (page - 1) * 10 + i < total; ++i) {
            Order order;
            // With madeSince at 1, page 2 starts at id 10 + 0 + 1 - 1 = 10, which page 1 already
            // listed as its last row. Page 1 itself is never shifted.
            order.id = (page - 1) * 10 + i + 1 - (page > 1 ? madeSince : 0);
            result.list.append(order);
        }
        result.total = total;
        result.page = page;
        result.limit = limit;
        co_return result;
    }
    QCoro::Task<Result<OrderDetail>> fetchOrderDetail(qint64 orderId) override {
        auto call = hold(QStringLiteral("detail %1").arg(orderId));
        co_await wait(call);
        if (detailFailure)
            co_return Result<OrderDetail>(*detailFailure);
        OrderDetail detail;
        detail.order.id = orderId;
        // The invoice status read after a lost reply depends on this record being present, not on
        // its contents.
        if (detailHasInvoice)
            detail.invoice = InvoiceRecord{0, QString(), 1, QStringLiteral("个人"), QStringLiteral("墨舟")};
        co_return detail;
    }
    QCoro::Task<Result<void>> submitInvoiceRequest(InvoiceRequest request) override {
        auto call = hold(QStringLiteral("invoice %1").arg(request.orderId));
        co_await wait(call);
        if (invoiceFailure)
            co_return Result<void>(*invoiceFailure);
        co_return Result<void>();
    }
};

struct OrdersHarness {
    // Declared before the notifier, whose initializer uses it.
    std::shared_ptr<HeldOrdersRepo> repo = std::make_shared<HeldOrdersRepo>();
    std::shared_ptr<CommerceOrdersNotifier> notifier =
        std::make_shared<CommerceOrdersNotifier>(repo, SessionIdentity{QStringLiteral("42"), 1});

    // Whatever a test left waiting ends with it.
    ~OrdersHarness() {
        // Finishing one call can start another, as an accepted invoice starts a reload. So the
        // passes repeat until one finds nothing waiting, while repo and notifier still exist.
        for (bool waiting = true; waiting;) {
            waiting = false;
            // Runs by index because the list may grow while events are processed, which would
            // break an iterator. Calls added during the pass are reached in the same pass.
            for (qsizetype i = 0; i < repo->calls.size(); ++i) {
                if (repo->calls[i]->go.isDone())
                    continue;
                repo->calls[i]->go.complete(true);
                QCoreApplication::processEvents();
                waiting = true;
            }
        }
    }

    // Answers the oldest unanswered call.
    void answer() {
        for (const auto& call : repo->calls) {
            if (!call->go.isDone()) {
                call->go.complete(true);
                // Lets the waiting coroutine run on before the test checks anything.
                QCoreApplication::processEvents();
                // Leaving at once matters: the resumed code may have appended to the list this
                // loop is walking.
                return;
            }
        }
        QFAIL("no call waits");
    }
    QStringList calls() const {
        QStringList out;
        for (const auto& call : repo->calls)
            out.append(call->what);
        return out;
    }
    // Gives -1 when there is no list at all, which differs from 0 for an empty one. The list can
    // also be present while the state is loading or an error.
    qsizetype shown() const { return notifier->state().value ? notifier->state().value->size() : -1; }
};

} // namespace

class OrdersNotifierTest : public QObject {
    Q_OBJECT

private slots:
    // Creating the notifier requests nothing by itself; it stays in loading with no list until
    // refresh() is called.
    void aNewHolderWaitsForTheTab() {
        OrdersHarness o;
        QVERIFY(o.notifier->state().isLoading());
        QVERIFY(!o.notifier->state().value);
        QVERIFY(o.repo->calls.isEmpty());
    }

    void signedOutRefreshIsAnError() {
        OrdersHarness o;
        o.notifier->accountChanged(std::nullopt);
        // No repository call is answered in this test, so refresh has to finish on its own once
        // the account is gone.
        await(o.notifier->refresh());
        QVERIFY(o.notifier->state().isError());
        QCOMPARE(o.notifier->state().message, QStringLiteral("发生异常，请稍后重试"));
    }

    void onlyTheLastOfTwoRefreshesLands() {
        OrdersHarness o;
        // The added then() gives the valueless task a result that the running handle can hold.
        auto first = startRunning(o.notifier->refresh().then([] { return true; }));
        auto second = startRunning(o.notifier->refresh().then([] { return true; }));
        // Set after both requests started but before either is answered, so both replies carry
        // three rows and only the state tells which one landed.
        o.repo->total = 3;
        o.answer();
        // The reply to the older refresh arrived and was ignored, because the newer one is still
        // out.
        QVERIFY(o.notifier->state().isLoading());
        o.answer();
        QVERIFY(o.notifier->state().isData());
        QCOMPARE(o.shown(), qsizetype(3));
        // The superseded refresh also finishes instead of hanging.
        QVERIFY(first->done && second->done);
    }

    // The expected calls tell the cases apart: with ten orders page 1 already holds everything,
    // with eleven one more row is left for page 2.
    void loadMoreAppendsTheNextPage_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("ten: nothing more") << qint64(10) << QStringList{"page 1 limit 10"};
        QTest::newRow("eleven: page 2") << qint64(11) << QStringList{"page 1 limit 10", "page 2 limit 10"};
    }
    void loadMoreAppendsTheNextPage() {
        QFETCH(qint64, total);
        QFETCH(QStringList, calls);
        OrdersHarness o;
        o.repo->total = total;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        auto more = startRunning(o.notifier->loadMore().then([] { return true; }));
        // Checked before page 2 is answered, which shows that loadMore sends its request right
        // away.
        QCOMPARE(o.calls(), calls);
        if (calls.size() > 1) {
            // A second load while one runs asks for nothing.
            auto again = startRunning(o.notifier->loadMore().then([] { return true; }));
            // Ends immediately, without a call to answer, so the answer() below still belongs to
            // the first load.
            QVERIFY(again->done);
            o.answer();
            // Ten rows of page 1 and the single row of page 2.
            QCOMPARE(o.shown(), qsizetype(11));
            QCOMPARE(o.notifier->pageNumber(), 2);
        }
        // In the ten-row case loadMore ended without asking for anything, so it is done here as
        // well.
        QVERIFY(more->done);
    }

    void aFailedPageStepsBack() {
        OrdersHarness o;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        // Set after page 1 has landed, so the failure is used up by page 2.
        o.repo->pageFailures = {NetworkFailure(QStringLiteral("offline"))};
        auto more = startRunning(o.notifier->loadMore().then([] { return true; }));
        o.answer();
        // The page number matches the ten rows still shown, and the failure does not turn the list
        // into an error.
        QCOMPARE(o.notifier->pageNumber(), 1);
        QVERIFY(o.notifier->state().isData());
        QCOMPARE(o.shown(), qsizetype(10));
    }

    void aPageLandingOutsideTheListIsDropped() {
        OrdersHarness o;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        auto more = startRunning(o.notifier->loadMore().then([] { return true; }));
        // An invoice request starts meanwhile: the list is shown as loading.
        auto submitting =
            startRunning(o.notifier->submitInvoice(InvoiceRequest{3, InvoiceType::personal, "墨舟", "", ""}));
        QVERIFY(o.notifier->state().isLoading());
        // Answers the page 2 call, which is older than the invoice call. The invoice call stays
        // open until the harness ends it.
        o.answer();
        QCOMPARE(o.notifier->pageNumber(), 1);
        QCOMPARE(o.shown(), qsizetype(10));
        // Dropping the page must still clear the loading flag, or it would remain set with no
        // request behind it.
        QVERIFY(!o.notifier->isLoadingMore());
    }

    void anAccountChangeDropsEverything() {
        OrdersHarness o;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        // Two different requests are under way when the account changes: a detail read and an
        // invoice request.
        auto detail = startRunning(o.notifier->loadOrderDetail(4));
        auto submitting =
            startRunning(o.notifier->submitInvoice(InvoiceRequest{3, InvoiceType::personal, "墨舟", "", ""}));
        o.notifier->accountChanged(SessionIdentity{QStringLiteral("43"), 2});
        // The two late replies, first the detail and then the invoice, now belong to the old
        // account.
        o.answer();
        o.answer();
        // The caller of the detail read gets a failure rather than an order of the previous
        // account, and the invoice request reports false.
        QCOMPARE(detail->value->failure().message(), QStringLiteral("Request superseded"));
        QCOMPARE(*submitting->value, std::optional<bool>(false));
        // Back to the state of a new notifier: loading, no list, page 1, total 0 and not busy.
        QVERIFY(o.notifier->state().isLoading());
        QVERIFY(!o.notifier->state().value);
        QCOMPARE(o.notifier->pageNumber(), 1);
        QCOMPARE(o.notifier->totalCount(), 0);
        QVERIFY(!o.notifier->isBusy());
    }

    void aNewerDetailSupersedesTheOlder() {
        OrdersHarness o;
        auto first = startRunning(o.notifier->loadOrderDetail(1));
        auto second = startRunning(o.notifier->loadOrderDetail(2));
        // Replies arrive in the order of the requests, so the older one comes back first and is
        // still refused in favour of order 2.
        o.answer();
        o.answer();
        QCOMPARE(first->value->failure().message(), QStringLiteral("Request superseded"));
        QCOMPARE(second->value->value().order.id, qint64(2));
    }

    void invoiceRequestsOneAtATime() {
        OrdersHarness o;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        auto submitting =
            startRunning(o.notifier->submitInvoice(InvoiceRequest{3, InvoiceType::personal, "墨舟", "", ""}));
        QVERIFY(o.notifier->isBusy());
        // The list stays visible while the request runs.
        QCOMPARE(o.shown(), qsizetype(10));
        auto second = startRunning(o.notifier->submitInvoice(InvoiceRequest{4, InvoiceType::personal, "墨舟", "", ""}));
        // The second request is turned down at once and reaches no repository call; the count of
        // three at the end confirms it.
        QCOMPARE(*second->value, std::optional<bool>(false));
        o.answer();
        // Acceptance starts a reload of page 1, and the submission finishes only once that reload
        // is answered.
        QCOMPARE(o.calls().last(), QStringLiteral("page 1 limit 10"));
        o.answer();
        QCOMPARE(*submitting->value, std::optional<bool>(true));
        // The first page, one invoice request and the reload.
        QCOMPARE(o.calls().size(), 3);
    }

    // A refusal is told through the error state, which keeps the list. An outcome the reply leaves unknown (lost, or
    // "already applied" to a re-send) is settled by reading the order: an invoice on it is a success.
    void aRefusedInvoiceKeepsTheList_data() {
        QTest::addColumn<QString>("failure");
        // True when the reply does not decide the matter and the order has to be read; hasInvoice
        // and readFails then script that read.
        QTest::addColumn<bool>("settles");
        QTest::addColumn<bool>("hasInvoice");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        const QString lost = QStringLiteral("network");
        // A validation failure is a definite no, so no detail read follows.
        QTest::newRow("refused") << QStringLiteral("validation") << false << false << false << false
                                 << QStringLiteral("请检查填写内容后重试");
        // This row and the next end in success because the read finds an invoice. Their message is
        // left empty since only the refused branch compares it.
        QTest::newRow("lost, applied") << lost << true << true << false << true << QString();
        QTest::newRow("already applied") << QStringLiteral("conflict") << true << true << false << true << QString();
        // The read succeeds but shows no invoice, so the request counts as not applied and the
        // original network message is shown.
        QTest::newRow("lost, not applied")
            << lost << true << false << false << false << QStringLiteral("网络连接失败，请检查网络后重试");
        // Neither the request nor the read gave an answer, so the message says the result is still
        // being confirmed.
        QTest::newRow("lost, read fails")
            << lost << true << false << true << false << QStringLiteral("发票申请结果确认中，请稍后刷新订单查看");
    }
    void aRefusedInvoiceKeepsTheList() {
        QFETCH(QString, failure);
        QFETCH(bool, settles);
        QFETCH(bool, hasInvoice);
        QFETCH(bool, readFails);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        OrdersHarness o;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        if (failure == QLatin1String("validation"))
            o.repo->invoiceFailure = ValidationFailure(QStringLiteral("bad"));
        else if (failure == QLatin1String("conflict"))
            o.repo->invoiceFailure = ConflictFailure(QStringLiteral("409"));
        else
            o.repo->invoiceFailure = NetworkFailure(QStringLiteral("offline"));
        // Scripted before the submission, though only a case that settles by a detail read makes
        // use of it.
        o.repo->detailHasInvoice = hasInvoice;
        if (readFails)
            o.repo->detailFailure = NetworkFailure(QStringLiteral("offline"));
        auto submitting =
            startRunning(o.notifier->submitInvoice(InvoiceRequest{3, InvoiceType::personal, "墨舟", "", ""}));
        o.answer();
        if (settles) {
            QCOMPARE(o.calls().last(), QStringLiteral("detail 3"));
            // The notifier stays busy through the settling read, not just through the request
            // itself.
            QVERIFY(o.notifier->isBusy());
            o.answer();
        }
        if (accepted) {
            // The list reloads.
            QCOMPARE(o.calls().last(), QStringLiteral("page 1 limit 10"));
            o.answer();
            QCOMPARE(*submitting->value, std::optional<bool>(true));
            QVERIFY(o.notifier->state().isData());
        } else {
            // A failed read leaves the outcome unknown.
            QCOMPARE(*submitting->value, readFails ? std::optional<bool>() : std::optional<bool>(false));
            QVERIFY(o.notifier->state().isError());
            QCOMPARE(o.notifier->state().message, message);
        }
        QVERIFY(!o.notifier->isBusy());
        // Ten rows are shown in every case, whether the list was reloaded or kept beside an error.
        QCOMPARE(o.shown(), qsizetype(10));
    }

    // An order made between two pages shifts a listed row onto the next page: it is listed once.
    void aRowRepeatedByTheNextPageIsListedOnce() {
        OrdersHarness o;
        o.repo->total = 15;
        auto refreshing = startRunning(o.notifier->refresh().then([] { return true; }));
        o.answer();
        // Page 1 has already given ids 1 to 10. With one order made since and a total of 16, page
        // 2 gives ids 10 to 15, so id 10 comes twice.
        o.repo->madeSince = 1;
        o.repo->total = 16;
        auto loading = startRunning(o.notifier->loadMore().then([] { return true; }));
        o.answer();
        const Orders list = *o.notifier->state().value;
        QList<qint64> ids;
        for (const Order& order : list)
            ids.append(order.id);
        // Ids 1 to 15 in order, with 10 once. The new order itself is missing, because page 1 was
        // not read again.
        QList<qint64> expected;
        for (qint64 id = 1; id <= 15; ++id)
            expected.append(id);
        QCOMPARE(ids, expected);
    }
};

MZ_TEST(OrdersNotifierTest)
#include "OrdersNotifierTest.moc"
