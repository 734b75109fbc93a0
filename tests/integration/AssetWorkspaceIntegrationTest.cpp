// The asset commands in the shipped app against the stand-in: "生图" of a listed character through the page's
// callbacks (lease, project, "asset_image_single" quote, scheduler, the project's lane, repository, state), a second
// press while it runs, the creation of an asset with its failures, a generation after a creation, and a grid
// regeneration after a deletion the service refused.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "PendingTask.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/network/HttpClient.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"
#include "design/KeyedListModel.h"
#include "features/workbench/assets/controller/AssetWorkspaceState.h"
#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/assets/ui/StyleGalleryModel.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/WorkbenchCommandQueue.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageDialogs.h"
#include "features/workbench/page/body/WorkbenchStepHost.h"
#include "routes/AssetRoutes.h"
#include "routes/AuthRefreshRoutes.h"
#include "routes/PricingRoutes.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The save dialog of the page: answers a path in a temporary folder under the suggested name (or none), and keeps
// what it was opened with.
struct AssetWorkspaceSaveDialogs final : WorkbenchPageDialogs {
    QTemporaryDir folder;
    bool cancel = false;
    QStringList suggested;
    QList<WorkbenchSaveFileType> types;

    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString suggestedName,
                                                       QList<WorkbenchSaveFileType> offered) override {
        suggested.append(suggestedName);
        types = offered;
        const std::optional<QString> path =
            cancel ? std::nullopt : std::optional<QString>(folder.filePath(suggestedName));
        co_return path;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override {
        co_return std::nullopt;
    }
    void openStylePicker(QObject*, WorkbenchStylePickerRequest) override {}
};

// The style gallery's request, kept as the page opens it.
struct AssetWorkspaceStyleDialogs final : WorkbenchPageDialogs {
    std::optional<WorkbenchStylePickerRequest> request;

    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString, QList<WorkbenchSaveFileType>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override {
        co_return std::nullopt;
    }
    void openStylePicker(QObject*, WorkbenchStylePickerRequest opened) override { request = std::move(opened); }
};

// One row of a narrow section as it was shown: its key, status label and whether it had an image.
QString assetWorkspaceShownRow(const KeyedListModel* list, int row) {
    const QModelIndex index = list->index(row);
    const QString key = list->data(index, KeyedListModel::keyRole).toString();
    const QString status = list->data(index, list->role("statusLabel")).toString();
    const bool image = !list->data(index, list->role("imageUrl")).toString().isEmpty();
    return (key.startsWith(QLatin1String("pending-")) ? QStringLiteral("pending") : QStringLiteral("created")) +
           QLatin1Char('/') + status + (image ? QStringLiteral("/image") : QString());
}

// The project made sure of only once the gate opens, so that creations overlap before they have their project.
QCoro::Task<std::optional<qint64>>
assetWorkspaceGatedProject(SharedFuture<void> gate, std::function<QCoro::Task<std::optional<qint64>>()> real) {
    co_await gate;
    QCoro::Task<std::optional<qint64>> ensuring = real();
    co_return co_await std::move(ensuring);
}

// The shipped app signed in as the demo account, on the demo project "星港来信" (its current copy lists a person,
// a scene and a prop).
struct AssetWorkspaceApp : SignedInApp {
    qint64 projectId = 0;
    // Every toast shown (the workbench's notices are shown once and cleared), with its tone.
    QStringList toasts;
    QList<AppFeedbackTone> tones;
    QObject toastWatch;

    explicit AssetWorkspaceApp(std::vector<Override> overrides = {}) : SignedInApp(demo(std::move(overrides))) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信" && project["ownerId"] == userId.toLongLong())
                projectId = project["projectId"].get<qint64>();
        QObject::connect(&AppToastQueue::instance(), &AppToastQueue::changed, &toastWatch, [this] {
            if (const std::optional<AppToastMessage> shown = AppToastQueue::instance().current())
                if (toasts.isEmpty() || toasts.last() != shown->message) {
                    toasts.append(shown->message);
                    tones.append(shown->tone);
                }
        });
    }
    static Options demo(std::vector<Override> overrides) {
        Options options;
        options.overrides = std::move(overrides);
        options.phone = StandinWorkbench::demoMobile();
        return options;
    }

    WorkbenchPage* page() {
        QQuickItem* root = findIn(window()->contentItem(), QStringLiteral("workbench-page"), false);
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    // Opens the project and waits until its assets are listed.
    WorkbenchController* openProject() {
        open(projectId);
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
    // The asset's record on the service.
    Json* onService(const WorkbenchV2Asset& asset) {
        for (Json& copy : server.store().table("workbench_script_copies"))
            for (const char* list : {"people", "scenes", "props"})
                if (copy["scriptData"].contains(list))
                    for (Json& entry : copy["scriptData"][list])
                        if (entry["assetId"] == asset.id.toLongLong())
                            return &entry;
        return nullptr;
    }
    // The asset goes from its copy on the service (the client still lists it).
    void dropOnService(const WorkbenchV2Asset& asset) {
        for (Json& copy : server.store().table("workbench_script_copies"))
            for (const char* list : {"people", "scenes", "props"})
                if (copy["scriptData"].contains(list)) {
                    Json& entries = copy["scriptData"][list];
                    for (auto it = entries.begin(); it != entries.end();)
                        it = (*it)["assetId"] == asset.id.toLongLong() ? entries.erase(it) : it + 1;
                }
    }
    int generations(const WorkbenchController& controller, const WorkbenchV2Asset& asset) {
        return count("POST", copyPath(controller) + QStringLiteral("/assets/") + asset.id +
                                 QStringLiteral("/image-slots/generate"));
    }
    // The image tasks the service started for this account's slot generations.
    int imageTasks() {
        return StandinPaidRequests(server.store(), QStringLiteral("asset-slot-generation"))
            .accepted(userId.toLongLong());
    }
    // The next poll of any task answers with `fault` (its path is known only once it is asked for).
    void faultNextPoll(const StandinFault& fault) {
        auto* watch = new QObject(&toastWatch);
        QObject::connect(&server, &StandinServer::requestReceived, watch, [this, watch, fault](int index) {
            const StandinRequest& request = server.requestLog().entries().at(index);
            if (request.method != "GET" ||
                !request.path.startsWith(QLatin1String("/api/mobile/v2/workbench/ai-tasks/")))
                return;
            server.faults().push("GET", request.path, fault);
            watch->deleteLater();
            QObject::disconnect(&server, nullptr, watch, nullptr);
        });
    }
    static std::optional<WorkbenchV2Asset> listed(const WorkbenchState& state, const QString& id) {
        for (const QList<WorkbenchV2Asset>* list : {&state.scenes, &state.characters, &state.props})
            for (const WorkbenchV2Asset& asset : *list)
                if (asset.id == id)
                    return asset;
        return std::nullopt;
    }
};

QCoro::Task<WorkbenchStyleCatalog> assetWorkspaceCatalog(SharedFuture<WorkbenchStyleCatalog> catalog) {
    co_return co_await catalog;
}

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

    // A paid image through the page's "生图" under every fault its submission can meet: one task per press, the
    // outcome told in the right words and tone (a task that may still run is never a failure), the card never
    // "failed" for a task that may still run, and a second press neither pays the first task twice nor resends a
    // spent quote.
    void aPaidImageSurvivesEachFault_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("tasksAfterSecondPress");
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        const int none = -1;
        QTest::newRow("reply lost after acceptance")
            << QStringLiteral("dropReply") << QString() << none << QStringLiteral("generated") << 1 << 2;
        // Every ask under the key loses its answer: the project's list of unfinished tasks tells the one bought.
        QTest::newRow("every answer lost")
            << QStringLiteral("allLost") << QString() << none << QStringLiteral("generated") << 1 << 2;
        QTest::newRow("malformed reply") << QStringLiteral("malformedReply") << QString() << none
                                         << QStringLiteral("generated") << 1 << 2;
        // A gateway lost the service's answer after the service took the task: asked again under the key, the
        // same task.
        QTest::newRow("bad gateway after acceptance")
            << QStringLiteral("gateway502") << QString() << none << QStringLiteral("generated") << 1 << 2;
        QTest::newRow("gateway time-out after acceptance")
            << QStringLiteral("gateway504") << QString() << none << QStringLiteral("generated") << 1 << 2;
        // The task ends well on the service: recovery follows it on to its image.
        QTest::newRow("malformed poll") << QStringLiteral("malformedPoll") << running << int(AppFeedbackTone::info)
                                        << QString() << 1 << 2;
        QTest::newRow("poll time-out") << QStringLiteral("timeout") << running << int(AppFeedbackTone::info)
                                       << QStringLiteral("generating") << 1 << 1;
        // The task outlives the run's polls and then ends: recovery follows it on, its image lands without a press,
        // and only the next press buys another.
        QTest::newRow("poll time-out, then the task ends")
            << QStringLiteral("timeoutThenEnds") << running << int(AppFeedbackTone::info) << QString() << 1 << 2;
        QTest::newRow("task failed then pressed again")
            << QStringLiteral("taskFailed") << QStringLiteral("图片生成失败") << int(AppFeedbackTone::error)
            << QStringLiteral("failed") << 1 << 2;
        QTest::newRow("read after success fails")
            << QStringLiteral("readFails") << QString() << none << QStringLiteral("generated") << 1 << 2;
        // The project moved on (loaded again) while its task ran and then failed: the run ends stale after its
        // submission spent the token, so the next press prices afresh instead of resending it.
        QTest::newRow("stale after its submission")
            << QStringLiteral("staleAfterSubmission") << QString() << none << QString() << 1 << 2;
        // The project moves on while the task runs and the run waits between two polls: the run still ends (the
        // project's lane serves the next press), and the task's image still lands.
        QTest::newRow("stale between polls")
            << QStringLiteral("staleBetweenPolls") << QString() << none << QString() << 1 << 2;
        QTest::newRow("quote not enough") << QStringLiteral("notEnough") << QStringLiteral("积分不足，请先充值")
                                          << int(AppFeedbackTone::warning) << QString() << 0 << 0;
    }
    void aPaidImageSurvivesEachFault() {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QFETCH(QString, card);
        QFETCH(int, tasks);
        QFETCH(int, tasksAfterSecondPress);
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        const QString generate = app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                 QStringLiteral("/image-slots/generate");
        app.script(person.id.toLongLong(), QStringLiteral("success"), 1);
        StandinFault injected;
        std::chrono::milliseconds step = 1s;
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            // The transport sends a POST again once when the connection closes before any byte of the answer.
            app.server.faults().push("POST", generate, injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            // Three asks under the key, each sent twice by the transport.
            app.server.faults().push("POST", generate, injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", generate, injected);
        } else if (fault.startsWith(QLatin1String("gateway"))) {
            injected.status = fault.endsWith(QLatin1String("502")) ? 502 : 504;
            injected.routeFirst = true;
            app.server.faults().push("POST", generate, injected);
        } else if (fault == QLatin1String("malformedPoll")) {
            injected.malformedBody = true;
            app.faultNextPoll(injected);
        } else if (fault == QLatin1String("timeout")) {
            app.script(person.id.toLongLong(), QStringLiteral("running"), 0);
            step = 30s;
        } else if (fault == QLatin1String("timeoutThenEnds")) {
            // More running polls than the run observes.
            app.script(person.id.toLongLong(), QStringLiteral("success"), 25);
            step = 30s;
        } else if (fault == QLatin1String("taskFailed")) {
            app.script(person.id.toLongLong(), QStringLiteral("failure"), 1);
        } else if (fault == QLatin1String("staleBetweenPolls")) {
            app.script(person.id.toLongLong(), QStringLiteral("success"), 1);
            // Once the first poll has answered, while the run waits for the next one.
            auto* watch = new QObject(&app.toastWatch);
            QObject::connect(&app.server, &StandinServer::requestReceived, watch, [&app, controller, watch](int index) {
                const StandinRequest& request = app.server.requestLog().entries().at(index);
                if (request.method != "GET" ||
                    !request.path.startsWith(QLatin1String("/api/mobile/v2/workbench/ai-tasks/")))
                    return;
                QObject::disconnect(&app.server, nullptr, watch, nullptr);
                watch->deleteLater();
                const QPointer<WorkbenchController> held = controller;
                app.scope().read(timerSourceProvider)->schedule(10s, [held] {
                    if (held)
                        held->bumpProjectEpoch();
                });
            });
        } else if (fault == QLatin1String("staleAfterSubmission")) {
            app.script(person.id.toLongLong(), QStringLiteral("failure"), 1);
            // The project is loaded again (what a new load does to the work begun before it) while the poll that
            // tells the task failed is on its way.
            auto* watch = new QObject(&app.toastWatch);
            auto polls = std::make_shared<int>(0);
            QObject::connect(
                &app.server, &StandinServer::requestReceived, watch, [&app, controller, watch, polls](int index) {
                    const StandinRequest& request = app.server.requestLog().entries().at(index);
                    if (request.method != "GET" ||
                        !request.path.startsWith(QLatin1String("/api/mobile/v2/workbench/ai-tasks/")) || ++*polls < 2)
                        return;
                    controller->bumpProjectEpoch();
                    QObject::disconnect(&app.server, nullptr, watch, nullptr);
                    watch->deleteLater();
                });
        } else if (fault == QLatin1String("readFails")) {
            injected.status = 500;
            // More than the client's retries of a read.
            app.server.faults().push("GET",
                                     app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                         QStringLiteral("/image-slots"),
                                     injected, 4);
        } else if (fault == QLatin1String("notEnough")) {
            StandinPricingSettings pricing;
            pricing.enough = false;
            pricing.canSubmit = true;
            standinSetPricing(app.server, pricing);
        }
        WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        const AssetReferenceCallbacks callbacks = actions.referenceCallbacks();
        // No run of the scheduler is left (its lease on the asset goes with it).
        const auto schedulerIdle = [&] {
            for (const WorkbenchAiTaskRecord& record : app.scope().read(workbenchTaskSchedulerProvider)->records())
                if (record.status == WorkbenchAiTaskStatus::queued || record.status == WorkbenchAiTaskStatus::running)
                    return false;
            return true;
        };
        const auto settled = [&](int posts) {
            return app.generations(*controller, person) >= posts && app.idle() && schedulerIdle() &&
                   app.lane()->runningLabel(app.projectId).isEmpty() &&
                   controller->state().busy == WorkbenchBusy::none &&
                   (!text.isEmpty() || card.isEmpty() ||
                    AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus == card);
        };
        const auto shown = [&] { return text.isEmpty() || app.toasts.contains(text); };

        callbacks.generateMainImage(person);
        const bool firstSettled = app.drive([&] { return settled(tasks > 0 ? 1 : 0) && shown(); }, step, 60);
        QVERIFY2(firstSettled,
                 qPrintable(QStringLiteral("toasts %1, tasks %2, card %3, label %4, posts %5")
                                .arg(app.toasts.join(QLatin1Char('|')))
                                .arg(app.imageTasks())
                                .arg(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus)
                                .arg(app.lane()->runningLabel(app.projectId))
                                .arg(app.generations(*controller, person))));
        QCOMPARE(app.imageTasks(), tasks);
        QCOMPARE(app.spentQuotes(), tasks);
        if (!text.isEmpty()) {
            QCOMPARE(int(app.tones.at(app.toasts.indexOf(text))), tone);
            QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
        }
        if (!card.isEmpty())
            QCOMPARE(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus, card);

        if (fault == QLatin1String("timeoutThenEnds") || fault == QLatin1String("malformedPoll") ||
            fault == QLatin1String("staleBetweenPolls")) {
            const auto landed = [&] {
                const QString status = AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus;
                return status == QLatin1String("generated") || status == QLatin1String("success");
            };
            QVERIFY2(app.drive([&] { return landed() && app.idle(); }, 2s, 300),
                     qPrintable(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus));
            QCOMPARE(app.imageTasks(), 1);
        }
        // The next press after the outcome: a fresh quote for a run that reached the service, one task at most. (The
        // press's command lets its lease on the asset go a few event turns after the outcome shows.)
        app.drive([] { return false; }, 1s, 3);
        app.server.faults().clear();
        app.script(person.id.toLongLong(), QStringLiteral("success"), 1);
        const int posts = app.generations(*controller, person);
        const WorkbenchV2Asset pressed = *AssetWorkspaceApp::listed(controller->state(), person.id);
        callbacks.generateMainImage(pressed);
        QVERIFY2(app.drive([&] { return app.generations(*controller, person) > posts || tasks == 0; }, step, 60),
                 qPrintable(app.toasts.join(u'|')));
        QVERIFY(app.drive(
            [&] {
                return app.idle() && controller->state().busy == WorkbenchBusy::none &&
                       app.lane()->runningLabel(app.projectId).isEmpty() &&
                       (tasksAfterSecondPress == tasks ||
                        AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus ==
                            QLatin1String("generated"));
            },
            step, 60));
        QCOMPARE(app.imageTasks(), tasksAfterSecondPress);
        QCOMPARE(app.spentQuotes(), tasksAfterSecondPress);
        if (tasksAfterSecondPress > tasks)
            QCOMPARE(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus,
                     QStringLiteral("generated"));
    }

    void aGridOrBatchSurvivesEachFault_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("firstApplied");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("tasksAfterSecondPress");
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        for (const QString& road : {QStringLiteral("grid"), QStringLiteral("batch")}) {
            const QByteArray name = road.toUtf8();
            // The answer lost once (the transport's resend included) or unreadable: asked again under the key, the
            // same task.
            QTest::addRow("%s: reply lost after acceptance", name.constData())
                << road << QStringLiteral("dropReply") << true << QString() << 1 << 2;
            QTest::addRow("%s: malformed reply", name.constData())
                << road << QStringLiteral("malformedReply") << true << QString() << 1 << 2;
            QTest::addRow("%s: bad gateway after acceptance", name.constData())
                << road << QStringLiteral("gateway502") << true << QString() << 1 << 2;
            // The task succeeded and the read of its result fails: still a success, nothing bought twice.
            QTest::addRow("%s: read after success fails", name.constData())
                << road << QStringLiteral("readFails") << true << QString() << 1 << 2;
            // A task the service ran and that failed: its words, and the next press prices afresh and runs.
            QTest::addRow("%s: task failed then pressed again", name.constData())
                << road << QStringLiteral("taskFailed") << false << QStringLiteral("图片生成失败") << 1 << 2;
            // Priced beyond the balance: nothing bought; the next press, funded, buys one.
            QTest::addRow("%s: quote not enough", name.constData())
                << road << QStringLiteral("notEnough") << false << QStringLiteral("积分不足，请先充值") << 0 << 1;
        }
        // Every ask under the key loses its answer: the project's list of unfinished tasks tells the one bought.
        QTest::newRow("grid: every answer lost")
            << QStringLiteral("grid") << QStringLiteral("allLost") << true << QString() << 1 << 2;
        // A batch's parent task is listed beside its children, so the list cannot tell which one was bought: it is
        // still being submitted, and the next press asks again under the same key for the same task.
        QTest::newRow("batch: every answer lost") << QStringLiteral("batch") << QStringLiteral("allLost") << false
                                                  << QStringLiteral("任务正在提交中，请稍后在项目中查看") << 1 << 1;
        // A task whose end could not be read is still running: never failed (recovery follows it on).
        for (const QString& road : {QStringLiteral("grid"), QStringLiteral("batch")}) {
            const QByteArray name = road.toUtf8();
            QTest::addRow("%s: malformed poll", name.constData())
                << road << QStringLiteral("malformedPoll") << false << running << 1 << -1;
            QTest::addRow("%s: poll time-out", name.constData())
                << road << QStringLiteral("timeout") << false << running << 1 << -1;
        }
        // Pressed again while that task still runs: refused with the still-running text or the running task taken,
        // never a second task or quote.
        QTest::newRow("grid: pressed again after an unreadable poll")
            << QStringLiteral("grid") << QStringLiteral("malformedPollPressedAgain") << false << running << 1 << 1;
        QTest::newRow("batch: pressed again after an unreadable poll")
            << QStringLiteral("batch") << QStringLiteral("malformedPollPressedAgain") << false << running << 1 << 1;
    }
    // A kind's batch whose poll could not be read is still running at a restart: a press after the restart buys no
    // second batch.
    void aBatchRunningAtARestartIsNotBoughtAgain() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        StandinAssetImageSettings settings;
        settings.outcome = QStringLiteral("success");
        settings.runningPolls = 40;
        settings.perAsset.insert(scene.id.toLongLong(), StandinAssetTaskScript{settings.outcome, 40});
        standinSetAssetImages(app.server, settings);
        const auto bought = [&] {
            return StandinPaidRequests(app.server.store(), QStringLiteral("asset-kind-generation"))
                .accepted(app.userId.toLongLong());
        };
        StandinFault malformed;
        malformed.malformedBody = true;
        app.faultNextPoll(malformed);
        const auto first = assetWorkspaceStart(controller->assetWorkspace()->regenerateKind(WorkbenchAssetKind::scene));
        QVERIFY(app.drive([&] { return (first->value || first->failure) && app.idle(); }, 1s, 60));
        QCOMPARE(bought(), 1);

        app.restart();
        controller = app.openProject();
        QVERIFY(controller);
        const auto again = assetWorkspaceStart(controller->assetWorkspace()->regenerateKind(WorkbenchAssetKind::scene));
        QVERIFY(app.drive([&] { return ((again->value || again->failure) && app.idle()) || bought() > 1; }, 1s, 60));
        QCOMPARE(bought(), 1);
        QCOMPARE(app.spentQuotes(), 1);
        QVERIFY(again->value);
        QCOMPARE(again->value->status, WorkbenchCommandStatus::blocked);

        // Once the service has ended that batch, a press buys the next one.
        settings.perAsset.insert(scene.id.toLongLong(), StandinAssetTaskScript{settings.outcome, 0});
        settings.runningPolls = 0;
        standinSetAssetImages(app.server, settings);
        std::shared_ptr<AssetWorkspaceRun<WorkbenchCommandResult<>>> next;
        for (int i = 0; i < 60 && bought() < 2; ++i) {
            next = assetWorkspaceStart(controller->assetWorkspace()->regenerateKind(WorkbenchAssetKind::scene));
            QVERIFY(app.drive([&] { return (next->value || next->failure) && app.idle(); }, 1s, 60));
        }
        QCOMPARE(bought(), 2);
        QCOMPARE(app.spentQuotes(), 2);
    }

    // A grid regeneration and a kind's batch through the page controller's asset workspace under each fault: one
    // task per press, the outcome in its own words (never the network text), and the next press prices afresh only
    // once the outcome is known (-1: not pressed again).
    void aGridOrBatchSurvivesEachFault() {
        QFETCH(QString, road);
        QFETCH(QString, fault);
        QFETCH(bool, firstApplied);
        QFETCH(QString, message);
        QFETCH(int, tasks);
        QFETCH(int, tasksAfterSecondPress);
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        const bool grid = road == QLatin1String("grid");
        const QString post = app.copyPath(*controller) +
                             (grid ? QStringLiteral("/assets/") + scene.id + QStringLiteral("/image-slots/generate")
                                   : QStringLiteral("/assets/scene/main-images/generate"));
        // The scene's slot tasks and a kind's parent task end alike.
        const auto scriptAll = [&](const QString& outcome, int polls) {
            StandinAssetImageSettings settings;
            settings.outcome = outcome;
            settings.runningPolls = polls;
            settings.perAsset.insert(scene.id.toLongLong(), StandinAssetTaskScript{outcome, polls});
            standinSetAssetImages(app.server, settings);
        };
        scriptAll(QStringLiteral("success"), 1);
        const auto bought = [&] {
            return StandinPaidRequests(app.server.store(), grid ? QStringLiteral("asset-slot-generation")
                                                                : QStringLiteral("asset-kind-generation"))
                .accepted(app.userId.toLongLong());
        };
        StandinFault injected;
        std::chrono::milliseconds step = 1s;
        if (fault == QLatin1String("dropReply")) {
            injected.dropReply = true;
            app.server.faults().push("POST", post, injected, 2);
        } else if (fault == QLatin1String("allLost")) {
            injected.dropReply = true;
            app.server.faults().push("POST", post, injected, 6);
        } else if (fault == QLatin1String("malformedReply")) {
            injected.malformedBody = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("gateway502")) {
            injected.status = 502;
            injected.routeFirst = true;
            app.server.faults().push("POST", post, injected);
        } else if (fault == QLatin1String("malformedPoll")) {
            injected.malformedBody = true;
            app.faultNextPoll(injected);
        } else if (fault == QLatin1String("malformedPollPressedAgain")) {
            // Runs on well past the second press.
            scriptAll(QStringLiteral("success"), 40);
            injected.malformedBody = true;
            app.faultNextPoll(injected);
        } else if (fault == QLatin1String("taskFailed")) {
            scriptAll(QStringLiteral("failure"), 1);
        } else if (fault == QLatin1String("timeout")) {
            scriptAll(QStringLiteral("running"), 0);
            step = 30s;
        } else if (fault == QLatin1String("notEnough")) {
            StandinPricingSettings pricing;
            pricing.enough = false;
            pricing.canSubmit = true;
            standinSetPricing(app.server, pricing);
        }
        const auto press = [&] {
            const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
            const WorkbenchV2Asset now = *AssetWorkspaceApp::listed(controller->state(), scene.id);
            return grid ? assetWorkspaceStart(assets->regenerateAsset(now, 2))
                        : assetWorkspaceStart(assets->regenerateKind(WorkbenchAssetKind::scene));
        };
        const auto shownPictures = [&] {
            const WorkbenchV2Asset now = *AssetWorkspaceApp::listed(controller->state(), scene.id);
            return now.slotImageUrls.join(u' ') + QLatin1Char(' ') + now.mainImageUrl;
        };
        const QString shownBefore = shownPictures();
        const auto run = press();
        if (fault == QLatin1String("readFails")) {
            // Once the task is bought, every read of the copy fails for a while.
            QVERIFY(app.drive([&] { return bought() == 1; }, 1s, 30));
            injected.status = 500;
            app.server.faults().push("GET", app.copyPath(*controller), injected, 12);
            app.server.faults().push("GET", projectPath(app.projectId), injected, 12);
        }
        QVERIFY(app.drive([&] { return (run->value || run->failure) && app.idle(); }, step, 60));
        QVERIFY2(run->value, qPrintable(run->failure.value_or(QString())));
        QVERIFY2((run->value->status == WorkbenchCommandStatus::applied) == firstApplied,
                 qPrintable(run->value->toString()));
        // A batch answers in its result; a grid cell tells its outcome in the step's notice.
        if (!message.isEmpty())
            QVERIFY2(run->value->message == message || app.drive([&] { return app.toasts.contains(message); }, 1s, 5),
                     qPrintable(run->value->toString() + QLatin1Char(' ') + app.toasts.join(u'|')));
        QCOMPARE(bought(), tasks);
        QCOMPARE(app.spentQuotes(), tasks);
        QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
        QCOMPARE(controller->state().busy, WorkbenchBusy::none);
        if (tasksAfterSecondPress < 0)
            return;
        if (fault == QLatin1String("malformedPollPressedAgain")) {
            app.toasts.clear();
            app.tones.clear();
            const auto quotes = [&] {
                int issued = 0;
                for (const Json& quote : app.server.store().table("pricing_quotes"))
                    issued += quote["userId"] == app.userId.toLongLong() ? 1 : 0;
                return issued;
            };
            const int quotedBefore = quotes();
            const auto again = press();
            // Its outcome, or a second task bought meanwhile.
            QVERIFY(
                app.drive([&] { return ((again->value || again->failure) && app.idle()) || bought() > 1; }, 1s, 60));
            QCOMPARE(bought(), 1);
            QVERIFY2(again->value, qPrintable(again->failure.value_or(QString())));
            QVERIFY2(again->value->message == message || again->value->status == WorkbenchCommandStatus::applied ||
                         app.drive([&] { return app.toasts.contains(message); }, 1s, 5),
                     qPrintable(again->value->toString() + QLatin1Char(' ') + app.toasts.join(u'|')));
            QCOMPARE(app.spentQuotes(), 1);
            // A kind's batch known to be running is not even priced again.
            if (!grid)
                QCOMPARE(quotes(), quotedBefore);
            QVERIFY(!app.toasts.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
            // Once recovery saw the task end and read the copy again (a kind's batch shows the scene's new
            // pictures), the next press buys anew under a quote and key of its own.
            const auto ended = [&] {
                const Json data =
                    StandinPaidRequests(app.server.store(), grid ? QStringLiteral("asset-slot-generation")
                                                                 : QStringLiteral("asset-kind-generation"))
                        .entries(app.userId.toLongLong())
                        .first()["data"];
                const auto task =
                    StandinTaskEngine(app.server)
                        .peekTask(app.userId.toLongLong(), data[grid ? "taskId" : "parentTaskId"].get<qint64>());
                return task && (*task)["taskStatus"] == "success";
            };
            QVERIFY2(
                app.drive([&] { return ended() && (grid || shownPictures() != shownBefore) && app.idle(); }, 30s, 400),
                qPrintable(shownPictures()));
            scriptAll(QStringLiteral("success"), 1);
            const auto third = press();
            QVERIFY(app.drive([&] { return (third->value || third->failure) && app.idle(); }, 1s, 60));
            QVERIFY2(third->value, qPrintable(third->failure.value_or(QString())));
            QVERIFY2(third->value->status == WorkbenchCommandStatus::applied, qPrintable(third->value->toString()));
            QCOMPARE(bought(), 2);
            QCOMPARE(app.spentQuotes(), 2);
            const QList<StandinRequest> sent = app.server.requestLog().matching("POST", post);
            QVERIFY(Json::parse(sent.first().body.toStdString())["clientMutationId"] !=
                    Json::parse(sent.last().body.toStdString())["clientMutationId"]);
            return;
        }

        app.server.faults().clear();
        standinSetPricing(app.server, StandinPricingSettings());
        scriptAll(QStringLiteral("success"), 1);
        const auto again = press();
        QVERIFY(app.drive([&] { return (again->value || again->failure) && app.idle(); }, 1s, 60));
        QVERIFY2(again->value, qPrintable(again->failure.value_or(QString())));
        QVERIFY2(again->value->status == WorkbenchCommandStatus::applied, qPrintable(again->value->toString()));
        QCOMPARE(bought(), tasksAfterSecondPress);
        QCOMPARE(app.spentQuotes(), tasksAfterSecondPress);
    }

    // A main image and a regeneration of the first grid cell price the same slot of one scene, under quotes of their
    // own. The main image's quote is priced and kept without being sent (the scene changed while it was priced, so
    // its run ended before its submission); the cell pressed beside it buys under a quote of its own, and the next
    // "生图" sends the kept one.
    void aMainImageAndAGridCellOfOneAssetKeepSeparateQuotes() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        app.script(scene.id.toLongLong(), QStringLiteral("success"), 1);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const QString post =
            app.copyPath(*controller) + QStringLiteral("/assets/") + scene.id + QStringLiteral("/image-slots/generate");
        // The quotes of this scene's own slot, by idempotency key: the board prices its kinds meanwhile, and a
        // press may ask twice (the provider's first read, then the fresh fetch it keeps), in no fixed order.
        const QString quotePath = QStringLiteral("/api/mobile/v2/pricing/quote");
        const auto ofTheSlot = [&scene](const QByteArray& body) {
            const Json quoted = Json::parse(body.toStdString(), nullptr, false);
            return quoted.is_object() && quoted.contains("scope") && quoted["scope"].is_object() &&
                   quoted["scope"].value("type", std::string()) == "asset_image_single" &&
                   quoted["scope"].value("assetId", qint64(0)) == scene.id.toLongLong();
        };
        const auto slotQuotes = [&] {
            QMap<std::string, std::string> tokens;
            for (const StandinRequest& request : app.server.requestLog().matching("POST", quotePath)) {
                if (!ofTheSlot(request.body))
                    continue;
                const std::string key = Json::parse(request.body.toStdString())["idempotencyKey"].get<std::string>();
                for (const Json& quote : app.server.store().table("pricing_quotes"))
                    if (quote["userId"] == app.userId.toLongLong() && quote["idempotencyKey"] == key)
                        tokens.insert(key, quote["pointQuoteToken"].get<std::string>());
            }
            return tokens;
        };
        // The scene is renamed while its main image is being priced.
        auto* watch = new QObject(&app.toastWatch);
        QObject::connect(&app.server, &StandinServer::requestReceived, watch,
                         [&app, controller, scene, watch, quotePath, ofTheSlot](int index) {
                             const StandinRequest& request = app.server.requestLog().entries().at(index);
                             if (request.method != "POST" || request.path != quotePath || !ofTheSlot(request.body))
                                 return;
                             QObject::disconnect(&app.server, nullptr, watch, nullptr);
                             watch->deleteLater();
                             WorkbenchState edited = controller->state();
                             for (WorkbenchV2Asset& listed : edited.scenes)
                                 if (listed.id == scene.id)
                                     listed.name = QStringLiteral("改名的港口");
                             controller->publish(edited);
                         });
        const auto unsent = assetWorkspaceStart(assets->generateMainImage(scene));
        QVERIFY(app.drive([&] { return (unsent->value || unsent->failure) && app.idle(); }, 1s, 60));
        QVERIFY2(unsent->value, qPrintable(unsent->failure.value_or(QString())));
        QVERIFY2(!unsent->value->isApplied(), qPrintable(unsent->value->toString()));
        QCOMPARE(app.count("POST", post), 0);
        // One of these is the quote the main image keeps.
        const QMap<std::string, std::string> kept = slotQuotes();
        QVERIFY(!kept.isEmpty());

        const auto settle = [&](const auto& run) {
            QVERIFY(app.drive([&] { return (run->value || run->failure) && app.idle(); }, 1s, 60));
            QVERIFY2(run->value, qPrintable(run->failure.value_or(QString())));
            QVERIFY2(run->value->status == WorkbenchCommandStatus::applied, qPrintable(run->value->toString()));
        };
        settle(
            assetWorkspaceStart(assets->regenerateAsset(*AssetWorkspaceApp::listed(controller->state(), scene.id), 1)));
        if (QTest::currentTestFailed())
            return;
        settle(
            assetWorkspaceStart(assets->generateMainImage(*AssetWorkspaceApp::listed(controller->state(), scene.id))));
        if (QTest::currentTestFailed())
            return;
        QList<Json> sent;
        for (const StandinRequest& request : app.server.requestLog().matching("POST", post))
            sent.append(Json::parse(request.body.toStdString()));
        QCOMPARE(sent.size(), 2);
        // The cell bought under a quote of its own, priced after the main image's; the main image sent the one it
        // kept, under its key.
        const auto tokenOf = [](const Json& body) { return body["pointQuoteToken"].get<std::string>(); };
        const auto keyOf = [](const Json& body) { return body["clientMutationId"].get<std::string>(); };
        const QMap<std::string, std::string> quoted = slotQuotes();
        QVERIFY(!kept.contains(keyOf(sent[0])));
        QVERIFY(!kept.values().contains(tokenOf(sent[0])));
        QVERIFY(quoted.contains(keyOf(sent[0])));
        QCOMPARE(quoted.value(keyOf(sent[0])), tokenOf(sent[0]));
        QVERIFY(kept.contains(keyOf(sent[1])));
        QCOMPARE(kept.value(keyOf(sent[1])), tokenOf(sent[1]));
        QCOMPARE(app.spentQuotes(), 2);
        QCOMPARE(StandinPaidRequests(app.server.store(), QStringLiteral("asset-slot-generation"))
                     .accepted(app.userId.toLongLong()),
                 2);
    }

    void anUnsettledImageOutlivesARestart_data() {
        QTest::addColumn<bool>("listedAtStart");
        QTest::addColumn<int>("tasksAfterPress");
        // The next start's recovery reads the project's unfinished tasks, finds the one bought and follows it; the
        // key is let go, so the next press buys anew.
        QTest::newRow("settled by the next start") << true << 2;
        // Nothing settles it at the start: the press asks again with the kept key and gets the same task.
        QTest::newRow("asked again after the restart") << false << 1;
    }
    // Every answer of a paid image is lost and the task list cannot be read: the user is told it is being
    // submitted, and the key and token outlive a restart of the app.
    void anUnsettledImageOutlivesARestart() {
        QFETCH(bool, listedAtStart);
        QFETCH(int, tasksAfterPress);
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        const QString generate = app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                 QStringLiteral("/image-slots/generate");
        const QString listing = projectPath(app.projectId) + QStringLiteral("/ai-tasks");
        app.script(person.id.toLongLong(), QStringLiteral("success"), 1);
        StandinFault dropped;
        dropped.dropReply = true;
        app.server.faults().push("POST", generate, dropped, 6);
        StandinFault broken;
        broken.status = 500;
        app.server.faults().push("GET", listing, broken, 20);
        {
            WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
            actions.referenceCallbacks().generateMainImage(person);
        }
        const QString submitting = QStringLiteral("任务正在提交中，请稍后在项目中查看");
        QVERIFY(app.drive([&] { return app.toasts.contains(submitting) && app.idle(); }, 1s, 60));
        QCOMPARE(int(app.tones.at(app.toasts.indexOf(submitting))), int(AppFeedbackTone::info));
        QCOMPARE(app.imageTasks(), 1);

        app.server.faults().clear();
        if (!listedAtStart)
            app.server.faults().push("GET", listing, broken, 40);
        const int listedBefore = app.count("GET", listing);
        app.restart();
        controller = app.openProject();
        QVERIFY(controller);
        const auto generated = [&] {
            const std::optional<WorkbenchV2Asset> now = AssetWorkspaceApp::listed(controller->state(), person.id);
            // "success" as the service lists a finished image after a reload, "generated" once the app applied it.
            return now && (now->generationStatus == QLatin1String("generated") ||
                           now->generationStatus == QLatin1String("success"));
        };
        // The recovery is done once it has read the task list and let go of the task it followed: a reference
        // goes only after the refresh of what its task produced, which a press in between would find stale.
        const auto followedToItsEnd = [&] {
            const std::optional<WorkbenchActiveSession> session =
                app.scope().read(activeWorkbenchSessionProvider)->state();
            return app.count("GET", listing) > listedBefore && session && session->taskRefs().empty();
        };
        if (listedAtStart) {
            const bool followed = app.drive([&] { return generated() && followedToItsEnd() && app.idle(); }, 1s, 60);
            QVERIFY2(followed,
                     qPrintable(QStringLiteral("card %1, toasts %2, listings %3")
                                    .arg(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus)
                                    .arg(app.toasts.join(QLatin1Char('|')))
                                    .arg(app.count("GET", listing))));
        }
        const int posts = app.generations(*controller, person);
        {
            const WorkbenchV2Asset pressed = *AssetWorkspaceApp::listed(controller->state(), person.id);
            WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
            actions.referenceCallbacks().generateMainImage(pressed);
        }
        const bool pressed = app.drive(
            [&] {
                return app.generations(*controller, person) > posts && generated() && app.idle() &&
                       controller->state().busy == WorkbenchBusy::none;
            },
            1s, 60);
        QVERIFY2(pressed,
                 qPrintable(QStringLiteral("posts %1 -> %2, card %3, busy %4, blocking %5, toasts %6, tasks %7")
                                .arg(posts)
                                .arg(app.generations(*controller, person))
                                .arg(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus)
                                .arg(int(controller->state().busy))
                                .arg(controller->state().blockingTask.has_value())
                                .arg(app.toasts.join(QLatin1Char('|')))
                                .arg(app.imageTasks())));
        QCOMPARE(app.imageTasks(), tasksAfterPress);
        QCOMPARE(app.spentQuotes(), tasksAfterPress);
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

    // The person's main image is already being generated from another device: the press is refused by the
    // service, which buys nothing more, and the app says the image is still being made, in the info tone, instead
    // of marking the card failed. The app follows that task: once it ends, its image lands on the card without the
    // copy being opened again.
    void aSlotGeneratingElsewhereIsNotBoughtAgain() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        app.script(person.id.toLongLong(), QStringLiteral("running"), 0);
        HttpClientOptions options;
        options.baseUrl = app.server.baseUrl();
        options.timers = &TimerSource::system();
        const std::shared_ptr<HttpClient> device = HttpClient::create(options);
        const QByteArray bearer =
            "Bearer " + standinIssueTokens(app.server, app.userId.toLongLong()).accessToken.toUtf8();
        const auto post = [&](const QString& path, Json body) {
            auto request = HttpRequest::make("POST", path);
            request->jsonBody = std::make_shared<const Json>(std::move(body));
            request->setHeader("Authorization", bearer);
            return await(device->fetch(request)).json();
        };
        const QString key = QStringLiteral("other-device-1");
        const Json quote =
            post(QStringLiteral("/api/mobile/v2/pricing/quote"), Json{{"projectId", app.projectId},
                                                                      {"pricingTaskKey", "role_gen"},
                                                                      {"scope", {{"type", "asset_image_single"}}},
                                                                      {"idempotencyKey", key.toStdString()}});
        qint64 version = 0;
        for (const Json& copy : app.server.store().table("workbench_script_copies"))
            if (copy["scriptCopyId"] == controller->state().currentScriptCopyId.value_or(0))
                version = copy["scriptVersion"].get<qint64>();
        const Json started = post(app.copyPath(*controller) + QStringLiteral("/assets/") + person.id +
                                      QStringLiteral("/image-slots/generate"),
                                  Json{{"slotType", "main"},
                                       {"expectedVersion", version},
                                       {"expectedAssetVersion", (*app.onService(person))["assetVersion"]},
                                       {"pointQuoteToken", quote["data"]["pointQuoteToken"]},
                                       {"clientMutationId", key.toStdString()}});
        QCOMPARE(started["code"].get<int>(), 0);
        QCOMPARE(app.imageTasks(), 1);

        WorkbenchPageActions(app.page()->actionInputs(nullptr)).referenceCallbacks().generateMainImage(person);
        const QString running = QStringLiteral("任务仍在处理中，请稍后在项目中查看");
        QVERIFY2(app.drive([&] {
            return app.generations(*controller, person) >= 2 && app.idle() &&
                   controller->state().busy == WorkbenchBusy::none && app.toasts.size() >= 2;
        }),
                 qPrintable(app.toasts.join(u'|')));
        QCOMPARE(app.imageTasks(), 1);
        QCOMPARE(app.spentQuotes(), 1);
        QCOMPARE(app.toasts.last(), running);
        QCOMPARE(int(app.tones.last()), int(AppFeedbackTone::info));
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus,
                 QStringLiteral("generating"));

        // The task is followed as one of ours: the app asks the service about it.
        const qint64 elsewhere = started["data"]["taskId"].get<qint64>();
        const QString followed = QStringLiteral("/api/mobile/v2/workbench/ai-tasks/%1").arg(elsewhere);
        QVERIFY(app.drive([&] { return app.count("GET", followed) > 0; }, 1s, 20));
        StandinTaskEngine(app.server).setScript(elsewhere, StandinTaskScript::success(0));
        QVERIFY2(app.drive(
                     [&] {
                         const auto now = AssetWorkspaceApp::listed(controller->state(), person.id);
                         return now &&
                                (now->generationStatus == QLatin1String("generated") ||
                                 now->generationStatus == QLatin1String("success")) &&
                                now->mainImageUrl != person.mainImageUrl && app.idle();
                     },
                     2s, 60),
                 qPrintable(AssetWorkspaceApp::listed(controller->state(), person.id)->generationStatus + u' ' +
                            AssetWorkspaceApp::listed(controller->state(), person.id)->mainImageUrl + u' ' +
                            person.mainImageUrl));
        QCOMPARE(app.imageTasks(), 1);
        QCOMPARE(app.spentQuotes(), 1);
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

    // A deletion the service refuses, through the page's asset workspace: the asset stays listed, and a grid
    // regeneration of it then runs (the listed copy decides, not the ids the deletion marked before its request).
    void aGridRegenerationAfterARefusedDeletionRuns() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        app.script(scene.id.toLongLong(), QStringLiteral("success"), 1);
        const QString deletePath =
            app.copyPath(*controller) + QStringLiteral("/assets/") + scene.id + QStringLiteral("/delete");
        StandinFault refused;
        refused.status = 409;
        app.server.faults().push("POST", deletePath, refused);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        const auto deletion = assetWorkspaceStart(assets->deleteAsset(scene));
        QVERIFY(app.drive([&] { return (deletion->value || deletion->failure) && app.idle(); }));
        // Refused: the command fails (the page toasts the service's words).
        QVERIFY(deletion->failure || !deletion->value->isApplied());
        QCOMPARE(app.count("POST", deletePath), 1);
        QVERIFY(app.onService(scene));
        const std::optional<WorkbenchV2Asset> kept = AssetWorkspaceApp::listed(controller->state(), scene.id);
        QVERIFY(kept);

        const auto run = assetWorkspaceStart(assets->regenerateAsset(*kept, 2));
        QVERIFY(app.drive([&] { return (run->value || run->failure) && app.idle(); }));
        QVERIFY2(run->value, qPrintable(run->failure.value_or(QString())));
        QVERIFY2(run->value->isApplied(), qPrintable(run->value->toString()));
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
    // Two creations whose project checks overlap: the older one is stale and creates nothing (no placeholder, no
    // request); the newer one creates its prop and generates its image.
    void ofTwoQuickCreationsOnlyTheNewerCreates() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        ScriptCopyWorkspaceMembers members = scriptCopyWorkspaceMembers(*controller, app.scope());
        SharedPromise<void> gate;
        members.ensureProjectForDraft = [future = gate.future(), real = members.ensureProjectForDraft] {
            return assetWorkspaceGatedProject(future, real);
        };
        ScriptCopyWorkspaceController assets(std::move(members));
        const WorkbenchState before = controller->state();
        const auto first = assetWorkspaceStart(
            assets.createAssetAndGenerate(QString(), WorkbenchAssetKind::prop, QStringLiteral("旧钥匙"), std::nullopt));
        const auto second = assetWorkspaceStart(
            assets.createAssetAndGenerate(QString(), WorkbenchAssetKind::prop, QStringLiteral("新钥匙"), std::nullopt));
        QVERIFY(!first->value && !second->value);
        gate.complete();
        QVERIFY(app.drive([&] { return first->value.has_value(); }, 100ms));
        QCOMPARE(first->value->status, WorkbenchCommandStatus::stale);
        QVERIFY(app.drive([&] { return second->value.has_value() || second->failure.has_value(); }));
        QVERIFY2(second->value, qPrintable(second->failure.value_or(QString())));
        QCOMPARE(second->value->status, WorkbenchCommandStatus::applied);
        const WorkbenchState after = controller->state();
        QCOMPARE(after.props.size(), before.props.size() + 1);
        QCOMPARE(after.propCount, before.propCount + 1);
        QCOMPARE(after.props.last().name, QStringLiteral("新钥匙"));
        QCOMPARE(after.props.last().generationStatus, QStringLiteral("generated"));
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/assets")), 1);
    }

    void aDownloadIsSavedThroughThePage_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("ending");
        QTest::newRow("png") << QByteArray() << false << false << QStringLiteral(".png");
        QTest::newRow("jpeg") << QByteArray() << true << false << QStringLiteral(".jpg");
        QTest::newRow("webp refused") << QByteArray("image/webp") << false << false << QString();
        QTest::newRow("dialog cancelled") << QByteArray() << false << true << QStringLiteral(".png");
    }
    // "下载" of a slot through the page: the service's file name (here with a path and a control character in the
    // asset's name) suggested as its base name only, one "Image" type group of JPEG and PNG, the bytes written to
    // the chosen path; a WebP reply fails on its type before any dialog; a cancelled dialog writes nothing.
    void aDownloadIsSavedThroughThePage() {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, jpeg);
        QFETCH(bool, cancel);
        QFETCH(QString, ending);
        const auto dialogs = std::make_shared<AssetWorkspaceSaveDialogs>();
        dialogs->cancel = cancel;
        AssetWorkspaceApp app(
            {workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(dialogs))});
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        (*app.onService(person))["name"] = std::string("../../夜\x01港");
        StandinAssetImageSettings settings;
        settings.jpeg = jpeg;
        settings.contentType = contentType;
        standinSetAssetImages(app.server, settings);

        WorkbenchPageActions actions(app.page()->actionInputs(nullptr));
        const auto saved = startPending(actions.downloadAssetImage(person, 1, nullptr));
        QVERIFY(app.drive([&] { return saved->done; }));
        if (ending.isEmpty()) {
            QVERIFY(saved->error);
            try {
                std::rethrow_exception(saved->error);
            } catch (const ArgumentError& error) {
                QCOMPARE(error.name(), QStringLiteral("contentType"));
                QCOMPARE(error.message(), QStringLiteral("must be a supported image type"));
            } catch (...) {
                QFAIL("not an argument error");
            }
            QVERIFY(dialogs->suggested.isEmpty());
            QVERIFY(QDir(dialogs->folder.path()).isEmpty());
            return;
        }
        QVERIFY(!saved->error);
        QCOMPARE(dialogs->suggested.size(), 1);
        const QString suggested = dialogs->suggested.at(0);
        QVERIFY2(suggested.startsWith(QStringLiteral("夜港-")) && suggested.endsWith(ending), qPrintable(suggested));
        QCOMPARE(dialogs->types.size(), 1);
        QCOMPARE(dialogs->types.at(0).label, QStringLiteral("Image"));
        QCOMPARE(dialogs->types.at(0).mimeTypes,
                 QStringList({QStringLiteral("image/jpeg"), QStringLiteral("image/png")}));
        if (cancel) {
            QVERIFY(saved->value && !*saved->value);
            QVERIFY(QDir(dialogs->folder.path()).isEmpty());
            return;
        }
        QCOMPARE(saved->value, std::optional(std::optional(dialogs->folder.filePath(suggested))));
        QFile file(dialogs->folder.filePath(suggested));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(jpeg ? bytes.startsWith("\xFF\xD8") : bytes.startsWith("\x89PNG"));
    }

    void coverAndRestoreFailures_data() {
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("path");
        QTest::newRow("cover of an empty cell")
            << true << QStringLiteral("设置角色封面失败，请稍后重试") << QStringLiteral("/selected-video-reference");
        QTest::newRow("restore refused") << false << QStringLiteral("恢复角色历史版本失败，请稍后重试")
                                         << QStringLiteral("/main-images/987654/restore");
    }
    // A cover for a grid cell without an image sends no selection, a restore the service refuses is sent once:
    // both end with their notice (not the repository's text), busy back to none, no image for the page.
    void coverAndRestoreFailures() {
        QFETCH(bool, cover);
        QFETCH(QString, notice);
        QFETCH(QString, path);
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        WorkbenchV2Asset person = controller->state().characters.at(0);
        const std::shared_ptr<WorkbenchAssetWorkspaceMember> assets = controller->assetWorkspace();
        AssetHistoryEntry gone;
        gone.imageId = 987654;
        person.historyEntries = {gone};
        const auto run = assetWorkspaceStart(cover ? assets->setVideoReferenceImage(person, 3)
                                                   : assets->restoreImageVersion(person, 0));
        QVERIFY(app.drive([&] { return run->value.has_value() || run->failure.has_value(); }));
        QVERIFY2(run->value, qPrintable(run->failure.value_or(QString())));
        if (cover) {
            QCOMPARE(run->value->status, WorkbenchCommandStatus::failed);
            QCOMPARE(run->value->reason, std::optional(WorkbenchCommandReason::unknown));
        } else {
            QVERIFY(!run->value->isApplied());
        }
        QVERIFY(app.drive([&] { return app.toasts.contains(notice); }));
        QVERIFY(!app.toasts.contains(QStringLiteral("当前图位尚无可选图片")));
        QCOMPARE(controller->state().busy, WorkbenchBusy::none);
        const QString assetPath = app.copyPath(*controller) + QStringLiteral("/assets/") + person.id;
        QCOMPARE(app.count("POST", assetPath + path), cover ? 0 : 1);
    }

    // A detail that cannot be loaded (the asset went on the service) opens with the list's copy and says so; a
    // listed asset's detail loads its slots into the state.
    void aDetailLoadFailureFallsBackToTheList() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        ScriptCopyWorkspaceController assets(scriptCopyWorkspaceMembers(*controller, app.scope()));
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        const WorkbenchV2Asset detailed = test::await(assets.loadAssetDetail(person));
        QVERIFY(!detailed.slotImageUrls.isEmpty());
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), person.id), std::optional(detailed));
        const QString fallback = QStringLiteral("素材详情获取失败，已展示列表数据");

        app.dropOnService(scene);
        QVERIFY(!app.toasts.contains(fallback));
        QCOMPARE(test::await(assets.loadAssetDetail(scene)), scene);
        QVERIFY(app.drive([&] { return app.toasts.contains(fallback); }));
        QCOMPARE(app.toasts.count(fallback), 1);
        QCOMPARE(AssetWorkspaceApp::listed(controller->state(), scene.id), std::optional(scene));
    }

    // An asset deleted for good (its id in the removed set, no longer listed): neither its grid regeneration nor
    // its main image sends anything, and nothing comes back.
    void imageCommandsOfADeletedAssetSendNothing() {
        AssetWorkspaceApp app;
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        ScriptCopyWorkspaceController assets(scriptCopyWorkspaceMembers(*controller, app.scope()));
        const WorkbenchV2Asset scene = controller->state().scenes.at(0);
        assets.markRemoved(scene.id);
        controller->publish(removeAsset(controller->state(), scene));
        QVERIFY(!assets.latestCopy(scene));
        const auto grid = assetWorkspaceStart(assets.regenerateGridCell(scene, 2));
        const auto main = assetWorkspaceStart(assets.generateMainImage(scene));
        QVERIFY(app.drive([&] { return grid->value && main->value; }));
        QCOMPARE(*grid->value, std::optional<WorkbenchV2Asset>());
        QCOMPARE(main->value->status, WorkbenchCommandStatus::stale);
        QCOMPARE(app.generations(*controller, scene), 0);
        QVERIFY(!AssetWorkspaceApp::listed(controller->state(), scene.id));
    }

    // The narrow page's add-asset dialog, through the page's step host: the kind's batch quote from the stand-in
    // enables its submit; the new prop shows as a placeholder row, then as the created asset, then with its image.
    void anAssetAddedOnTheNarrowPageShowsPendingThenCreatedThenItsImage() {
        AssetWorkspaceApp app;
        app.window()->resize(390, 844);
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        app.page()->goToStep(2);
        QQuickItem* screen = nullptr;
        QVERIFY(app.drive([&] {
            screen = findIn(app.window()->contentItem(), QStringLiteral("workbench-step-screen-2"), false);
            return screen && findIn(screen, QStringLiteral("workbench-assets-mobile-page"), false);
        }));
        auto* host = qobject_cast<WorkbenchStepHost*>(screen->property("host").value<QObject*>());
        QVERIFY(host);
        AssetsStepMobileModel* model = host->assetsMobileModel();
        QVERIFY(app.drive([&] { return model->characters()->count() > 0; }));
        QStringList shown;
        const auto record = [&] {
            const KeyedListModel* props = model->props();
            for (int row = 0; row < props->count(); ++row) {
                const QString key = props->data(props->index(row), KeyedListModel::keyRole).toString();
                if (key.startsWith(QLatin1String("pending-")) ||
                    props->data(props->index(row), props->role("name")) == QStringLiteral("铜镜")) {
                    const QString now = assetWorkspaceShownRow(props, row);
                    if (shown.isEmpty() || shown.last() != now)
                        shown.append(now);
                }
            }
        };
        QObject::connect(model->props(), &QAbstractItemModel::rowsInserted, &app.toastWatch, record);
        QObject::connect(model->props(), &QAbstractItemModel::dataChanged, &app.toastWatch, record);
        QVERIFY(model->openUploadForm(QStringLiteral("prop")));
        AssetUploadFormModel* form = model->uploadForm();
        QVERIFY(app.drive([&] { return form->submitEnabled(); }));
        QVERIFY(form->submitLabel().startsWith(QStringLiteral("新增道具并生成主图")));
        form->titleInput()->setText(QStringLiteral(" 铜镜 "));
        form->press();
        QVERIFY(!model->uploadForm());
        const bool imaged =
            app.drive([&] { return !shown.isEmpty() && shown.last() == QStringLiteral("created/已生成/image"); });
        QVERIFY2(imaged, qPrintable(shown.join(QLatin1String(", "))));
        QCOMPARE(shown.first(), QStringLiteral("pending/生成中"));
        QVERIFY(shown.contains(QStringLiteral("created/生成中")) || shown.contains(QStringLiteral("created/未生成")));
        app.screenshot(QStringLiteral("assets-mobile-integration"));
    }

    // The wide page at 1024: the three kind sections show the copy's cards; a card's edit opens the asset detail
    // dialog (its close button closes it); its delete asks with the name, and once confirmed the service deletes the
    // prop and its card goes.
    void aWideCardEditsThenDeletesThroughItsConfirmation() {
        AssetWorkspaceApp app;
        app.window()->resize(1024, 800);
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        app.page()->goToStep(2);
        const WorkbenchV2Asset person = controller->state().characters.at(0);
        QVERIFY(!controller->state().props.isEmpty());
        const WorkbenchV2Asset prop = controller->state().props.at(0);
        const auto shown = [&](const QString& name) {
            QQuickItem* found = app.item(name);
            return found && found->isVisible() && found->width() > 0 ? found : nullptr;
        };
        const QString propCard = QStringLiteral("workbench-asset-card-") + prop.id;
        QVERIFY(app.drive([&] {
            return shown(QStringLiteral("workbench-assets-section-characters")) &&
                   shown(QStringLiteral("workbench-assets-section-scenes")) &&
                   shown(QStringLiteral("workbench-asset-card-") + person.id) && shown(propCard);
        }));
        QVERIFY(shown(QStringLiteral("workbench-assets-left-composer")));
        QVERIFY(!app.item(QStringLiteral("workbench-assets-mobile-page")));
        app.screenshot(QStringLiteral("assets-wide-1024.png"));

        app.click(shown(QStringLiteral("workbench-asset-edit-") + person.id));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("asset-detail-dialog")) != nullptr; }));
        QQuickItem* route = app.item(QStringLiteral("asset-detail-route"));
        QVERIFY(route);
        QCOMPARE(route->property("panel").value<QObject*>()->property("assetId").toString(), person.id);
        app.screenshot(QStringLiteral("assets-wide-detail.png"));
        app.click(shown(QStringLiteral("asset-detail-close")));
        QVERIFY(app.drive([&] { return !app.item(QStringLiteral("asset-detail-route")); }));

        const QString deletePath =
            app.copyPath(*controller) + QStringLiteral("/assets/") + prop.id + QStringLiteral("/delete");
        // The props come last of the kinds (the shot script below them): the board scrolls to the prop first.
        QQuickItem* scroll = shown(QStringLiteral("workbench-assets-board-scroll"));
        QVERIFY(scroll);
        QQuickItem* remove = shown(QStringLiteral("workbench-asset-delete-") + prop.id);
        QVERIFY(remove);
        const QPointF at = remove->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        scroll->setProperty("contentY", qMax(0.0, at.y() - scroll->height() / 2));
        QVERIFY(remove && remove->property("hasAction").toBool());
        app.click(remove);
        QQuickItem* message = nullptr;
        QVERIFY(app.drive([&] { return (message = shown(QStringLiteral("app-confirm-message"))) != nullptr; }));
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("删除后将从当前副本中移除“") + prop.name + QStringLiteral("”，此操作不可撤销。"));
        app.screenshot(QStringLiteral("assets-wide-delete-confirm.png"));
        QCOMPARE(app.count("POST", deletePath), 0);
        app.click(shown(QStringLiteral("app-confirm-ok")));
        // On a starved machine the offscreen window now and then loses a press on the opening confirmation (seen
        // about once in fifteen loaded runs: the dialog still open, nothing sent). It is pressed again only while it
        // is open and nothing went out, so a second deletion would still show in the count below.
        const auto unanswered = [&] {
            return shown(QStringLiteral("app-confirm-ok")) && app.count("POST", deletePath) == 0;
        };
        for (int again = 0; again < 2; ++again) {
            app.settle([&] { return !unanswered(); });
            if (!unanswered())
                break;
            app.click(shown(QStringLiteral("app-confirm-ok")));
        }
        QVERIFY(
            app.drive([&] { return !app.item(propCard) && !AssetWorkspaceApp::listed(controller->state(), prop.id); }));
        QCOMPARE(app.count("POST", deletePath), 1);
        QVERIFY(!app.onService(prop));
        QVERIFY(shown(QStringLiteral("workbench-asset-card-") + person.id));
    }

    // The assets step's style entry: the gallery over the stand-in's catalog, a preset picked and confirmed is saved
    // into the project's settings and selected with "已选择<name>"; a custom style made with a generated reference
    // shows under "自定义" and is deleted again.
    void aStyleIsPickedAndACustomStyleMadeAndDeleted() {
        const auto dialogs = std::make_shared<AssetWorkspaceStyleDialogs>();
        AssetWorkspaceApp app(
            {workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(dialogs))});
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        WorkbenchPageActions(app.page()->actionInputs(nullptr)).openStylePicker(nullptr);
        QVERIFY(dialogs->request && dialogs->request->scope);
        const WorkbenchStylePickerRequest request = *dialogs->request;
        StyleGalleryRequest galleryRequest;
        galleryRequest.projectStyle = request.state.selectedStyle;
        galleryRequest.currentStyleId = request.selectedStyleId;
        galleryRequest.onSelected = request.selectStyle;
        auto gallery = std::make_unique<StyleGalleryModel>(galleryRequest);
        gallery->followSections(request.scope);
        QVERIFY(app.drive([&] { return gallery->status() == QLatin1String("ready"); }));
        QString pickedId;
        QString pickedName;
        for (const KeyedListModel::Row& row : gallery->cards()->rows())
            if (row.values.at(0) == QStringLiteral("style") && row.key != gallery->selectedStyleIdText()) {
                pickedId = row.key;
                pickedName = row.values.at(2).toString();
                break;
            }
        QVERIFY(!pickedId.isEmpty());
        gallery->selectStyle(pickedId);
        gallery->confirm();
        QVERIFY(app.drive([&] {
            const WorkbenchState state = controller->state();
            return state.selectedStyle && state.selectedStyle->styleId == pickedId && state.projectContext &&
                   state.projectContext->styleId == pickedId.toLongLong();
        }));
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("已选择") + pickedName); }));

        // A custom style with a generated reference, through the form's submit function.
        const WorkbenchStyleCatalog catalog =
            await(assetWorkspaceCatalog(request.scope->read(workbenchStylesProvider)));
        QVERIFY(!catalog.imageModelOptions.isEmpty());
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(1));
        const auto created = assetWorkspaceStart(
            request.createCustomStyle(QStringLiteral("胶片"), QStringLiteral("暖色胶片颗粒"), std::nullopt, true,
                                      catalog.imageModelOptions.first().imageModelId));
        QVERIFY(app.drive([&] { return created->value.has_value() || created->failure.has_value(); }));
        QVERIFY2(created->value && *created->value, qPrintable(created->failure.value_or(QStringLiteral("false"))));
        auto custom = std::make_unique<StyleGalleryModel>(StyleGalleryRequest{});
        custom->followSections(request.scope);
        custom->selectCategory(customStyleCategoryName);
        QString customId;
        QVERIFY(app.drive([&] {
            for (const KeyedListModel::Row& row : custom->cards()->rows())
                if (row.values.at(2) == QStringLiteral("胶片"))
                    customId = row.key;
            return !customId.isEmpty();
        }));
        const auto deleted = assetWorkspaceStart(request.deleteStyle(customId));
        QVERIFY(app.drive([&] { return deleted->value.has_value() || deleted->failure.has_value(); }));
        QVERIFY(deleted->value && *deleted->value);
        QVERIFY(app.drive([&] {
            if (custom->status() != QLatin1String("ready"))
                return false;
            for (const KeyedListModel::Row& row : custom->cards()->rows())
                if (row.key == customId)
                    return false;
            return true;
        }));
    }
};

MZ_TEST(AssetWorkspaceIntegrationTest)
#include "AssetWorkspaceIntegrationTest.moc"
