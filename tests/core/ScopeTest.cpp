#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"

using namespace mz;
using namespace std::chrono_literals;

namespace {

struct Counters {
    int baseBuilds = 0;
    int derivedBuilds = 0;
    QStringList disposed;
};
Counters* counters = nullptr;

// A value that changes from inside: the "state holder" shape.
struct Holder {
    int value = 0;
};

const Provider<int> baseProvider{"baseProvider", [](Ref& ref) {
                                     ++counters->baseBuilds;
                                     ref.onDispose([] { counters->disposed << "base"; });
                                     return 10 * counters->baseBuilds;
                                 }};

const Provider<int> derivedProvider{"derivedProvider", [](Ref& ref) {
                                        ++counters->derivedBuilds;
                                        ref.onDispose([] { counters->disposed << "derived"; });
                                        return ref.watch(baseProvider) * 2;
                                    }};

const Provider<int> counterProvider{"counterProvider", [](Ref&) { return 0; }};

const ProviderFamily<QString, int> projectFamily{"projectFamily", [](Ref& ref, const int& key) {
                                                      ref.onDispose([key] { counters->disposed << QString::number(key); });
                                                      return QStringLiteral("project-%1").arg(key);
                                                  }};

const Provider<int> selfProvider{"selfProvider", [](Ref& ref) { return ref.watch(selfProvider); }};

struct Session {
    int id = 0;
    bool operator==(const Session&) const = default;
};
const Provider<Session> sessionProvider{"sessionProvider", [](Ref&) { return Session{1}; }};
const Provider<std::shared_ptr<Holder>> accountScopedProvider{"accountScopedProvider", [](Ref& ref) {
                                                                   auto holder = std::make_shared<Holder>();
                                                                   holder->value = ref.watch(sessionProvider).id * 100;
                                                                   return holder;
                                                               }};

ManualClock* asyncClock = nullptr;
QCoro::Task<int> loadLater(ManualClock* clock) {
    co_await clock->sleep(50ms);
    co_return 5;
}
QCoro::Task<int> failLater(ManualClock* clock) {
    co_await clock->sleep(50ms);
    throw StateError(QStringLiteral("load failed"));
}
const Provider<AsyncValue<int>> asyncProvider = makeAsyncProvider<int>("asyncProvider", [](Ref&) { return loadLater(asyncClock); });
const Provider<AsyncValue<int>> failingAsyncProvider =
    makeAsyncProvider<int>("failingAsyncProvider", [](Ref&) { return failLater(asyncClock); });

QCoro::Task<int> awaitAsync(Scope* scope) { co_return co_await scope->read(asyncProvider).future; }

} // namespace

class ScopeTest : public QObject {
    Q_OBJECT
private slots:
    void init() { counters = new Counters; }
    void cleanup() {
        delete counters;
        counters = nullptr;
    }

    void createdOnFirstReadAndKept() {
        Scope scope;
        QCOMPARE(counters->baseBuilds, 0);
        QVERIFY(!scope.exists(baseProvider));
        QCOMPARE(scope.read(baseProvider), 10);
        QCOMPARE(scope.read(baseProvider), 10);
        QCOMPARE(counters->baseBuilds, 1);
        QVERIFY(scope.exists(baseProvider));
    }

    void overridesReplaceValueAndFactory() {
        Scope byValue({baseProvider.overrideWithValue(3)});
        QCOMPARE(byValue.read(derivedProvider), 6);
        QCOMPARE(counters->baseBuilds, 0);
        Scope byFactory({baseProvider.overrideWith([](Ref&) { return 4; })});
        QCOMPARE(byFactory.read(derivedProvider), 8);
        // Another scope is not affected.
        Scope plain;
        QCOMPARE(plain.read(derivedProvider), 20);
    }

    void watchersRecomputeAndListenersSeeChanges() {
        Scope scope;
        QCOMPARE(scope.read(derivedProvider), 20);
        QList<QPair<int, int>> seen;
        auto subscription = scope.listen<int>(derivedProvider, [&](const int& prev, const int& next) { seen.append({prev, next}); });
        QVERIFY(seen.isEmpty()); // not on the first read
        scope.invalidate(baseProvider);
        QCOMPARE(counters->baseBuilds, 2);
        QCOMPARE(counters->derivedBuilds, 2);
        QCOMPARE(seen, (QList<QPair<int, int>>{{20, 40}}));
        QCOMPARE(counters->disposed, (QStringList{"base", "derived"}));
        QCOMPARE(scope.read(derivedProvider), 40);
    }

    void setSelfNotifiesOnlyRealChanges() {
        std::optional<Ref> captured;
        Scope scope({counterProvider.overrideWith([&](Ref& ref) {
            captured = ref;
            return 1;
        })});
        QList<QPair<int, int>> seen;
        auto subscription = scope.listen<int>(counterProvider, [&](const int& prev, const int& next) { seen.append({prev, next}); });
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
        sessionRef->setSelf(Session{1});
        QCOMPARE(scope.read(accountScopedProvider), first); // same identity: kept
        sessionRef->setSelf(Session{2});
        auto second = scope.read(accountScopedProvider);
        QVERIFY(second != first);
        QCOMPARE(second->value, 200);
    }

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
        scope.invalidate(projectFamily);
        QCOMPARE(counters->disposed, (QStringList{"1", "2"}));
        Scope overridden({projectFamily.overrideWith([](Ref&, const int& key) { return QStringLiteral("o%1").arg(key); })});
        QCOMPARE(overridden.read(projectFamily(9)), QStringLiteral("o9"));
    }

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
        QVERIFY(!scope.exists(selfProvider));
    }

    void asyncProviderStates() {
        ManualClock clock;
        asyncClock = &clock;
        Scope scope;
        QVERIFY(scope.read(asyncProvider).isLoading());
        auto joined = awaitAsync(&scope);
        QList<bool> dataSeen;
        auto subscription = scope.listen<AsyncValue<int>>(
            asyncProvider, [&](const AsyncValue<int>&, const AsyncValue<int>& next) { dataSeen << next.hasData(); });
        clock.advance(50ms);
        QCOMPARE(dataSeen, QList<bool>{true});
        QCOMPARE(scope.read(asyncProvider).value, std::optional<int>(5));
        QCOMPARE(test::await(std::move(joined)), 5);

        QVERIFY(scope.read(failingAsyncProvider).isLoading());
        clock.advance(50ms);
        QVERIFY(scope.read(failingAsyncProvider).hasError());

        // A value replaced before its load settles ignores the late result.
        scope.invalidate(asyncProvider);
        auto fresh = scope.read(asyncProvider);
        QVERIFY(fresh.isLoading());
        scope.dispose();
        clock.advance(50ms);
        QVERIFY(scope.isDisposed());
        asyncClock = nullptr;
    }
};

MZ_TEST(ScopeTest)
#include "ScopeTest.moc"
