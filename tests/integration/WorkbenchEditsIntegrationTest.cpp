// Edits of a saved project in the shipped app (root overrides, window, shell, route and page) against the stand-in,
// across runs of the app over one key-value folder and one secret store (a restart): a typed idea kept through
// opening another project, a pause, a quit and a restart; restored texts applied once and never over a newer edit;
// a typed script that never comes back over a newer script of the service; a retried project creation that finds the
// project its lost reply made; and a mention chip whose asset id survives the field, the drafts, the store and the
// quote.
#include "support/TestSupport.h"

#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/AppRunner.h"
#include "app/RootScope.h"
#include "app/Startup.h"
#include "core/async/ManualClock.h"
#include "core/async/TimerSource.h"
#include "core/config/CapabilityGate.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

QQuickItem* workbenchEditsFindIn(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = workbenchEditsFindIn(child, name))
            return found;
    return nullptr;
}

bool workbenchEditsIsShown(QQuickItem* item) {
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

QString workbenchEditsProjectPath(qint64 id) {
    return QStringLiteral("/api/mobile/v2/workbench/projects/%1").arg(id);
}

const QString projectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");

// What outlives one run of the app: the stand-in, the key-value folder, the secrets and the manual clock.
struct WorkbenchEditsMachine {
    StandinServer server{TimerSource::system()};
    QStringList console;
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<InMemorySecureStorageBackend> secrets = std::make_shared<InMemorySecureStorageBackend>();
    QString userId;

    WorkbenchEditsMachine() {
        server.setConsoleSink([this](const QString& line) { console << line; });
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
    }
    int count(const QByteArray& method, const QString& path) {
        return int(server.requestLog().matching(method, path).size());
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
    std::optional<WorkbenchUnsavedTexts> stored(std::shared_ptr<KeyValueStore> store, qint64 projectId) {
        return WorkbenchUnsavedTextStore(std::move(store)).read(userId, projectId);
    }
};

// One run of the shipped app on the machine: a key-value store opened over its folder (as at a start), the root
// overrides, the window. The first run signs in by SMS; later runs find the session the first one kept.
struct WorkbenchEditsRun {
    WorkbenchEditsMachine& machine;
    std::shared_ptr<KeyValueStore> keyValue;
    std::unique_ptr<AppRunner> runner;

    explicit WorkbenchEditsRun(WorkbenchEditsMachine& m, const QString& phone = QStringLiteral("13800000414"))
        : machine(m) {
        keyValue = KeyValueStore::open(m.dir.path());
        auto kv = keyValue;
        auto secure = std::make_shared<SecureStorage>(m.secrets, [kv](const QString& key) { return kv->remove(key); });
        auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
        overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{m.server.baseUrl(), QString()}));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&m.clock)));
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&m.clock)));
        runner = std::make_unique<AppRunner>(std::move(overrides));
        runner->attachRootView(initDesktopWindow());
        window()->resize(1280, 800);
        auto auth = scope().read(authControllerProvider);
        if (!drive([&] { return runner->root()->started() && !auth->state().isBusy(); }))
            throw std::runtime_error("app did not start");
        if (m.userId.isEmpty()) {
            if (!drive([&] { return auth->canSendSmsCode(); }))
                throw std::runtime_error("no sign-in form");
            if (!await(auth->sendSmsCode(phone)))
                throw std::runtime_error("code not sent");
            m.clock.advance(60s);
            if (!await(auth->loginWithSms(phone, lastSmsCode(m.console), QString())))
                throw std::runtime_error("sign-in failed");
        }
        if (!drive([&] { return scope().read(authSessionViewProvider).userId.has_value(); }))
            throw std::runtime_error("no identity");
        m.userId = *scope().read(authSessionViewProvider).userId;
    }
    ~WorkbenchEditsRun() {
        if (!runner)
            return;
        settle();
        scope().read(apiClientProvider)->http()->close(true);
        processEvents();
        runner.reset();
        AppToastQueue::instance().setTimerSource(&TimerSource::system());
    }

    // The application quits as Qt quits it: the quit is announced, then the app goes (its runner waits for what the
    // quit's flushes write).
    void quit() {
        settle();
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        runner.reset();
        AppToastQueue::instance().setTimerSource(&TimerSource::system());
    }
    // The shell's own requests end before the app goes.
    void settle() {
        waitFor([&] { return scope().read(apiClientProvider)->http()->activeTransfers() == 0; }, 5s);
    }

    Scope& scope() { return runner->scope(); }
    AppRouter* router() { return runner->context()->router(); }
    QQuickWindow* window() { return runner->window(); }
    QQuickItem* item(const QString& name) { return workbenchEditsFindIn(window()->contentItem(), name); }
    WorkbenchPage* page() {
        QQuickItem* root = item(QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    // Waits for `done`; the manual clock moves on by `step` whenever no request is in flight.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 1s, int turns = 120) {
        for (int turn = 0; turn < turns; ++turn) {
            if (waitFor(done, 100ms))
                return true;
            if (scope().read(apiClientProvider)->http()->activeTransfers() == 0)
                machine.clock.advance(step);
        }
        return done();
    }
    void open(std::optional<qint64> id) {
        WorkbenchRouteData route;
        route.projectId = id;
        router()->go(route.location());
    }
    bool openReady(std::optional<qint64> id) {
        open(id);
        return drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->projectId() == id.value_or(0) && shown->phase() == QLatin1String("ready") &&
                   workbenchEditsIsShown(item(QStringLiteral("workbench-script-step")));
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
    void click(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }
    WorkbenchDraftValue draft(WorkbenchDraftKind kind) {
        const WorkbenchPageActions actions(page()->actionInputs(nullptr));
        return actions.drafts()->valueOf(WorkbenchDraftKey::of(actions.runtimeScope(), kind));
    }
};

QString lastTitleSent(WorkbenchEditsMachine& m, qint64 id) {
    const auto sent = m.server.requestLog().matching("PUT", workbenchEditsProjectPath(id) + QStringLiteral("/title"));
    return sent.isEmpty() ? QString() : QString::fromStdString(sent.last().json()["title"].get<std::string>());
}

} // namespace

class WorkbenchEditsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // An idea typed into project P is still there after opening Q and P again; a pause writes it to the store; an
    // idea typed right before the quit is written by the quit's flush; the next run shows it.
    void aTypedIdeaSurvivesAnotherProjectAPauseAQuitAndARestart() {
        WorkbenchEditsMachine m;
        qint64 p = 0;
        const QString first = QStringLiteral("港口的灯塔守望者");
        const QString more = QStringLiteral("，在雾里等船");
        {
            WorkbenchEditsRun run(m);
            p = m.makeProject(QStringLiteral("项目甲"));
            const qint64 q = m.makeProject(QStringLiteral("项目乙"));
            QVERIFY(run.openReady(p));
            QVERIFY(run.typeIdea(first));
            QVERIFY(waitFor([&] { return run.page()->ideaField()->text() == first; }));
            QVERIFY(run.openReady(q));
            QCOMPARE(run.page()->ideaField()->text(), QString());
            QVERIFY(run.openReady(p));
            QVERIFY(run.drive([&] { return run.ideaShown() == first; }, 1s, 5));
            QCOMPARE(run.page()->ideaField()->text(), first);

            // The pause flushes: the idea is in the store at once, no time having passed.
            run.setApplicationState(Qt::ApplicationSuspended);
            QVERIFY(waitFor([&] {
                const auto kept = m.stored(run.keyValue, p);
                return kept && kept->ideaText == first;
            }));
            run.setApplicationState(Qt::ApplicationActive);

            QVERIFY(run.typeIdea(more));
            QVERIFY(waitFor([&] { return run.page()->ideaField()->text() == first + more; }));
            run.quit();
        }
        WorkbenchEditsRun restarted(m);
        QVERIFY(restarted.openReady(p));
        QVERIFY(restarted.drive([&] { return restarted.ideaShown() == first + more; }, 1s, 5));
        QCOMPARE(restarted.page()->ideaField()->text(), first + more);
    }

    // The texts an earlier run left unsaved come back once, with the hydration: a newer idea typed since, and a title
    // renamed since, stay when the kept project opens again after another one (the old title is not renamed back).
    void restoredTextsApplyOnceAndNeverOverANewerEdit() {
        WorkbenchEditsMachine m;
        qint64 p = 0;
        qint64 q = 0;
        const QString oldIdea = QStringLiteral("旧的想法");
        const QString newIdea = QStringLiteral("新的想法");
        {
            WorkbenchEditsRun run(m);
            p = m.makeProject(QStringLiteral("原片名"));
            q = m.makeProject(QStringLiteral("项目乙"));
            QVERIFY(run.openReady(p));
            QVERIFY(run.typeIdea(oldIdea));
            // The rename fails on every try of this run: the title stays unsaved.
            StandinFault unavailable;
            unavailable.status = 503;
            m.server.faults().push("PUT", workbenchEditsProjectPath(p) + QStringLiteral("/title"), unavailable, 10);
            run.page()->editTitle(QStringLiteral("旧片名"));
            run.quit();
            m.server.faults().clear();
        }
        WorkbenchEditsRun run(m);
        QVERIFY(run.openReady(p));
        QVERIFY(run.drive([&] { return run.ideaShown() == oldIdea; }, 1s, 5));
        // The restored title is pending again and renamed once its timer ran.
        QVERIFY(run.drive([&] { return lastTitleSent(m, p) == QStringLiteral("旧片名"); }));
        QVERIFY(run.typeIdea(newIdea, true));
        QVERIFY(waitFor([&] { return run.page()->ideaField()->text() == newIdea; }));
        run.page()->editTitle(QStringLiteral("新片名"));
        QVERIFY(run.drive([&] { return lastTitleSent(m, p) == QStringLiteral("新片名"); }));
        const int renames = m.count("PUT", workbenchEditsProjectPath(p) + QStringLiteral("/title"));

        QVERIFY(run.openReady(q));
        QVERIFY(run.openReady(p));
        run.drive([] { return false; }, 1s, 5);
        QCOMPARE(run.page()->ideaField()->text(), newIdea);
        QCOMPARE(run.ideaShown(), newIdea);
        QCOMPARE(run.draft(WorkbenchDraftKind::projectTitle).text, QStringLiteral("新片名"));
        QCOMPARE(m.count("PUT", workbenchEditsProjectPath(p) + QStringLiteral("/title")), renames);
        QCOMPARE(lastTitleSent(m, p), QStringLiteral("新片名"));
    }

    // A script typed into a saved project is kept with the service's script it was typed over, and comes back while
    // the service holds no script of its own. Once the service holds a newer script (a copy generated elsewhere),
    // that script shows at the next start and the typed one is dropped, never laid over it.
    void aTypedScriptNeverReplacesANewerServiceScript() {
        WorkbenchEditsMachine m;
        qint64 p = 0;
        const QString typed = QStringLiteral("第一场：雨夜，街口。");
        {
            WorkbenchEditsRun run(m);
            p = m.makeProject();
            QVERIFY(run.openReady(p));
            run.page()->scriptField()->edit(typed);
            QCOMPARE(run.draft(WorkbenchDraftKind::scriptText).text, typed);
            run.setApplicationState(Qt::ApplicationSuspended);
            QVERIFY(waitFor([&] {
                const auto kept = m.stored(run.keyValue, p);
                return kept && kept->scriptText == typed && kept->scriptBase == QString();
            }));
            run.setApplicationState(Qt::ApplicationActive);
            run.quit();
        }
        {
            // Unchanged on the service: the typed script comes back.
            WorkbenchEditsRun run(m);
            QVERIFY(run.openReady(p));
            QCOMPARE(run.draft(WorkbenchDraftKind::scriptText).text, typed);
            run.quit();
        }
        // Meanwhile a script was generated on the service (another device): the project has a current copy.
        {
            StandinWorkbench wb(m.server.store());
            const Json copyId = wb.addCopy(p)["scriptCopyId"];
            Json* project = wb.ownedProject(m.userId.toLongLong(), p);
            QVERIFY(project);
            (*project)["currentScriptCopyId"] = copyId;
            (*project)["resumeStep"] = 1;
            StandinWorkbench::touch(*project);
        }
        WorkbenchEditsRun run(m);
        run.open(p);
        QVERIFY(run.drive([&] {
            WorkbenchPage* shown = run.page();
            return shown && shown->projectId() == p && shown->phase() == QLatin1String("ready");
        }));
        const QString held = run.page()->controller()->state().scriptText;
        QVERIFY2(held != typed, qPrintable(held));
        QCOMPARE(run.draft(WorkbenchDraftKind::scriptText).text, held);
        QCOMPARE(run.page()->scriptField()->text(), held);
        // The dropped text leaves the store with the next flush.
        run.setApplicationState(Qt::ApplicationSuspended);
        QVERIFY(waitFor([&] {
            const auto kept = m.stored(run.keyValue, p);
            return !kept || !kept->scriptText;
        }));
        run.setApplicationState(Qt::ApplicationActive);
    }

    // A draft's project creation whose reply is lost (the service made the project; the answer cannot be read): the
    // first press of "生成剧本" fails before anything is paid, and the press again (the shipped retry) sends the same
    // idempotency key, so the service answers the project it made and the account has one new project.
    void aRetriedCreationFindsTheProjectItsLostReplyMade() {
        WorkbenchEditsMachine m;
        WorkbenchEditsRun run(m);
        QVERIFY(run.openReady(std::nullopt));
        const int before = m.projectsOfUser();
        StandinFault lost;
        lost.malformedBody = true;
        m.server.faults().push("POST", projectsPath, lost);
        QVERIFY(run.typeIdea(QStringLiteral("雾港的守灯人")));
        QQuickItem* generate = run.item(QStringLiteral("workbench-generate-script"));
        QVERIFY(generate && run.drive([&] { return generate->isEnabled(); }, 1s, 20));
        QStringList toasts;
        QObject recording;
        QObject::connect(&AppToastQueue::instance(), &AppToastQueue::changed, &recording,
                         [&] { toasts << AppToastQueue::instance().message(); });
        run.click(generate);
        // The press ends with the failure of its creation.
        QVERIFY(run.drive([&] { return toasts.contains(QStringLiteral("项目初始化失败，请稍后重试")); }));
        QCOMPARE(m.count("POST", projectsPath), 1);
        QVERIFY(generate->isEnabled());
        QCOMPARE(m.projectsOfUser(), before + 1);
        QVERIFY(!run.page()->controller()->state().projectId);
        QCOMPARE(m.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")), 0);

        run.click(generate);
        QVERIFY(run.drive([&] { return m.count("POST", projectsPath) == 2; }));
        const auto creations = m.server.requestLog().matching("POST", projectsPath);
        QVERIFY(creations.at(1).json()["idempotencyKey"] == creations.at(0).json()["idempotencyKey"]);
        QVERIFY(run.drive([&] { return run.page()->controller()->state().projectId.has_value(); }));
        QCOMPARE(m.projectsOfUser(), before + 1);
        StandinWorkbench wb(m.server.store());
        QVERIFY(wb.ownedProject(m.userId.toLongLong(), *run.page()->controller()->state().projectId));
        // The generation goes on for the one project.
        QVERIFY(run.drive([&] { return run.page()->controller()->state().currentScriptCopyId.has_value(); }, 5s));
        QCOMPARE(m.projectsOfUser(), before + 1);
    }

    // The stand-in answers a repeated creation key with the project it made, and a new key with a new project.
    void theStandinAnswersTheSameProjectForTheSameKey() {
        WorkbenchEditsMachine m;
        WorkbenchEditsRun run(m);
        auto api = run.scope().read(apiClientProvider);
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
        WorkbenchEditsMachine m;
        WorkbenchEditsRun run(m, StandinWorkbench::demoMobile());
        const qint64 p = m.makeProject();
        QVERIFY(run.openReady(p));
        QVERIFY(run.typeIdea(QStringLiteral("看@")));
        QQuickItem* idea = run.item(QStringLiteral("workbench-idea-input"));
        // The field's model belongs to the mention field around the input the key names.
        QObject* field = nullptr;
        for (QQuickItem* at = idea; at && !field; at = at->parentItem())
            field = at->property("fieldModel").value<QObject*>();
        QVERIFY(field);
        QVERIFY(run.drive([&] { return field->property("candidateCount").toInt() > 0; }, 500ms, 40));
        QVERIFY(QMetaObject::invokeMethod(field, "chooseIndex", Q_ARG(int, 0)));
        QVERIFY(run.drive([&] { return !run.draft(WorkbenchDraftKind::scriptIdea).parts.isEmpty(); }, 100ms, 20));
        const QVariantMap mention = run.draft(WorkbenchDraftKind::scriptIdea).parts.first();
        const QVariant id = mention.value(QStringLiteral("sourceAssetId"));
        QCOMPARE(id.typeId(), int(QMetaType::LongLong));
        QVERIFY(id.toLongLong() >= 1);

        run.setApplicationState(Qt::ApplicationSuspended);
        QVERIFY(waitFor([&] {
            const auto kept = m.stored(run.keyValue, p);
            return kept && kept->ideaReferences && !kept->ideaReferences->isEmpty() &&
                   kept->ideaReferences->first().value(QStringLiteral("sourceAssetId")).toLongLong() == id.toLongLong();
        }));
        run.setApplicationState(Qt::ApplicationActive);

        const QString quotePath = QStringLiteral("/api/mobile/v2/pricing/quote");
        QVERIFY(run.drive(
            [&] {
                const auto quotes = m.server.requestLog().matching("POST", quotePath);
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
