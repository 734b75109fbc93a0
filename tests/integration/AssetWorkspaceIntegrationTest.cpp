// The asset commands in the shipped app against the stand-in: "生图" of a listed character through the page's
// callbacks (lease, project, "asset_image_single" quote, scheduler, the project's lane, repository, state), a second
// press while it runs, the creation of an asset with its failures, a generation after a creation, and a grid
// regeneration after a deletion the service refused.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "routes/AssetRoutes.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

QQuickItem* assetWorkspaceFindIn(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = assetWorkspaceFindIn(child, name))
            return found;
    return nullptr;
}

// The shipped app signed in as the demo account, on the demo project "星港来信" (its current copy lists a person,
// a scene and a prop).
struct AssetWorkspaceApp : SignedInApp {
    qint64 projectId = 0;

    AssetWorkspaceApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信" && project["ownerId"] == userId.toLongLong())
                projectId = project["projectId"].get<qint64>();
    }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        return options;
    }

    WorkbenchPage* page() {
        QQuickItem* root = assetWorkspaceFindIn(window()->contentItem(), QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    // Opens the project and waits until its assets are listed.
    WorkbenchController* openProject() {
        WorkbenchRouteData route;
        route.projectId = projectId;
        router()->go(route.location());
        const bool ready = drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && shown->controller() &&
                   !shown->controller()->state().characters.isEmpty();
        });
        return ready ? page()->controller() : nullptr;
    }
    std::shared_ptr<WorkbenchCommandQueue> lane() { return scope().read(workbenchCommandQueueProvider); }
    void script(qint64 assetId, const QString& outcome, int polls) {
        StandinAssetImageSettings settings;
        settings.perAsset.insert(assetId, StandinAssetTaskScript{outcome, polls});
        standinSetAssetImages(server, settings);
    }
    // The quotes of this account that a submission used.
    int spentQuotes() {
        int spent = 0;
        for (const Json& quote : server.store().table("pricing_quotes"))
            if (quote["userId"] == userId.toLongLong() && !quote["usedBy"].is_null())
                ++spent;
        return spent;
    }
    std::optional<Json> lastSingleQuoteScope() {
        std::optional<Json> scope;
        for (const Json& reply : server.store().table("pricing_replies"))
            if (reply["userId"] == userId.toLongLong() && reply["reply"].contains("scope"))
                scope = reply["reply"]["scope"];
        return scope;
    }
    QString copyPath(const WorkbenchController& controller) const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2")
            .arg(projectId)
            .arg(controller.state().currentScriptCopyId.value_or(0));
    }
    static std::optional<WorkbenchV2Asset> listed(const WorkbenchState& state, const QString& id) {
        for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props})
            for (const WorkbenchV2Asset& asset : *list)
                if (asset.id == id)
                    return asset;
        return std::nullopt;
    }
};

template <class T> struct AssetWorkspaceRun {
    std::optional<T> value;
    std::optional<QString> failure;
};

template <class T> std::shared_ptr<AssetWorkspaceRun<T>> assetWorkspaceStart(QCoro::Task<T> task) {
    auto run = std::make_shared<AssetWorkspaceRun<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<AssetWorkspaceRun<T>> into) -> QCoro::Task<> {
        try {
            into->value = co_await std::move(inner);
        } catch (const AppFailure& failure) {
            into->failure = failure.message();
        }
    }(std::move(task), run);
    return run;
}

} // namespace

class AssetWorkspaceIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // "生图" of the listed character through the page's callbacks: quoted for that asset's main image, the quote
    // spent by one submission, the command on the project's lane under its label, supervised to success; the new
    // main image lands in the published state with the notice and the asset marked generated.
    void theMainImageOfAListedAssetIsGeneratedThroughThePage() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        app.script(person.id.toLongLong(), QStringLiteral("success"), 2);
        const int quotesBefore = app.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote"));

        WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        const AssetReferenceCallbacks callbacks = actions.referenceCallbacks();
        QVERIFY(callbacks.generateMainImage);
        callbacks.generateMainImage(person);

        const QString label = QStringLiteral("generate-asset-images-") + person.id;
        QVERIFY(app.drive([&] { return app.lane()->runningLabel(app.projectId) == label; }, 200ms));
        QVERIFY(app.drive([&] {
            const auto now = AssetWorkspaceApp::listed(controller->state(), person.id);
            return now && now->generationStatus == QLatin1String("generated") &&
                   now->mainImageUrl != person.mainImageUrl && controller->state().busy == WorkbenchBusy::none;
        }));
        QCOMPARE(app.spentQuotes(), 1);
        QVERIFY(app.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) > quotesBefore);
        const std::optional<Json> scope = app.lastSingleQuoteScope();
        QVERIFY(scope);
        QCOMPARE((*scope)["assetId"].get<qint64>(), person.id.toLongLong());
        QCOMPARE((*scope)["slotType"].get<std::string>(), std::string("main"));
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                       QStringLiteral("/image-slots/generate")),
                 1);
        const WorkbenchProjectionPtr published = controller->publishedProjection();
        QVERIFY(published);
        QVERIFY(AssetWorkspaceApp::listed(controller->state(), person.id)->mainImageUrl != person.mainImageUrl);
        QVERIFY(app.lane()->runningLabel(app.projectId).isEmpty());
    }

    // A second press while the first generation runs is refused as a duplicate and sends nothing; the user's edit
    // of the name during the run survives the image that lands.
    void aSecondPressIsADuplicateAndAnEditedNameSurvives() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        app.script(person.id.toLongLong(), QStringLiteral("success"), 3);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const auto first = assetWorkspaceStart(assets->generateMainImage(person));
        const auto second = assetWorkspaceStart(assets->generateMainImage(person));
        QVERIFY(second->value);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::blocked);
        QCOMPARE(second->value->reason, std::optional(WorkbenchCommandReason::duplicate));

        const QString label = QStringLiteral("generate-asset-images-") + person.id;
        QVERIFY(app.drive([&] { return app.lane()->runningLabel(app.projectId) == label; }, 200ms));
        WorkbenchState edited = controller->state();
        edited.characters[0].name = QStringLiteral("改名的船长");
        controller->publish(edited);

        QVERIFY(app.drive([&] { return first->value.has_value() || first->failure.has_value(); }));
        QVERIFY2(first->value, qPrintable(first->failure.value_or(QString())));
        QCOMPARE(first->value->status, WorkbenchCommandStatus::applied);
        const auto now = AssetWorkspaceApp::listed(controller->state(), person.id);
        QCOMPARE(now->name, QStringLiteral("改名的船长"));
        QCOMPARE(now->generationStatus, QStringLiteral("generated"));
        QVERIFY(now->mainImageUrl != person.mainImageUrl);
        QCOMPARE(app.spentQuotes(), 1);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                       QStringLiteral("/image-slots/generate")),
                 1);
    }

    // A failed task marks the asset "failed" and passes its text on; busy is back to none.
    void aFailedGenerationMarksTheAsset() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        app.script(scene.id.toLongLong(), QStringLiteral("failure"), 1);
        const auto run = assetWorkspaceStart(controller->assetWorkspace()->generateMainImage(scene));
        QVERIFY(app.drive([&] { return run->value.has_value() || run->failure.has_value(); }));
        QVERIFY(run->value);
        QCOMPARE(run->value->status, WorkbenchCommandStatus::failed);
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), scene.id)->generationStatus, QStringLiteral("failed"));
        QCOMPARE(controller->state().busy, WorkbenchBusy::none);
    }

    void creationFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("reference");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("notice");
        QTest::newRow("blank name") << QStringLiteral("   ") << std::optional<QString>() << QString()
                                    << QStringLiteral("请输入道具标题");
        QTest::newRow("reference image") << QStringLiteral("铜钥匙")
                                         << std::optional<QString>(QStringLiteral("https://img.example/a.png"))
                                         << QStringLiteral("后端接口尚未提供：新建素材时不支持预上传参考图")
                                         << QString();
    }
    // A blank name sends nothing and says so (failed/validation); a reference image fails with the repository's
    // text and leaves no placeholder behind. Neither reaches the service's creation route.
    void creationFailures() {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, reference);
        QFETCH(QString, failure);
        QFETCH(QString, notice);
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchState before = controller->state();
        const auto run = assetWorkspaceStart(controller->assetWorkspace()->createAssetAndGenerate(
            WorkbenchAssetKind::prop, name, QStringLiteral("一把旧钥匙"), reference));
        QVERIFY(app.drive([&] { return run->value.has_value() || run->failure.has_value(); }, 100ms));
        if (failure.isEmpty()) {
            QVERIFY(run->value);
            QCOMPARE(run->value->status, WorkbenchCommandStatus::failed);
            QCOMPARE(run->value->reason, std::optional(WorkbenchCommandReason::validation));
        } else {
            QCOMPARE(run->failure, std::optional(failure));
        }
        if (!notice.isEmpty())
            QCOMPARE(controller->state().notice, notice);
        QCOMPARE(controller->state().props, before.props);
        QCOMPARE(controller->state().propCount, before.propCount);
        QCOMPARE(controller->state().busy, WorkbenchBusy::none);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets")), 0);
    }

    // A created prop goes from placeholder to the created asset and on to its generated image, with the created
    // asset's versions; a later generation of another asset of the copy then succeeds (the creation advanced every
    // listed asset's script version) and is not marked failed.
    void aCreationThenAnotherGenerationSucceed() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const int props = controller->state().props.size();
        const auto created = assetWorkspaceStart(controller->assetWorkspace()->createAssetAndGenerate(
            WorkbenchAssetKind::prop, QStringLiteral(" 铜钥匙 "), QStringLiteral("一把旧钥匙"), std::nullopt));
        QVERIFY(app.drive([&] { return controller->state().props.size() == props + 1; }, 100ms));
        QVERIFY(app.drive([&] { return created->value.has_value() || created->failure.has_value(); }));
        QVERIFY2(created->value, qPrintable(created->failure.value_or(QString())));
        QCOMPARE(created->value->status, WorkbenchCommandStatus::applied);
        const WorkbenchState afterCreation = controller->state();
        QCOMPARE(afterCreation.props.size(), props + 1);
        const WorkbenchV2Asset prop = afterCreation.props.last();
        QVERIFY(!prop.isPending);
        QCOMPARE(prop.name, QStringLiteral("铜钥匙"));
        QCOMPARE(prop.generationStatus, QStringLiteral("generated"));
        QCOMPARE(prop.scriptVersion, afterCreation.scriptVersion);
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets")), 1);

        const WorkbenchV2Asset person = afterCreation.characters.at(0);
        QCOMPARE(person.scriptVersion, afterCreation.scriptVersion);
        const auto generated = assetWorkspaceStart(controller->assetWorkspace()->generateMainImage(person));
        QVERIFY(app.drive([&] { return generated->value.has_value() || generated->failure.has_value(); }));
        QVERIFY2(generated->value, qPrintable(generated->failure.value_or(QString())));
        QCOMPARE(generated->value->status, WorkbenchCommandStatus::applied);
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus,
                 QStringLiteral("generated"));
    }

    // The deletion puts an id into the removed set before its request; when the service refuses, the asset stays
    // listed, and a grid regeneration of it still runs (the listed copy decides, not the set).
    void aGridRegenerationAfterARefusedDeletionRuns() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        ScriptCopyWorkspaceController assets(scriptCopyWorkspaceMembers(*controller, app.scope()));
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        assets.markRemoved(scene.id);
        QVERIFY(assets.latestCopy(scene));
        const auto run = assetWorkspaceStart(assets.regenerateGridCell(scene, 2));
        QVERIFY(app.drive([&] { return run->value.has_value() || run->failure.has_value(); }));
        QVERIFY2(run->value, qPrintable(run->failure.value_or(QString())));
        QVERIFY(run->value->has_value());
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets/") + scene.id +
                                       QStringLiteral("/image-slots/generate")),
                 1);
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), scene.id)->scriptVersion,
                 controller->state().scriptVersion);
    }

    // A queued generation is cancelled once (with the notice); a second cancel, or one of a started task, is false.
    void aQueuedGenerationIsCancelledOnce() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        app.script(person.id.toLongLong(), QStringLiteral("running"), 0);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const auto running = assetWorkspaceStart(assets->generateMainImage(person));
        QVERIFY(app.drive([&] { return !app.lane()->runningLabel(app.projectId).isEmpty(); }, 200ms));
        // The default lane runs one task at a time: the scene's generation waits behind the person's.
        const auto waiting = assetWorkspaceStart(assets->generateMainImage(scene));
        QVERIFY(!assets->cancelQueuedImageGeneration(person));
        QVERIFY(assets->cancelQueuedImageGeneration(scene));
        QCOMPARE(controller->state().notice, scene.name + QStringLiteral(" 生图已取消"));
        QVERIFY(!assets->cancelQueuedImageGeneration(scene));
        QVERIFY(app.drive([&] { return waiting->value.has_value(); }, 100ms));
        QCOMPARE(waiting->value->status, WorkbenchCommandStatus::cancelled);

        // The started one is stopped here, so that nothing is left waiting when the app goes.
        const auto scheduler = app.scope().read(workbenchTaskSchedulerProvider);
        for (const WorkbenchAiTaskRecord& record : scheduler->records())
            if (record.targetId == person.id && record.isActive())
                app.scope().read(workbenchTaskSignalHubProvider)->cancelTask(record.id);
        QVERIFY(app.drive([&] { return running->value.has_value() || running->failure.has_value(); }, 100ms));
    }
};

MZ_TEST(AssetWorkspaceIntegrationTest)
#include "AssetWorkspaceIntegrationTest.moc"
