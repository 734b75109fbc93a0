// The unsaved project's workbench state in the shipped app against the stand-in: leaving the workbench with a
// draft drops its controller while the stored draft stays and comes back with the next visit; another account
// signed in on the same app starts with a draft of its own, never the previous account's idea.
#include "IntegrationSupport.h"
#include "support/TestSupport.h"

#include "app/AppRouter.h"
#include "features/account/session/AuthController.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <QQuickItem>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

struct WorkbenchDraftApp : SignedInApp {
    WorkbenchDraftApp() : SignedInApp(options()) {}
    static Options options() {
        Options options;
        options.phone = QStringLiteral("13800000611");
        options.windowSize = QSize(1280, 800);
        return options;
    }

    QQuickItem* ideaEditor() {
        QQuickItem* idea = item(QStringLiteral("workbench-idea-input"));
        return idea ? idea->property("editor").value<QQuickItem*>() : nullptr;
    }
    QString ideaShown() {
        QQuickItem* editor = ideaEditor();
        return editor ? editor->property("text").toString() : QStringLiteral("<none>");
    }
    QString storedIdea() {
        const auto stored = await(scope().read(activeSessionStoreProvider)->read(userId));
        return stored && stored->localDraft() ? stored->localDraft()->ideaText : QStringLiteral("<none>");
    }
    // A press at the centre of the item once it shows.
    bool tap(const QString& name) {
        if (!drive([&] { return item(name) != nullptr; }))
            return false;
        click(item(name));
        return true;
    }
    bool draftReady() {
        return drive([&] { return ideaEditor() != nullptr && page() && page()->phase() == QLatin1String("ready"); });
    }
    // "开始创作" on the home page: a new draft on the script step, its page ready.
    bool startCreation() {
        router()->go(QStringLiteral("/"));
        return tap(QStringLiteral("home-start-creation")) && draftReady();
    }
    // The workbench tab of the sidebar: the draft resumed.
    bool resumeDraft() { return tap(QStringLiteral("home-sidebar-nav-/mv-maker")) && draftReady(); }
    bool typeIdea(const QString& idea) {
        return typeText(ideaEditor(), idea) && drive([&] { return storedIdea() == idea; }, 500ms, 20);
    }
    // The tail of what the shell and the workbench started answers before the app goes.
    void settle() {
        drive([] { return false; }, 1s, 10);
    }
};

} // namespace

class WorkbenchDraftIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Home drops the unsaved project's controller; the typed idea was stored, and the next visit shows it again.
    void leavingTheDraftDropsItsControllerAndKeepsWhatWasStored() {
        WorkbenchDraftApp app;
        QVERIFY(app.startCreation());
        const QString idea = QStringLiteral("灯塔守夜人的信");
        QVERIFY(app.typeIdea(idea));
        const std::weak_ptr<WorkbenchController> before = app.scope().read(workbenchControllerProvider(0));
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return before.expired() || before.lock()->isDisposed(); }, 100ms, 20));
        QCOMPARE(app.storedIdea(), idea);
        QVERIFY(app.resumeDraft());
        QVERIFY2(app.drive([&] { return app.ideaShown() == idea; }, 500ms, 20), qPrintable(app.ideaShown()));

        QVERIFY(app.scope().read(workbenchControllerProvider(0)) != before.lock());
        app.settle();
    }

    // The seed of a restored or taken-over draft session reaches the unsaved project's controller.
    void aSeededLocalDraftReachesTheDraftsController() {
        WorkbenchDraftApp app;
        QVERIFY(app.startCreation());
        WorkbenchLocalDraft draft;
        draft.projectTitle = QStringLiteral("渡口");
        draft.ideaText = QStringLiteral("渡口的最后一班船");
        draft.episodeLimit = 3;
        draft.aspectRatio = QStringLiteral("16:9");
        await(app.scope().read(workbenchDraftSessionActionsProvider).applyLocalDraft(draft));
        const WorkbenchState state = app.scope().read(workbenchControllerProvider(0))->state();
        QCOMPARE(state.projectTitle, draft.projectTitle);
        QCOMPARE(state.ideaText, draft.ideaText);
        QCOMPARE(state.episodeLimit, WorkbenchEpisodeLimit::of(3));
        QCOMPARE(state.aspectRatio, draft.aspectRatio);
        QVERIFY(!state.selectedStyle);
        app.settle();
    }

    // Signed out and in as another account: the unsaved project of the first account goes with it, and the second
    // starts with an empty idea.
    void anotherAccountStartsWithItsOwnDraft() {
        WorkbenchDraftApp app;
        QVERIFY(app.startCreation());
        const QString idea = QStringLiteral("钟表匠听见了明天");
        QVERIFY(app.typeIdea(idea));
        const QString first = app.userId;
        const std::weak_ptr<WorkbenchController> before = app.scope().read(workbenchControllerProvider(0));
        app.router()->go(QStringLiteral("/"));
        app.settle();
        await(app.scope().read(authControllerProvider)->logout());
        QVERIFY(app.drive([&] { return !app.signedIn(); }, 100ms, 20));
        QVERIFY(before.expired() || before.lock()->isDisposed());
        app.signIn(QStringLiteral("13800000612"));
        QVERIFY(app.userId != first);
        QVERIFY(app.resumeDraft());
        app.settle();
        QCOMPARE(app.ideaShown(), QString());
        QCOMPARE(app.page()->ideaField()->text(), QString());
        QCOMPARE(app.scope().read(workbenchControllerProvider(0))->state().ideaText, QString());
        app.screenshot(QStringLiteral("workbench-draft-another-account.png"));
    }
};

MZ_TEST(WorkbenchDraftIntegrationTest)
#include "WorkbenchDraftIntegrationTest.moc"
