/*
 * Runs the draft-session actions against a recording fake and checks which calls they make, in
 * what order, and which draft state they publish. One fake object fills both interfaces the
 * composition takes, so a single call list shows the order across the two. A test sets the fake's
 * inputs and failure switches first, then composes the actions, awaits the returned task and reads
 * the call list or the published state. One further test only loads the page library through a QML
 * engine.
 */
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "features/workbench/page/WorkbenchDraftSessionComposition.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace mz;

namespace {

// A workbench (and script step) that records what the draft-session actions ask of it.
class FakeWorkbench final : public WorkbenchDraftServices, public ScriptCopyCacheHooks {
public:
    // Both interfaces append here, so a comparison covers the whole sequence. Reading the active
    // project, reading the draft state and publishing leave no entry.
    QStringList calls;
    std::optional<qint64> activeProject;
    bool controllerFails = false;
    bool modelOptionsFail = false;
    bool inspirationsFail = false;
    WorkbenchDraftState state;
    // Stays empty until something is published, which lets a test tell "never published" from
    // "published a default state".
    std::optional<WorkbenchDraftState> published;

    std::optional<qint64> activeSessionProjectId() override { return activeProject; }
    void invalidateController(qint64 key) override { calls << QStringLiteral("controller-%1").arg(key); }
    void invalidateProjectState(qint64 id) override { calls << QStringLiteral("project-state-%1").arg(id); }
    void invalidateScriptCopyCache() override { calls << "script-copy-cache"; }
    void invalidateProjectTracker() override { calls << "project-tracker"; }
    void invalidateHydrationHandoff() override { calls << "hydration-handoff"; }
    void clearPendingUploads() override { calls << "pending-uploads"; }
    QCoro::Task<> awaitDraftController() override {
        calls << "await-controller";
        // The call is recorded before the throw, so a failing step still shows in the list. The
        // co_return makes this a coroutine: the exception travels in the task and reaches whoever
        // awaits it.
        if (controllerFails)
            throw StateError(QStringLiteral("controller failed"));
        co_return;
    }
    QCoro::Task<> loadModelOptions() override {
        calls << "model-options";
        if (modelOptionsFail)
            throw StateError(QStringLiteral("options failed"));
        co_return;
    }
    QCoro::Task<> refreshInspirations() override {
        calls << "inspirations";
        if (inspirationsFail)
            throw StateError(QStringLiteral("inspirations failed"));
        co_return;
    }
    WorkbenchDraftState draftState() override { return state; }
    void publishDraftState(WorkbenchDraftState next) override { published = std::move(next); }
};

WorkbenchDraftSessionActions composed(const std::shared_ptr<FakeWorkbench>& workbench) {
    // The same object is passed for both parameters, and both share its ownership.
    return composeWorkbenchDraftSessionActions(workbench, workbench);
}

} // namespace

class WorkbenchDraftSessionTest : public QObject {
    Q_OBJECT

private slots:
    void resetDraftSession_data() {
        QTest::addColumn<std::optional<qint64>>("activeProject");
        QTest::addColumn<bool>("listsFail");
        QTest::addColumn<QStringList>("calls");
        // The sequence every row must end with: the caches and uploads are dropped and controller
        // 0 is invalidated before the new controller is awaited, and the lists load last.
        const QStringList shared{"script-copy-cache", "project-tracker",  "hydration-handoff", "pending-uploads",
                                 "controller-0",      "await-controller", "model-options",     "inspirations"};
        QTest::newRow("no active session") << std::optional<qint64>() << false << shared;
        QTest::newRow("unsaved project") << std::optional<qint64>(0) << false << shared;
        // Empty, 0 and -3 all count as no saved project, so none of them adds an entry of its own.
        QTest::newRow("negative id") << std::optional<qint64>(-3) << false << shared;
        // A positive id first drops that project's controller and state: with 5 the list has two
        // extra entries in front of the eight shared ones.
        QTest::newRow("saved project") << std::optional<qint64>(5) << false
                                       << QStringList{"controller-5", "project-state-5"} + shared;
        // Both loads throw here, yet the expected list is unchanged: a failed model-options load
        // must not keep inspirations from being requested, and the await must not throw.
        QTest::newRow("shared lists fail") << std::optional<qint64>() << true << shared;
    }

    void resetDraftSession() {
        QFETCH(std::optional<qint64>, activeProject);
        QFETCH(bool, listsFail);
        QFETCH(QStringList, calls);
        auto workbench = std::make_shared<FakeWorkbench>();
        workbench->activeProject = activeProject;
        workbench->modelOptionsFail = listsFail;
        workbench->inspirationsFail = listsFail;
        const auto actions = composed(workbench);
        mz::test::await(actions.resetDraftSession());
        QCOMPARE(workbench->calls, calls);
    }

    void resetFailsWhenTheDraftControllerFails() {
        auto workbench = std::make_shared<FakeWorkbench>();
        workbench->controllerFails = true;
        const auto actions = composed(workbench);
        // Unlike a failed list, a failed controller ends the reset with its exception, and the
        // list loads are never reached.
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.resetDraftSession()));
        QVERIFY(!workbench->calls.contains("model-options"));
        // Applying a draft depends on the controller too, so it throws and must leave nothing
        // published.
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.applyLocalDraft(WorkbenchLocalDraft{})));
        QVERIFY(!workbench->published);
    }

    void applyLocalDraft_data() {
        QTest::addColumn<QString>("styleId");
        QTest::addColumn<bool>("missing");
        QTest::newRow("known style") << "ink" << false;
        QTest::newRow("unknown style") << "gone" << true;
        // An empty id is treated like an unknown one: no style and the missing flag set.
        QTest::newRow("no style") << "" << true;
    }

    void applyLocalDraft() {
        QFETCH(QString, styleId);
        QFETCH(bool, missing);
        auto workbench = std::make_shared<FakeWorkbench>();
        workbench->state.styles = {{QStringLiteral("ink"), QStringLiteral("水墨")},
                                   {QStringLiteral("oil"), QStringLiteral("油画")}};
        // "oil" is selected beforehand, so "ink" has to replace it and a missing style has to
        // clear it; a kept old selection would fail either way.
        workbench->state.style = workbench->state.styles.at(1);
        const auto actions = composed(workbench);
        WorkbenchLocalDraft draft{QStringLiteral("新剧"), QStringLiteral("一个想法"),
                                  QStringLiteral("剧本"), 12,
                                  QStringLiteral("16:9"), styleId};
        mz::test::await(actions.applyLocalDraft(draft));
        QVERIFY(workbench->published);
        QCOMPARE(workbench->published->projectTitle, QStringLiteral("新剧"));
        QCOMPARE(workbench->published->ideaText, QStringLiteral("一个想法"));
        QCOMPARE(workbench->published->pastedScriptText, QStringLiteral("剧本"));
        QCOMPARE(workbench->published->episodeLimit, 12);
        QCOMPARE(workbench->published->aspectRatio, QStringLiteral("16:9"));
        QCOMPARE(workbench->published->styleMissing, missing);
        QCOMPARE(workbench->published->style.has_value(), !missing);
        if (!missing)
            QCOMPARE(workbench->published->style->id, styleId);
        // Applying a draft changes the selection, not the styles on offer.
        QCOMPARE(workbench->published->styles.size(), 2);
    }

    void discardDefaultsToTheUnsavedProject() {
        auto workbench = std::make_shared<FakeWorkbench>();
        const auto actions = composed(workbench);
        // With no id the action falls back to key 0, the key of the unsaved project.
        actions.discardWorkbenchController(std::nullopt);
        actions.discardWorkbenchController(7);
        QCOMPARE(workbench->calls, (QStringList{"controller-0", "controller-7"}));
    }

    // The page library is the Mozhou.Workbench QML module.
    void theQmlModuleImports() {
        QQmlEngine engine;
        // With this path the engine looks for the module under qrc:/Mozhou/Workbench.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Mozhou.Workbench\nQtObject {}", QUrl(QStringLiteral("qrc:/test.qml")));
        // A failed import makes create() return null, and the component then holds the reason. The
        // object is declared after the engine, so it is destroyed first.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }
};

MZ_TEST(WorkbenchDraftSessionTest)
#include "WorkbenchDraftSessionTest.moc"
