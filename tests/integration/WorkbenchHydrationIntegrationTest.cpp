// The project controller against the stand-in: a hydration over the real projects API, the title autosave's
// debounced rename. (A saved project's typed texts across a restart: WorkbenchEditsIntegrationTest, through the
// shipped app.)
#include "support/TestSupport.h"

#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDurableDraftSaves.h"
#include "features/workbench/core/controller/WorkbenchHydration.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchStepPorts.h"
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

using Json = nlohmann::ordered_json;

QString titlePath(qint64 id) {
    return QStringLiteral("/api/mobile/v2/workbench/projects/%1/title").arg(id);
}

// The real client stack (a signed-in session) against the in-process stand-in, with the projects repository.
struct Stack : SignedInStandin {
    ScriptedIdSource ids;
    std::shared_ptr<WorkbenchV2ProjectRepository> repository;
    std::shared_ptr<WorkbenchCommandQueue> queue = std::make_shared<WorkbenchCommandQueue>(nullptr);

    Stack() {
        repository = std::make_shared<WorkbenchV2ProjectRepository>(
            std::make_shared<WorkbenchV2ProjectApi>(api), scriptCopyListerOver(api),
            std::make_shared<WorkbenchProjectVersionRegistry>(), &ids);
        signIn(QStringLiteral("13800000301"));
        server.requestLog().clear();
    }
    ~Stack() override {
        queue->close(QStringLiteral("test over"));
        repository.reset();
    }

    qint64 makeProject() {
        StandinWorkbench wb(server.store());
        return wb
            .createProject(userId, QStringLiteral("home_start"), {}, Json(nullptr),
                           QStringLiteral("测试项目"))["projectId"]
            .get<qint64>();
    }
};

// One run of the workbench page over a project: its controller hydrated against the stand-in, the drafts of its
// scopes, the durable saves over the given key-value store and the autosave on the stack's manual clock.
struct PageRun {
    Stack& stack;
    ManualUiDispatcher dispatcher;
    std::unique_ptr<WorkbenchController> controller;
    QHash<WorkbenchRuntimeScope, std::shared_ptr<WorkbenchDraftRegistry>> registries;
    std::shared_ptr<WorkbenchDraftEditor> editor;
    std::shared_ptr<WorkbenchProjectCommands> commands;
    std::shared_ptr<WorkbenchTitleAutosave> titleAutosave;
    std::unique_ptr<WorkbenchDurableDraftSaves> saves;
    std::shared_ptr<WorkbenchPendingEdits> pending;
    std::unique_ptr<WorkbenchDraftAutosave> autosave;
    std::optional<WorkbenchHydrated> hydrated;
    int scriptSaves = 0;

    PageRun(Stack& s, qint64 projectId, std::shared_ptr<KeyValueStore> store) : stack(s) {
        WorkbenchControllerServices services;
        services.identity = [] { return std::optional<SessionIdentity>(); };
        controller = std::make_unique<WorkbenchController>(projectId, services);
        WorkbenchDraftEditor::Sources sources;
        sources.projection = [this] { return controller->currentProjection(); };
        sources.registryOf = [this](const WorkbenchRuntimeScope& scope) { return registryOf(scope); };
        sources.state = [this] { return controller->state(); };
        editor = std::make_shared<WorkbenchDraftEditor>(sources);

        WorkbenchProjectCommandsServices commandServices;
        commandServices.repository = s.repository;
        commandServices.commandQueue = [&s] { return s.queue; };
        commands = std::make_shared<WorkbenchProjectCommands>(controller.get(), commandServices);
        WorkbenchTitleAutosave::Services titleServices;
        titleServices.commands = commands;
        titleServices.repository = s.repository;
        titleServices.commandQueue = [&s] { return s.queue; };
        titleAutosave = std::make_shared<WorkbenchTitleAutosave>(controller.get(), titleServices);
        const WorkbenchTitleEditSaver titleSaver{titleAutosave, editor, {}};

        WorkbenchDurableDraftSaves::Sources saveSources;
        // The script step's save of a saved project: it commits the text into the state, as the step does, and
        // reports saved although it sends nothing.
        saveSources.saveScript = [this](QString text) -> QCoro::Task<WorkbenchCommandResult<bool>> {
            ++scriptSaves;
            WorkbenchProjectCommands::commitScriptText(controller->beginOperation(), text);
            co_return WorkbenchCommandResult<bool>::applied(true);
        };
        saveSources.saveTitle = [titleSaver](QString title) { return titleSaver.saveTitleEdit(title); };
        const QString user = QString::number(s.userId);
        saveSources.userId = [user] { return std::optional<QString>(user); };
        saves = std::make_unique<WorkbenchDurableDraftSaves>(editor, std::move(store), saveSources);
        pending = std::make_shared<WorkbenchPendingEdits>([this](QString t) { return saves->saveTitleText(t); },
                                                          [this](QString t) { return saves->saveScriptText(t); });
        autosave = std::make_unique<WorkbenchDraftAutosave>(
            [this](WorkbenchDraftKind kind, const QString& text) { editor->setProjectDraft(kind, text); }, pending,
            s.clock);
    }
    ~PageRun() { autosave->dispose(); }

    std::shared_ptr<WorkbenchDraftRegistry> registryOf(const WorkbenchRuntimeScope& scope) {
        auto& registry = registries[scope];
        if (!registry)
            registry = std::make_shared<WorkbenchDraftRegistry>(dispatcher);
        return registry;
    }

    void hydrate() {
        WorkbenchHydrationServices services;
        services.repository = stack.repository;
        services.handoff = std::make_shared<WorkbenchHydrationHandoff>();
        services.ports = std::make_shared<IdleWorkbenchStepPorts>();
        services.unsavedTexts = [this](qint64 id) { return saves->storedUnsavedTexts(id); };
        services.draftRegistryOf = [this](const WorkbenchRuntimeScope& scope) { return registryOf(scope); };
        hydrated = await(hydrateWorkbenchController(controller.get(), services));
    }
    bool settle() {
        return waitFor([&] { return !pending->isFlushing(); });
    }
};

} // namespace

class WorkbenchHydrationIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aProjectHydratesFromTheService() {
        Stack s;
        const qint64 id = s.makeProject();
        QTemporaryDir dir;
        PageRun page(s, id, KeyValueStore::open(dir.path()));
        page.hydrate();
        QCOMPARE(page.hydrated->projection->state.projectId, std::optional<qint64>(id));
        QCOMPARE(page.hydrated->projection->state.projectTitle, QStringLiteral("测试项目"));
        QCOMPARE(page.hydrated->projection->state.currentStep, WorkbenchStep::script);
        QVERIFY(!page.hydrated->restoredTexts);
    }

    // Typing restarts the 2 s title timer, so two edits 1 s apart rename the project once, 2 s after the second.
    void twoTitleEditsOneSecondApartGiveOneRename() {
        Stack s;
        const qint64 id = s.makeProject();
        QTemporaryDir dir;
        PageRun page(s, id, KeyValueStore::open(dir.path()));
        page.hydrate();

        page.autosave->onTitleEdited(QStringLiteral("第一个名字"));
        s.clock.advance(std::chrono::seconds(1));
        page.autosave->onTitleEdited(QStringLiteral("  第二个名字 "));
        s.clock.advance(std::chrono::milliseconds(1999));
        processEvents();
        QCOMPARE(s.count("PUT", titlePath(id)), 0);
        s.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(waitFor([&] { return s.count("PUT", titlePath(id)) == 1; }));
        QVERIFY(page.settle());
        QCOMPARE(s.count("PUT", titlePath(id)), 1);
        const Json sent = s.server.requestLog().matching("PUT", titlePath(id)).first().json();
        QCOMPARE(QString::fromStdString(sent["title"].get<std::string>()), QStringLiteral("第二个名字"));
        QVERIFY(!page.pending->pendingTitle());
        QCOMPARE(page.controller->state().projectTitle, QStringLiteral("第二个名字"));
    }
};

MZ_TEST(WorkbenchHydrationIntegrationTest)
#include "WorkbenchHydrationIntegrationTest.moc"
