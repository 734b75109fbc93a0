// The model catalogue and the settings of a project through the real client stack against the stand-in: read strictly,
// normalised, and refused without a live session.
#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/project/ProjectContextNormalizer.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "support/TestSupport.h"

#include "core/async/TimerSource.h"
#include "workbench/core/WorkbenchTestController.h"

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

// Each test builds its own stack, and building one signs nobody in. The test calls signIn itself,
// which is what lets withoutASessionTheCatalogueIsRefused read the catalogue with no session at
// all.
struct ModelOptionsStack : SignedInStandin {
    std::unique_ptr<Scope> scope;

    // The scope is given the same session store, controller, client and clock that the base works
    // with, so a signIn made after construction is seen by whatever the providers build later.
    ModelOptionsStack() {
        std::vector<Override> overrides = sessionViewRootOverrides();
        overrides.push_back(authSessionStoreProvider.overrideWithValue(session));
        overrides.push_back(authControllerProvider.overrideWithValue(controller));
        overrides.push_back(apiClientProvider.overrideWithValue(api));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        scope = std::make_unique<Scope>(overrides);
    }
    // The scope goes first, while the base's clock, which it holds as a plain pointer, is still
    // alive.
    ~ModelOptionsStack() override { scope.reset(); }

    // The shared future is copied into the coroutine before it is awaited. Two calls without an
    // invalidate between them wait on one load, so calling this again does not by itself ask the
    // service again.
    QCoro::Task<WorkbenchModelOptions> options() {
        SharedFuture<WorkbenchModelOptions> future = scope->read(workbenchModelOptionsProvider).future;
        co_return co_await future;
    }
};

} // namespace

class ModelOptionsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theCatalogueIsReadAndItsDefaultsNormalise() {
        ModelOptionsStack s;
        s.signIn(QStringLiteral("13800000301"));
        const WorkbenchModelOptions options = await(s.options());
        QCOMPARE(options.textModels.size(), 2);
        // The parentheses around the list are needed: without them the preprocessor would split
        // the braces at their commas and hand QCOMPARE too many arguments.
        QCOMPARE(options.videoModels.at(1).durations, (QList<int>{5, 8, 10}));
        QCOMPARE(options.videoModels.at(1).defaultDuration, std::optional<int>(8));
        QCOMPARE(options.imageModels.at(0).points.value(QStringLiteral("perImage")), 4);
        QCOMPARE(options.defaults.styleId, std::optional<qint64>(100));

        // With nullopt there are no earlier settings to keep, so the values below come from the
        // catalogue alone. The duration becomes 5 even though the second video model's own
        // default, checked above, is 8.
        const WorkbenchProjectContext context = normalizeProjectContext(options, std::nullopt);
        QCOMPARE(context.textModelId, 11);
        QCOMPARE(context.imageModelId, 21);
        QCOMPARE(context.videoModelId, 31);
        QCOMPARE(context.videoRatio, QStringLiteral("9:16"));
        QCOMPARE(context.videoResolution, QStringLiteral("720p"));
        QCOMPARE(context.videoDuration, 5);
        QCOMPARE(s.server.requestLog().matching("GET", WorkbenchModelOptionsClient::path).size(), 1);

        // Readers share one catalogue until it is invalidated.
        await(s.options());
        QCOMPARE(s.server.requestLog().matching("GET", WorkbenchModelOptionsClient::path).size(), 1);
        // Invalidating drops the shared result, and the next read loads it anew, which takes the
        // count from 1 to 2.
        s.scope->invalidate(workbenchModelOptionsProvider);
        await(s.options());
        QCOMPARE(s.server.requestLog().matching("GET", WorkbenchModelOptionsClient::path).size(), 2);
    }

    // Normalised settings saved on the service; a save under a version another device moved on is reconciled once.
    void settingsAreSavedUnderTheirVersionAndAConflictIsReconciled() {
        ModelOptionsStack s;
        s.signIn(QStringLiteral("13800000302"));
        const WorkbenchModelOptions options = await(s.options());
        auto api = s.scope->read(workbenchV2ProjectApiProvider);
        const WorkbenchV2Project created =
            await(api->createProject(QStringLiteral("home_start"), std::nullopt, QStringLiteral("create-1")));

        // The harness is made outside the scope, while the editor used below comes from it. The
        // scope's identity is therefore copied in, so that both act for the same signed-in user.
        ControllerHarness harness(created.projectId);
        harness.identity = s.scope->read(sessionIdentityProvider);
        // Project, version and context are published together, because a save is sent under the
        // version held here and that version has to belong to the context beside it.
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = created.projectId;
        state.contextVersion = created.context.contextVersion;
        state.projectContext = created.context.context;
        harness.c().publish(state);
        QCOMPARE(applyModelOptions(harness.c(), options), WorkbenchCommandResult<>::applied());

        auto editor = s.scope->read(workbenchProjectContextEditorProvider);
        // A copy of the settings, edited locally and submitted whole. The dereference relies on
        // the context published above.
        WorkbenchProjectContext chosen = *harness.c().state().projectContext;
        chosen.imageModelId = 22;
        QCOMPARE(await(editor->submit(harness.c().beginOperation(), chosen)), WorkbenchCommandResult<>::applied());
        const WorkbenchV2Project saved = await(api->fetchProject(created.projectId));
        QCOMPARE(saved.context.context.imageModelId, 22);
        // The state has to take over the version the save produced. With the old one, the next
        // save from here would conflict with this device's own change.
        QCOMPARE(harness.c().state().contextVersion, std::optional<qint64>(saved.context.contextVersion));

        // Another device changes the style; this one still holds the older version.
        Json style = Json::object();
        style["styleId"] = nullptr;
        // This goes straight through the API and past the harness, so the service moves to a newer
        // version while the controller's state keeps the one from the save above. That gap is what
        // makes the next submit conflict.
        await(api->updateContext(created.projectId, style, saved.context.contextVersion, QStringLiteral("other-1")));
        // The four video values change together and must suit model 32: if one of them were
        // replaced on the way, the comparison with the chosen settings below would fail.
        chosen.videoModelId = 32;
        chosen.videoRatio = QStringLiteral("16:9");
        chosen.videoResolution = QStringLiteral("1080p");
        chosen.videoDuration = 8;
        QCOMPARE(await(editor->submit(harness.c().beginOperation(), chosen)), WorkbenchCommandResult<>::applied());
        const WorkbenchV2Project reconciled = await(api->fetchProject(created.projectId));
        // The whole context is compared, style included. The style held in chosen was copied
        // before the other device cleared it, so on a conflict the settings submitted here win.
        QCOMPARE(reconciled.context.context, chosen);
        QCOMPARE(harness.c().state().projectContext, std::optional(chosen));
        QCOMPARE(harness.c().state().contextVersion, std::optional<qint64>(reconciled.context.contextVersion));
        const QString contextPath =
            QStringLiteral("/api/mobile/v2/workbench/projects/%1/context").arg(created.projectId);
        // Four saves: one for the image model, one from the other device, then two for the last
        // submit, the first refused for its old version and the second sent after reconciling.
        QCOMPARE(s.server.requestLog().matching("PUT", contextPath).size(), 4);
    }

    void withoutASessionTheCatalogueIsRefused() {
        ModelOptionsStack s;
        bool failed = false;
        // Whatever is thrown counts, so the test fixes that the read fails and leaves the kind of
        // failure open.
        try {
            await(s.options());
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        // The log may be empty, and then the loop checks nothing. A request that did go out must
        // have carried no credentials.
        const auto requests = s.server.requestLog().matching("GET", WorkbenchModelOptionsClient::path);
        for (const StandinRequest& request : requests)
            QVERIFY(request.header("Authorization").isEmpty());
    }
};

MZ_TEST(ModelOptionsIntegrationTest)
#include "ModelOptionsIntegrationTest.moc"
