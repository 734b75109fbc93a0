// The asset detail dialog in the shipped app against the stand-in: opened through the page's asset callbacks on a
// character with four slots, three versions and a voice id without a name; its slots, history and voice load; the
// name is edited and "生图" generates it; a version is restored, a video reference chosen and a slot image saved
// into a temporary folder through the page's save dialog.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "design/AppToastQueue.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageDialogs.h"
#include "routes/AssetRoutes.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using Json = nlohmann::ordered_json;

namespace {

// The page's save dialog answering a path in a temporary folder.
struct AssetDetailE2eDialogs final : WorkbenchPageDialogs {
    // Qt deletes this folder with the object, so the test keeps its own shared pointer to the
    // dialogs until it has read the saved file back.
    QTemporaryDir folder;
    // Joins the suggested name onto the temporary folder and always answers a path, so a save
    // never ends as a cancelled dialog. The file name the test later finds is therefore the one
    // the caller suggested.
    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString suggestedName,
                                                       QList<WorkbenchSaveFileType>) override {
        const std::optional<QString> path = folder.filePath(suggestedName);
        co_return path;
    }
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override {
        co_return std::nullopt;
    }
    void openStylePicker(QObject*, WorkbenchStylePickerRequest) override {}
};

// Image 9105 gives "/standin/workbench/images/9105.png". Slots, main image and history all build
// their URLs here, so one image has the same URL wherever it appears, and its id can be searched
// for in that URL.
std::string assetDetailE2ePath(qint64 imageId) {
    return "/standin/workbench/images/" + std::to_string(imageId) + ".png";
}

struct AssetDetailE2eApp : SignedInApp {
    qint64 projectId = 0;
    QStringList toasts;
    // The context object of the toast connection. It is declared after the toast list and so
    // destroyed before it, which cuts the connection before the list the lambda writes to is gone;
    // the queue itself is process-wide and outlives this app.
    QObject toastWatch;

    explicit AssetDetailE2eApp(std::vector<Override> overrides) : SignedInApp(demo(std::move(overrides))) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        // Title and owner must both match, so another user's project of the same title is not
        // taken. Without a match the id stays 0.
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信" && project["ownerId"] == userId.toLongLong())
                projectId = project["projectId"].get<qint64>();
        // The queue can signal a change while the same toast is still current, so a message equal
        // to the last one recorded is not added again. Two equal toasts in a row therefore count
        // once: search this list for a text, don't count repeats in it.
        QObject::connect(&AppToastQueue::instance(), &AppToastQueue::changed, &toastWatch, [this] {
            if (const std::optional<AppToastMessage> shown = AppToastQueue::instance().current())
                if (toasts.isEmpty() || toasts.last() != shown->message)
                    toasts.append(shown->message);
        });
    }
    // Static because it runs while the base class is being initialised, before any member of this
    // struct exists. The phone must be the one the demo projects are seeded for.
    static Options demo(std::vector<Override> overrides) {
        Options options;
        options.overrides = std::move(overrides);
        options.phone = StandinWorkbench::demoMobile();
        return options;
    }
    QQuickItem* pageItem() { return findIn(window()->contentItem(), QStringLiteral("workbench-page"), false); }
    // Null until the page item exists and its "page" property holds a WorkbenchPage, so it can be
    // polled while the page is still loading.
    WorkbenchPage* page() {
        QQuickItem* root = pageItem();
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    // The first character gets four slot images, three versions (the first current) and voice 1 without its name.
    // Answers the character's id.
    qint64 seedCharacter() {
        // Stays 0 when the project's current script copy lists no people; the test checks for
        // that.
        qint64 assetId = 0;
        Json current;
        for (const Json& project : server.store().table("workbench_projects"))
            if (project["projectId"] == projectId)
                current = project["currentScriptCopyId"];
        // The first person of the current script copy is taken. The key is tested before it is
        // read, since reading a missing key of a const JSON object is undefined behaviour.
        for (const Json& copy : server.store().table("workbench_script_copies"))
            if (copy["scriptCopyId"] == current && copy["scriptData"].contains("people") && assetId == 0 &&
                !copy["scriptData"]["people"].empty())
                assetId = copy["scriptData"]["people"][0]["assetId"].get<qint64>();
        // Each script copy that lists the character is edited, not just the current one, so the
        // copies agree on its main image and voice. The loops take references because the edits
        // have to land in the store itself.
        for (Json& copy : server.store().table("workbench_script_copies"))
            if (copy["scriptData"].contains("people"))
                for (Json& entry : copy["scriptData"]["people"])
                    if (entry["assetId"] == assetId) {
                        // 9101 is also the id of the "main" slot and of the first history entry
                        // below, so the three agree on the current image.
                        entry["mainImageId"] = 9101;
                        entry["mainImage"] = Json{{"url", assetDetailE2ePath(9101)}, {"thumbnailUrl", nullptr}};
                        entry["generationStatus"] = "success";
                        entry["voiceId"] = 1;
                    }
        // Ids run from 9101 in the order of the types: "main" is 9101, "three_view" 9102,
        // "six_view" 9103 and "nine_view" 9104.
        Json slotList = Json::array();
        const char* types[] = {"main", "three_view", "six_view", "nine_view"};
        for (int i = 0; i < 4; ++i)
            slotList.push_back(Json{{"slotType", types[i]},
                                    {"imageId", 9101 + i},
                                    {"url", assetDetailE2ePath(9101 + i)},
                                    {"sourceType", "generated"},
                                    {"generatedCount", 1}});
        // Only 9101 is also in a slot. 9105 and 9106 are in none, so restoring one of them shows
        // as a changed main slot.
        Json history = Json::array();
        for (qint64 id : {9101, 9105, 9106})
            history.push_back(
                Json{{"imageId", id}, {"url", assetDetailE2ePath(id)}, {"sourceType", "generated"}, {"createdAt", 1}});
        server.store()
            .table("asset_images")
            .push_back(
                Json{{"assetId", assetId}, {"imageSlots", std::move(slotList)}, {"imageHistory", std::move(history)}});
        return assetId;
    }
    // Waits for the characters as well as the "ready" phase, because the tests look the seeded
    // character up in the state straight afterwards. Null when the wait ends without them.
    WorkbenchController* openProject() {
        open(projectId);
        const bool ready = drive([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == QLatin1String("ready") && shown->controller() &&
                   !shown->controller()->state().characters.isEmpty();
        });
        return ready ? page()->controller() : nullptr;
    }
    // Looked up afresh on each call and null when no detail route is in the window, so the tests
    // also use it to see that the dialog has closed.
    AssetDetailPanel* shownPanel() {
        QQuickItem* route = findIn(window()->contentItem(), QStringLiteral("asset-detail-route"), false);
        return route ? qobject_cast<AssetDetailPanel*>(route->property("panel").value<QObject*>()) : nullptr;
    }
    // Opens the detail as a card does and waits until it shows.
    AssetDetailPanel* openDetail(const WorkbenchV2Asset& asset) {
        // Kept as a local for the whole call, so the actions object is still there while the
        // callback runs and the dialog comes up.
        WorkbenchPageActions actions(page()->actionInputs(nullptr));
        const AssetReferenceCallbacks callbacks = actions.referenceCallbacks();
        if (!callbacks.forward)
            return nullptr;
        callbacks.forward(pageItem(), asset);
        // The result of the wait is not needed: if the panel never showed, the lookup after it
        // answers null and the caller's check fails.
        drive([&] { return shownPanel() != nullptr; });
        return shownPanel();
    }
    // Answers the asset by value, as it was at the time of the call. Call it again to see what a
    // later action changed.
    static std::optional<WorkbenchV2Asset> listed(const WorkbenchState& state, const QString& id) {
        for (const WorkbenchV2Asset& asset : state.characters)
            if (asset.id == id)
                return asset;
        return std::nullopt;
    }
    // Project 7, script copy 12 and asset 5 give
    // "/api/mobile/v2/workbench/projects/7/script-copies/12/assets/5". It must equal the path the
    // client requests, since the request counts are looked up by it.
    QString assetPath(const WorkbenchController& controller, const WorkbenchV2Asset& asset) const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/assets/%3")
            .arg(projectId)
            .arg(controller.state().currentScriptCopyId.value_or(0))
            .arg(asset.id);
    }
};

// Shared by the running coroutine and the test that polls it. Read the error only once done is
// true; before that, an empty error says nothing about the outcome.
template <class T> struct AssetDetailE2eRun {
    bool done = false;
    std::exception_ptr error;
};

// Starts a task without blocking, so the test can drive the event loop while it runs. The task and
// the shared state are passed as parameters, which live in the coroutine's frame; captures would
// die with the temporary lambda at the first suspension.
std::shared_ptr<AssetDetailE2eRun<void>> assetDetailE2eStart(QCoro::Task<> task) {
    auto run = std::make_shared<AssetDetailE2eRun<void>>();
    [](QCoro::Task<> inner, std::shared_ptr<AssetDetailE2eRun<void>> into) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            // The wrapper's own task is dropped, so an exception leaving it would reach nobody. It
            // is kept here for the test to check.
            into->error = std::current_exception();
        }
        // Set last and on both paths, so a failed task ends the wait as well.
        into->done = true;
    }(std::move(task), run);
    return run;
}

} // namespace

class AssetDetailIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theDetailRunsItsActionsAgainstTheService() {
        const auto dialogs = std::make_shared<AssetDetailE2eDialogs>();
        // The provider holds the interface type, hence the explicit conversion. The test keeps the
        // concrete pointer to reach the folder.
        AssetDetailE2eApp app(
            {workbenchPageDialogsProvider.overrideWithValue(std::shared_ptr<WorkbenchPageDialogs>(dialogs))});
        const qint64 characterId = app.seedCharacter();
        QVERIFY(characterId > 0);
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const std::optional<WorkbenchV2Asset> found =
            AssetDetailE2eApp::listed(controller->state(), QString::number(characterId));
        QVERIFY(found);
        // A snapshot from before the dialog opens. Its id and paths stay valid throughout, but its
        // images go stale as the actions run.
        const WorkbenchV2Asset listed = *found;
        QCOMPARE(listed.voiceId, std::optional<qint64>(1));
        QVERIFY(listed.voiceName.trimmed().isEmpty());
        StandinAssetImageSettings settings;
        settings.perAsset.insert(listed.id.toLongLong(), StandinAssetTaskScript{QStringLiteral("success"), 1});
        standinSetAssetImages(app.server, settings);

        // Opening loads the detail: four slots, three versions, the voice's name filled in before it shows.
        AssetDetailPanel* panel = app.openDetail(listed);
        QVERIFY(panel);
        QVERIFY(findIn(app.window()->contentItem(), QStringLiteral("asset-detail-dialog"), false));
        QCOMPARE(panel->slotUrls().size(), 4);
        for (const QString& url : panel->slotUrls())
            QVERIFY2(!url.trimmed().isEmpty(), qPrintable(panel->slotUrls().join(',')));
        QCOMPARE(panel->historyTiles()->count(), 3);
        QVERIFY(!panel->voiceName().trimmed().isEmpty());
        QCOMPARE(panel->validSelection(), 0);

        // A video reference: grid 2 becomes the selected image on the service.
        const QString cover = app.assetPath(*controller, listed) + QStringLiteral("/selected-video-reference");
        // Slot indexes count from 0, so 1 is the second grid, and the selection moves from 0 to 1.
        const auto covering = assetDetailE2eStart(panel->selectSlotTask(1));
        QVERIFY(app.drive([&] { return covering->done; }));
        QVERIFY(!covering->error);
        QCOMPARE(app.count("POST", cover), 1);
        QCOMPARE(panel->validSelection(), 1);

        // A slot image saved through the page's save dialog, with its toast.
        const auto saving = assetDetailE2eStart(panel->downloadSlotImage(3));
        QVERIFY(app.drive([&] { return saving->done; }));
        QVERIFY(!saving->error);
        const QStringList saved = QDir(dialogs->folder.path()).entryList(QDir::Files);
        QCOMPARE(saved.size(), 1);
        QFile file(dialogs->folder.filePath(saved.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PNG file starts with these four bytes, so an error page or an empty file saved under
        // the name would fail here.
        QVERIFY(file.readAll().startsWith("\x89PNG"));
        // The expected text is built with the same filePath call the dialog answered with, so the
        // paths match exactly.
        QVERIFY(app.drive([&] {
            return app.toasts.contains(QStringLiteral("图片已下载：") + dialogs->folder.filePath(saved.first()));
        }));

        // A version restored: the working asset is the restored one in full.
        const auto restoring = assetDetailE2eStart(panel->restoreHistoryVersion(panel->selectedUrl(), 9105));
        QVERIFY(app.drive([&] { return restoring->done; }));
        QVERIFY(!restoring->error);
        QCOMPARE(app.count("POST", app.assetPath(*controller, listed) + QStringLiteral("/main-images/9105/restore")),
                 1);
        // The first slot held image 9101 until now; the restored image's URL carries its own id.
        QVERIFY2(panel->slotUrls().first().contains(QStringLiteral("9105")), qPrintable(panel->slotUrls().join(',')));

        // The name edited and "生图" pressed: the dialog closes and the generated image lands in the state.
        panel->nameInput()->setText(QStringLiteral("星港船长"));
        // The main slot's image is what "生图" replaces (the main image URL follows the chosen video reference).
        const auto mainSlot = [&] {
            // Reads the controller's state anew on each call, and answers an empty string when the
            // asset or its slots are missing. The wait below therefore tests for empty before it
            // compares.
            const auto now = AssetDetailE2eApp::listed(controller->state(), listed.id);
            return now && !now->slotImageUrls.isEmpty() ? now->slotImageUrls.first() : QString();
        };
        // Taken after the restore, so it is the URL of 9105, and while the panel is still open,
        // since pressing the button closes it.
        const QString before = panel->slotUrls().first();
        // The button is pressed only once it is enabled and its label no longer speaks of loading.
        QVERIFY(app.drive([&] { return panel->generateEnabled() && !panel->generateLabel().contains("加载"); }));
        QQuickItem* generate = findIn(app.window()->contentItem(), QStringLiteral("asset-detail-generate"), false);
        QVERIFY(generate);
        // The click needs window coordinates, so the button's middle is mapped from its own: a 120
        // by 40 button gives (60, 20) before mapping.
        const QPointF centre = generate->mapToScene(QPointF(generate->width() / 2, generate->height() / 2));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(app.drive([&] { return app.shownPanel() == nullptr; }));
        const bool landed = app.drive([&] {
            // A changed image alone is not enough; the controller must also have finished its work
            // before the detail is opened again.
            return !mainSlot().isEmpty() && mainSlot() != before && controller->state().busy == WorkbenchBusy::none;
        });
        QVERIFY2(landed, qPrintable(app.toasts.join('|') + QLatin1Char(' ') + before + QLatin1Char(' ') + mainSlot()));
        // The edited name travelled with the generation (its notices name it).
        QVERIFY2(app.toasts.filter(QStringLiteral("星港船长 生图")).size() >= 1, qPrintable(app.toasts.join('|')));

        // Opened again, it shows the new image.
        AssetDetailPanel* again = app.openDetail(*AssetDetailE2eApp::listed(controller->state(), listed.id));
        QVERIFY(again);
        QVERIFY(app.drive([&] { return again->slotUrls().first() == mainSlot(); }));
        QVERIFY(again->slotUrls().first() != before);
        again->close();
        // Deletions posted with deleteLater are carried out here at once instead of being left to
        // the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(app.drive([&] { return app.shownPanel() == nullptr; }));
    }

    // A grid cell of the detail pressed (and confirmed) twice: the first cell's task fails on the service, its words
    // are told, and the second press of the cell is sent and buys its own task, which makes the image.
    void aCellPressedAgainAfterAFailedTaskRuns() {
        AssetDetailE2eApp app({});
        const qint64 characterId = app.seedCharacter();
        WorkbenchController* controller = app.openProject();
        QVERIFY(controller);
        const WorkbenchV2Asset listed = *AssetDetailE2eApp::listed(controller->state(), QString::number(characterId));
        // Sets how this character's next task ends. Call it before the press it is meant for.
        const auto script = [&](const QString& outcome) {
            StandinAssetImageSettings settings;
            settings.perAsset.insert(listed.id.toLongLong(), StandinAssetTaskScript{outcome, 1});
            standinSetAssetImages(app.server, settings);
        };
        const QString generate = app.assetPath(*controller, listed) + QStringLiteral("/image-slots/generate");
        AssetDetailPanel* panel = app.openDetail(listed);
        QVERIFY(panel);
        // regenerateSlot takes an index from 0 while regeneratingGrids holds numbers from 1, so
        // index 1 is grid 2. The confirmation must be showing before it is answered, and the press
        // is over only when the grid is released and the app is idle. A failing QVERIFY returns
        // from this lambda, not from the test.
        const auto press = [&] {
            panel->regenerateSlot(1);
            QVERIFY(app.drive([&] { return panel->confirming(); }));
            panel->answerConfirmation(true);
            QVERIFY(app.drive([&] { return !panel->regeneratingGrids().contains(2) && app.idle(); }));
        };
        script(QStringLiteral("failure"));
        press();
        QCOMPARE(app.count("POST", generate), 1);
        QVERIFY2(app.drive([&] { return app.toasts.contains(QStringLiteral("图片生成失败")); }),
                 qPrintable(app.toasts.join('|')));
        const QString before = panel->slotUrls().at(1);

        script(QStringLiteral("success"));
        press();
        // The counts run over the whole test, so 2 is the failed press plus this one. The paid
        // requests are 2 as well: the second press was accepted as a purchase of its own, not
        // answered with the first task.
        QCOMPARE(app.count("POST", generate), 2);
        QCOMPARE(StandinPaidRequests(app.server.store(), QStringLiteral("asset-slot-generation"))
                     .accepted(app.userId.toLongLong()),
                 2);
        // Polled because the new URL may reach the panel after the press has settled.
        QVERIFY(app.drive([&] { return panel->slotUrls().at(1) != before; }));
    }
};

MZ_TEST(AssetDetailIntegrationTest)
#include "AssetDetailIntegrationTest.moc"
