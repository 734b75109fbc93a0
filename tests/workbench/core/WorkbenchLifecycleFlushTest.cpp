/*
 * Checks how a page's unsaved draft reaches the session store: when the application's state
 * changes, on request through the flush gate, and after the debounce of single edits. A request to
 * the gate runs the page flush, which has the fake page autosave first and then stores the draft
 * that the page reports. Coroutines finish through the event loop, while the fixture's clock
 * stands still until a test advances it, so waiting for a write and letting time pass are separate
 * steps. The first test covers the other end, a quit that waits for held flushes up to a limit.
 */
#include "support/TestSupport.h"

#include "SessionScopeFixture.h"

#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "features/workbench/core/session/AppForegroundState.h"
#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

using namespace mz;
using namespace std::chrono_literals;
using mz::test::draftSession;
using mz::test::SessionScopeFixture;

// Lets the enum travel as a column of the data-driven test below, which stores its values in
// QVariants.
Q_DECLARE_METATYPE(mz::AppLifecycleState)

namespace {

const QString workbenchLifecycleFlushUser = QStringLiteral("42");
// The key ends in the user id above, so the two constants have to change together.
const QString recordKey = QStringLiteral("workbench.active-session.v1.42");

// Stands in for the page: it counts the autosaves begun, can hold one open, and reports the draft
// taken by the latest autosave.
class FakePage final : public WorkbenchPageFlushTarget {
public:
    // Decides the answer only while holdAutosave is empty; a held autosave returns the value of
    // the held future.
    bool autosaveSucceeds = true;
    int autosaves = 0;
    std::optional<WorkbenchLocalDraft> draft;
    // While set, the autosave's flush waits for it (a slow write).
    std::optional<SharedFuture<bool>> holdAutosave;
    // A flush writes the draft as it was when the flush began.
    std::optional<WorkbenchLocalDraft> flushing;
    QCoro::Task<bool> flushDraftAutosave() override {
        ++autosaves;
        // Copied before the first suspension, so an edit made while the write is held is not part
        // of this flush.
        flushing = draft;
        if (holdAutosave) {
            // The future is copied into the coroutine because a test resets holdAutosave while
            // this flush is still suspended on it.
            const SharedFuture<bool> held = *holdAutosave;
            co_return co_await held;
        }
        co_return autosaveSucceeds;
    }
    QCoro::Task<bool> persistUnsavedTexts() override { co_return true; }
    // Returns the draft frozen by the autosave and not the current one; before any autosave it is
    // empty.
    std::optional<WorkbenchLocalDraft> pageLocalDraft() override { return flushing; }
};

WorkbenchLocalDraft typedDraft(const QString& idea) {
    WorkbenchLocalDraft draft;
    draft.ideaText = idea;
    return draft;
}

// A signed-in user with an active draft session bound to the writer, and a page over it.
struct PageFixture {
    SessionScopeFixture f;
    // The page reference below and the gate's function both rely on this pointer, so it is
    // declared ahead of them.
    std::shared_ptr<FakePage> shared = std::make_shared<FakePage>();
    FakePage& page = *shared;
    std::shared_ptr<WorkbenchPageFlushGate> gate;

    PageFixture() {
        f.controller()->setActiveSession(workbenchLifecycleFlushUser, draftSession(QStringLiteral("d-1")));
        // The writer is bound to the same session id and user as the active session set just
        // before.
        f.writer()->bind(QStringLiteral("d-1"), workbenchLifecycleFlushUser);
        page.draft = typedDraft(QStringLiteral("新想法"));
        // The function captures this, so the fixture must not be copied or moved once the gate
        // exists.
        gate = std::make_shared<WorkbenchPageFlushGate>([this]() { return flushWorkbenchPage(*f.scope, shared); });
    }

    // Reads the record back through the store, so a test sees what was persisted and not what the
    // controller holds in memory.
    std::optional<WorkbenchActiveSession> stored() {
        return mz::test::await(f.store()->read(workbenchLifecycleFlushUser));
    }
};

} // namespace

class WorkbenchLifecycleFlushTest : public QObject {
    Q_OBJECT

private slots:
    // The quit's wait for its flushes ends at its limit on the root timers: a flush that never ends holds the quit
    // only until that clock has passed the limit.
    void theQuitWaitEndsAtItsLimitOnTheRootTimers() {
        ManualClock clock;
        WorkbenchQuitFlushes flushes(clock);
        SharedPromise<bool> never;
        const SharedFuture<bool> stuck = never.future();
        // The future goes in as a parameter and so lives in the coroutine's frame. A capture would
        // die with the temporary lambda at the end of this statement, while the coroutine is still
        // suspended.
        flushes.hold(QStringLiteral("test.flush"),
                     [](SharedFuture<bool> f) -> QCoro::Task<bool> { co_return co_await f; }(stuck));
        QCOMPARE(flushes.pending(), 1);
        // waitForAll blocks this function, so the clock has to be moved from the event loop that
        // runs inside the wait. Advancing by exactly 5 s reaches the limit.
        QTimer::singleShot(0, [&clock]() { clock.advance(std::chrono::seconds(5)); });
        QElapsedTimer elapsed;
        elapsed.start();
        // False means that the limit came before the flushes were done.
        QVERIFY(!flushes.waitForAll(std::chrono::seconds(5)));
        // On real time it would have taken the whole 5 s.
        QVERIFY2(elapsed.elapsed() < 4500, "the limit ran on real time");
        // A flush that ends after the wait gave up is still taken off the pending count, once the
        // event loop has run.
        never.complete(true);
        mz::test::processEvents();
        QCOMPARE(flushes.pending(), 0);
    }

    // The application turning inactive writes the page's draft at once, without waiting for the debounce.
    void anInactiveApplicationFlushesAtOnce() {
        PageFixture p;
        AppLifecycleSource source;
        const auto foreground = p.f.scope->read(appForegroundStateProvider);
        WorkbenchLifecycleFlush lifecycle(&source, foreground, p.gate);
        const TimePoint before = p.f.clock.now();

        // Emitting the signal by hand leaves the real application state as it is; what counts is
        // the argument.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // The write is asynchronous, so the event loop runs until the record appears while the
        // clock stays where it is.
        QVERIFY(mz::test::waitFor([&] { return p.f.kv.store->contains(recordKey); }));
        QCOMPARE(p.f.clock.now(), before); // no time passed
        QCOMPARE(p.page.autosaves, 1);
        const auto stored = p.stored();
        QVERIFY(stored);
        QCOMPARE(stored->sessionId(), QStringLiteral("d-1"));
        QCOMPARE(stored->localDraft(), std::optional<WorkbenchLocalDraft>(typedDraft(QStringLiteral("新想法"))));
        // The controller's in-memory session is not changed by the flush.
        QCOMPARE(p.f.controller()->activeSession(), std::optional<WorkbenchActiveSession>(draftSession("d-1")));
        QVERIFY(!foreground->isForeground());

        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(foreground->isForeground());
        QCOMPARE(foreground->resumeCount(), 1);
        // A second active signal without a move away in between is no new return, so the count
        // stays at 1.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(foreground->resumeCount(), 1);
    }

    void whichStatesFlush_data() {
        QTest::addColumn<AppLifecycleState>("state");
        QTest::addColumn<bool>("flushes");
        QTest::newRow("inactive") << AppLifecycleState::inactive << true;
        QTest::newRow("paused") << AppLifecycleState::paused << true;
        QTest::newRow("detached") << AppLifecycleState::detached << true;
        // Hidden is the case where the two effects part: the application leaves the foreground,
        // yet nothing is flushed.
        QTest::newRow("hidden") << AppLifecycleState::hidden << false;
        QTest::newRow("resumed") << AppLifecycleState::resumed << false;
    }

    void whichStatesFlush() {
        QFETCH(AppLifecycleState, state);
        QFETCH(bool, flushes);
        PageFixture p;
        const auto foreground = std::make_shared<AppForegroundState>();
        // With no source attached, the states come only from the direct calls to handle().
        WorkbenchLifecycleFlush lifecycle(nullptr, foreground, p.gate);
        lifecycle.handle(state);
        // Checked without running the event loop: the autosave begins inside handle() itself.
        QCOMPARE(p.page.autosaves, flushes ? 1 : 0);
        QCOMPARE(foreground->isForeground(), state == AppLifecycleState::resumed);
        // Zero holds for the resumed row too, since no move to the background came before it.
        QCOMPARE(foreground->resumeCount(), 0);
    }

    // These are the four application states of Qt, and none of them maps to detached.
    void qtStatesMapToLifecycleStates() {
        QCOMPARE(appLifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
        QCOMPARE(appLifecycleStateOf(Qt::ApplicationInactive), AppLifecycleState::inactive);
        QCOMPARE(appLifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
        QCOMPARE(appLifecycleStateOf(Qt::ApplicationHidden), AppLifecycleState::hidden);
    }

    // A flush the lifecycle does not wait for still reaches the handler of detached errors when it fails.
    void aFailedLifecycleFlushIsReported() {
        PageFixture p;
        QStringList reported;
        // The reporter is global and this one refers to a local list. The wait's outcome is
        // therefore kept in a variable and the old reporter restored before any check, because a
        // failing QVERIFY returns from the function at once.
        const auto previous = setDetachedErrorReporter([&reported](const QString& label, std::exception_ptr error) {
            reported << label + QLatin1String(": ") + describeException(error);
        });
        *p.f.kv.refuse = true;
        WorkbenchLifecycleFlush lifecycle(nullptr, std::make_shared<AppForegroundState>(), p.gate);
        // handle() returns nothing to await, so the reporter is the only place where this failure
        // can be seen.
        lifecycle.handle(AppLifecycleState::paused);
        const bool seen = mz::test::waitFor([&] { return !reported.isEmpty(); });
        setDetachedErrorReporter(previous);
        QVERIFY(seen);
        QVERIFY2(reported.first().contains(QLatin1String("Unable to persist workbench active session.")),
                 qPrintable(reported.first()));
        // The gate opens from the event loop, which may come after the report.
        QTRY_VERIFY(!p.gate->isFlushing());
    }

    // A draft typed while a flush is still writing is written by a flush after it: the running one had read the draft
    // before it changed. Every request made meanwhile shares that one next flush.
    void aRequestDuringAFlushGetsTheNextFlush() {
        PageFixture p;
        SharedPromise<bool> slowWrite;
        p.page.holdAutosave = slowWrite.future();
        std::optional<bool> first, second, third;
        // Declared after the three answers and so destroyed before them. If the test returns
        // early, the QPointer in each waiting coroutine becomes null and no answer is written to a
        // dead variable.
        QObject watch;
        const auto answer = [&watch](std::optional<bool>& into, QCoro::Task<bool> flush) {
            runDetached(QStringLiteral("test.flush"),
                        [](QPointer<QObject> alive, std::optional<bool>* into, QCoro::Task<bool> f) -> QCoro::Task<> {
                            const bool flushed = co_await std::move(f);
                            if (alive)
                                *into = flushed;
                        }(&watch, &into, std::move(flush)));
        };
        answer(first, p.gate->requestPageFlush());
        QCOMPARE(p.page.autosaves, 1);
        // The first flush has already copied the older draft, so only a further flush can store
        // this text.
        p.page.draft = typedDraft(QStringLiteral("新想法，更多"));
        answer(second, p.gate->requestPageFlush());
        answer(third, p.gate->requestPageFlush());
        // Gives a queued flush the chance to start too early; the autosave count must still be 1.
        mz::test::processEvents();
        QCOMPARE(p.page.autosaves, 1);
        QVERIFY(p.gate->isFlushing());

        // Only later autosaves are affected: the running one keeps its own copy of the future and
        // still waits for the line below.
        p.page.holdAutosave.reset();
        slowWrite.complete(true);
        QVERIFY(mz::test::waitFor([&] { return first && second && third; }));
        QVERIFY(*first && *second && *third);
        // Three requests lead to two autosaves: one for the first request, one shared by the
        // second and third.
        QCOMPARE(p.page.autosaves, 2);
        QCOMPARE(p.stored()->localDraft()->ideaText, QStringLiteral("新想法，更多"));
        QVERIFY(mz::test::waitFor([&] { return !p.gate->isFlushing(); }));
        // With the gate open again a request starts a flush of its own, the third.
        QVERIFY(mz::test::await(p.gate->requestPageFlush()));
        QCOMPARE(p.page.autosaves, 3);
    }

    void aPageFlushNeedsTheAutosave() {
        PageFixture p;
        // A failed autosave makes the whole flush answer false, and the draft is not written to
        // the store either.
        p.page.autosaveSucceeds = false;
        QCOMPARE(mz::test::await(p.gate->requestPageFlush()), false);
        QVERIFY(!p.f.kv.store->contains(recordKey));
    }

    void draftEditsAreDebounced() {
        PageFixture p;
        mz::test::await(persistLocalDraft(*p.f.scope, typedDraft(QStringLiteral("一")), false));
        p.f.clock.advance(500ms);
        mz::test::await(persistLocalDraft(*p.f.scope, typedDraft(QStringLiteral("二")), false));
        // The second edit at 500 ms restarts the delay. This step reaches 1499 ms, which is past
        // 1000 ms after the first edit but 1 ms short of 1000 ms after the second, so nothing is
        // written yet.
        p.f.clock.advance(999ms);
        QVERIFY(!p.f.kv.store->contains(recordKey));
        p.f.clock.advance(1ms);
        QVERIFY(mz::test::waitFor([&] { return p.f.kv.store->contains(recordKey); }));
        QCOMPARE(p.stored()->localDraft()->ideaText, QStringLiteral("二"));
        // The record carries the time of the edit, 500 ms, not that of the write at 1500 ms.
        QCOMPARE(p.stored()->updatedAt(), mz::test::sessionTime(500ms));
    }

    void nothingIsPersistedWithoutADraftSessionOrAUser() {
        PageFixture p;
        p.f.controller()->setActiveSession(workbenchLifecycleFlushUser,
                                           mz::test::projectSession(QStringLiteral("s-1"), 57));
        // User and binding are in order here, so the session being a project's and not a draft is
        // what keeps the text out of the store.
        p.f.writer()->bind(QStringLiteral("s-1"), workbenchLifecycleFlushUser);
        mz::test::await(persistLocalDraft(*p.f.scope, typedDraft(QStringLiteral("一")), true));
        QVERIFY(!p.f.kv.store->contains(recordKey));
        // From here on no user is signed in.
        p.f.signIn(std::nullopt, 2);
        mz::test::await(persistLocalDraft(*p.f.scope, typedDraft(QStringLiteral("一")), true));
        QVERIFY(!p.f.kv.store->contains(recordKey));
    }
};

MZ_TEST(WorkbenchLifecycleFlushTest)
#include "WorkbenchLifecycleFlushTest.moc"
