/*
 * Pins down how home screen entries lead into the workbench: the step a drama card lands on, how a
 * tap reaches the entry opener, which route is pushed, and what deleting a project clears. The
 * opener and navigator are replaced by recorders, so the tests compare text such as "push
 * /mv-maker" instead of showing screens. The deletion test works on a real controller and store
 * from the session fixture.
 */
#include "support/TestSupport.h"

#include "SessionScopeFixture.h"

#include "core/result/Diagnostics.h"
#include "core/routing/AppNavigator.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchHomeEntries.h"

#include <algorithm>

using namespace mz;
using mz::test::projectSession;
using mz::test::SessionScopeFixture;

namespace {
const QString workbenchHomeEntriesUser = QStringLiteral("42");

// The unreachable co_return makes this a coroutine, so the error is kept in the task and rethrown
// when awaited; without it the throw would escape at the call itself.
QCoro::Task<> failingOpen() {
    throw StateError(QStringLiteral("open failed"));
    co_return;
}
} // namespace

class WorkbenchHomeEntriesTest : public QObject {
    Q_OBJECT

private slots:
    void aCardResumesAtItsStep_data() {
        // 0: none.
        QTest::addColumn<int>("resume");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("step");
        // A resume step wins over progress: 3 and 2 give 3.
        QTest::newRow("resume step") << 3 << 2 << 3;
        QTest::newRow("from progress") << 0 << 2 << 2;
        QTest::newRow("neither") << 0 << 0 << 1;
        // 9 lies past the last step and comes back as 4.
        QTest::newRow("clamped") << 9 << 0 << 4;
    }

    void aCardResumesAtItsStep() {
        QFETCH(int, resume);
        QFETCH(int, progress);
        QFETCH(int, step);
        const auto given = [](int n) { return n ? std::optional<int>(n) : std::nullopt; };
        QCOMPARE(dramaCardStep(given(resume), given(progress)), step);
    }

    // The tap goes through the workbench's entry, replacing the screen, with the name as fallback title; an error
    // is logged and passed on.
    void aCardTapOpensThroughTheEntry() {
        SessionScopeFixture f;
        QStringList opened;
        bool fail = false;
        // The override holds references to opened and fail, so both are declared before the scope
        // and outlive it.
        Scope scope({workbenchEntryOpenerProvider.overrideWithValue(WorkbenchEntryOpener(
            [&opened, &fail](QObject*, QString title, qint64 projectId, int step, bool replace) -> QCoro::Task<> {
                opened << QStringLiteral("%1 %2 %3 %4").arg(title).arg(projectId).arg(step).arg(replace);
                if (fail)
                    return failingOpen();
                return []() -> QCoro::Task<> { co_return; }();
            }))});
        // No resume step, so progress 2 decides; the final 1 in the recorded text is replace being
        // true.
        mz::test::await(myDramasCardTap(scope, nullptr, QStringLiteral("雨夜"), 7, std::nullopt, 2));
        QCOMPARE(opened, QStringList{QStringLiteral("雨夜 7 2 1")});

        fail = true;
        QStringList lines;
        const auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        bool thrown = false;
        try {
            mz::test::await(myDramasCardTap(scope, nullptr, QStringLiteral("雨夜"), 7, 3, std::nullopt));
        } catch (const StateError&) {
            thrown = true;
        }
        // Restored before the checks, since a failing QVERIFY returns at once and would leave the
        // sink holding a reference to the dead local lines.
        diagnostics::setSink(previous);
        QVERIFY(thrown);
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("my_dramas.card_tap.error")) && line.contains(QStringLiteral("7"));
        }));
    }

    void homeOpensTheDraftRouteOnTop() {
        RecordingNavigator navigator;
        homeOpenWorkbench(navigator);
        QCOMPARE(navigator.history, QStringList{QStringLiteral("push /mv-maker")});
    }

    void aDeletedProjectIsForgotten() {
        SessionScopeFixture f;
        auto c = f.controller();
        // The session is put both in the store and in the controller, because forgetting project
        // 12 must clear the two of them.
        mz::test::await(f.store()->write(workbenchHomeEntriesUser, projectSession(QStringLiteral("p"), 12)));
        c->setActiveSession(workbenchHomeEntriesUser, projectSession(QStringLiteral("p"), 12));
        mz::test::await(forgetDeletedDramaProject(*f.scope, 12));
        QVERIFY(!f.stored());
        QVERIFY(!c->activeSession());
    }
};

MZ_TEST(WorkbenchHomeEntriesTest)

#include "WorkbenchHomeEntriesTest.moc"
