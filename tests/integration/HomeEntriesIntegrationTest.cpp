// The home page's creation tiles in the shipped app against the stand-in: "上传剧本" makes a project titled after the
// picked file, opens it in place of the home page and the workbench uploads the file there once; a creation the
// service refuses leaves the user on the home page with "剧本导入失败，请稍后重试"; "开始创作" opens a new draft.
#include "IntegrationSupport.h"
#include "support/TestSupport.h"

#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AvatarPicker.h"
#include "features/home/HomePageController.h"
#include "features/home/ui/HomeFeedViewModel.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/script/ui/ScriptFileDialog.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kHomeEntriesProjects = QStringLiteral("/api/mobile/v2/workbench/projects");

QQuickItem* findShown(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name && root->width() > 0 && root->height() > 0)
        return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = findShown(child, name))
            return found;
    return nullptr;
}

// The file dialog seam: answers the file the test set and counts how often it was opened. Like the shipped
// dialog, it opens only over a shown item of a QML scene and answers nothing chosen over anything else.
class HomeEntriesFakeDialog final : public AvatarFilePicker {
public:
    std::optional<PickedFile> answer;
    int opened = 0;
    int refused = 0;

    QCoro::Task<std::optional<PickedFile>> pickImage(QObject* context, QStringList) override {
        auto* item = qobject_cast<QQuickItem*>(context);
        if (!item || !item->window() || !item->isVisible() || !qmlEngine(item)) {
            ++refused;
            co_return std::nullopt;
        }
        ++opened;
        co_return answer;
    }
};

// The shipped app on the manual clock, signed in against the in-process stand-in and showing the home page, its
// script file dialog faked.
struct HomeEntriesApp : SignedInApp {
    std::shared_ptr<HomeEntriesFakeDialog> dialog;

    HomeEntriesApp() : HomeEntriesApp(std::make_shared<HomeEntriesFakeDialog>()) {}
    explicit HomeEntriesApp(std::shared_ptr<HomeEntriesFakeDialog> faked)
        : SignedInApp(withDialog(faked)), dialog(std::move(faked)) {
        window()->resize(1280, 800);
    }
    static Options withDialog(const std::shared_ptr<HomeEntriesFakeDialog>& faked) {
        Options options;
        options.phone = QStringLiteral("13800000527");
        options.overrides.push_back(
            scriptFileDialogProvider.overrideWithValue(std::shared_ptr<AvatarFilePicker>(faked)));
        return options;
    }

    QQuickItem* item(const QString& name) { return findShown(window()->contentItem(), name); }
    std::optional<qint64> routeProject() {
        const QString location = router()->currentLocation();
        if (!isWorkbenchLocation(location))
            return std::nullopt;
        return WorkbenchRouteData::fromLocation(location).projectId;
    }
    // Presses a tile of the home page once it is shown.
    bool tap(const QString& name) {
        if (!drive([&] { return item(name) != nullptr; }))
            return false;
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    bool toastShows(AppFeedbackTone tone, const QString& message) {
        const std::optional<AppToastMessage> shown = AppToastQueue::instance().current();
        return shown && shown->tone == tone && shown->message == message;
    }
    // The tail of what the shell and the workbench started (preloads, the step written to the session) answers
    // before the app goes.
    void settle() {
        drive([] { return false; }, 1s, 10);
    }
};

} // namespace

class HomeEntriesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // "my.story.md" from the home page: one project titled "my.story" (created from an upload), the workbench on
    // "/mv-maker?project-id=<id>" in place of the home page, and the file in the project's input after one upload.
    void aHomeImportOpensTheProjectMadeForTheFileAndUploadsItOnce() {
        HomeEntriesApp app;
        QCOMPARE(app.router()->currentLocation(), QStringLiteral("/"));
        app.screenshot(QStringLiteral("home-page.png"));
        app.dialog->answer =
            PickedFile{std::nullopt, QByteArrayLiteral("第一场 码头。船笛长鸣。\n"), QStringLiteral("my.story.md")};
        QVERIFY(app.tap(QStringLiteral("home-upload-script")));
        QVERIFY(app.drive([&] { return app.routeProject().has_value(); }));
        const qint64 id = *app.routeProject();
        QCOMPARE(app.router()->currentLocation(), QStringLiteral("/mv-maker?project-id=%1").arg(id));
        QCOMPARE(app.dialog->opened, 1);
        QCOMPARE(app.count("POST", kHomeEntriesProjects), 1);
        QVERIFY(app.server.requestLog().matching("POST", kHomeEntriesProjects).first().json()["createSource"] ==
                nlohmann::ordered_json("home_upload"));

        const QString files = kHomeEntriesProjects + QStringLiteral("/%1/script-files").arg(id);
        QVERIFY(app.drive([&] {
            return app.count("POST", files) == 1 && app.item(QStringLiteral("workbench-script-uploaded-file"));
        }));
        StandinWorkbench workbench(app.server.store());
        const nlohmann::ordered_json* project = workbench.project(id);
        QVERIFY(project);
        QVERIFY((*project)["title"] == nlohmann::ordered_json("my.story"));
        QVERIFY((*project)["input"]["file"]["name"] == nlohmann::ordered_json("my.story.md"));
        app.screenshot(QStringLiteral("home-import-opened.png"));
        for (int i = 0; i < 5; ++i) {
            app.clock.advance(2s);
            processEvents();
        }
        QCOMPARE(app.count("POST", files), 1);
        // Back on the home page: a second file gets a project of its own.
        app.router()->go(QStringLiteral("/"));
        app.dialog->answer = PickedFile{std::nullopt, QByteArrayLiteral("第二场"), QStringLiteral("second.txt")};
        QVERIFY(app.tap(QStringLiteral("home-upload-script")));
        QVERIFY(app.drive([&] { return app.routeProject().has_value() && *app.routeProject() != id; }));
        const qint64 second = *app.routeProject();
        QVERIFY(app.drive([&] {
            return app.count("POST", kHomeEntriesProjects + QStringLiteral("/%1/script-files").arg(second)) == 1;
        }));
        QVERIFY((*workbench.project(second))["title"] == nlohmann::ordered_json("second"));
        QCOMPARE(app.count("POST", files), 1);
        // "开始创作" then opens an empty draft, not the project the last draft became.
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.tap(QStringLiteral("home-start-creation")));
        QVERIFY(app.drive([&] { return app.router()->currentLocation() == QStringLiteral("/mv-maker"); }));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-script-upload")) != nullptr; }));
        QVERIFY(!readWorkbenchController(app.scope(), std::nullopt)->state().projectId.has_value());
        QVERIFY(!app.item(QStringLiteral("workbench-script-uploaded-file")));
        app.settle();
    }

    // The hero's autoplay moves the banners only while the home page is shown: behind another page it stays where it
    // was (a hidden carousel that kept moving made the idle window draw frames), and back on "/" it moves again.
    void theHeroMovesOnlyWhileTheHomeIsShown() {
        HomeEntriesApp app;
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-page")) != nullptr; }));
        auto* controller = app.item(QStringLiteral("home-page"))->property("controller").value<HomePageController*>();
        QVERIFY(controller);
        HomeFeedViewModel* feed = controller->feed();
        QVERIFY(app.drive([&] { return feed->bannerCount() > 2; }));
        QVERIFY(feed->heroShown());
        const int first = feed->heroIndex();
        app.clock.advance(4s);
        QVERIFY(app.drive([&] { return feed->heroIndex() != first; }));

        app.router()->go(QStringLiteral("/my-dramas"));
        QVERIFY(app.drive([&] { return !feed->heroShown(); }));
        const int hidden = feed->heroIndex();
        for (int i = 0; i < 6; ++i) {
            app.clock.advance(4s);
            processEvents();
        }
        QCOMPARE(feed->heroIndex(), hidden);

        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return feed->heroShown(); }));
        app.clock.advance(3s);
        processEvents();
        QCOMPARE(feed->heroIndex(), hidden);
        app.clock.advance(1s);
        QVERIFY(app.drive([&] { return feed->heroIndex() != hidden; }));
        app.settle();
    }

    // The service refuses the creation: an error toast on the home page, and nothing is uploaded.
    void aRefusedCreationShowsTheImportFailure() {
        HomeEntriesApp app;
        StandinFault refused;
        refused.status = 500;
        app.server.faults().push("POST", kHomeEntriesProjects, refused);
        app.dialog->answer = PickedFile{std::nullopt, QByteArrayLiteral("第一场"), QStringLiteral("my.story.md")};
        QVERIFY(app.tap(QStringLiteral("home-upload-script")));
        QVERIFY(app.drive(
            [&] { return app.toastShows(AppFeedbackTone::error, QStringLiteral("剧本导入失败，请稍后重试")); }));
        QCOMPARE(app.dialog->opened, 1);
        QCOMPARE(app.count("POST", kHomeEntriesProjects), 1);
        QCOMPARE(app.router()->currentLocation(), QStringLiteral("/"));
        QVERIFY(app.item(QStringLiteral("home-upload-script")));
        QVERIFY(app.scope().read(pendingProjectUploadsProvider)->uploads().isEmpty());
        app.screenshot(QStringLiteral("home-import-failed.png"));
        app.settle();
        for (const StandinRequest& request : app.server.requestLog().entries())
            QVERIFY2(!request.path.contains(QStringLiteral("script-files")), qPrintable(request.path));
    }

    // A file that could never be uploaded, picked on the home page: the invalid-file text, nothing sent, no draft
    // started, still on the home page.
    void anInvalidFileIsRefusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("docx") << QStringLiteral("story.docx") << QByteArrayLiteral("第一场");
        QTest::newRow("pdf") << QStringLiteral(" x.pdf ") << QByteArrayLiteral("第一场");
    }
    void anInvalidFileIsRefusedBeforeAnythingIsSent() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        HomeEntriesApp app;
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-upload-script")) != nullptr; }));
        app.settle();
        const auto sessions = app.scope().read(workbenchSessionControllerProvider);
        auto sessionId = [&] {
            const std::optional<WorkbenchActiveSession> active = sessions->activeSession();
            return active ? active->sessionId() : QString();
        };
        const QString session = sessionId();
        app.dialog->answer = PickedFile{std::nullopt, content, fileName};
        QVERIFY(app.tap(QStringLiteral("home-upload-script")));
        QVERIFY(app.drive([&] {
            return app.toastShows(AppFeedbackTone::error, QStringLiteral("仅支持上传内容不为空的 TXT 或 MD 文件"));
        }));
        QCOMPARE(app.dialog->opened, 1);
        QCOMPARE(app.count("POST", kHomeEntriesProjects), 0);
        for (const StandinRequest& request : app.server.requestLog().entries())
            QVERIFY2(!request.path.contains(QStringLiteral("script-files")), qPrintable(request.path));
        QCOMPARE(sessionId(), session);
        QCOMPARE(app.router()->currentLocation(), QStringLiteral("/"));
    }

    // The narrow layout's upload zone on a draft: the picked file makes its project and is uploaded there once.
    void aFilePickedOnTheNarrowUploadZoneIsUploadedOnce() {
        HomeEntriesApp app;
        app.window()->resize(480, 860);
        QVERIFY(app.tap(QStringLiteral("home-start-creation")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-script-tab-import")) != nullptr; }));
        QVERIFY(app.tap(QStringLiteral("workbench-script-tab-import")));
        app.dialog->answer = PickedFile{std::nullopt, QByteArrayLiteral("第一场 渡口"), QStringLiteral("渡口.md")};
        QVERIFY(app.drive([&] {
            QQuickItem* zone = app.item(QStringLiteral("workbench-script-mobile-upload-zone-press"));
            return zone && zone->isEnabled();
        }));
        QVERIFY(app.tap(QStringLiteral("workbench-script-mobile-upload-zone-press")));
        QVERIFY(app.drive([&] { return app.routeProject().has_value(); }));
        const qint64 id = *app.routeProject();
        const QString files = kHomeEntriesProjects + QStringLiteral("/%1/script-files").arg(id);
        QVERIFY(app.drive([&] { return app.count("POST", files) == 1; }));
        QCOMPARE(app.dialog->opened, 1);
        StandinWorkbench workbench(app.server.store());
        QVERIFY((*workbench.project(id))["input"]["file"]["name"] == nlohmann::ordered_json("渡口.md"));
        QVERIFY(app.tap(QStringLiteral("workbench-script-tab-import")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-script-mobile-file-name")) != nullptr; }));
        QCOMPARE(app.item(QStringLiteral("workbench-script-mobile-file-name"))->property("text").toString(),
                 QStringLiteral("渡口.md"));
        app.screenshot(QStringLiteral("narrow-upload-zone-imported.png"));
        app.settle();
        QCOMPARE(app.count("POST", files), 1);
    }

    // "开始创作" opens a new draft on the script step, in place of the home page.
    void startCreationOpensANewDraft() {
        HomeEntriesApp app;
        QVERIFY(app.tap(QStringLiteral("home-start-creation")));
        QVERIFY(app.drive([&] { return app.router()->currentLocation() == QStringLiteral("/mv-maker"); }));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-script-step")) != nullptr; }));
        QCOMPARE(app.count("POST", kHomeEntriesProjects), 0);
        app.settle();
    }

    // An idea typed on a draft is still there when the workbench tab resumes it, but "开始创作" begins again with an
    // empty idea, also once the screen has settled and the draft's record was written.
    void startCreationBeginsWithAnEmptyIdea() {
        HomeEntriesApp app;
        const auto ideaEditor = [&]() -> QQuickItem* {
            QQuickItem* idea = app.item(QStringLiteral("workbench-idea-input"));
            return idea ? idea->property("editor").value<QQuickItem*>() : nullptr;
        };
        const auto ideaShown = [&] {
            QQuickItem* editor = ideaEditor();
            return editor ? editor->property("text").toString() : QStringLiteral("<none>");
        };
        const auto storedIdea = [&]() -> QString {
            const auto stored = await(app.scope().read(activeSessionStoreProvider)->read(app.userId));
            return stored && stored->localDraft() ? stored->localDraft()->ideaText : QStringLiteral("<none>");
        };
        QVERIFY(app.tap(QStringLiteral("home-start-creation")));
        QVERIFY(app.drive([&] { return ideaEditor() != nullptr; }));
        const QString idea = QStringLiteral("钟表匠听见了明天");
        QVERIFY(app.typeText(ideaEditor(), idea));
        QVERIFY(app.drive([&] { return storedIdea() == idea; }, 500ms, 20));

        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.tap(QStringLiteral("home-sidebar-nav-/mv-maker")));
        QVERIFY2(app.drive([&] { return ideaShown() == idea; }, 500ms, 20), qPrintable(ideaShown()));

        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.tap(QStringLiteral("home-start-creation")));
        QVERIFY(app.drive([&] { return ideaEditor() != nullptr && app.page() && app.page()->phase() == "ready"; }));
        app.settle();
        QCOMPARE(ideaShown(), QString());
        QCOMPARE(app.page()->ideaField()->text(), QString());
        QCOMPARE(storedIdea(), QString());
        app.screenshot(QStringLiteral("home-start-creation-empty.png"));
    }
};

MZ_TEST(HomeEntriesIntegrationTest)
#include "HomeEntriesIntegrationTest.moc"
