// The composed workbench page in the shipped app against the stand-in: the script screen of a draft, an idea typed
// into its field, the script generated from it through the real stack, the new copy in the copy history of the
// next step, an idea kept with a mention shown with its chip when its project opens again, and a text file picked
// through the dialog seam uploaded once (into an open project, and into the project created for it from a draft).
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/session/ActiveSessionRecord.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The file dialog seam: answers the file the test set and counts how often it was opened.
class WorkbenchScriptStepFakeDialog final : public AvatarFilePicker {
public:
    std::optional<PickedFile> answer;
    int opened = 0;

    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList) override {
        ++opened;
        co_return answer;
    }
};

// The shipped app on the manual clock, signed in against the in-process stand-in, its script file dialog faked.
struct WorkbenchScriptStepApp : SignedInApp {
    std::shared_ptr<WorkbenchScriptStepFakeDialog> dialog;

    WorkbenchScriptStepApp() : WorkbenchScriptStepApp(std::make_shared<WorkbenchScriptStepFakeDialog>()) {}
    explicit WorkbenchScriptStepApp(std::shared_ptr<WorkbenchScriptStepFakeDialog> faked)
        : SignedInApp(withDialog(faked)), dialog(std::move(faked)) {}
    static Options withDialog(const std::shared_ptr<WorkbenchScriptStepFakeDialog>& faked) {
        Options options;
        options.phone = QStringLiteral("13800000413");
        options.overrides.push_back(
            scriptFileDialogProvider.overrideWithValue(std::shared_ptr<AvatarFilePicker>(faked)));
        return options;
    }

    QQuickItem* item(const QString& name) {
        return findIn(window()->contentItem(), [&](const QString& n) { return n == name; });
    }
    QQuickItem* itemStartingWith(const QString& prefix) {
        return findIn(window()->contentItem(), [&](const QString& n) { return n.startsWith(prefix); });
    }
    WorkbenchPage* page() {
        QQuickItem* root = item(QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    qint64 makeProject() {
        StandinWorkbench wb(server.store());
        return wb
            .createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, nlohmann::ordered_json(nullptr),
                           QStringLiteral("测试项目"))["projectId"]
            .get<qint64>();
    }
    void open(std::optional<qint64> id) { SignedInApp::open(id); }
    bool readyOnScript() {
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && isShown(item("workbench-script-step"));
        });
    }
    void click(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The model pickers' row as the script screen shows it ("loading", "retry", "pickers").
    QString modelRow() {
        QQuickItem* step = item(QStringLiteral("workbench-script-step"));
        QObject* model = step ? step->property("viewModel").value<QObject*>() : nullptr;
        return model ? model->property("modelRow").toString() : QStringLiteral("<none>");
    }
    // A request the service answers (the user's balance, as the sidebar asks for it).
    void answer() {
        const HttpResponse answered =
            await(scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
    }
};

} // namespace

class WorkbenchScriptStepIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // A new draft opens on the script screen; the typed idea reaches the draft; "生成剧本" makes its project and
    // shows the price, and pressed again runs the generation through the real stack, after which the workbench is on
    // the next step and its copy history shows the copy.
    void anIdeaTypedOnADraftBecomesAGeneratedScript() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        app.open(std::nullopt);
        QVERIFY(app.readyOnScript());
        WorkbenchPage* page = app.page();
        QCOMPARE(page->currentStep(), 1);

        QQuickItem* idea = app.item(QStringLiteral("workbench-idea-input"));
        QVERIFY(isShown(idea));
        QQuickItem* editor = idea->property("editor").value<QQuickItem*>();
        QVERIFY(editor);
        app.window()->requestActivate();
        editor->forceActiveFocus();
        QVERIFY(waitFor([&] { return editor->hasActiveFocus(); }));
        const QString text = QStringLiteral("港口的灯塔守望者");
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(app.window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(app.window(), &release);
        }
        QVERIFY(waitFor([&] { return page->ideaField()->text() == text; }));
        const WorkbenchPageActions actions(page->actionInputs(nullptr));
        const WorkbenchDraftKey ideaKey = WorkbenchDraftKey::of(actions.runtimeScope(), WorkbenchDraftKind::scriptIdea);
        QVERIFY(waitFor([&] { return actions.drafts()->valueOf(ideaKey).text == text; }));

        // Escape in the field gives the keyboard back to the page and keeps the text; it does not leave the page.
        const QString location = app.router()->currentLocation();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        processEvents();
        QVERIFY(!editor->hasActiveFocus());
        QCOMPARE(app.router()->currentLocation(), location);
        QCOMPARE(page->ideaField()->text(), text);

        QQuickItem* generate = app.item(QStringLiteral("workbench-generate-script"));
        QVERIFY(isShown(generate));
        QVERIFY(waitFor([&] { return generate->isEnabled(); }));
        app.screenshot(QStringLiteral("workbench-script-step-idea.png"));
        // The first press makes the project for the draft and shows its price; the next one generates.
        app.click(generate);
        QVERIFY(app.drive([&] { return generate->property("label").toString().contains(QStringLiteral("消耗")); }));
        app.click(generate);

        // While it runs the page shows the project made for the draft: its field keeps the idea all the way.
        QStringList ideasWhileGenerating;
        const bool generated = app.drive(
            [&] {
                WorkbenchPage* shown = app.page();
                WorkbenchController* controller = shown ? shown->controller() : nullptr;
                if (controller && controller->state().projectId && controller->state().busy != WorkbenchBusy::none)
                    ideasWhileGenerating.append(shown->ideaField()->text());
                return controller && controller->state().currentScriptCopyId.has_value() &&
                       controller->state().busy == WorkbenchBusy::none && shown->currentStep() == 2;
            },
            5s);
        WorkbenchPage* shown = app.page();
        QVERIFY2(generated, qPrintable(QStringLiteral("step %1, tasks %2")
                                           .arg(shown ? shown->currentStep() : 0)
                                           .arg(app.count("POST", QStringLiteral("/api/mobile/v2/tasks")))));
        QVERIFY(!ideasWhileGenerating.isEmpty());
        ideasWhileGenerating.removeDuplicates();
        QCOMPARE(ideasWhileGenerating, QStringList{text});
        const WorkbenchState state = shown->controller()->state();
        QVERIFY(state.projectId.has_value());
        QCOMPARE(state.ideaText, text);
        QCOMPARE(shown->ideaField()->text(), text);
        QVERIFY(!state.scriptText.isEmpty());
        QVERIFY(app.drive([&] {
            return isShown(app.itemStartingWith(QStringLiteral("workbench-script-copy-card-"))) ||
                   isShown(app.itemStartingWith(QStringLiteral("workbench-script-conversation-card-")));
        }));
        app.screenshot(QStringLiteral("workbench-script-step-generated.png"));
        // The generation's tail (the step written to the active session, the balance refreshed) ends before the
        // app goes: it does not check that its scope is still there.
        app.drive([] { return false; }, 1s, 10);
    }

    // An idea typed on a draft is written to the stored draft and comes back in the next run, when the workbench
    // tab opens the stored session; nothing writes the empty field over it.
    void anIdeaTypedOnADraftIsThereInTheNextRun() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        // As the user gets there: the workbench tab resumes the session, which is a new draft at first.
        const auto openTab = [&] {
            QQuickItem* tab = app.item(QStringLiteral("home-sidebar-nav-/mv-maker"));
            if (!tab)
                return false;
            app.click(tab);
            return app.readyOnScript();
        };
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-sidebar-nav-/mv-maker")) != nullptr; }));
        QVERIFY(openTab());
        QQuickItem* editor = app.item(QStringLiteral("workbench-idea-input"))->property("editor").value<QQuickItem*>();
        QVERIFY(editor);
        app.window()->requestActivate();
        editor->forceActiveFocus();
        QVERIFY(waitFor([&] { return editor->hasActiveFocus(); }));
        const QString text = QStringLiteral("钟表匠听见了明天");
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(app.window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(app.window(), &release);
        }
        QVERIFY(waitFor([&] { return app.page()->ideaField()->text() == text; }));
        const auto storedIdea = [&]() -> QString {
            const auto stored = await(app.scope().read(activeSessionStoreProvider)->read(app.userId));
            return stored && stored->localDraft() ? stored->localDraft()->ideaText : QStringLiteral("<none>");
        };
        QVERIFY2(app.drive([&] { return storedIdea() == text; }, 500ms, 20), qPrintable(storedIdea()));

        // The process is killed once the draft is written: the next run finds the record as it was then, not as
        // the quit's flush leaves it.
        const QString key = activeSessionRecord::storageKey(app.userId);
        const std::optional<QString> written = app.keyValue->readString(key);
        QVERIFY(written);
        app.restart(false);
        QVERIFY(app.keyValue->writeString(key, *written).wait());
        app.showWindow();
        QCOMPARE(storedIdea(), text);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-sidebar-nav-/mv-maker")) != nullptr; }));
        QVERIFY(openTab());
        QVERIFY2(app.drive([&] { return app.page()->ideaField()->text() == text; }, 500ms, 10),
                 qPrintable(app.page()->ideaField()->text()));
        app.drive([] { return false; }, 500ms, 4);
        QCOMPARE(storedIdea(), text);
    }

    // "下一步 · 场景生成" is enabled without a script; on a draft with no project and no script the step navigator
    // refuses the assets step with its notice, and nothing is sent.
    void theNarrowNextButtonOfAnEmptyDraftIsRefusedByTheNavigator() {
        WorkbenchScriptStepApp app;
        app.window()->resize(480, 860);
        app.open(std::nullopt);
        QVERIFY(app.readyOnScript());
        QQuickItem* next = app.item(QStringLiteral("workbench-script-next"));
        QVERIFY(isShown(next));
        QVERIFY(next->isEnabled());
        WorkbenchPage* page = app.page();
        // The notice is shown once and cleared: it is caught as it is published.
        QStringList notices;
        const QMetaObject::Connection watching =
            QObject::connect(page->controller(), &WorkbenchController::projectionPublished, [&] {
                const QString notice = page->controller()->state().notice;
                if (!notice.isEmpty() && !notices.contains(notice))
                    notices << notice;
            });
        const int requests = app.server.requestLog().count();
        app.click(next);
        QVERIFY(app.drive([&] { return !notices.isEmpty(); }, 100ms, 20));
        QObject::disconnect(watching);
        QCOMPARE(notices, QStringList{QStringLiteral("请先生成或上传剧本")});
        QCOMPARE(page->currentStep(), 1);
        QVERIFY(!page->controller()->state().projectId.has_value());
        for (int i = requests; i < app.server.requestLog().count(); ++i)
            QVERIFY2(!app.server.requestLog().entries().at(i).path.contains(QStringLiteral("/workbench/projects")),
                     qPrintable(app.server.requestLog().entries().at(i).path));
    }

    // A project whose idea was kept with a mention (typed, not yet on the service) opens again with the mention
    // drawn as a chip in the idea field; the idea's plain text and its mention stay as they were kept.
    void anIdeaKeptWithAMentionOpensWithItsChip() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        const qint64 id = app.makeProject();
        const QString idea = QStringLiteral("看@林走");
        const QVariantMap lin{{QStringLiteral("sourceAssetId"), 3},
                              {QStringLiteral("kind"), QStringLiteral("person")},
                              {QStringLiteral("nameSnapshot"), QStringLiteral("林")}};
        WorkbenchUnsavedTexts kept;
        kept.projectId = id;
        kept.ideaText = idea;
        // Typed over the service's (empty) idea.
        kept.ideaBase = QString();
        kept.ideaReferences = QList<QVariantMap>{lin};
        QVERIFY(WorkbenchUnsavedTextStore(app.keyValue).write(app.userId, kept).wait());
        app.open(id);
        QVERIFY(app.readyOnScript());
        QQuickItem* editor = app.item(QStringLiteral("workbench-idea-input"))->property("editor").value<QQuickItem*>();
        QVERIFY(editor);
        QCOMPARE(editor->property("text").toString(), QStringLiteral("看@林") + QChar(0xFFFC) + QStringLiteral("走"));
        QVERIFY(app.item(QStringLiteral("asset-mention-inline-image-personalLibrary:3")));
        WorkbenchPage* page = app.page();
        QCOMPARE(page->ideaField()->text(), idea);
        const WorkbenchPageActions actions(page->actionInputs(nullptr));
        const WorkbenchDraftKey ideaKey = WorkbenchDraftKey::of(actions.runtimeScope(), WorkbenchDraftKind::scriptIdea);
        QCOMPARE(actions.drafts()->valueOf(ideaKey), (WorkbenchDraftValue{idea, {lin}}));
        app.screenshot(QStringLiteral("workbench-script-step-idea-mention.png"));
        // The shell's preloads answer before the app goes.
        app.drive([] { return false; }, 1s, 10);
    }

    // The model catalogue cannot be had (its route drops every connection) when the project opens: the pickers'
    // row leaves its placeholders for the retry chip, and once the route answers, the next answered request loads
    // the catalogue by itself, no retry pressed.
    void aModelOptionsLoadErrorReloadsOnceTheServiceAnswers() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        const qint64 id = app.makeProject();
        StandinFault dropped;
        dropped.dropConnection = true;
        const QString options = WorkbenchModelOptionsClient::path;
        app.server.faults().push("GET", options, dropped, 1000);
        app.scope().invalidate(workbenchModelOptionsProvider);
        app.open(id);
        QVERIFY(app.readyOnScript());
        QVERIFY2(app.drive([&] { return app.modelRow() == QLatin1String("retry"); }), qPrintable(app.modelRow()));
        QVERIFY(isShown(app.item(QStringLiteral("workbench-script-model-options-retry"))));
        app.screenshot(QStringLiteral("script-model-options-failed.png"));
        app.server.faults().clear();
        app.clock.advance(2 * ReachabilityReload::longestGap);
        app.answer();
        QVERIFY2(app.drive([&] { return app.modelRow() == QLatin1String("pickers"); }), qPrintable(app.modelRow()));
        QVERIFY(!app.item(QStringLiteral("workbench-script-model-options-retry")));
    }

    // Only the catalogue's route is down: the other requests the service answers do not each reload it. A reload
    // that failed again waits out a gap before the next, then runs by itself, and the catalogue loads once its route
    // answers.
    void aRouteThatStaysDownIsNotReloadedOnEveryAnswer() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        QVERIFY(app.drive([&] { return app.modelRow() == QLatin1String("pickers"); }));
        StandinFault dropped;
        dropped.dropConnection = true;
        const QString options = WorkbenchModelOptionsClient::path;
        app.server.faults().push("GET", options, dropped, 1000);
        app.scope().invalidate(workbenchModelOptionsProvider);
        const auto failed = [&] { return app.modelRow() == QLatin1String("retry") && app.idle(); };
        QVERIFY(app.drive(failed));
        // The first answer after the failure reloads once (its attempts all dropped) and the chip is back.
        int loads = app.count("GET", options);
        app.answer();
        QVERIFY(app.drive([&] { return app.count("GET", options) > loads; }, 10ms));
        QVERIFY(app.drive(failed));
        loads = app.count("GET", options);
        for (int i = 0; i < 10; ++i)
            app.answer();
        app.drive([] { return false; }, 100ms, 5);
        QCOMPARE(app.count("GET", options), loads);
        QVERIFY(failed());

        // Once the gap is over the reload runs by itself; the route answers now, so the pickers show.
        app.server.faults().clear();
        app.clock.advance(ReachabilityReload::firstGap);
        QVERIFY2(app.drive([&] { return app.modelRow() == QLatin1String("pickers"); }), qPrintable(app.modelRow()));
        QVERIFY(app.count("GET", options) > loads);
    }

    // The project's own route drops every connection while the rest of the service answers: the page shows its
    // load error and its reload waits out a gap after each failure instead of running on every answered request;
    // once the route answers, the next paced reload opens the project.
    void aProjectRouteThatStaysDownIsNotReloadedOnEveryAnswer() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        const qint64 id = app.makeProject();
        StandinFault dropped;
        dropped.dropConnection = true;
        app.server.faults().push("GET", projectPath(id), dropped, 1000);
        app.open(id);
        const auto failed = [&] { return app.page() && app.page()->phase() == QLatin1String("error") && app.idle(); };
        QVERIFY(app.drive(failed));
        int loads = app.count("GET", projectPath(id));
        app.answer();
        QVERIFY(app.drive([&] { return app.count("GET", projectPath(id)) > loads; }, 10ms));
        QVERIFY(app.drive(failed));
        loads = app.count("GET", projectPath(id));
        for (int i = 0; i < 10; ++i)
            app.answer();
        app.drive([] { return false; }, 100ms, 5);
        QCOMPARE(app.count("GET", projectPath(id)), loads);

        app.server.faults().clear();
        app.clock.advance(ReachabilityReload::longestGap);
        QVERIFY(app.readyOnScript());
        QVERIFY(app.count("GET", projectPath(id)) > loads);
    }

    // In an open project a .txt picked through the dialog goes to the project's script files once, and the file
    // chip shows its name.
    void aPickedTextFileIsUploadedOnceIntoTheOpenProject() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.dialog->answer = PickedFile{std::nullopt, QByteArrayLiteral("第一场 港口"), QStringLiteral("港口.txt")};
        QQuickItem* upload = app.item(QStringLiteral("workbench-script-upload"));
        QVERIFY(isShown(upload));
        QVERIFY(waitFor([&] { return upload->isEnabled(); }));
        app.click(upload);
        const QString files = projectPath(id) + QStringLiteral("/script-files");
        QVERIFY(app.drive([&] { return isShown(app.item(QStringLiteral("workbench-script-uploaded-file"))); }));
        QCOMPARE(app.dialog->opened, 1);
        QCOMPARE(app.count("POST", files), 1);
        QQuickItem* name = app.item(QStringLiteral("workbench-script-uploaded-file-name"));
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("港口.txt"));
        for (int i = 0; i < 5; ++i) {
            app.clock.advance(2s);
            processEvents();
        }
        QCOMPARE(app.count("POST", files), 1);
        // The shell's real-name preload, started by those timers, answers before the app goes.
        app.drive([] { return false; }, 1s, 10);
    }

    // On a draft the picked file makes its project; the page moves there and the file is
    // uploaded there once.
    void aFilePickedOnADraftIsUploadedIntoTheProjectMadeForIt() {
        WorkbenchScriptStepApp app;
        app.window()->resize(1280, 800);
        app.open(std::nullopt);
        QVERIFY(app.readyOnScript());
        app.dialog->answer = PickedFile{std::nullopt, QByteArrayLiteral("第一场 雾港"), QStringLiteral("雾港.txt")};
        QQuickItem* upload = app.item(QStringLiteral("workbench-script-upload"));
        QVERIFY(waitFor([&] { return isShown(upload) && upload->isEnabled(); }));
        app.click(upload);
        QVERIFY(app.drive([&] {
            const WorkbenchRouteData route = WorkbenchRouteData::fromLocation(app.router()->currentLocation());
            return route.projectId.has_value();
        }));
        const qint64 id = *WorkbenchRouteData::fromLocation(app.router()->currentLocation()).projectId;
        const QString files = projectPath(id) + QStringLiteral("/script-files");
        QVERIFY(app.drive(
            [&] { return app.count("POST", files) == 1 && isShown(app.item("workbench-script-uploaded-file")); }));
        for (int i = 0; i < 5; ++i) {
            app.clock.advance(2s);
            processEvents();
        }
        QCOMPARE(app.count("POST", files), 1);
        // The shell's real-name preload, started by those timers, answers before the app goes.
        app.drive([] { return false; }, 1s, 10);
    }
};

MZ_TEST(WorkbenchScriptStepIntegrationTest)
#include "WorkbenchScriptStepIntegrationTest.moc"
