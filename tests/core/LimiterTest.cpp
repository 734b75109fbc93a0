/*
 * Checks how the limiter hands out permits to run API requests: eight run at once, 32 more wait in
 * arrival order, and a further one is refused. Requests enter through a detached coroutine that
 * records the limiter's answer in a shared Admission, so a test can leave some of them suspended
 * while it finishes or cancels others. Finishing goes through the response or error step with the
 * same request object, because the permit is marked on that request's attributes. The tests follow
 * the in-flight and waiting counts after each of these moves, and check that one permit is never
 * given back twice.
 */
#include "support/TestSupport.h"

#include "core/network/ApiConcurrencyLimiter.h"

#include <memory>
#include <vector>

using namespace mz;

namespace {

// Attribute that marks a request as holding a permit. It is read with false as the default, so a
// request that never got one and a request whose mark was removed look the same.
const QString permitKey = QStringLiteral("apiConcurrencyPermitAcquired");

// One request's pass through the limiter's request step, left running while the test goes on.
struct Admission {
    // Must be the same object in the request step and in the later response or error step, since
    // the permit mark lives on it.
    std::shared_ptr<HttpRequest> request;
    bool done = false;
    std::optional<InterceptorStep> step;

    // The done test comes first because step is empty while the request still waits, and reading
    // an empty optional is undefined.
    bool admitted() const { return done && step->action == InterceptorStep::Action::next; }
    bool rejected() const { return done && step->action == InterceptorStep::Action::reject; }
};

// Both arguments are taken by value so that they live in the coroutine frame: a reference to the
// caller's admission could dangle once the coroutine suspends. The limiter itself is only pointed
// to, so it has to outlive the wait. The step is stored before done is set, so done implies that
// step has a value.
QCoro::Task<> drive(ApiConcurrencyLimiter* limiter, std::shared_ptr<Admission> admission) {
    admission->step = co_await limiter->onRequest(admission->request);
    admission->done = true;
}

// Starts one request and returns without waiting for it. With a free permit or a full queue the
// admission is already done on return; otherwise it stays open until a permit or a cancel arrives.
// The default token is an empty one, for requests that are not cancelled.
std::shared_ptr<Admission> admit(ApiConcurrencyLimiter& limiter, CancelToken token = {}) {
    auto admission = std::make_shared<Admission>();
    admission->request = HttpRequest::make("GET", QStringLiteral("/api/mobile/x"));
    admission->request->cancelToken = std::move(token);
    // A QCoro task starts running at the call and goes on after its task object is dropped, so
    // ignoring the result leaves the coroutine suspended in the limiter rather than ending it.
    drive(&limiter, admission);
    return admission;
}

// Requests are started one after the other, so the index in the result is also the arrival order
// that the queue tests rely on.
std::vector<std::shared_ptr<Admission>> admitMany(ApiConcurrencyLimiter& limiter, int count) {
    std::vector<std::shared_ptr<Admission>> out;
    for (int i = 0; i < count; ++i)
        out.push_back(admit(limiter));
    return out;
}

// Ends a request as a success. It blocks until the limiter's response step is over, so the counts
// can be compared right afterwards.
void finishWithResponse(ApiConcurrencyLimiter& limiter, const std::shared_ptr<Admission>& admission) {
    test::await(limiter.onResponse(admission->request, HttpResponse{}));
}

// Ends a request as a failure. It is also used on requests without a permit, to show that the
// error step then releases nothing.
void finishWithError(ApiConcurrencyLimiter& limiter, const std::shared_ptr<Admission>& admission) {
    test::await(limiter.onError(admission->request, HttpError(HttpErrorKind::unknown, admission->request)));
}

} // namespace

class LimiterTest : public QObject {
    Q_OBJECT
private slots:
    void fullQueueRejectsAtOnceAndChangesNothing() {
        ApiConcurrencyLimiter limiter;
        // Eight requests use up the permits and the next 32 fill the queue, so request 41 is the
        // first to find no room.
        const auto holders = admitMany(limiter, 8);
        for (const auto& holder : holders) {
            QVERIFY(holder->admitted());
            QVERIFY(holder->request->attributes.value(permitKey, false));
        }
        const auto waiters = admitMany(limiter, 32);
        for (const auto& waiter : waiters)
            QVERIFY(!waiter->done);
        QCOMPARE(limiter.inFlight(), 8);
        QCOMPARE(limiter.waiting(), 32);

        const auto extra = admit(limiter);
        QVERIFY(extra->rejected());
        QVERIFY(!extra->step->callFollowing); // neither retried nor logged
        const HttpError& error = *extra->step->error;
        QCOMPARE(error.kind(), HttpErrorKind::connectionError);
        try {
            // The cause is carried as an exception pointer, so rethrowing it is the way to reach
            // its type and its two limits.
            std::rethrow_exception(error.cause());
        } catch (const ApiConcurrencyRejected& rejected) {
            QCOMPARE(rejected.maxConcurrent(), 8);
            QCOMPARE(rejected.maxQueued(), 32);
            QCOMPARE(rejected.toString(), QStringLiteral("ApiConcurrencyRejected(maxConcurrent: 8, maxQueued: 32)"));
        } catch (...) {
            QFAIL("the cause is not ApiConcurrencyRejected");
        }
        QVERIFY(!extra->request->attributes.value(permitKey, false));
        QCOMPARE(limiter.inFlight(), 8);
        QCOMPARE(limiter.waiting(), 32);

        // Its error reaching the limiter anyway frees nothing.
        finishWithError(limiter, extra);
        QCOMPARE(limiter.inFlight(), 8);
        QCOMPARE(limiter.waiting(), 32);

        // Every request ends, so no coroutine is left waiting on the limiter (LeakSanitizer would see its frame).
        for (const auto& holder : holders)
            finishWithResponse(limiter, holder);
        // Waiters are admitted eight at a time, in arrival order, as the ones before them end.
        for (const auto& waiter : waiters) {
            // Ending the holders admits waiters 0 to 7. Each waiter that ends then admits the one
            // eight places behind it, so ending waiter 0 lets waiter 8 in, and the loop never
            // waits for a request that nothing will wake.
            QVERIFY(test::waitFor([&] { return waiter->done; }));
            finishWithResponse(limiter, waiter);
        }
        QCOMPARE(limiter.waiting(), 0);
        QCOMPARE(limiter.inFlight(), 0);
    }

    void waitersStartFirstInFirstOutAndEachHoldingFreesOnce() {
        ApiConcurrencyLimiter limiter;
        const auto holders = admitMany(limiter, 8);
        const auto waiters = admitMany(limiter, 3);

        // The freed permit passes straight to the oldest waiter: in flight stays at 8 while
        // waiting drops from 3 to 2.
        finishWithResponse(limiter, holders[0]);
        QVERIFY(waiters[0]->admitted());
        QVERIFY(!waiters[1]->done);
        QVERIFY(!waiters[2]->done);
        QCOMPARE(limiter.inFlight(), 8);
        QCOMPARE(limiter.waiting(), 2);

        // A response and then an error for the same request free one permit only.
        finishWithError(limiter, holders[0]);
        QVERIFY(!waiters[1]->done);
        QCOMPARE(limiter.inFlight(), 8);

        finishWithError(limiter, holders[1]);
        QVERIFY(waiters[1]->admitted());
        QVERIFY(!waiters[2]->done);

        // Before this loop the eight permits belong to holders 2 to 7 and waiters 0 and 1. The
        // first of the six releases goes to waiter 2, and the other five find an empty queue, so 8
        // in flight becomes 3.
        for (int i = 2; i < 8; ++i)
            finishWithResponse(limiter, holders[i]);
        QVERIFY(waiters[2]->admitted());
        QCOMPARE(limiter.inFlight(), 3);
        QCOMPARE(limiter.waiting(), 0);
        for (const auto& waiter : waiters)
            finishWithResponse(limiter, waiter);
        QCOMPARE(limiter.inFlight(), 0);
    }

    // Places the cancelled request between two others, so that a removal which disturbed its
    // neighbours would show in the order in which they are admitted.
    void cancelledWaiterLeavesTheQueueAndTakesNoPermit() {
        ApiConcurrencyLimiter limiter;
        const auto holders = admitMany(limiter, 8);
        const CancelToken token = CancelToken::create();
        const auto first = admit(limiter);
        const auto cancelled = admit(limiter, token);
        const auto third = admit(limiter);
        QCOMPARE(limiter.waiting(), 3);

        token.cancel();
        // The place in the queue is given up during cancel() itself, so the count is compared at
        // once. The waiting coroutine may finish a little later, which is why its result is waited
        // for below.
        QCOMPARE(limiter.waiting(), 2);
        QVERIFY(test::waitFor([&] { return cancelled->done; }));
        QVERIFY(cancelled->rejected());
        QCOMPARE(cancelled->step->error->kind(), HttpErrorKind::cancel);
        QVERIFY(!cancelled->request->attributes.value(permitKey, false));
        QCOMPARE(limiter.inFlight(), 8);

        // Its own error step frees nothing; the others keep their order.
        finishWithError(limiter, cancelled);
        QCOMPARE(limiter.inFlight(), 8);
        QVERIFY(!first->done);
        finishWithResponse(limiter, holders[0]);
        QVERIFY(first->admitted());
        QVERIFY(!third->done);
        finishWithResponse(limiter, holders[1]);
        QVERIFY(third->admitted());
        QCOMPARE(limiter.waiting(), 0);
    }

    // A permit can be gained in two ways, directly or by being woken from the queue, and
    // cancelling must release it in both.
    void cancelledHolderFreesItsPermitAtOnceAndOnlyOnce_data() {
        QTest::addColumn<bool>("admittedFromQueue");
        QTest::newRow("admitted at once") << false;
        QTest::newRow("woken from the queue") << true;
    }
    void cancelledHolderFreesItsPermitAtOnceAndOnlyOnce() {
        QFETCH(bool, admittedFromQueue);
        ApiConcurrencyLimiter limiter;
        const CancelToken token = CancelToken::create();
        // With seven holders the request under test takes the eighth permit directly. With eight
        // it has to queue, and ending the last holder wakes it. Either way eight are in flight
        // when the token is cancelled.
        std::vector<std::shared_ptr<Admission>> holders = admitMany(limiter, admittedFromQueue ? 8 : 7);
        auto holder = admit(limiter, token);
        if (admittedFromQueue) {
            QVERIFY(!holder->done);
            finishWithResponse(limiter, holders.back());
        }
        QVERIFY(holder->admitted());
        const auto waiter = admit(limiter);
        const auto next = admit(limiter);
        QCOMPARE(limiter.inFlight(), 8);

        // The mark is removed and the permit moves to the first waiter within cancel(), before the
        // transfer reports its error. In flight therefore stays at 8, and only one request still
        // waits.
        token.cancel();
        QVERIFY(!holder->request->attributes.value(permitKey, false));
        QVERIFY(waiter->admitted());
        QVERIFY(!next->done);
        QCOMPARE(limiter.inFlight(), 8);

        // The cancelled transfer's error arrives later and frees nothing more.
        finishWithError(limiter, holder);
        QVERIFY(!next->done);
        QCOMPARE(limiter.inFlight(), 8);
        QCOMPARE(limiter.waiting(), 1);

        // The last waiter gets its turn, so no coroutine is left waiting on the limiter.
        finishWithResponse(limiter, waiter);
        QVERIFY(test::waitFor([&] { return next->done; }));
        QVERIFY(next->admitted());
    }
};

MZ_TEST(LimiterTest)
#include "LimiterTest.moc"
