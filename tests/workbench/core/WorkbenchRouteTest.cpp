/*
 * Checks how an entry into the workbench becomes a location, an open, and then a navigation or a
 * toast. The location cases work on plain strings, while the entry cases build an EntryFixture,
 * whose scope swaps the navigator, the toast presenter and the current user for recorded or
 * settable ones. An open runs through openProjectFromEntry or openProjectInSession into
 * FakeOpener, and its outcome shows in the navigator's history. Tests that need an open in flight
 * set the opener's hold before starting it, look at the state in between, and then complete it.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "ActiveSessionTestValues.h"

#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/routing/AppNavigator.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/session/WorkbenchEntry.h"
#include "features/workbench/core/session/WorkbenchEntryCoordinator.h"

using namespace mz;

namespace {

// Opens what the test says, counting the opens; an open can be held until released.
class FakeOpener final : public WorkbenchSessionOpener {
public:
    int opens = 0;
    int resumes = 0;
    // Dereferenced without a check when an open succeeds, so it must hold a value unless fail is
    // set.
    std::optional<WorkbenchOpenOutcome> outcome = WorkbenchOpenOutcome::opened(12);
    // Must be set before the open it is meant to stop. Once completed it stays completed, so later
    // opens on the same fake pass straight through.
    std::optional<SharedPromise<void>> hold;
    bool fail = false;

    // Not a coroutine itself: the count goes up during the call, before any waiting, so a test can
    // read it while the open is still held. The arguments are ignored.
    QCoro::Task<WorkbenchOpenOutcome> openFromEntry(QString, qint64, int, QString) override {
        ++opens;
        return answer(this);
    }
    QCoro::Task<WorkbenchOpenOutcome> resumeForUser(QString) override {
        ++resumes;
        return answer(this);
    }

private:
    // Static with an explicit pointer, which is what the coroutine keeps while it is suspended;
    // the fake must therefore outlive a held open.
    static QCoro::Task<WorkbenchOpenOutcome> answer(FakeOpener* self) {
        if (self->hold) {
            const SharedFuture<void> released = self->hold->future();
            co_await released;
        }
        // Tested after the hold, so an open that is both held and failing throws only once it is
        // released.
        if (self->fail)
            throw StateError(QStringLiteral("Unable to persist workbench active session."));
        co_return *self->outcome;
    }
};

// Wires the entry functions to fakes that a test can inspect. Members are destroyed in reverse
// order, so the scope goes first, while the user id and the objects its overrides use still exist.
struct EntryFixture {
    std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
    std::shared_ptr<QStringList> toasts = std::make_shared<QStringList>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    // Padded on purpose: the entry key is expected to carry the trimmed "42".
    std::optional<QString> userId = QStringLiteral(" 42 ");
    QObject screen;
    std::unique_ptr<Scope> scope;

    EntryFixture() {
        // The presenter captures its own shared pointer to the list, so it does not depend on the
        // fixture for the list's lifetime.
        auto shown = toasts;
        // The user override captures this and reads userId when the provider is evaluated, so a
        // test can change the user after construction, as long as it does so before the first
        // open.
        scope = std::make_unique<Scope>(std::vector<Override>{
            appNavigatorProvider.overrideWithValue(std::static_pointer_cast<AppNavigator>(navigator)),
            appToastPresenterProvider.overrideWithValue(
                AppToastPresenter([shown](QObject*, const AppToastMessage& message) { *shown << message.toString(); })),
            currentUserIdProvider.overrideWith([this](Ref&) { return userId; }),
        });
    }

    // Title and step are fixed, so two calls differ only by project and replace. The padded title
    // shows up trimmed in the entry key.
    QCoro::Task<> open(qint64 projectId, bool replace = true) {
        return openProjectFromEntry(*scope, opener, &screen, QStringLiteral(" 雨夜 "), projectId, 2, replace);
    }
};

} // namespace

class WorkbenchRouteTest : public QObject {
    Q_OBJECT

private slots:
    void routeLocations_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::optional<qint64>>("projectId");
        QTest::addColumn<QString>("pageKey");
        QTest::newRow("12") << "/mv-maker?project-id=12" << std::optional<qint64>(12) << "mv-maker-project-12";
        // The id is found by its name in the query, not by its position.
        QTest::newRow("among others") << "/mv-maker?from=home&project-id=7" << std::optional<qint64>(7)
                                      << "mv-maker-project-7";
        QTest::newRow("none") << "/mv-maker" << std::optional<qint64>() << "mv-maker-project-new";
        QTest::newRow("letters") << "/mv-maker?project-id=abc" << std::optional<qint64>() << "mv-maker-project-new";
        // The whole value has to be a number; the leading 12 is not salvaged.
        QTest::newRow("trailing letters")
            << "/mv-maker?project-id=12a" << std::optional<qint64>() << "mv-maker-project-new";
        QTest::newRow("hexadecimal") << "/mv-maker?project-id=0x1f" << std::optional<qint64>()
                                     << "mv-maker-project-new";
        QTest::newRow("fraction") << "/mv-maker?project-id=1.5" << std::optional<qint64>() << "mv-maker-project-new";
        // Zero is a valid integer but not a valid project id, so it counts as no project, just
        // like the negative row below.
        QTest::newRow("zero") << "/mv-maker?project-id=0" << std::optional<qint64>() << "mv-maker-project-new";
        QTest::newRow("negative") << "/mv-maker?project-id=-4" << std::optional<qint64>() << "mv-maker-project-new";
        QTest::newRow("empty") << "/mv-maker?project-id=" << std::optional<qint64>() << "mv-maker-project-new";
        // The largest qint64 is 9223372036854775807, so this value overflows. It must end as no
        // project, not as a clamped or wrapped id.
        QTest::newRow("beyond 64 bits") << "/mv-maker?project-id=99999999999999999999" << std::optional<qint64>()
                                        << "mv-maker-project-new";
    }

    void routeLocations() {
        QFETCH(QString, location);
        QFETCH(std::optional<qint64>, projectId);
        QFETCH(QString, pageKey);
        const auto data = WorkbenchRouteData::fromLocation(location);
        QCOMPARE(data.projectId, projectId);
        QCOMPARE(data.pageKey(), pageKey);
        // Round trip: what location() writes must read back as equal data. For a rejected id such
        // as "abc" that means writing /mv-maker and reading no project again.
        QCOMPARE(WorkbenchRouteData::fromLocation(data.location()), data);
    }

    void routeLocationsAreWritten() {
        QCOMPARE(WorkbenchRouteData{}.location(), QStringLiteral("/mv-maker"));
        QCOMPARE(WorkbenchRouteData{57}.location(), QStringLiteral("/mv-maker?project-id=57"));
        QVERIFY(isWorkbenchLocation(QStringLiteral("/mv-maker?project-id=5")));
        // A match ends at a path segment or at the query: a deeper path belongs to the workbench,
        // but /mv-makers, which merely shares the prefix, does not.
        QVERIFY(isWorkbenchLocation(QStringLiteral("/mv-maker/step")));
        QVERIFY(!isWorkbenchLocation(QStringLiteral("/mv-makers")));
        QVERIFY(!isWorkbenchLocation(QStringLiteral("/my-dramas")));
    }

    void withoutAShellTheRouteCountsAsActive() {
        Scope scope;
        // Nothing has been published yet, so this reads the default, which is active; a published
        // false then overrides it.
        QVERIFY(isWorkbenchRouteActive(scope));
        scope.read(workbenchRouteScopeHolderProvider)->publish(false);
        QVERIFY(!isWorkbenchRouteActive(scope));
    }

    void twoTapsOnOneEntryMakeOneOpen() {
        EntryFixture f;
        f.opener->hold.emplace();
        // The lambda captures nothing and takes the fixture as a parameter. The closure is a
        // temporary that is gone while the coroutine is still suspended, so captures would dangle,
        // whereas the reference parameter still points at the fixture.
        auto first = mz::test::startRunning([](EntryFixture& fx) -> QCoro::Task<bool> {
            co_await fx.open(12);
            co_return true;
        }(f));
        auto second = mz::test::startRunning([](EntryFixture& fx) -> QCoro::Task<bool> {
            co_await fx.open(12);
            co_return true;
        }(f));
        // Checked while the first open is still held: the second tap has joined it instead of
        // reaching the opener.
        QCOMPARE(f.opener->opens, 1);
        const auto key = f.scope->read(workbenchEntryCoordinatorProvider)->currentKey();
        // The key holds the cleaned values, " 42 " as "42" and " 雨夜 " as "雨夜", together with
        // project, step and replace.
        QCOMPARE(key, std::optional(WorkbenchEntryKey{QStringLiteral("42"), 12, 2, QStringLiteral("雨夜"), true}));
        f.opener->hold->complete();
        QVERIFY(mz::test::waitFor([&] { return first->done && second->done; }));
        // Both callers finish, yet the shared open navigates once.
        QCOMPARE(f.navigator->history, QStringList{QStringLiteral("go /mv-maker?project-id=12")});
        QCOMPARE(f.scope->read(workbenchEntryCoordinatorProvider)->currentKey(), std::optional<WorkbenchEntryKey>());
        // The entry is forgotten: the next tap opens again, and without replace it pushes.
        mz::test::await(f.open(12, false));
        QCOMPARE(f.opener->opens, 2);
        QCOMPARE(f.navigator->history.last(), QStringLiteral("push /mv-maker?project-id=12"));
    }

    void anotherEntryStartsAtOnce() {
        EntryFixture f;
        f.opener->hold.emplace();
        auto a = mz::test::startRunning([](EntryFixture& fx) -> QCoro::Task<bool> {
            co_await fx.open(12);
            co_return true;
        }(f));
        auto b = mz::test::startRunning([](EntryFixture& fx) -> QCoro::Task<bool> {
            // Same user, project, step and title; replace alone differs. It is part of the key, so
            // this call must not join the first and the opener is reached twice, even though the
            // first open is still held.
            co_await fx.open(12, false);
            co_return true;
        }(f));
        QCOMPARE(f.opener->opens, 2);
        f.opener->hold->complete();
        QVERIFY(mz::test::waitFor([&] { return a->done && b->done; }));
    }

    void outcomesBecomeNavigationAndToasts_data() {
        // An index into the outcomes array of the test below, so the rows and that array must keep
        // the same order.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<bool>("navigated");
        QTest::newRow("opened") << 0 << QStringList{"go /mv-maker?project-id=12"} << QStringList() << true;
        // A draft fallback still navigates, to the location without a project, and the toast tells
        // the user why the project was not opened.
        QTest::newRow("not found") << 1 << QStringList{"go /mv-maker"}
                                   << QStringList{"AppToastMessage(tone: AppFeedbackTone.warning, message: "
                                                  "请求的内容不存在或已被移除，已为你开启新的创作草稿)"}
                                   << true;
        QTest::newRow("forbidden") << 2 << QStringList{"go /mv-maker"}
                                   << QStringList{"AppToastMessage(tone: AppFeedbackTone.warning, message: "
                                                  "你暂时没有执行此操作的权限，已为你开启新的创作草稿)"}
                                   << true;
        QTest::newRow("network") << 3 << QStringList()
                                 << QStringList{"AppToastMessage(tone: AppFeedbackTone.error, message: "
                                                "网络连接失败，请检查网络后重试)"}
                                 << false;
        // A superseded open is silent: a newer request has taken over, so neither a navigation nor
        // a toast may come from this one.
        QTest::newRow("superseded") << 4 << QStringList() << QStringList() << false;
    }

    void outcomesBecomeNavigationAndToasts() {
        QFETCH(int, variant);
        QFETCH(QStringList, history);
        QFETCH(QStringList, toasts);
        QFETCH(bool, navigated);
        const auto draft = std::make_shared<const WorkbenchActiveSession>(mz::test::draftSession("d-1"));
        const std::array outcomes{
            WorkbenchOpenOutcome::opened(12),
            WorkbenchOpenOutcome::draftFallback(NotFoundFailure(QStringLiteral("gone")), draft),
            WorkbenchOpenOutcome::draftFallback(ForbiddenFailure(QStringLiteral("no")), draft),
            WorkbenchOpenOutcome::failed(NetworkFailure(QStringLiteral("down"))),
            WorkbenchOpenOutcome::superseded(),
        };
        RecordingNavigator navigator;
        QStringList shown;
        const AppToastPresenter toast = [&shown](QObject*, const AppToastMessage& m) { shown << m.toString(); };
        QCOMPARE(handleWorkbenchEntryResult(navigator, toast, nullptr, outcomes[variant]), navigated);
        QCOMPARE(navigator.history, history);
        QCOMPARE(shown, toasts);
    }

    void aScreenThatWentAwayShowsNothing() {
        EntryFixture f;
        f.opener->hold.emplace();
        // A screen of its own instead of the fixture's, so that it can be destroyed while the open
        // is in flight.
        auto screen = std::make_unique<QObject>();
        auto running = mz::test::startRunning([](EntryFixture& fx, QObject* context) -> QCoro::Task<bool> {
            QCoro::Task<> open = openProjectFromEntry(*fx.scope, fx.opener, context, QString(), 12, 1);
            co_await std::move(open);
            co_return true;
        }(f, screen.get()));
        // Has to happen before the hold is completed, so that the open resumes with its screen
        // already gone.
        screen.reset();
        f.opener->hold->complete();
        QVERIFY(mz::test::waitFor([&] { return running->done; }));
        QVERIFY(!running->error);
        QCOMPARE(f.navigator->history, QStringList());
    }

    void aFailedOpenIsLoggedAndPassedOn() {
        EntryFixture f;
        f.opener->fail = true;
        QStringList lines;
        // The sink writes to a local list, so the previous one is kept and must be put back.
        const auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(f.open(12)));
        // Restored ahead of the comparisons, since a failing QCOMPARE returns from the test at
        // once.
        diagnostics::setSink(previous);
        QCOMPARE(f.navigator->history, QStringList());
        if (!diagnostics::enabled())
            QSKIP("no diagnostics in this build");
        QVERIFY(lines.join('\n').contains(QLatin1String("entry_action.open_project.error | projectId=12 step=2")));
    }

    void entriesNeedASignedInUser() {
        EntryFixture f;
        // A user id of blanks counts as nobody being signed in.
        f.userId = QStringLiteral("  ");
        try {
            mz::test::await(f.open(12));
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Workbench entry requires an authenticated user."));
        }
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(openProjectInSession(*f.scope, f.opener, &f.screen)));
        // The user is checked before the opener is called, on the entry path and on the tab path
        // alike.
        QCOMPARE(f.opener->opens + f.opener->resumes, 0);
    }

    void theTabResumesTheSession() {
        EntryFixture f;
        // An open without a project id, as for a resumed draft, leads to the plain workbench
        // location.
        f.opener->outcome = WorkbenchOpenOutcome::opened(std::nullopt);
        mz::test::await(openProjectInSession(*f.scope, f.opener, &f.screen));
        QCOMPARE(f.opener->resumes, 1);
        QCOMPARE(f.navigator->history, QStringList{QStringLiteral("go /mv-maker")});
    }
};

MZ_TEST(WorkbenchRouteTest)
#include "WorkbenchRouteTest.moc"
