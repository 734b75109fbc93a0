/*
 * Tests Scope, which builds provider values on first read, keeps them, and rebuilds them when
 * something they watch changes. The providers at the top are shared by the tests and report builds
 * and disposals through file-level pointers such as counters, asyncClock, bottomSeen and
 * nudgedRoot, so a test sets the pointer before it reads a provider that uses it. Several tests
 * override rootProvider, keep the Ref its factory received, and call setSelf on it to push a
 * change; they then compare values, disposal order and what listeners saw.
 */
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"

#include "ScopeAllocationCount.h"

#include <cstdlib>
#include <new>

#include <QPointer>

using namespace mz;
using namespace std::chrono_literals;

namespace {

struct Counters {
    int baseBuilds = 0;
    int derivedBuilds = 0;
    QStringList disposed;
};
// Set only while a test runs. Factories and dispose hooks use it without a null check, so a scope
// has to be gone before cleanup() deletes the counters; keeping scopes local to the test function
// ensures that.
Counters* counters = nullptr;

// A value that changes from inside: the "state holder" shape.
struct Holder {
    int value = 0;
};

// The value tells which build made it: 10 from the first, 20 from the second. A rebuild therefore
// always gives a different value.
const Provider<int> baseProvider{"baseProvider", [](Ref& ref) {
                                     ++counters->baseBuilds;
                                     ref.onDispose([] { counters->disposed << "base"; });
                                     return 10 * counters->baseBuilds;
                                 }};

// Twice the base, so 20 and then 40. Because the base is built inside this factory, it is finished
// before this value is.
const Provider<int> derivedProvider{"derivedProvider", [](Ref& ref) {
                                        ++counters->derivedBuilds;
                                        ref.onDispose([] { counters->disposed << "derived"; });
                                        return ref.watch(baseProvider) * 2;
                                    }};

const Provider<int> counterProvider{"counterProvider", [](Ref&) { return 0; }};

// The hook captures the key by value, since it runs long after the factory's reference parameter
// has gone.
const ProviderFamily<QString, int> projectFamily{"projectFamily", [](Ref& ref, const int& key) {
                                                     ref.onDispose(
                                                         [key] { counters->disposed << QString::number(key); });
                                                     return QStringLiteral("project-%1").arg(key);
                                                 }};

// Watches itself while it builds, the shortest possible cycle.
const Provider<int> selfProvider{"selfProvider", [](Ref& ref) { return ref.watch(selfProvider); }};

// The defaulted equality lets setSelf recognise a session that is the same as the current one.
struct Session {
    int id = 0;
    bool operator==(const Session&) const = default;
};
const Provider<Session> sessionProvider{"sessionProvider", [](Ref&) { return Session{1}; }};
// Watching the session ties the holder to it: a different session gives a new holder, starting at
// 100 times the id, with nothing carried over from the old one.
const Provider<std::shared_ptr<Holder>> accountScopedProvider{"accountScopedProvider", [](Ref& ref) {
                                                                  auto holder = std::make_shared<Holder>();
                                                                  holder->value = ref.watch(sessionProvider).id * 100;
                                                                  return holder;
                                                              }};

// Points at a ManualClock local to the running test. Those tests declare the clock before the
// scope, so the clock outlives the values that wait on it.
ManualClock* asyncClock = nullptr;
QCoro::Task<int> loadLater(ManualClock* clock) {
    co_await clock->sleep(50ms);
    co_return 5;
}
// Fails only after the wait, so a reader sees the loading state before the error.
QCoro::Task<int> failLater(ManualClock* clock) {
    co_await clock->sleep(50ms);
    throw StateError(QStringLiteral("load failed"));
}
const Provider<AsyncValue<int>> asyncProvider =
    makeAsyncProvider<int>("asyncProvider", [](Ref&) { return loadLater(asyncClock); });
const Provider<AsyncValue<int>> failingAsyncProvider =
    makeAsyncProvider<int>("failingAsyncProvider", [](Ref&) { return failLater(asyncClock); });

// Waits on the future inside the loading value, which lets a test join a load that is already
// under way.
QCoro::Task<int> awaitAsync(Scope* scope) {
    co_return co_await scope->read(asyncProvider).future;
}

// A settable root: tests keep its Ref to change it from outside.
struct Settable {
    // Empty until the overriding factory has run, so a test reads or listens to something that
    // depends on the provider before it calls setSelf through this.
    std::optional<Ref> ref;
    Override overriding(const Provider<int>& provider, int initial) {
        // The factory keeps `this`, so a Settable is declared before the scope that uses its
        // override.
        return provider.overrideWith([this, initial](Ref& r) {
            ref = r;
            return initial;
        });
    }
};

const Provider<int> rootProvider{"rootProvider", [](Ref&) { return 0; }};
// Left and right both watch the root and the bottom watches both, which makes a diamond. Root 1
// gives 2 and 2; root 5 gives 6 and 10, and the bottom 16.
const Provider<int> leftProvider{"leftProvider", [](Ref& ref) { return ref.watch(rootProvider) + 1; }};
const Provider<int> rightProvider{"rightProvider", [](Ref& ref) { return ref.watch(rootProvider) * 2; }};
// Receives each pair of inputs the bottom is built from, so a build from one new and one old side
// would show. It must point at a list before bottomProvider is read.
QList<QPair<int, int>>* bottomSeen = nullptr;
const Provider<int> bottomProvider{"bottomProvider", [](Ref& ref) {
                                       const int left = ref.watch(leftProvider);
                                       const int right = ref.watch(rightProvider);
                                       bottomSeen->append({left, right});
                                       return left + right;
                                   }};

// How many more builds of oddFailsProvider with an odd root are to throw.
int failuresLeft = 0;
const Provider<int> oddFailsProvider{"oddFailsProvider", [](Ref& ref) {
                                         const int root = ref.watch(rootProvider);
                                         // Registered before the throw below, under the root's
                                         // number, so the disposal list tells a hook of the old
                                         // value from one of the failed build.
                                         ref.onDispose(
                                             [root] { counters->disposed << QStringLiteral("odd%1").arg(root); });
                                         // The parity test comes first, so an even root uses up
                                         // none of the failures.
                                         if (root % 2 != 0 && failuresLeft-- > 0) {
                                             throw StateError(QStringLiteral("odd root %1").arg(root));
                                         }
                                         return root;
                                     }};
// Passes on the failure of the provider it watches, so the tests can see how an error reaches a
// dependent.
const Provider<int> afterOddProvider{"afterOddProvider", [](Ref& ref) { return ref.watch(oddFailsProvider) + 100; }};
// Disposal order: `readerProvider` reads `laterProvider` only once the root is non-zero, so the latter is created
// after the reader it serves.
const Provider<int> laterProvider{"laterProvider", [](Ref& ref) {
                                      ref.onDispose([] { counters->disposed << "later"; });
                                      return 7;
                                  }};
const Provider<int> earlierProvider{"earlierProvider", [](Ref& ref) {
                                        ref.onDispose([] { counters->disposed << "earlier"; });
                                        return 1;
                                    }};
// Root 0 gives 1 from `earlier` alone; any other root adds the 7 of `later`, giving 8.
const Provider<int> readerProvider{"readerProvider", [](Ref& ref) {
                                       ref.onDispose([] { counters->disposed << "reader"; });
                                       const int base = ref.watch(earlierProvider);
                                       return ref.watch(rootProvider) == 0 ? base : base + ref.watch(laterProvider);
                                   }};

const ProviderFamily<QString, int> releasedFamily{"releasedFamily",
                                                  [](Ref& ref, const int& key) {
                                                      ref.onDispose(
                                                          [key] { counters->disposed << QString::number(key); });
                                                      return QStringLiteral("member-%1").arg(key);
                                                  },
                                                  autoDispose};
// Watches releasedFamily(1) while the root is zero, releasedFamily(2) otherwise.
const Provider<QString> switchingProvider{
    "switchingProvider", [](Ref& ref) { return ref.watch(releasedFamily(ref.watch(rootProvider) == 0 ? 1 : 2)); }};
// Observes a released family member through its own Ref instead of watching it, so that member is
// held only by a listener that belongs to this value.
const Provider<int> listeningHolderProvider{
    "listeningHolderProvider", [](Ref& ref) {
        ref.listen<QString>(
            releasedFamily(5), [](const std::optional<QString>&, const QString&) {}, fireImmediately);
        return ref.watch(rootProvider);
    }};

// The growing build count goes into the value, so a rebuilt member differs from its former self
// even though key and root are the same.
const ProviderFamily<int, int> numberFamily{"numberFamily", [](Ref& ref, const int& key) {
                                                ref.onDispose([key] { counters->disposed << QString::number(key); });
                                                return key * 10 + ref.watch(rootProvider) + counters->baseBuilds++;
                                            }};
// Its build count shows whether two changed inputs cause one rebuild or two. The first sum is 20 +
// 40 plus build counts 0 and 1, so 61.
const Provider<int> evenSumProvider{"evenSumProvider", [](Ref& ref) {
                                        ++counters->derivedBuilds;
                                        return ref.watch(numberFamily(2)) + ref.watch(numberFamily(4));
                                    }};

// A quote kept alive until 30 s before it expires; the key is its lifetime in seconds.
struct Quote {
    int points = 0;
    bool operator==(const Quote&) const = default;
};
QCoro::Task<Quote> fetchQuote(Ref& ref, const int& lifetimeSeconds) {
    // Taken before the first wait, so the value is already held if its only listener leaves while
    // the quote loads.
    KeepAliveLink link = ref.keepAlive();
    co_await asyncClock->sleep(10ms);
    // 120 s gives 90,000 ms to hold; 20 s gives -10,000 ms, and the link is closed at once.
    const auto hold = std::chrono::milliseconds(std::chrono::seconds(lifetimeSeconds)) - std::chrono::milliseconds(30s);
    if (hold <= 0ms) {
        link.close();
    } else {
        auto* clock = asyncClock;
        // The callback keeps its own copy of the link, since the coroutine and its local link end
        // long before the timer fires.
        const auto timer = clock->schedule(hold, [link]() mutable { link.close(); });
        // Cancels the timer if the value goes first. The clock pointer is copied because a test
        // sets asyncClock back to null at its end, and a hook may run after that.
        ref.onDispose([clock, timer] { clock->cancel(timer); });
    }
    co_return Quote{lifetimeSeconds};
}
const ProviderFamily<AsyncValue<Quote>, int> quoteFamily =
    makeAsyncFamily<Quote, int>("quoteFamily", &fetchQuote, autoDispose);

// An async family: watches before its first wait, reads after it (through the same Ref), fails for negative keys.
QCoro::Task<QString> loadDocument(Ref& ref, const int& key) {
    const int watched = ref.watch(rootProvider);
    co_await asyncClock->sleep(50ms);
    const int readLater = ref.read(rootProvider);
    if (key < 0)
        throw StateError(QStringLiteral("document %1 is missing").arg(key));
    co_return QStringLiteral("doc%1 root%2/%3").arg(key).arg(watched).arg(readLater);
}
const ProviderFamily<AsyncValue<QString>, int> documentFamily =
    makeAsyncFamily<QString, int>("documentFamily", &loadDocument);
// Watches only after its wait, when the build is over; asyncFamilyStates expects this to end as an
// error in the value.
QCoro::Task<int> watchLate(Ref& ref) {
    co_await asyncClock->sleep(50ms);
    co_return ref.watch(rootProvider);
}
const Provider<AsyncValue<int>> lateWatchProvider = makeAsyncProvider<int>("lateWatchProvider", &watchLate);

// Watches the root and, while it builds, moves a zero root on to 1: through a nested build or an immediate listener.
Settable* nudgedRoot = nullptr;
// Moves the root only when it is zero, so the rebuild this causes, with root 1, does not move it
// again and the chain ends.
void nudgeZeroRoot(int root) {
    if (root == 0)
        nudgedRoot->ref->setSelf(1);
}
// Keyed by the root, so the first read for each root value is a real nested build. Key 0 nudges;
// key 1 only returns.
const ProviderFamily<int, int> nudgeFamily{"nudgeFamily", [](Ref&, const int& root) {
                                               nudgeZeroRoot(root);
                                               return root;
                                           }};
// Returns the root it watched before the nested read. The build that saw 0 would thus leave an
// outdated 0 behind if the change during it did not cause another build.
const Provider<int> nudgedByReadProvider{"nudgedByReadProvider", [](Ref& ref) {
                                             const int root = ref.watch(rootProvider);
                                             ref.read(nudgeFamily(root));
                                             return root;
                                         }};
const Provider<int> nudgedByListenerProvider{
    "nudgedByListenerProvider", [](Ref& ref) {
        // The root is watched before the listener is added, and the immediate call then changes it
        // while this factory is still running.
        const int root = ref.watch(rootProvider);
        ref.listen<int>(
            rootProvider, [](const std::optional<int>&, const int& next) { nudgeZeroRoot(next); }, fireImmediately);
        return root;
    }};

// Serves as a plain signal source and as a QObject owned by a scope. Q_OBJECT classes defined in a
// .cpp file need the generated moc file included at its end.
class Emitter : public QObject {
    Q_OBJECT
signals:
    void poked();
};
const Provider<std::shared_ptr<Emitter>> emitterProvider{"emitterProvider", [](Ref& ref) {
                                                             // The value is not used; watching alone makes a
                                                             // change of the root replace the emitter.
                                                             ref.watch(rootProvider);
                                                             ref.onDispose([] { counters->disposed << "emitter"; });
                                                             return std::make_shared<Emitter>();
                                                         }};

// A value that keeps a closure holding its own Ref, and listens through it: the shape that must not leak.
struct Tracked {
    // Raised by the default constructor and lowered by the destructor. Instances are made with
    // make_shared and not copied, since an implicit copy would lower the count without having
    // raised it.
    static int alive;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
    std::function<int()> readRoot;
};
int Tracked::alive = 0;
const Provider<std::shared_ptr<Tracked>> selfHoldingProvider{
    "selfHoldingProvider", [](Ref& ref) {
        auto tracked = std::make_shared<Tracked>();
        // A copy, because the closures outlive the factory's reference parameter. The scope keeps
        // the value, the value keeps the closure, and the closure keeps this Ref, so freeing must
        // not depend on the Ref going first.
        Ref self = ref;
        tracked->readRoot = [self]() mutable { return self.read(rootProvider); };
        // A second closure over the same Ref, this time kept by a listener instead of by the
        // value.
        ref.listen<int>(rootProvider, [self](const int&, const int&) {});
        return tracked;
    }};
const ProviderFamily<std::shared_ptr<Tracked>, int> selfHoldingFamily{
    "selfHoldingFamily", [](Ref& ref, const int&) {
        auto tracked = std::make_shared<Tracked>();
        Ref self = ref;
        // Reading through this closure builds selfHoldingProvider on demand and calls its closure
        // in turn, so one call passes through two Refs before it reaches the root.
        tracked->readRoot = [self]() mutable { return self.read(selfHoldingProvider)->readRoot(); };
        return tracked;
    }};

} // namespace

class ScopeTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, and cleanup() after it, so
    // counts and disposal lists do not carry over from one row to the next.
    void init() {
        counters = new Counters;
        failuresLeft = 0;
    }
    void cleanup() {
        delete counters;
        counters = nullptr;
    }

    // exists() is asked before the first read and must not build anything itself; the second read
    // returns 10 again, where a second build would have given 20.
    void createdOnFirstReadAndKept() {
        Scope scope;
        QCOMPARE(counters->baseBuilds, 0);
        QVERIFY(!scope.exists(baseProvider));
        QCOMPARE(scope.read(baseProvider), 10);
        QCOMPARE(scope.read(baseProvider), 10);
        QCOMPARE(counters->baseBuilds, 1);
        QVERIFY(scope.exists(baseProvider));
    }

    // The derived provider is left as it is and picks up the override through its watch: 3 * 2 = 6
    // and 4 * 2 = 8, with the real base factory never run.
    void overridesReplaceValueAndFactory() {
        Scope byValue({baseProvider.overrideWithValue(3)});
        QCOMPARE(byValue.read(derivedProvider), 6);
        QCOMPARE(counters->baseBuilds, 0);
        Scope byFactory({baseProvider.overrideWith([](Ref&) { return 4; })});
        QCOMPARE(byFactory.read(derivedProvider), 8);
        // Another scope is not affected.
        Scope plain;
        // This is the first real build of the base in this test, so the result is 10 * 2.
        QCOMPARE(plain.read(derivedProvider), 20);
    }

    void watchersRecomputeAndListenersSeeChanges() {
        Scope scope;
        QCOMPARE(scope.read(derivedProvider), 20);
        QList<QPair<int, int>> seen;
        auto subscription = scope.listen<int>(derivedProvider, [&](const int& prev, const int& next) {
            seen.append({prev, next});
        });
        QVERIFY(seen.isEmpty()); // not on the first read
        // The listener keeps the derived value observed, so both builds happen inside this call,
        // before anything is read again: base 10 to 20, derived 20 to 40.
        scope.invalidate(baseProvider);
        QCOMPARE(counters->baseBuilds, 2);
        QCOMPARE(counters->derivedBuilds, 2);
        QCOMPARE(seen, (QList<QPair<int, int>>{{20, 40}}));
        QCOMPARE(counters->disposed, (QStringList{"base", "derived"}));
        QCOMPARE(scope.read(derivedProvider), 40);
    }

    // Listening builds the provider, which is what fills the captured Ref. The second setSelf(2)
    // equals the current value and adds no entry; after close() the change to 6 adds none either.
    void setSelfNotifiesOnlyRealChanges() {
        std::optional<Ref> captured;
        Scope scope({counterProvider.overrideWith([&](Ref& ref) {
            captured = ref;
            return 1;
        })});
        QList<QPair<int, int>> seen;
        auto subscription = scope.listen<int>(counterProvider, [&](const int& prev, const int& next) {
            seen.append({prev, next});
        });
        captured->setSelf(2);
        captured->setSelf(2);
        captured->setSelf(5);
        QCOMPARE(seen, (QList<QPair<int, int>>{{1, 2}, {2, 5}}));
        QCOMPARE(scope.read(counterProvider), 5);
        subscription.close();
        captured->setSelf(6);
        QCOMPARE(seen.size(), 2);
    }

    void accountScopedHoldersReset() {
        std::optional<Ref> sessionRef;
        Scope scope({sessionProvider.overrideWith([&](Ref& ref) {
            sessionRef = ref;
            return Session{1};
        })});
        auto first = scope.read(accountScopedProvider);
        first->value = 7; // state the holder gathered for account 1
        // An equal session is not a change, so the holder and the 7 written into it have to
        // survive. The next line compares shared_ptrs, which means the object's identity and not
        // its content.
        sessionRef->setSelf(Session{1});
        QCOMPARE(scope.read(accountScopedProvider), first); // same identity: kept
        sessionRef->setSelf(Session{2});
        auto second = scope.read(accountScopedProvider);
        QVERIFY(second != first);
        // 2 * 100 from a fresh build; the 7 belonged to the holder of the first session.
        QCOMPARE(second->value, 200);
    }

    // The counterpart of watchersRecomputeAndListenersSeeChanges: with nobody observing,
    // invalidate only disposes, and the second build waits for the next read.
    void invalidateDisposesAndRebuildsLazily() {
        Scope scope;
        scope.read(baseProvider);
        scope.invalidate(baseProvider);
        QCOMPARE(counters->disposed, QStringList{"base"});
        QVERIFY(!scope.exists(baseProvider)); // nobody watched it: made again on next read
        QCOMPARE(scope.read(baseProvider), 20);
        QCOMPARE(counters->baseBuilds, 2);
    }

    void familiesAreKeyed() {
        Scope scope;
        QCOMPARE(scope.read(projectFamily(1)), QStringLiteral("project-1"));
        QCOMPARE(scope.read(projectFamily(2)), QStringLiteral("project-2"));
        scope.invalidate(projectFamily(1));
        QCOMPARE(counters->disposed, QStringList{"1"});
        QVERIFY(scope.exists(projectFamily(2)));
        // Invalidates the whole family at once. Member 1 is already gone, so only "2" joins the
        // disposal list.
        scope.invalidate(projectFamily);
        QCOMPARE(counters->disposed, (QStringList{"1", "2"}));
        Scope overridden(
            {projectFamily.overrideWith([](Ref&, const int& key) { return QStringLiteral("o%1").arg(key); })});
        QCOMPARE(overridden.read(projectFamily(9)), QStringLiteral("o9"));
    }

    // The base is finished before the derived value that asked for it, so the order of creation is
    // base, derived, 3, and the hooks run the other way round.
    void disposalRunsInReverseOrder() {
        {
            Scope scope;
            scope.read(derivedProvider); // base is made first, inside derived
            scope.read(projectFamily(3));
        }
        QCOMPARE(counters->disposed, (QStringList{"3", "derived", "base"}));
    }

    void cyclesAreRefused() {
        Scope scope;
        QVERIFY_THROWS_EXCEPTION(StateError, scope.read(selfProvider));
        // The refused build leaves no entry behind.
        QVERIFY(!scope.exists(selfProvider));
    }

    void asyncProviderStates() {
        ManualClock clock;
        asyncClock = &clock;
        Scope scope;
        QVERIFY(scope.read(asyncProvider).isLoading());
        // Started while the value is still loading, so it has to be completed by the same load
        // that the reads below see.
        auto joined = awaitAsync(&scope);
        QList<bool> dataSeen;
        // Added after loading has begun, so the first change it hears of is the arrival of the
        // data.
        auto subscription = scope.listen<AsyncValue<int>>(
            asyncProvider, [&](const AsyncValue<int>&, const AsyncValue<int>& next) { dataSeen << next.hasData(); });
        clock.advance(50ms);
        QCOMPARE(dataSeen, QList<bool>{true});
        QCOMPARE(scope.read(asyncProvider).value, std::optional<int>(5));
        QCOMPARE(test::await(std::move(joined)), 5);

        QVERIFY(scope.read(failingAsyncProvider).isLoading());
        // The failing load began after the first advance, so it needs its own 50 ms.
        clock.advance(50ms);
        QVERIFY(scope.read(failingAsyncProvider).hasError());

        // A value replaced before its load settles ignores the late result.
        scope.invalidate(asyncProvider);
        auto fresh = scope.read(asyncProvider);
        QVERIFY(fresh.isLoading());
        // Disposed with the second load still pending. The advance below then wakes that
        // coroutine, whose result no longer has a value to go to.
        scope.dispose();
        clock.advance(50ms);
        QVERIFY(scope.isDisposed());
        asyncClock = nullptr;
    }

    // A change reaches every dependent once, in dependency order: the bottom of a diamond never sees one side
    // updated and the other not, and listeners run after the whole pass.
    void diamondRebuildsItsBottomOnce_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("setSelf") << "setSelf";
        QTest::newRow("invalidate") << "invalidate";
    }
    // Both rows move the root from 1 to 5 and must look the same to dependents: setSelf puts the
    // value in directly, invalidate runs the factory again.
    void diamondRebuildsItsBottomOnce() {
        QFETCH(QString, change);
        QList<QPair<int, int>> seen;
        bottomSeen = &seen;
        Settable root;
        int rootValue = 1;
        // Returns rootValue by reference capture, so the invalidate row can change what the next
        // build gives.
        Scope scope({rootProvider.overrideWith([&](Ref& r) {
            root.ref = r;
            return rootValue;
        })});
        QCOMPARE(scope.read(bottomProvider), 2 + 2);
        QList<int> bottomInListener;
        auto onLeft = scope.listen<int>(leftProvider, [&](const int&, const int&) {
            bottomInListener << scope.read(bottomProvider); // the pass is over: the bottom is already current
        });
        // Drops the pair {2, 2} of the first build, leaving only what the change causes.
        seen.clear();
        if (change == "setSelf") {
            root.ref->setSelf(5);
        } else {
            rootValue = 5;
            scope.invalidate(rootProvider);
        }
        // One entry means one build of the bottom; {6, 5 * 2} means both sides were already new. A
        // pair such as {6, 2} would be a half-updated diamond.
        QCOMPARE(seen, (QList<QPair<int, int>>{{6, 10}}));
        QCOMPARE(bottomInListener, QList<int>{16});
        QCOMPARE(scope.read(bottomProvider), 16);
        bottomSeen = nullptr;
    }

    // A rebuild that throws leaves an error state: readers get the error, the reporter hears of it, the old value's
    // dispose hooks ran once, and the next change or read builds it again. Nothing escapes into the slot that
    // made the change.
    void throwingRebuildLeavesAnErrorState_data() {
        QTest::addColumn<QString>("recovery");
        QTest::newRow("next change") << "change";
        QTest::newRow("next read") << "read";
    }
    // Root 0 builds well, root 1 fails, and then either a new root or a plain read brings the
    // value back.
    void throwingRebuildLeavesAnErrorState() {
        QFETCH(QString, recovery);
        Settable root;
        Scope scope({root.overriding(rootProvider, 0)});
        QStringList reported;
        scope.setErrorReporter([&](const char* name, std::exception_ptr error) {
            reported << QString::fromUtf8(name) + ": " + describeException(error);
        });
        QCOMPARE(scope.read(afterOddProvider), 100);
        QList<QPair<int, int>> seen;
        auto subscription = scope.listen<int>(oddFailsProvider, [&](const int& previous, const int& next) {
            seen.append({previous, next});
        });

        // Far more than one, because a read in the error state builds again, and those attempts
        // must fail too while the error is being examined.
        failuresLeft = 100;
        Emitter emitter;
        QObject::connect(&emitter, &Emitter::poked, &emitter, [&] { root.ref->setSelf(1); });
        emit emitter.poked(); // the rebuild fails inside a Qt slot; nothing is thrown into it

        // Only the hook of the value built from root 0 has run; "odd1", registered by the failed
        // build, is not expected here.
        QCOMPARE(counters->disposed, QStringList{"odd0"}); // the old value's hooks ran once
        // Reported once: the dependent that failed with it carries the same error.
        QCOMPARE(reported, QStringList{"oddFailsProvider: Bad state: odd root 1"});
        QVERIFY(scope.errorOf(oddFailsProvider));
        QVERIFY(scope.errorOf(afterOddProvider));
        QVERIFY_THROWS_EXCEPTION(StateError, scope.read(afterOddProvider)); // readers see the error
        // A failed build is not a value, so the listener hears nothing until the recovery.
        QVERIFY(seen.isEmpty());

        failuresLeft = 0;
        // The change row moves on to the even root 2. The read row stays at 1, which now builds
        // because no failures are left.
        if (recovery == "change") {
            root.ref->setSelf(2);
        } else {
            QCOMPARE(scope.read(oddFailsProvider), 1); // the read builds it again, and this time it succeeds
        }
        QVERIFY(!scope.errorOf(oddFailsProvider));
        const int recovered = recovery == "change" ? 2 : 1;
        QCOMPARE(scope.read(afterOddProvider), recovered + 100);
        QCOMPARE(seen, (QList<QPair<int, int>>{{0, recovered}})); // the last good value is the previous one
    }

    // Something a value watches that changes while the value builds makes it build again from the new input, on
    // its first build and on a rebuild in a pass alike.
    void changeDuringOwnBuildRebuildsIt_data() {
        QTest::addColumn<QString>("via");
        QTest::addColumn<bool>("firstBuild");
        // Four rows: each way of nudging, once during the first build and once during a rebuild.
        for (const char* via : {"nested read", "listener"}) {
            QTest::addRow("%s, first build", via) << QString::fromUtf8(via) << true;
            QTest::addRow("%s, rebuild", via) << QString::fromUtf8(via) << false;
        }
    }
    // The nudged value first sees root 0 and moves it to 1 while it is still building; it has to
    // end on 1 and not on the 0 it started from.
    void changeDuringOwnBuildRebuildsIt() {
        QFETCH(QString, via);
        QFETCH(bool, firstBuild);
        const Provider<int>& nudged = via == "listener" ? nudgedByListenerProvider : nudgedByReadProvider;
        Settable root;
        nudgedRoot = &root;
        // Starting at 0 makes the nudge happen in the first build, which listen() below sets off.
        // Starting at 5 builds quietly, and setSelf(0) then causes the nudge in a rebuild.
        Scope scope({root.overriding(rootProvider, firstBuild ? 0 : 5)});
        QList<int> seen;
        auto subscription = scope.listen<int>(nudged, [&](const int&, const int& next) { seen << next; });
        if (!firstBuild) {
            QCOMPARE(scope.read(nudged), 5);
            root.ref->setSelf(0);
        }
        QCOMPARE(scope.read(rootProvider), 1);
        QCOMPARE(scope.read(nudged), 1);
        // value() returns 0 for an index outside the list, so this also fails when the listener
        // was never called.
        QCOMPARE(seen.value(seen.size() - 1), 1); // listeners end on the value built from the new input
        nudgedRoot = nullptr;
    }

    // Disposing a scope disposes each value before the values it reads, even when a rebuild made it read a
    // provider created after it.
    void disposalRunsDependentsFirst() {
        Settable root;
        {
            Scope scope({root.overriding(rootProvider, 0)});
            QCOMPARE(scope.read(readerProvider), 1);
            root.ref->setSelf(1); // the reader now also reads `later`, which is created during this rebuild
            QCOMPARE(scope.read(readerProvider), 8);
            // Forgets the "reader" entry left by the rebuild, so only the disposal of the scope is
            // compared.
            counters->disposed.clear();
        }
        // Plain reverse creation order would start with "later", the last one made; the reader has
        // to go before it because it reads it.
        QCOMPARE(counters->disposed, (QStringList{"reader", "later", "earlier"}));
    }

    // Members of an auto-dispose family are released once nothing observes them.
    void autoDisposeReleasesUnobservedMembers_data() {
        QTest::addColumn<QString>("observer");
        QTest::newRow("plain read") << "read";
        QTest::newRow("listener closed") << "listener";
        QTest::newRow("watcher moved on") << "watcher";
        QTest::newRow("listening value rebuilt") << "listeningValue";
    }
    // Each branch sets up one kind of observer, ends the observation and names the key to be
    // released. The common end then lets events run, since the release is not immediate.
    void autoDisposeReleasesUnobservedMembers() {
        QFETCH(QString, observer);
        Settable root;
        Scope scope({root.overriding(rootProvider, 0)});
        int released = 0;
        if (observer == "read") {
            QCOMPARE(scope.read(releasedFamily(1)), QStringLiteral("member-1"));
            QVERIFY(scope.exists(releasedFamily(1))); // released later, not under the reader's feet
            released = 1;
        } else if (observer == "listener") {
            auto subscription = scope.listen<QString>(releasedFamily(1), [](const QString&, const QString&) {});
            // Gives a release the chance to happen while the listener is open, so the check below
            // shows that the listener holds the member.
            test::processEvents();
            QVERIFY(scope.exists(releasedFamily(1)));
            subscription.close();
            released = 1;
        } else if (observer == "watcher") {
            QCOMPARE(scope.read(switchingProvider), QStringLiteral("member-1"));
            test::processEvents();
            QVERIFY(scope.exists(releasedFamily(1)));
            // The rebuild watches key 2 instead of key 1, which leaves member 1 without an
            // observer and member 2 with one.
            root.ref->setSelf(1);
            QCOMPARE(scope.read(switchingProvider), QStringLiteral("member-2"));
            released = 1;
        } else {
            QCOMPARE(scope.read(listeningHolderProvider), 0);
            test::processEvents();
            QVERIFY(scope.exists(releasedFamily(5)));
            // Nothing observes this provider, so it is disposed and not built again, and no new
            // listener appears on member 5.
            scope.invalidate(listeningHolderProvider); // disposes the listening value, and with it its listener
            released = 5;
        }
        test::processEvents();
        QVERIFY(!scope.exists(releasedFamily(released)));
        // Exactly one disposal: no other member went, and none went twice.
        QCOMPARE(counters->disposed, QStringList{QString::number(released)});
        // Member 2 is created only in the watcher row, and there it is still being watched.
        QCOMPARE(scope.exists(releasedFamily(2)), observer == "watcher");
    }

    // A keep-alive link holds an auto-dispose value while nobody observes it: a quote stays until 30 s before its
    // expiry, one that expires sooner goes as soon as nothing listens.
    void keepAliveHoldsUntilReleased_data() {
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::addColumn<int>("keptSeconds");
        QTest::newRow("expires in 120 s") << 120 << 90;
        QTest::newRow("expires in 20 s") << 20 << 0;
    }
    // The kept time is the lifetime less 30 s, and never below zero: 120 gives 90, 20 gives 0.
    void keepAliveHoldsUntilReleased() {
        QFETCH(int, lifetimeSeconds);
        QFETCH(int, keptSeconds);
        ManualClock clock;
        asyncClock = &clock;
        Scope scope;
        {
            // The subscription starts the load and closes at the end of this block, so from here
            // on only the keep-alive link holds the value.
            auto subscription =
                scope.listen<AsyncValue<Quote>>(quoteFamily(lifetimeSeconds), [](const auto&, const auto&) {});
        }
        test::processEvents();
        QVERIFY(scope.exists(quoteFamily(lifetimeSeconds))); // held while it loads
        clock.advance(10ms);
        // In the 20 s row the link is closed by now, but the release waits for events, so the
        // value can still be read.
        QCOMPARE(scope.read(quoteFamily(lifetimeSeconds)).value, std::optional(Quote{lifetimeSeconds}));
        if (keptSeconds > 0) {
            // The hold timer starts when the 10 ms load ends, so it is due 90 s from here. One
            // millisecond earlier the value must still be there.
            clock.advance(std::chrono::seconds(keptSeconds) - 1ms);
            test::processEvents();
            QVERIFY(scope.exists(quoteFamily(lifetimeSeconds)));
            clock.advance(1ms);
        }
        test::processEvents();
        QVERIFY(!scope.exists(quoteFamily(lifetimeSeconds)));
        // The 90 s timer has fired in the first row and was never scheduled in the second.
        QCOMPARE(clock.pendingTimers(), 0);
        asyncClock = nullptr;
    }

    // Listening with an immediate first call: (none, current) at once, then every change.
    void listenCanFireImmediately() {
        Settable root;
        Scope scope({root.overriding(rootProvider, 3)});
        QList<QPair<std::optional<int>, int>> seen;
        auto subscription = scope.listen<int>(
            leftProvider,
            [&](const std::optional<int>& previous, const int& next) {
                seen.append({previous, next});
            },
            fireImmediately);
        QCOMPARE(seen, (QList<QPair<std::optional<int>, int>>{{std::nullopt, 4}}));
        root.ref->setSelf(4);
        QCOMPARE(seen, (QList<QPair<std::optional<int>, int>>{{std::nullopt, 4}, {4, 5}}));
    }

    // Invalidating the members of a family that match a predicate: only those, in one pass.
    void invalidateWhereMatchesKeys() {
        Scope scope;
        // Builds members 2 and 4 as watched inputs; members 1 and 3 below are merely read.
        scope.read(evenSumProvider);
        for (int key : {1, 3})
            scope.read(numberFamily(key));
        QCOMPARE(counters->derivedBuilds, 1);
        counters->disposed.clear();
        // Both matching members are watched by the sum. Handling them one at a time would rebuild
        // it twice and bring its count to 3.
        scope.invalidateWhere(numberFamily, [](const int& key) { return key % 2 == 0; });
        QCOMPARE(counters->disposed, (QStringList{"2", "4"}));
        QCOMPARE(counters->derivedBuilds, 2); // rebuilt once for both
        QVERIFY(scope.exists(numberFamily(1)));
        QVERIFY(scope.exists(numberFamily(3)));
    }

    // An async family: loading, data, loading again with the previous value, error keeping the previous value.
    // The coroutine's Ref stays valid across its waits; a watch after the first wait is refused.
    void asyncFamilyStates() {
        ManualClock clock;
        asyncClock = &clock;
        Settable root;
        Scope scope({root.overriding(rootProvider, 1)});
        QVERIFY(scope.read(documentFamily(7)).isLoading());
        // Loading for the first time is not reloading, because there is no earlier value to keep.
        QVERIFY(!scope.read(documentFamily(7)).isReloading());
        QList<QString> kinds;
        auto subscription = scope.listen<AsyncValue<QString>>(
            documentFamily(7), [&](const AsyncValue<QString>&, const AsyncValue<QString>& next) {
                // A reloading value still carries its old data, yet hasData() must be false for
                // it: the list below expects "loading" between the two loads.
                kinds << (next.hasData() ? "data" : next.hasError() ? "error" : "loading");
            });
        clock.advance(50ms);
        QCOMPARE(scope.read(documentFamily(7)).value, std::optional<QString>("doc7 root1/1"));

        root.ref->setSelf(2); // watched before the first wait: the member loads again, keeping what it had
        const auto reloading = scope.read(documentFamily(7));
        QVERIFY(reloading.isReloading());
        QCOMPARE(reloading.value, std::optional<QString>("doc7 root1/1"));
        clock.advance(50ms);
        // Both numbers moved to 2: the reload watched the new root before its wait and read it
        // again afterwards.
        QCOMPARE(scope.read(documentFamily(7)).value, std::optional<QString>("doc7 root2/2"));
        QCOMPARE(kinds, (QList<QString>{"data", "loading", "data"}));

        // The negative key makes the coroutine throw after its wait; the exception is kept in the
        // value and not thrown at the reader.
        QVERIFY(scope.read(documentFamily(-1)).isLoading());
        clock.advance(50ms);
        const auto failed = scope.read(documentFamily(-1));
        QVERIFY(failed.hasError());
        QCOMPARE(describeException(failed.error), QStringLiteral("Bad state: document -1 is missing"));

        // This provider's wait ends normally, and its first watch comes only then. The refusal
        // arrives as the load's error and names the provider that was watched.
        QVERIFY(scope.read(lateWatchProvider).isLoading());
        clock.advance(50ms);
        const auto refused = scope.read(lateWatchProvider);
        QVERIFY(refused.hasError());
        QVERIFY(describeException(refused.error).contains("watched rootProvider outside its build"));

        // A member disposed while it loads ignores its late result; its coroutine's Ref is still safe to use.
        scope.read(documentFamily(8));
        scope.dispose();
        clock.advance(50ms);
        asyncClock = nullptr;
    }

    // QObjects the scope owns are disposed at once and deleted later, never inside the signal that replaced them.
    void ownedQObjectsAreDeletedLater() {
        Settable root;
        Scope scope({root.overriding(rootProvider, 0)});
        // A QPointer does not own the object and turns null when it is destroyed. The scope's
        // shared_ptr stays the only owner, so this shows when the deletion really happens.
        QPointer<Emitter> first = scope.read(emitterProvider).get();
        bool aliveInSlot = false;
        QObject::connect(first, &Emitter::poked, first, [&] {
            root.ref->setSelf(1); // rebuilds the emitter while its signal is on the stack
            aliveInSlot = !first.isNull();
        });
        emit first->poked();
        QVERIFY(aliveInSlot);
        // The hook has run already although the object is still alive: disposal is immediate, only
        // the deletion waits.
        QCOMPARE(counters->disposed, QStringList{"emitter"});
        QVERIFY(scope.read(emitterProvider).get() != first.data());
        QVERIFY(!first.isNull());
        // The deletion is carried out here, once the signal is off the stack and events are
        // processed.
        test::processEvents();
        QVERIFY(first.isNull());
    }

    // The counter behind the next test sees every allocation path it claims to.
    void allocationCounterSeesEveryPath_data() {
        QTest::addColumn<int>("path");
        QTest::newRow("new") << 0;
        QTest::newRow("new[]") << 1;
        QTest::newRow("aligned new") << 2;
        QTest::newRow("nothrow new") << 3;
        QTest::newRow("malloc") << 4;
        QTest::newRow("calloc") << 5;
    }
    // The row's number is an index into the table below, so the two must be kept in the same
    // order. Rows 4 and 5 bypass operator new.
    void allocationCounterSeesEveryPath() {
        QFETCH(int, path);
        if (path >= 4 && !test::countsCAllocations())
            QSKIP("C allocations are counted only under AddressSanitizer");
        // An alignment of 64 is above what plain operator new guarantees on common platforms, so
        // the compiler chooses the overload that takes align_val_t.
        struct alignas(64) Wide {
            char bytes[64];
        };
        using Allocate = void* (*)();
        using Release = void (*)(void*);
        // Each allocation is paired with its own way of release. The lambdas capture nothing, so
        // they convert to plain function pointers and calling them allocates nothing extra.
        static const std::pair<Allocate, Release> paths[] = {
            {[]() -> void* { return new int(1); }, [](void* p) { delete static_cast<int*>(p); }},
            {[]() -> void* { return new int[4]; }, [](void* p) { delete[] static_cast<int*>(p); }},
            {[]() -> void* { return new Wide; }, [](void* p) { delete static_cast<Wide*>(p); }},
            {[]() -> void* { return new (std::nothrow) int(2); }, [](void* p) { delete static_cast<int*>(p); }},
            {[]() -> void* { return std::malloc(16); }, [](void* p) { std::free(p); }},
            {[]() -> void* { return std::calloc(4, 4); }, [](void* p) { std::free(p); }},
        };
        test::startCountingAllocations();
        // volatile forces the pointer to be stored; the compiler may otherwise leave out a new
        // whose result is not needed.
        void* volatile kept = paths[path].first();
        // Counting stops before the release and the comparison, so allocations made by the test
        // library are not included.
        const int allocations = test::stopCountingAllocations();
        paths[path].second(kept);
        QCOMPARE(allocations, 1);
    }

    // Reading a built value allocates nothing.
    void readOfBuiltValueAllocatesNothing() {
        Scope scope;
        // The values are built before counting starts, so only repeated reads are measured, among
        // them making the family member from its key.
        scope.read(derivedProvider);
        scope.read(projectFamily(4));
        scope.read(accountScopedProvider);
        test::startCountingAllocations();
        int sum = 0;
        for (int i = 0; i < 100; ++i) {
            sum += scope.read(derivedProvider);
            sum += scope.read(projectFamily(4)).size();
            sum += scope.read(accountScopedProvider)->value;
        }
        const int allocations = test::stopCountingAllocations();
        QCOMPARE(allocations, 0);
        // Each round adds 20, the 9 characters of "project-4" and 100, so 129. Using the sum keeps
        // the reads from being optimised away.
        QVERIFY(sum > 0);
    }

    // A value holding a closure over its own Ref is freed with the scope: disposal and destruction both run its
    // destructor.
    void disposalFreesValuesHoldingTheirOwnRef_data() {
        QTest::addColumn<bool>("disposeFirst");
        QTest::newRow("dispose") << true;
        QTest::newRow("destroy") << false;
    }
    void disposalFreesValuesHoldingTheirOwnRef() {
        QFETCH(bool, disposeFirst);
        Tracked::alive = 0;
        {
            Scope scope;
            // The call through the closure also builds selfHoldingProvider, which is the third
            // live object counted below.
            QCOMPARE(scope.read(selfHoldingFamily(1))->readRoot(), 0);
            // Read without calling its closure, so this adds one object and no more.
            scope.read(selfHoldingFamily(2));
            QCOMPARE(Tracked::alive, 3);
            if (disposeFirst) {
                scope.dispose();
                // Checked while the Scope object still exists, so it is dispose() that frees the
                // values here and not the destructor.
                QCOMPARE(Tracked::alive, 0);
            }
        }
        // In the second row the end of the block is the only thing that could have freed them.
        QCOMPARE(Tracked::alive, 0);
    }
};

MZ_TEST(ScopeTest)
#include "ScopeTest.moc"
