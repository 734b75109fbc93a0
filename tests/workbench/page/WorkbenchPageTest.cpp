#include "support/TestSupport.h"

#include "workbench/core/SessionScopeFixture.h"

#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchHydrationComposition.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageTakeover.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_CorePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_OperationsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_ScriptPlugin)

using namespace mz;
using mz::test::SessionScopeFixture;

namespace {

const QString user = QStringLiteral("42");

// A signed-in user (42) on the workbench location, over a scope with a fake projects repository.
// The model catalogue never arrives here: nothing is normalised and nothing is fetched.
std::vector<Override> pageOverrides() {
    std::vector<Override> overrides;
    overrides.push_back(workbenchModelOptionsProvider.overrideWithValue(AsyncValue<WorkbenchModelOptions>()));
    return overrides;
}

struct PageFixture {
    SessionScopeFixture f{pageOverrides()};
    explicit PageFixture(bool onWorkbench = true) {
        f.scope->read(workbenchRouteScopeHolderProvider)->publish(onWorkbench);
    }
    std::unique_ptr<WorkbenchPage> page(qint64 projectId) {
        return std::make_unique<WorkbenchPage>(*f.scope, projectId);
    }
};

bool settlesIn(WorkbenchPage& page, const QString& phase) {
    return mz::test::waitFor([&] { return page.phase() == phase; });
}

} // namespace

class WorkbenchPageTest : public QObject {
    Q_OBJECT

private slots:
    // The takeover loads the project first; its snapshot goes to the hydration, which asks for nothing more.
    void aProjectIsTakenOverThenHydratedFromTheHandOff() {
        PageFixture p;
        p.f.repository->add(5, QStringLiteral("雨夜"));
        p.f.repository->close(5);
        const auto page = p.page(5);
        QCOMPARE(page->phase(), QStringLiteral("loading"));
        QCOMPARE(page->loadingText(), QStringLiteral("正在接管工作台会话…"));
        QVERIFY(!page->controller());
        p.f.repository->open(5);
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        QCOMPARE(p.f.repository->loads.value(5), 1);
        QVERIFY(page->controller());
        QCOMPARE(page->controller()->state().projectTitle, QStringLiteral("雨夜"));
        QCOMPARE(page->currentStep(), 1);
        QCOMPARE(page->visitedSteps(), QList<int>{1});
    }

    // Coming back to a project after another one takes its session over again: the first answer is not kept.
    void aProjectOpenedAgainIsTakenOverAgain() {
        PageFixture p;
        p.f.repository->add(5);
        p.f.repository->add(6);
        const auto sessions = p.f.scope->read(workbenchSessionControllerProvider);
        for (const qint64 id : {qint64(5), qint64(6), qint64(5)}) {
            auto page = p.page(id);
            QVERIFY(settlesIn(*page, QStringLiteral("ready")));
            QTRY_COMPARE(sessions->activeSession() ? sessions->activeSession()->projectId() : std::nullopt,
                         std::optional<qint64>(id));
            page.reset();
            QCoreApplication::processEvents();
        }
    }

    void takeoverFailuresShowTheirTexts_data() {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retry");
        QTest::newRow("project missing") << true << QStringLiteral("项目已失效，请返回首页重新打开") << false;
        QTest::newRow("network") << false << QStringLiteral("网络连接失败，请检查网络后重试") << true;
    }

    void takeoverFailuresShowTheirTexts() {
        QFETCH(bool, missing);
        QFETCH(QString, text);
        QFETCH(bool, retry);
        PageFixture p;
        if (!missing) {
            p.f.repository->add(5);
            p.f.repository->failures[5] = [] { throw NetworkFailure(QStringLiteral("offline")); };
        }
        const auto page = p.page(5);
        QVERIFY(settlesIn(*page, QStringLiteral("error")));
        QCOMPARE(page->errorText(), text);
        QCOMPARE(page->canRetry(), retry);
        // The hydration is not started before the takeover opened the project.
        QVERIFY(!p.f.scope->exists(workbenchControllerHydrationProvider(5)));
    }

    void aTakeoverRetryRunsItAgain() {
        PageFixture p;
        p.f.repository->add(5);
        p.f.repository->failures[5] = [] { throw NetworkFailure(QStringLiteral("offline")); };
        const auto page = p.page(5);
        QVERIFY(settlesIn(*page, QStringLiteral("error")));
        p.f.repository->failures.clear();
        page->retry();
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        QCOMPARE(p.f.repository->loads.value(5), 2);
    }

    // The project is already the active session (no hand-off left): the hydration fetches it, fails with a network
    // failure shown in the user's words, and "重试" hydrates a new controller.
    void aHydrationFailureShowsTheUserFacingTextAndRetries() {
        PageFixture p;
        p.f.repository->add(5);
        QVERIFY(mz::test::await(p.f.controller()->takeOver(user, 5)).isOpened());
        QVERIFY(p.f.handoff()->take(5));
        p.f.repository->failures[5] = [] { throw NetworkFailure(QStringLiteral("offline")); };
        const auto page = p.page(5);
        QVERIFY(settlesIn(*page, QStringLiteral("error")));
        QCOMPARE(page->errorText(), QStringLiteral("工作台恢复失败：网络连接失败，请检查网络后重试"));
        QVERIFY(page->canRetry());
        const auto failed = p.f.scope->read(workbenchControllerProvider(5));
        p.f.repository->failures.clear();
        page->retry();
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        QVERIFY(page->controller() != failed.get());
        QVERIFY(failed->isDisposed());
    }

    // A missing project at hydration: the invalid text without retry, and the recovery makes a new draft active,
    // once however often the page rebuilds.
    void aProjectMissingAtHydrationIsRecoveredOnce() {
        PageFixture p;
        p.f.repository->add(5);
        QVERIFY(mz::test::await(p.f.controller()->takeOver(user, 5)).isOpened());
        QVERIFY(p.f.handoff()->take(5));
        p.f.repository->snapshots.remove(5);
        const auto page = p.page(5);
        QVERIFY(settlesIn(*page, QStringLiteral("error")));
        QCOMPARE(page->errorText(), QStringLiteral("项目已失效，请返回首页重新打开"));
        QVERIFY(!page->canRetry());
        QVERIFY(mz::test::waitFor([&] { return p.f.published() && p.f.published()->isDraft(); }));
        const QString draftId = p.f.published()->sessionId();
        p.f.scope->read(workbenchRouteScopeHolderProvider)->publish(false);
        p.f.scope->read(workbenchRouteScopeHolderProvider)->publish(true);
        QVERIFY(settlesIn(*page, QStringLiteral("error")));
        mz::test::processEvents();
        QCOMPARE(p.f.published()->sessionId(), draftId);
    }

    void aSignedOutProjectRouteIsIncomplete() {
        PageFixture p;
        p.f.signIn(std::nullopt, 2);
        const auto page = p.page(5);
        QCOMPARE(page->phase(), QStringLiteral("error"));
        QCOMPARE(page->errorText(), QStringLiteral("工作台路由信息不完整，请重新打开项目"));
        QVERIFY(!page->canRetry());
        QCOMPARE(p.f.repository->loads.value(5), 0);
    }

    // Kept alive while the shell shows another location, the page builds nothing and starts nothing; back on the
    // workbench it goes on.
    void outOfTheWorkbenchLocationThePageBuildsNothing() {
        PageFixture p(false);
        p.f.repository->add(5);
        const auto page = p.page(5);
        QCOMPARE(page->phase(), QStringLiteral("inactive"));
        mz::test::processEvents();
        QVERIFY(!p.f.scope->exists(workbenchSessionTakeoverProvider(WorkbenchTakeoverKey{user, 5})));
        QCOMPARE(p.f.repository->loads.value(5), 0);
        p.f.scope->read(workbenchRouteScopeHolderProvider)->publish(true);
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
    }

    // The draft (no project id) needs no takeover and no fetch.
    void theDraftHydratesAtOnce() {
        PageFixture p;
        const auto page = p.page(0);
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        QCOMPARE(page->projectId(), 0);
        QVERIFY(!page->controller()->state().projectId);
        QVERIFY(p.f.repository->loads.isEmpty());
    }

    // The finished notice's close action acknowledges the export on the page's own controller.
    void closingTheFinishedNoticeAcknowledgesTheExport() {
        PageFixture p;
        const auto page = p.page(0);
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        WorkbenchController* controller = page->controller();
        controller->publish(controller->state().copyWith({.exportCompleted = true}));
        QVERIFY(controller->projectionStore()->header().exportCompleted);
        page->closeNotice();
        QVERIFY(!controller->state().exportCompleted);
        QVERIFY(!controller->projectionStore()->header().exportCompleted);
    }

    // Dispose closes the flush gate and drops later edits.
    void aDisposedPageNoLongerFlushes() {
        PageFixture p;
        const auto page = p.page(0);
        QVERIFY(settlesIn(*page, QStringLiteral("ready")));
        page->dispose();
        page->editTitle(QStringLiteral("晚了"));
        QCOMPARE(mz::test::await(page->requestPageFlush()), false);
        page->dispose();
        QVERIFY(page->isDisposed());
    }
};

MZ_TEST(WorkbenchPageTest)
#include "WorkbenchPageTest.moc"
