// The "生成剧本" button and its press in the shipped app against the stand-in: what the button says and whether it
// is enabled follows the idea and the watched quote, a press confirms the price before anything is paid, two
// presses make one generation, and a paid generation whose copy cannot be loaded is still a success.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"
#include "routes/BalanceRoutes.h"
#include "routes/PricingRoutes.h"
#include "routes/ScriptCopyRoutes.h"

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The user confirms whatever price the regeneration names.
QCoro::Task<bool> confirmedPrice(QString) {
    co_return true;
}

// The file dialog seam: answers the file the test set and counts how often it was opened.
class FakeDialog final : public AvatarFilePicker {
public:
    std::optional<PickedFile> answer;
    int opened = 0;

    QCoro::Task<std::optional<PickedFile>> pickImage(QObject*, QStringList) override {
        ++opened;
        co_return answer;
    }
};

// The shipped app on the manual clock, signed in against the in-process stand-in, its script file dialog faked.
struct WorkbenchGenerateApp : SignedInApp {
    explicit WorkbenchGenerateApp(const QString& phone) : WorkbenchGenerateApp(phone, std::make_shared<FakeDialog>()) {}
    WorkbenchGenerateApp(const QString& phone, std::shared_ptr<FakeDialog> fake)
        : SignedInApp(options(phone, fake)), dialog(std::move(fake)) {}
    static Options options(const QString& phone, const std::shared_ptr<FakeDialog>& fake) {
        Options o;
        o.phone = phone;
        o.windowSize = QSize(1280, 800);
        o.overrides.push_back(scriptFileDialogProvider.overrideWithValue(std::shared_ptr<AvatarFilePicker>(fake)));
        return o;
    }
    std::shared_ptr<FakeDialog> dialog;

    QQuickItem* itemStartingWith(const QString& prefix) {
        return findIn(window()->contentItem(),
                      std::function<bool(const QString&)>([&](const QString& n) { return n.startsWith(prefix); }));
    }
    qint64 makeProject() {
        StandinWorkbench wb(server.store());
        return wb
            .createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, nlohmann::ordered_json(nullptr),
                           QStringLiteral("测试项目"))["projectId"]
            .get<qint64>();
    }
    bool readyOnScript() {
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && isShown(item("workbench-script-step"));
        });
    }

    // The generate button of the wide layout, and its view model.
    QQuickItem* generateButton() { return item(QStringLiteral("workbench-generate-script")); }
    ScriptStepViewModel* stepModel() { return modelIn(item(QStringLiteral("workbench-script-step"))); }
    static ScriptStepViewModel* modelIn(QQuickItem* at) {
        if (!at)
            return nullptr;
        if (auto* model = qobject_cast<ScriptStepViewModel*>(at->property("viewModel").value<QObject*>()))
            return model;
        for (QQuickItem* child : at->childItems())
            if (auto* model = modelIn(child))
                return model;
        return nullptr;
    }
    QString generateLabel() {
        QQuickItem* button = generateButton();
        return button ? button->property("label").toString() : QString();
    }
    // Types `text` into the idea field as keystrokes.
    void typeIdea(const QString& text) {
        QQuickItem* editor = item(QStringLiteral("workbench-idea-input"))->property("editor").value<QQuickItem*>();
        window()->requestActivate();
        editor->forceActiveFocus();
        waitFor([&] { return editor->hasActiveFocus(); });
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &release);
        }
    }
    QString generatePath(qint64 id) { return projectPath(id) + QStringLiteral("/script-copies/generate"); }
    int quotes() { return count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")); }
    qint64 userNumber() { return userId.toLongLong(); }
    // The account's quotes the stand-in counted as spent by a submission.
    int spentQuotes() {
        int spent = 0;
        for (const auto& quote : server.store().table("pricing_quotes"))
            spent += quote["userId"] == userNumber() && quote["usedBy"].is_string() ? 1 : 0;
        return spent;
    }
    // The stand-in's quote expiry on the client's clock.
    void alignQuoteClock(qint64 expiresInSeconds = 600) {
        StandinPricingSettings pricing;
        pricing.now = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
        pricing.expiresInSeconds = expiresInSeconds;
        standinSetPricing(server, pricing);
    }
    // The body of each generate request the stand-in received for the project.
    QList<nlohmann::ordered_json> generateBodies(qint64 id) {
        QList<nlohmann::ordered_json> bodies;
        for (const auto& entry : server.requestLog().entries()) {
            if (entry.method == "POST" && entry.path == generatePath(id))
                bodies << nlohmann::ordered_json::parse(entry.body.toStdString(), nullptr, false);
        }
        return bodies;
    }
};

} // namespace

class WorkbenchGenerateIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // A blank idea without a file: the button says what is missing and is disabled; the page's generate action
    // refuses it with the same words before any project is created or any price asked.
    void aBlankIdeaIsRefusedBeforeAnything_data() {
        QTest::addColumn<bool>("draft");
        QTest::newRow("draft") << true;
        QTest::newRow("saved project") << false;
    }
    void aBlankIdeaIsRefusedBeforeAnything() {
        QFETCH(bool, draft);
        WorkbenchGenerateApp app(QStringLiteral("13800000611"));
        const std::optional<qint64> id = draft ? std::nullopt : std::optional<qint64>(app.makeProject());
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.recordToasts();
        QQuickItem* generate = app.generateButton();
        QVERIFY(isShown(generate));
        QVERIFY(app.drive([&] { return app.generateLabel() == QStringLiteral("请先输入创意或上传剧本"); }, 1s, 10));
        QVERIFY(!generate->isEnabled());
        const int projects = app.count("POST", QStringLiteral("/api/mobile/v2/workbench/projects"));
        const int quotes = app.quotes();
        app.click(generate);
        const WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        actions.scriptActions().generateScript();
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("请先输入创意或上传剧本")); }, 100ms, 30));
        QCOMPARE(app.count("POST", QStringLiteral("/api/mobile/v2/workbench/projects")), projects);
        QCOMPARE(app.quotes(), quotes);
        QVERIFY(!app.page()->controller()->state().projectId.has_value() || !draft);
        if (id)
            QCOMPARE(app.count("POST", app.generatePath(*id)), 0);

        // An idea makes the button a priced one (a project) or the plain one (a draft), enabled.
        app.typeIdea(QStringLiteral("雾港"));
        QVERIFY(app.drive([&] { return generate->isEnabled(); }, 1s, 20));
        const QString expected = draft ? QStringLiteral("生成剧本") : QStringLiteral("生成剧本  消耗20积分");
        QVERIFY2(app.drive([&] { return app.generateLabel() == expected; }, 1s, 20), qPrintable(app.generateLabel()));
        app.drive([] { return false; }, 1s, 5);
    }

    // A typed idea on a draft: the press that spends is made under the quoted price, as on a project; the draft's
    // first press makes the project, asks its price and shows it on the button, spending nothing.
    void aTypedIdeaShowsItsPriceBeforeItSpends() {
        WorkbenchGenerateApp app(QStringLiteral("13800000613"));
        app.open(std::nullopt);
        QVERIFY(app.readyOnScript());
        app.typeIdea(QStringLiteral("港口的灯塔守望者"));
        QQuickItem* generate = app.generateButton();
        QVERIFY(app.drive([&] { return generate->isEnabled(); }, 1s, 20));
        QCOMPARE(app.spentQuotes(), 0);
        app.click(generate);
        QVERIFY2(app.drive([&] { return app.generateLabel() == QStringLiteral("生成剧本  消耗20积分"); }, 2s, 20),
                 qPrintable(app.generateLabel()));
        const std::optional<qint64> id = app.page()->controller()->state().projectId;
        QVERIFY(id);
        QCOMPARE(app.count("POST", QStringLiteral("/api/mobile/v2/workbench/projects")), 1);
        QCOMPARE(app.count("POST", app.generatePath(*id)), 0);
        QCOMPARE(app.spentQuotes(), 0);
        QVERIFY(generate->isEnabled());
        app.click(generate);
        QVERIFY(app.drive(
            [&] {
                const WorkbenchState state = app.page()->controller()->state();
                return state.currentScriptCopyId.has_value() && state.busy == WorkbenchBusy::none;
            },
            5s));
        QCOMPARE(app.count("POST", app.generatePath(*id)), 1);
        QCOMPARE(app.spentQuotes(), 1);
        app.drive([] { return false; }, 1s, 10);
    }

    // A project whose style the state knows only by its id: the style picker names it once the catalog is loaded.
    void theChosenStyleIsNamedFromTheCatalog() {
        WorkbenchGenerateApp app(QStringLiteral("13800000614"));
        nlohmann::ordered_json context = StandinWorkbench::defaultContext();
        context["styleId"] = 101;
        const qint64 id = StandinWorkbench(app.server.store())
                              .createProject(app.userNumber(), QStringLiteral("home_start"), {}, context,
                                             QStringLiteral("测试项目"))["projectId"]
                              .get<qint64>();
        app.open(id);
        QVERIFY(app.readyOnScript());
        QQuickItem* picker = app.item(QStringLiteral("workbench-script-style-picker"));
        QVERIFY(isShown(picker));
        QVERIFY2(app.drive([&] { return picker->property("value").toString() == QStringLiteral("赛博"); }, 2s, 20),
                 qPrintable(picker->property("value").toString()));
    }

    // Two presses of "生成剧本", as fast as they come: one project (from a draft), one generation request.
    void onePressOneSubmission_data() {
        QTest::addColumn<bool>("draft");
        QTest::newRow("draft") << true;
        QTest::newRow("saved project") << false;
    }
    void onePressOneSubmission() {
        QFETCH(bool, draft);
        WorkbenchGenerateApp app(QStringLiteral("13800000612"));
        const std::optional<qint64> given = draft ? std::nullopt : std::optional<qint64>(app.makeProject());
        app.open(given);
        QVERIFY(app.readyOnScript());
        app.typeIdea(QStringLiteral("港口的灯塔守望者"));
        QQuickItem* generate = app.generateButton();
        if (draft) {
            // The draft's first press makes the project and prices it.
            QVERIFY(app.drive([&] { return generate->isEnabled(); }, 1s, 20));
            app.click(generate);
        }
        QVERIFY(app.drive([&] { return app.generateLabel().contains(QStringLiteral("消耗")); }, 1s, 20));
        QVERIFY(app.drive([&] { return generate->isEnabled(); }, 1s, 20));
        app.click(generate);
        app.click(generate);
        const WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        actions.scriptActions().generateScript();
        const bool done = app.drive(
            [&] {
                WorkbenchController* controller = app.page() ? app.page()->controller() : nullptr;
                return controller && controller->state().currentScriptCopyId.has_value() &&
                       controller->state().busy == WorkbenchBusy::none;
            },
            5s);
        QVERIFY(done);
        const qint64 id = *app.page()->controller()->state().projectId;
        QCOMPARE(app.count("POST", app.generatePath(id)), 1);
        QCOMPARE(int(StandinWorkbench(app.server.store()).copiesOf(id).size()), 1);
        if (draft)
            QCOMPARE(app.count("POST", QStringLiteral("/api/mobile/v2/workbench/projects")), 1);
        app.drive([] { return false; }, 1s, 10);
    }

    // "生成剧本" of a saved project, and the regeneration of its copy from the assets step, under each fault their
    // paid submission can meet: the answer lost (also every answer: the project's unfinished tasks tell which one
    // was bought) or unreadable is asked for again under the same key and the one task ends with its copy; a task
    // that failed says so and the next press buys afresh. Never the network text, one task per press.
    void aScriptGenerationSurvivesEachFault_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("phone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tasksAfterSecondPress");
        int phone = 621;
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        for (const char* road : {"generation", "regeneration"}) {
            // The generation tells the Part's text; the regeneration the failed task's own words.
            const QString failed = road == QByteArray("generation") ? QStringLiteral("剧本生成失败，请稍后重试")
                                                                    : QStringLiteral("剧本生成失败");
            QTest::addRow("%s: reply lost after acceptance", road) << road << "dropReply" << phone++ << QString() << 1;
            QTest::addRow("%s: every answer lost", road) << road << "allLost" << phone++ << QString() << 1;
            QTest::addRow("%s: malformed reply", road) << road << "malformedReply" << phone++ << QString() << 1;
            // A gateway lost the service's answer after the service took the task: asked again under the key.
            QTest::addRow("%s: bad gateway after acceptance", road)
                << road << "gateway502" << phone++ << QString() << 1;
            // The task runs on unseen: recovery follows it to its end, and its copy arrives without a press.
            QTest::addRow("%s: malformed poll", road) << road << "malformedPoll" << phone++ << running << 1;
            QTest::addRow("%s: poll time-out", road) << road << "timeout" << phone++ << running << 1;
            // Followed to a failure on the service: told so, and the next press buys afresh.
            QTest::addRow("%s: poll time-out, then the task fails", road)
                << road << "timeoutThenFails" << phone++ << running << 2;
            QTest::addRow("%s: task failed then pressed again", road) << road << "taskFailed" << phone++ << failed << 2;
        }
        // Refused with a code of its own after the request went out: nothing bought, and the next press of the same
        // idea prices afresh under a new key instead of resending the held quote.
        QTest::newRow("generation: refused then pressed again")
            << QStringLiteral("generation") << QStringLiteral("refused") << phone++
            << QStringLiteral("剧本生成失败，请稍后重试") << 1;
    }
    void aScriptGenerationSurvivesEachFault() {
        QFETCH(QString, road);
        QFETCH(QString, fault);
        QFETCH(int, phone);
        QFETCH(QString, text);
        QFETCH(int, tasksAfterSecondPress);
        WorkbenchGenerateApp app(QStringLiteral("13800000") + QString::number(phone));
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.recordToasts();
        const auto tasks = [&] {
            int started = 0;
            for (const auto& done : app.server.store().table("script_generations"))
                started += done["projectId"] == id ? 1 : 0;
            return started;
        };
        const auto ended = [&] {
            WorkbenchController* controller = app.page() ? app.page()->controller() : nullptr;
            return controller && controller->state().busy == WorkbenchBusy::none && app.idle();
        };
        const bool regeneration = road == QLatin1String("regeneration");
        const auto press = [&](const QString& idea) {
            const WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
            if (regeneration) {
                // Typed into the modification request first, as the composer does.
                actions.assetsActions().editRegenerationPrompt(idea, {});
                actions.assetsActions().regenerateScript(idea, confirmedPrice);
                return;
            }
            app.typeIdea(idea);
            QVERIFY(app.drive([&] { return app.generateLabel().contains(QStringLiteral("消耗")); }, 1s, 20));
            actions.scriptActions().generateScript();
        };
        // The regeneration works on a generated copy.
        int before = 0;
        if (regeneration) {
            app.typeIdea(QStringLiteral("港口的灯塔守望者"));
            QVERIFY(app.drive([&] { return app.generateLabel().contains(QStringLiteral("消耗")); }, 1s, 20));
            WorkbenchPageActions(app.page()->actionInputs(nullptr)).scriptActions().generateScript();
            QVERIFY(app.drive(
                [&] { return ended() && app.page()->controller()->state().currentScriptCopyId.has_value(); }, 1s));
            before = tasks();
            QCOMPARE(before, 1);
        }
        const std::optional<qint64> copyBefore = app.page()->controller()->state().currentScriptCopyId;
        StandinFault injected;
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            app.server.faults().push("POST", app.generatePath(id), injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            app.server.faults().push("POST", app.generatePath(id), injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", app.generatePath(id), injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            injected.routeFirst = true;
            app.server.faults().push("POST", app.generatePath(id), injected);
        } else if (fault == QLatin1String("malformedPoll")) {
            injected.malformedBody = true;
            faultNextTaskPoll(app.server, app.window(), injected);
        } else if (fault == QLatin1String("timeout") || fault == QLatin1String("timeoutThenFails")) {
            // More running polls than the press observes.
            StandinScriptGenerationSettings settings;
            settings.runningPolls = 25;
            if (fault == QLatin1String("timeoutThenFails"))
                settings.outcome = QStringLiteral("failure");
            standinSetScriptGeneration(app.server, settings);
        } else if (fault == QLatin1String("taskFailed")) {
            StandinScriptGenerationSettings settings;
            settings.outcome = QStringLiteral("failure");
            standinSetScriptGeneration(app.server, settings);
        } else if (fault == QLatin1String("refused")) {
            StandinScriptGenerationSettings settings;
            settings.nextBusinessCode = QStringLiteral("content_rejected");
            standinSetScriptGeneration(app.server, settings);
        }
        const bool refused = fault == QLatin1String("refused");
        // The tasks the first press bought.
        const int bought = before + (refused ? 0 : 1);
        const QString idea =
            regeneration ? QStringLiteral("让女儿最后出现在灯塔上") : QStringLiteral("港口的灯塔守望者");
        press(idea);
        QVERIFY(app.drive([&] { return tasks() >= bought && app.count("POST", app.generatePath(id)) > 0; }, 1s, 30));
        // The regeneration's request as the step lists it, by its task.
        const auto conversation = [&](const QString& status, std::optional<qint64> resultCopyId) {
            const qint64 taskId = app.server.store().table("script_generations").back()["taskId"].get<qint64>();
            for (const WorkbenchScriptConversation& c : app.page()->controller()->state().scriptConversations)
                if (c.taskId == taskId)
                    return c.status == status && c.resultCopyId == resultCopyId;
            return false;
        };
        const bool followed = text == QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        if (followed) {
            // Told so, and the step stays busy with the task: a press meanwhile buys nothing.
            QVERIFY2(app.drive([&] { return app.toasts.contains(text); }, fault.startsWith(u"timeout") ? 30s : 1s, 60),
                     qPrintable(app.toasts.join(u'|')));
            QCOMPARE(app.page()->controller()->state().busy, WorkbenchBusy::script);
            const WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
            if (regeneration)
                actions.assetsActions().regenerateScript(QStringLiteral("换一个结局"), confirmedPrice);
            else
                actions.scriptActions().generateScript();
            app.drive([] { return false; }, 1s, 3);
            QCOMPARE(tasks(), before + 1);
        }
        if (followed && fault == QLatin1String("timeoutThenFails")) {
            // Recovery sees the failure: the step is free on the copy it had, and says what became of the task.
            const QString failure = QStringLiteral("剧本生成失败，请稍后重试");
            QVERIFY2(app.drive([&] { return ended() && app.toasts.contains(failure); }, 2s, 300),
                     qPrintable(app.toasts.join(u'|')));
            QCOMPARE(app.page()->controller()->state().currentScriptCopyId, copyBefore);
            if (regeneration)
                QVERIFY(conversation(QStringLiteral("failed"), std::nullopt));
            QCOMPARE(app.spentQuotes(), before + 1);
        } else if (followed) {
            // Recovery follows the task to its end: the step shows the task's copy and is free again.
            const qint64 made = app.server.store().table("script_generations").back()["pendingCopyId"].get<qint64>();
            const auto arrived = [&] {
                const WorkbenchState state = app.page()->controller()->state();
                return ended() && state.currentScriptCopyId == std::optional<qint64>(made) &&
                       state.outline.contains(idea);
            };
            QVERIFY2(app.drive(arrived, 2s, 300),
                     qPrintable(QStringLiteral("busy %1, copy %2 of %3, outline %4")
                                    .arg(toString(app.page()->controller()->state().busy))
                                    .arg(app.page()->controller()->state().currentScriptCopyId.value_or(0))
                                    .arg(made)
                                    .arg(app.page()->controller()->state().outline)));
            if (regeneration)
                QVERIFY(conversation(QStringLiteral("success"), made));
            QCOMPARE(tasks(), before + 1);
            QCOMPARE(app.spentQuotes(), before + 1);
            QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
            app.drive([] { return false; }, 1s, 5);
            return;
        } else {
            QVERIFY2(app.drive([&] { return ended() && (text.isEmpty() || app.toasts.contains(text)); }, 1s),
                     qPrintable(app.toasts.join(u'|')));
        }
        QCOMPARE(tasks(), bought);
        QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
        if (text.isEmpty()) {
            // The one task ended with its copy.
            const std::optional<qint64> copy = app.page()->controller()->state().currentScriptCopyId;
            QVERIFY(copy.has_value());
            QVERIFY(copy != copyBefore);
            app.drive([] { return false; }, 1s, 5);
            return;
        }

        // The next press after a failed task prices afresh and buys one more.
        app.server.faults().clear();
        standinSetScriptGeneration(app.server, StandinScriptGenerationSettings());
        if (refused)
            WorkbenchPageActions(app.page()->actionInputs(nullptr)).scriptActions().generateScript();
        else
            press(regeneration ? QStringLiteral("换一个结局") : QStringLiteral("，再来一次"));
        QVERIFY2(app.drive([&] { return tasks() >= before + tasksAfterSecondPress; }, 1s, 30),
                 qPrintable(app.toasts.join(u'|') + QStringLiteral(" / ") + app.generateLabel()));
        QVERIFY(app.drive(ended, 1s));
        QCOMPARE(tasks(), before + tasksAfterSecondPress);
        if (refused) {
            const QList<nlohmann::ordered_json> sent = app.generateBodies(id);
            QCOMPARE(sent.size(), 2);
            QVERIFY(sent[0]["clientMutationId"] != sent[1]["clientMutationId"]);
            QVERIFY(sent[0]["pointQuoteToken"] != sent[1]["pointQuoteToken"]);
        }
        app.drive([] { return false; }, 1s, 5);
    }

    // A quote that says the points are not enough: the button says so and is disabled, and the generate action
    // answers "积分不足，请先充值" without sending anything.
    void aQuoteWithoutEnoughPointsSendsNothing() {
        WorkbenchGenerateApp app(QStringLiteral("13800000613"));
        StandinPricingSettings pricing;
        pricing.enough = false;
        pricing.canSubmit = true;
        standinSetPricing(app.server, pricing);
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.recordToasts();
        app.typeIdea(QStringLiteral("雾港"));
        QVERIFY(app.drive([&] { return app.generateLabel() == QStringLiteral("生成剧本  积分不足"); }, 1s, 20));
        QVERIFY(!app.generateButton()->isEnabled());
        const WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        actions.scriptActions().generateScript();
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("积分不足，请先充值")); }, 100ms, 30));
        QCOMPARE(app.count("POST", app.generatePath(id)), 0);
        QCOMPARE(app.page()->controller()->state().busy, WorkbenchBusy::none);
        app.drive([] { return false; }, 1s, 5);
    }

    // The watched quote is fetched again before it expires; the press submits the token of the fresh one.
    void aWatchedQuoteIsFetchedAgainBeforeItExpires() {
        WorkbenchGenerateApp app(QStringLiteral("13800000614"));
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.alignQuoteClock(120);
        app.typeIdea(QStringLiteral("雾港"));
        QVERIFY(app.drive([&] { return app.generateLabel().contains(QStringLiteral("消耗")); }, 1s, 20));
        const int first = app.quotes();
        QCOMPARE(first, 1);
        const auto& issued = app.server.store().table("pricing_quotes");
        const std::string firstToken = issued.back()["pointQuoteToken"].get<std::string>();
        // Its expiry is counted from the aligned moment, however many steps the wait for it took.
        const TimePoint firstExpiry(std::chrono::seconds(issued.back()["pointQuoteExpiresAt"].get<qint64>()));
        // 90 s on, the quote is within 30 s of its expiry: it is asked for again, with a new key. The clock moves
        // only while nothing is in flight.
        for (int i = 0; i < 100 && app.quotes() == first; ++i) {
            app.clock.advance(1s);
            app.alignQuoteClock(120);
            QVERIFY(waitFor([&] { return app.idle(); }));
        }
        QVERIFY(waitFor([&] { return app.quotes() > first && app.idle(); }));
        QCOMPARE(app.quotes(), first + 1);
        // Not before the quote came within the margin of its expiry.
        QVERIFY(app.clock.now() >= firstExpiry - 30s);
        processEvents();
        QVERIFY(app.generateLabel().contains(QStringLiteral("消耗")));
        const std::string freshToken =
            app.server.store().table("pricing_quotes").back()["pointQuoteToken"].get<std::string>();
        QVERIFY(freshToken != firstToken);
        // The fresh quote is held: the press submits its token without asking again.
        app.alignQuoteClock(120);
        app.click(app.generateButton());
        QVERIFY(app.drive([&] { return app.count("POST", app.generatePath(id)) == 1; }, 1s, 20));
        QCOMPARE(app.generateBodies(id).front()["pointQuoteToken"].get<std::string>(), freshToken);
        QCOMPARE(app.quotes(), first + 1);
        QVERIFY(app.drive([&] { return app.page()->controller()->state().busy == WorkbenchBusy::none; }, 5s));
        app.drive([] { return false; }, 1s, 10);
    }

    // The task succeeds, then every load of its new copy fails: the generation is reported done (never as failed),
    // the paid result is kept on the service, and the page tells the user how to see it.
    void aSucceededGenerationWhoseCopyFailsToLoadIsADone() {
        WorkbenchGenerateApp app(QStringLiteral("13800000615"));
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.readyOnScript());
        app.recordToasts();
        app.typeIdea(QStringLiteral("雾港"));
        QVERIFY(app.drive([&] { return app.generateLabel().contains(QStringLiteral("消耗")); }, 1s, 20));
        app.click(app.generateButton());
        QVERIFY(app.drive([&] { return app.count("POST", app.generatePath(id)) == 1; }, 100ms, 50));
        // The copy the task fills is known once it is submitted; every read of it fails from now on.
        const auto& generations = app.server.store().table("script_generations");
        QCOMPARE(int(generations.size()), 1);
        const qint64 copyId = generations.back()["pendingCopyId"].get<qint64>();
        StandinFault fault;
        fault.status = 500;
        app.server.faults().push("GET", projectPath(id) + QStringLiteral("/script-copies/%1").arg(copyId), fault, 100);
        QVERIFY(app.drive([&] { return app.page()->controller()->state().busy == WorkbenchBusy::none; }, 5s));
        const WorkbenchState state = app.page()->controller()->state();
        QVERIFY(state.completedSteps.count(WorkbenchStep::script) == 1);
        QVERIFY2(!app.toasts.contains(QStringLiteral("剧本生成失败，请稍后重试")), qPrintable(app.toasts.join('|')));
        QVERIFY2(app.toasts.contains(QStringLiteral("剧本已生成，但加载失败，请重新打开项目查看")),
                 qPrintable(app.toasts.join('|')));
        // The paid copy is the project's current one on the service: it opens with the project.
        QVERIFY(
            StandinWorkbench(app.server.store()).project(id)->value("currentScriptCopyId", nlohmann::ordered_json()) ==
            nlohmann::ordered_json(copyId));
        app.server.faults().clear();
        app.drive([] { return false; }, 1s, 10);
    }
};

MZ_TEST(WorkbenchGenerateIntegrationTest)
#include "WorkbenchGenerateIntegrationTest.moc"
