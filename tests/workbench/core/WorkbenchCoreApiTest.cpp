/*
 * Checks what the workbench's outward interfaces do when no workbench is present, each read from a
 * fresh Scope through its provider. Draft session actions refuse with an error, while the draft
 * services and shell hooks answer with idle defaults and complete when awaited. The entry opener
 * only writes a diagnostic line. Reading the project id out of a route location needs no scope and
 * is tested on plain strings.
 */
#include "support/TestSupport.h"

#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/api/WorkbenchDraftServices.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchShellHooks.h"

using namespace mz;

class WorkbenchCoreApiTest : public QObject {
    Q_OBJECT

private slots:
    // A project id that is not an integer gives the same result as a missing one: no value, not
    // zero and not an error. The second row has another parameter in front, so the position in the
    // query must not matter.
    void routeData_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::optional<qint64>>("projectId");
        QTest::newRow("integer") << "/mv-maker?project-id=12" << std::optional<qint64>(12);
        QTest::newRow("among others") << "/mv-maker?from=home&project-id=7" << std::optional<qint64>(7);
        QTest::newRow("not an integer") << "/mv-maker?project-id=abc" << std::optional<qint64>();
        QTest::newRow("absent") << "/mv-maker" << std::optional<qint64>();
    }

    void routeData() {
        QFETCH(QString, location);
        QFETCH(std::optional<qint64>, projectId);
        QCOMPARE(WorkbenchRouteData::fromLocation(location).projectId, projectId);
    }

    void uncomposedDraftActionsRefuse() {
        Scope scope;
        const auto actions = scope.read(workbenchDraftSessionActionsProvider);
        try {
            // The call and the await both sit inside the try block, so the error is caught whether
            // it is thrown by the call itself or carried by the task.
            mz::test::await(actions.resetDraftSession());
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Workbench draft session actions are not composed."));
        }
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.applyLocalDraft(WorkbenchLocalDraft{})));
        // Unlike the two actions above, discarding a controller must go through quietly when there
        // is none.
        actions.discardWorkbenchController(5);
    }

    // Without a workbench the unsaved project's state is whatever was last published, one per scope.
    void idleDraftServicesKeepThePublishedState() {
        Scope scope;
        const auto services = scope.read(workbenchDraftServicesProvider);
        QCOMPARE(services.get(), scope.read(workbenchDraftServicesProvider).get());
        QVERIFY(services->draftState() == WorkbenchDraftState{});
        QCOMPARE(services->activeSessionProjectId(), std::optional<qint64>());
        WorkbenchDraftState state;
        state.projectTitle = QStringLiteral("新剧");
        state.styles = {{QStringLiteral("ink"), QStringLiteral("水墨")}};
        services->publishDraftState(state);
        QVERIFY(services->draftState() == state);
        mz::test::await(services->awaitDraftController());
        // A new scope starts with an empty draft state, so what was published above has not leaked
        // into anything shared between scopes.
        QVERIFY(Scope().read(workbenchDraftServicesProvider)->draftState() == WorkbenchDraftState{});
    }

    void idleShellHooksHaveNoSession() {
        Scope scope;
        const auto hooks = scope.read(workbenchShellHooksProvider);
        QCOMPARE(hooks->resetWorkbenchSession(), std::optional<qint64>());
        QCOMPARE(hooks->activeWorkbenchProject(), std::optional<qint64>());
        mz::test::await(hooks->openProjectInSession());
    }

    void placeholderEntryOnlyLogs() {
        QStringList lines;
        const auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        Scope scope;
        const auto open = scope.read(workbenchEntryOpenerProvider);
        mz::test::await(open(nullptr, QStringLiteral("剧"), 12, 3, false));
        // The sink writes to a local list, so the previous one goes back before the checks: QSKIP
        // and a failing QCOMPARE both return from the slot at once and would leave a dangling
        // reference behind.
        diagnostics::setSink(previous);
        if (!diagnostics::enabled())
            QSKIP("no diagnostics in this build");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QLatin1String("entry_action.open_project.placeholder | projectId=12 step=3")),
                 qPrintable(lines.first()));
    }
};

MZ_TEST(WorkbenchCoreApiTest)
#include "WorkbenchCoreApiTest.moc"
