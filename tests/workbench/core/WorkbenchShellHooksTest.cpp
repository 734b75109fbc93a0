/*
 * Runs the workbench shell hooks against a session fixture and checks their effect on the
 * navigator, the session store and the session controller. Opening resolves the stored session of
 * the signed-in user before it navigates, because the project id from the store becomes part of
 * the location. Leaving the route and changing the account are checked through the controller the
 * fixture hands out, which shares its session with the hooks. Opening is asynchronous, so each
 * test awaits it before it reads the result.
 */
#include "support/TestSupport.h"

#include "SessionScopeFixture.h"

#include "core/result/Exceptions.h"
#include "core/routing/AppNavigator.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/WorkbenchSessionComposition.h"

using namespace mz;
using mz::test::draftSession;
using mz::test::projectSession;
using mz::test::SessionScopeFixture;

namespace {
const QString workbenchShellHooksUser = QStringLiteral("42");

struct HooksFixture : SessionScopeFixture {
    // The base class is built before this member, so the scope exists when the hooks are composed
    // from it.
    std::shared_ptr<WorkbenchShellHooks> hooks = composeWorkbenchShellHooks(*scope);
};
} // namespace

class WorkbenchShellHooksTest : public QObject {
    Q_OBJECT

private slots:
    void theTabResumesTheSessionAndGoesToTheRoute_data() {
        QTest::addColumn<bool>("storedProject");
        QTest::addColumn<QString>("location");
        QTest::newRow("nothing stored") << false << "go /mv-maker";
        QTest::newRow("a stored project") << true << "go /mv-maker?project-id=12";
    }

    void theTabResumesTheSessionAndGoesToTheRoute() {
        QFETCH(bool, storedProject);
        QFETCH(QString, location);
        HooksFixture f;
        // This cast is unchecked and relies on the fixture's scope supplying a RecordingNavigator
        // for the provider.
        auto navigator = std::static_pointer_cast<RecordingNavigator>(f.scope->read(appNavigatorProvider));
        // The project exists in both rows, so the first row shows that an existing project is not
        // opened unless the session store names it.
        f.repository->add(12);
        if (storedProject)
            mz::test::await(f.store()->write(workbenchShellHooksUser, projectSession(QStringLiteral("p"), 12)));
        mz::test::await(f.hooks->openProjectInSession());
        QCOMPARE(navigator->history, QStringList{location});
        QCOMPARE(f.hooks->activeWorkbenchProject(), storedProject ? std::optional<qint64>(12) : std::nullopt);
    }

    void theTabNeedsASignedInUser() {
        HooksFixture f;
        f.signIn(std::nullopt, 2);
        try {
            mz::test::await(f.hooks->openProjectInSession());
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Workbench entry requires an authenticated user."));
        }
    }

    // Leaving the route with a draft (or nothing) active disposes the draft's controller; a saved project's stays.
    void leavingTheRouteDiscardsOnlyADraft() {
        HooksFixture f;
        auto c = f.controller();
        // With no project active this passes nullopt, which makes the hook discard the draft.
        f.hooks->workbenchRouteExit(f.hooks->activeWorkbenchProject());
        QCOMPARE(*f.discarded, QStringList{QStringLiteral("draft")});
        c->setActiveSession(workbenchShellHooksUser, projectSession(QStringLiteral("p"), 12));
        f.hooks->workbenchRouteExit(f.hooks->activeWorkbenchProject());
        QCOMPARE(f.discarded->size(), 1);
        c->setActiveSession(workbenchShellHooksUser, draftSession(QStringLiteral("d")));
        f.hooks->workbenchRouteExit(f.hooks->activeWorkbenchProject());
        QCOMPARE(*f.discarded, (QStringList{QStringLiteral("draft"), QStringLiteral("draft")}));
    }

    void anAccountChangeResetsTheSessionAndNamesItsProject() {
        HooksFixture f;
        auto c = f.controller();
        c->setActiveSession(workbenchShellHooksUser, projectSession(QStringLiteral("p"), 12));
        // The request starts before the reset, so the test can show that a reset makes an open in
        // flight stale.
        const auto request = c->beginOpenRequest(workbenchShellHooksUser);
        QCOMPARE(f.hooks->resetWorkbenchSession(), std::optional<qint64>(12));
        QVERIFY(!c->activeSession());
        QVERIFY(!c->isCurrent(request));
        QVERIFY(!f.published());
        QCOMPARE(f.hooks->resetWorkbenchSession(), std::nullopt);
    }
};

MZ_TEST(WorkbenchShellHooksTest)

#include "WorkbenchShellHooksTest.moc"
