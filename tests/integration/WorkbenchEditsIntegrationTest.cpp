// Edits of a saved project in the shipped app (root overrides, window, shell, route and page) against the stand-in,
// across runs of the app over one key-value folder and one secret store (a restart): a typed idea kept through
// opening another project, a pause, a quit and a restart; restored texts applied once and never over a newer edit;
// a typed script that never comes back over a newer script of the service; a retried project creation that finds the
// project its lost reply made; and a mention chip whose asset id survives the field, the drafts, the store and the
// quote.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

const QString projectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");

// The shipped app on the manual clock, signed in against the stand-in; quit() and restart() make the next run over
// the same stand-in, key-value folder and secrets (the session kept).
struct WorkbenchEditsApp : SignedInApp {
    explicit WorkbenchEditsApp(const QString& phone = QStringLiteral("13800000414")) : SignedInApp(options(phone)) {}
    static Options options(const QString& phone) {
        Options o;
        o.phone = phone;
        o.windowSize = QSize(1280, 800);
        return o;
    }

    qint64 makeProject(const QString& title = QStringLiteral("测试项目")) {
        StandinWorkbench wb(server.store());
        return wb
            .createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr), title)["projectId"]
            .get<qint64>();
    }
    int projectsOfUser() {
        StandinWorkbench wb(server.store());
        int n = 0;
        for (const Json& project : wb.projects())
            if (project["ownerId"].get<qint64>() == userId.toLongLong())
                ++n;
        return n;
    }
    std::optional<WorkbenchUnsavedTexts> stored(qint64 projectId) {
        return WorkbenchUnsavedTextStore(keyValue).read(userId, projectId);
    }
    bool openReady(std::optional<qint64> id) {
        open(id);
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->projectId() == id.value_or(0) && shown->phase() == QLatin1String("ready") &&
                   isShown(item(QStringLiteral("workbench-script-step")));
        });
    }
    QQuickItem* ideaEditor() {
        QQuickItem* idea = item(QStringLiteral("workbench-idea-input"));
        return idea ? idea->property("editor").value<QQuickItem*>() : nullptr;
    }
    QString ideaShown() {
        QQuickItem* editor = ideaEditor();
        return editor ? editor->property("text").toString() : QString();
    }
    // Keystrokes into the idea field; `replace` selects what it holds first.
    bool typeIdea(const QString& text, bool replace = false) {
        QQuickItem* editor = ideaEditor();
        if (!editor)
            return false;
        window()->requestActivate();
        editor->forceActiveFocus();
        if (!waitFor([&] { return editor->hasActiveFocus(); }))
            return false;
        if (replace) {
            QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window(), Qt::Key_Delete);
        } else {
            QTest::keyClick(window(), Qt::Key_End, Qt::ControlModifier);
        }
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &release);
        }
        processEvents();
        return true;
    }
    void setApplicationState(Qt::ApplicationState state) {
        emit qGuiApp->applicationStateChanged(state);
        processEvents();
    }
    WorkbenchDraftValue draft(WorkbenchDraftKind kind) {
        const WorkbenchPageActions actions(page()->actionInputs(nullptr));
        return actions.drafts()->valueOf(WorkbenchDraftKey::of(actions.runtimeScope(), kind));
    }
    QString lastTitleSent(qint64 id) {
        const auto sent = server.requestLog().matching("PUT", projectPath(id) + QStringLiteral("/title"));
        return sent.isEmpty() ? QString() : QString::fromStdString(sent.last().json()["title"].get<std::string>());
    }
};

} // namespace

class WorkbenchEditsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // An idea typed into project P is still there after opening Q and P again; a pause writes it to the store; an
    // idea typed right before the quit is written by the quit's flush; the next run shows it.
    void aTypedIdeaSurvivesAnotherProjectAPauseAQuitAndARestart() {
        WorkbenchEditsApp app;
        qint64 p = 0;
        const QString first = QStringLiteral("港口的灯塔守望者");
        const QString more = QStringLiteral("，在雾里等船");
        {
            p = app.makeProject(QStringLiteral("项目甲"));
            const qint64 q = app.makeProject(QStringLiteral("项目乙"));
            QVERIFY(app.openReady(p));
            QVERIFY(app.typeIdea(first));
            QVERIFY(waitFor([&] { return app.page()->ideaField()->text() == first; }));
            QVERIFY(app.openReady(q));
            QCOMPARE(app.page()->ideaField()->text(), QString());
            QVERIFY(app.openReady(p));
            QVERIFY(waitFor([&] { return app.ideaShown() == first; }, 10s));
            QCOMPARE(app.page()->ideaField()->text(), first);

            // The pause flushes: the idea is in the store at once, no time having passed.
            app.setApplicationState(Qt::ApplicationSuspended);
            QVERIFY(waitFor([&] {
                const auto kept = app.stored(p);
                return kept && kept->ideaText == first;
            }));
            app.setApplicationState(Qt::ApplicationActive);

            QVERIFY(app.typeIdea(more));
            QVERIFY(waitFor([&] { return app.page()->ideaField()->text() == first + more; }));
            app.quit();
        }
        app.restart();
        QVERIFY(app.openReady(p));
        // No time needs to pass for it: a clock moved on while a loaded machine still opens the page only races it.
        QVERIFY2(
            waitFor([&] { return app.ideaShown() == first + more; }, 10s),
            qPrintable(QStringLiteral("shown \"%1\", field \"%2\", stored \"%3\"")
                           .arg(app.ideaShown(), app.page()->ideaField()->text(),
                                app.stored(p) ? app.stored(p)->ideaText.value_or(QString()) : QStringLiteral("-"))));
        QCOMPARE(app.page()->ideaField()->text(), first + more);
    }

    // A project past its first step, its idea stored by the service, and the idea an earlier run typed on over that
    // one kept unsaved on this computer: the reopened project shows the typed idea; once the service holds another
    // idea since, the service's wins.
    void aNewerTypedIdeaWinsAtALaterStep_data() {
        QTest::addColumn<bool>("changedSince");
        QTest::newRow("typed over the stored idea") << false;
        QTest::newRow("the service's changed since") << true;
    }
    void aNewerTypedIdeaWinsAtALaterStep() {
        QFETCH(bool, changedSince);
        WorkbenchEditsApp app(StandinWorkbench::demoMobile());
        const QString stored = QStringLiteral("雾港来信：一段关于相遇与选择的短剧故事。");
        const QString typed = stored + QStringLiteral("结尾在灯塔下重逢");
        const QString elsewhere = QStringLiteral("别处改过的故事");
        // The demo account's projects, as its first list would seed them.
        StandinWorkbench(app.server.store())
            .seedDemoProjectsFor(app.userId.toLongLong(), StandinWorkbench::demoMobile());
        qint64 id = 0;
        for (Json& project : StandinWorkbench(app.server.store()).projects()) {
            if (id || project["ownerId"].get<qint64>() != app.userId.toLongLong() ||
                !project["resumeStep"].is_number_integer() || project["resumeStep"].get<int>() < 2)
                continue;
            id = project["projectId"].get<qint64>();
        }
        QVERIFY2(id > 0, "a project of the account at a later step");
        // The project's idea and its current copy's, which the step shows.
        const auto storeIdea = [&](const QString& text) {
            StandinWorkbench wb(app.server.store());
            Json& project = *wb.project(id);
            project["input"]["ideaText"] = text.toStdString();
            if (project["currentScriptCopyId"].is_number_integer())
                (*wb.copy(id, project["currentScriptCopyId"].get<qint64>()))["input"]["ideaText"] = text.toStdString();
        };
        storeIdea(changedSince ? elsewhere : stored);
        WorkbenchUnsavedTexts kept;
        kept.projectId = id;
        kept.ideaText = typed;
        kept.ideaBase = stored;
        QVERIFY(WorkbenchUnsavedTextStore(app.keyValue).write(app.userId, kept).wait());
        app.open(id);
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->projectId() == id && shown->phase() == QLatin1String("ready") && app.idle();
        }));
        QVERIFY(app.page()->currentStep() >= 2);
        const QString expected = changedSince ? elsewhere : typed;
        QVERIFY2(waitFor([&] { return app.page()->ideaField()->text() == expected; }, 10s),
                 qPrintable(app.page()->ideaField()->text()));
    }

    // A generation press whose request fails (an error answer, an unreadable one, a dropped connection) leaves the
    // typed idea unsaved: it is kept on disk and shows after a restart, though the service may never have had it.
    void anIdeaSurvivesAFailedGenerationAndARestart_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<bool>("dropped");
        // A malformed answer is no failure: the service took the task, which the generation's own fault table
        // follows to its script.
        QTest::newRow("500") << 500 << false << false;
        QTest::newRow("dropped") << 0 << false << true;
    }
    void anIdeaSurvivesAFailedGenerationAndARestart() {
        QFETCH(int, status);
        QFETCH(bool, malformed);
        QFETCH(bool, dropped);
        WorkbenchEditsApp app(QStringLiteral("13800000418"));
        const QString idea = QStringLiteral("雾港的钟声");
        qint64 p = 0;
        {
            p = app.makeProject();
            QVERIFY(app.openReady(p));
            QVERIFY(app.typeIdea(idea));
            QQuickItem* generate = app.item(QStringLiteral("workbench-generate-script"));
            QVERIFY(app.drive(
                [&] {
                    return generate && generate->isEnabled() &&
                           generate->property("label").toString().contains(QStringLiteral("消耗"));
                },
                1s, 30));
            StandinFault fault;
            fault.status = status;
            fault.malformedBody = malformed;
            fault.dropConnection = dropped;
            const QString path = projectPath(p) + QStringLiteral("/script-copies/generate");
            app.server.faults().push("POST", path, fault, 10);
            app.click(generate);
            QVERIFY(app.drive([&] { return app.count("POST", path) >= 1; }, 100ms, 50));
            QVERIFY(app.drive([&] { return app.page()->controller()->state().busy == WorkbenchBusy::none; }, 1s, 60));
            app.server.faults().clear();
            app.quit();
        }
        app.restart();
        QVERIFY(app.openReady(p));
        QVERIFY2(app.drive([&] { return app.ideaShown() == idea; }, 1s, 10),
                 qPrintable(QStringLiteral("shown \"%1\"").arg(app.ideaShown())));
        QCOMPARE(app.page()->ideaField()->text(), idea);
    }

    // The texts an earlier run left unsaved come back once, with the hydration: a newer idea typed since, and a title
    // renamed since, stay when the kept project opens again after another one (the old title is not renamed back).
    void restoredTextsApplyOnceAndNeverOverANewerEdit() {
        WorkbenchEditsApp app;
        qint64 p = 0;
        qint64 q = 0;
        const QString oldIdea = QStringLiteral("旧的想法");
        const QString newIdea = QStringLiteral("新的想法");
        {
            p = app.makeProject(QStringLiteral("原片名"));
            q = app.makeProject(QStringLiteral("项目乙"));
            QVERIFY(app.openReady(p));
            QVERIFY(app.typeIdea(oldIdea));
            // The rename fails on every try of this run: the title stays unsaved.
            StandinFault unavailable;
            unavailable.status = 503;
            app.server.faults().push("PUT", projectPath(p) + QStringLiteral("/title"), unavailable, 10);
            app.page()->editTitle(QStringLiteral("旧片名"));
            app.quit();
            app.server.faults().clear();
        }
        app.restart();
        QVERIFY(app.openReady(p));
        QVERIFY(app.drive([&] { return app.ideaShown() == oldIdea; }, 1s, 5));
        // The restored title is pending again and renamed once its timer ran.
        QVERIFY(app.drive([&] { return app.lastTitleSent(p) == QStringLiteral("旧片名"); }));
        QVERIFY(app.typeIdea(newIdea, true));
        QVERIFY(waitFor([&] { return app.page()->ideaField()->text() == newIdea; }));
        app.page()->editTitle(QStringLiteral("新片名"));
        QVERIFY(app.drive([&] { return app.lastTitleSent(p) == QStringLiteral("新片名"); }));
        const int renames = app.count("PUT", projectPath(p) + QStringLiteral("/title"));

        QVERIFY(app.openReady(q));
        QVERIFY(app.openReady(p));
        app.drive([] { return false; }, 1s, 5);
        QCOMPARE(app.page()->ideaField()->text(), newIdea);
        QCOMPARE(app.ideaShown(), newIdea);
        QCOMPARE(app.draft(WorkbenchDraftKind::projectTitle).text, QStringLiteral("新片名"));
        QCOMPARE(app.count("PUT", projectPath(p) + QStringLiteral("/title")), renames);
        QCOMPARE(app.lastTitleSent(p), QStringLiteral("新片名"));
    }

    // A script typed into a saved project is kept with the service's script it was typed over, and comes back while
    // the service holds no script of its own. Once the service holds a newer script (a copy generated elsewhere),
    // that script shows at the next start and the typed one is dropped, never laid over it.
    void aTypedScriptNeverReplacesANewerServiceScript() {
        WorkbenchEditsApp app;
        qint64 p = 0;
        const QString typed = QStringLiteral("第一场：雨夜，街口。");
        {
            p = app.makeProject();
            QVERIFY(app.openReady(p));
            app.page()->scriptField()->edit(typed);
            QCOMPARE(app.draft(WorkbenchDraftKind::scriptText).text, typed);
            app.setApplicationState(Qt::ApplicationSuspended);
            QVERIFY(waitFor([&] {
                const auto kept = app.stored(p);
                return kept && kept->scriptText == typed && kept->scriptBase == QString();
            }));
            app.setApplicationState(Qt::ApplicationActive);
            app.quit();
        }
        {
            // Unchanged on the service: the typed script comes back.
            app.restart();
            QVERIFY(app.openReady(p));
            QCOMPARE(app.draft(WorkbenchDraftKind::scriptText).text, typed);
            app.quit();
        }
        // Meanwhile a script was generated on the service (another device): the project has a current copy.
        {
            StandinWorkbench wb(app.server.store());
            const Json copyId = wb.addCopy(p)["scriptCopyId"];
            Json* project = wb.ownedProject(app.userId.toLongLong(), p);
            QVERIFY(project);
            (*project)["currentScriptCopyId"] = copyId;
            (*project)["resumeStep"] = 1;
            StandinWorkbench::touch(*project);
        }
        app.restart();
        app.open(p);
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->projectId() == p && shown->phase() == QLatin1String("ready");
        }));
        const QString held = app.page()->controller()->state().scriptText;
        QVERIFY2(held != typed, qPrintable(held));
        QCOMPARE(app.draft(WorkbenchDraftKind::scriptText).text, held);
        QCOMPARE(app.page()->scriptField()->text(), held);
        // The dropped text leaves the store with the next flush.
        app.setApplicationState(Qt::ApplicationSuspended);
        QVERIFY(waitFor([&] {
            const auto kept = app.stored(p);
            return !kept || !kept->scriptText;
        }));
        app.setApplicationState(Qt::ApplicationActive);
    }

    // A draft's project creation whose reply is lost (the service made the project; the answer cannot be read): the
    // first press of "生成剧本" fails before anything is paid, and the press again (the shipped retry) sends the same
    // idempotency key, so the service answers the project it made and the account has one new project, whose
    // generation the next press buys.
    void aRetriedCreationFindsTheProjectItsLostReplyMade() {
        WorkbenchEditsApp app;
        QVERIFY(app.openReady(std::nullopt));
        const int before = app.projectsOfUser();
        StandinFault lost;
        lost.malformedBody = true;
        app.server.faults().push("POST", projectsPath, lost);
        QVERIFY(app.typeIdea(QStringLiteral("雾港的守灯人")));
        QQuickItem* generate = app.item(QStringLiteral("workbench-generate-script"));
        QVERIFY(generate && app.drive([&] { return generate->isEnabled(); }, 1s, 20));
        app.recordToasts();
        app.click(generate);
        // The press ends with the failure of its creation.
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("项目初始化失败，请稍后重试")); }));
        QCOMPARE(app.count("POST", projectsPath), 1);
        QVERIFY(generate->isEnabled());
        QCOMPARE(app.projectsOfUser(), before + 1);
        QVERIFY(!app.page()->controller()->state().projectId);
        QCOMPARE(app.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")), 0);

        app.click(generate);
        QVERIFY(app.drive([&] { return app.count("POST", projectsPath) == 2; }));
        const auto creations = app.server.requestLog().matching("POST", projectsPath);
        QVERIFY(creations.at(1).json()["idempotencyKey"] == creations.at(0).json()["idempotencyKey"]);
        QVERIFY(app.drive([&] { return app.page()->controller()->state().projectId.has_value(); }));
        QCOMPARE(app.projectsOfUser(), before + 1);
        StandinWorkbench wb(app.server.store());
        QVERIFY(wb.ownedProject(app.userId.toLongLong(), *app.page()->controller()->state().projectId));
        // The project shows its price; the generation is bought for the one project.
        QVERIFY(app.drive([&] { return generate->property("label").toString().contains(QStringLiteral("消耗")); }));
        app.click(generate);
        QVERIFY(app.drive([&] { return app.page()->controller()->state().currentScriptCopyId.has_value(); }, 5s));
        QCOMPARE(app.projectsOfUser(), before + 1);
    }

    // The stand-in answers a repeated creation key with the project it made, and a new key with a new project.
    void theStandinAnswersTheSameProjectForTheSameKey() {
        WorkbenchEditsApp app;
        auto api = app.scope().read(apiClientProvider);
        const Json body{{"createSource", "home_start"}, {"idempotencyKey", "same-key"}};
        const Json first = await(api->post(projectsPath, body)).takeJson();
        const Json again = await(api->post(projectsPath, body)).takeJson();
        QCOMPARE(again["data"]["projectId"].get<qint64>(), first["data"]["projectId"].get<qint64>());
        const Json other =
            await(api->post(projectsPath, Json{{"createSource", "home_start"}, {"idempotencyKey", "other-key"}}))
                .takeJson();
        QVERIFY(other["data"]["projectId"] != first["data"]["projectId"]);
    }

    // A chip chosen in the idea field keeps its asset id as a 64-bit id: in the idea's draft, in the store after a
    // pause, and in the mentions the script quote sends.
    void aMentionChosenInTheFieldKeepsItsAssetId() {
        WorkbenchEditsApp app(StandinWorkbench::demoMobile());
        const qint64 p = app.makeProject();
        QVERIFY(app.openReady(p));
        QVERIFY(app.typeIdea(QStringLiteral("看@")));
        QQuickItem* idea = app.item(QStringLiteral("workbench-idea-input"));
        // The field's model belongs to the mention field around the input the key names.
        QObject* field = nullptr;
        for (QQuickItem* at = idea; at && !field; at = at->parentItem())
            field = at->property("fieldModel").value<QObject*>();
        QVERIFY(field);
        QVERIFY(app.drive([&] { return field->property("candidateCount").toInt() > 0; }, 500ms, 40));
        QVERIFY(QMetaObject::invokeMethod(field, "chooseIndex", Q_ARG(int, 0)));
        QVERIFY(app.drive([&] { return !app.draft(WorkbenchDraftKind::scriptIdea).parts.isEmpty(); }, 100ms, 20));
        const QVariantMap mention = app.draft(WorkbenchDraftKind::scriptIdea).parts.first();
        const QVariant id = mention.value(QStringLiteral("sourceAssetId"));
        QCOMPARE(id.typeId(), int(QMetaType::LongLong));
        QVERIFY(id.toLongLong() >= 1);

        app.setApplicationState(Qt::ApplicationSuspended);
        QVERIFY(waitFor([&] {
            const auto kept = app.stored(p);
            return kept && kept->ideaReferences && !kept->ideaReferences->isEmpty() &&
                   kept->ideaReferences->first().value(QStringLiteral("sourceAssetId")).toLongLong() == id.toLongLong();
        }));
        app.setApplicationState(Qt::ApplicationActive);

        const QString quotePath = QStringLiteral("/api/mobile/v2/pricing/quote");
        QVERIFY(app.drive(
            [&] {
                const auto quotes = app.server.requestLog().matching("POST", quotePath);
                if (quotes.isEmpty())
                    return false;
                const Json sent = quotes.last().json();
                const std::string text = sent.dump();
                return text.find("\"sourceAssetId\":" + std::to_string(id.toLongLong())) != std::string::npos;
            },
            1s, 30));
    }
};

MZ_TEST(WorkbenchEditsIntegrationTest)
#include "WorkbenchEditsIntegrationTest.moc"
