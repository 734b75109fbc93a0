// The wide assets page of the shipped app against the stand-in, on a project at the assets step (3 scenes, 4
// characters, 3 props, two episodes of shots): the footer's priced label; "生成分镜" prices, authorizes and
// supervises the storyboard generation and reaches the storyboard step with storyboards in the state; with
// storyboards "查看分镜" goes there without generating; a kind's one-click generation runs only after its
// confirmation; a scene card's picture is decoded to cover its box; the request's "@" list and chips load thumbnails;
// and the page at the desktop and narrow sizes.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinWorkbench.h"

#include "app/AppRouter.h"
#include "design/AppToastQueue.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace mz;
using namespace mz::test;

namespace {

using Json = nlohmann::ordered_json;

struct AssetsStepPageApp : SignedInApp {
    qint64 projectId = 0;

    // `heldAnswers`: a delayed answer waits for `serverClock`.
    explicit AssetsStepPageApp(bool heldAnswers = false) : SignedInApp(demo(heldAnswers)) {
        StandinWorkbench workbench(server.store());
        projectId = workbench.seedAssetsStepProjectFor(userId.toLongLong(), QStringLiteral("灯塔守望"));
    }
    static Options demo(bool heldAnswers) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.manualServerTimers = heldAnswers;
        return options;
    }
    WorkbenchPage* shownPage() {
        QQuickItem* root = findIn(window()->contentItem(), QStringLiteral("workbench-page"), false);
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    // Any item of that name, shown and laid out.
    QQuickItem* shown(const QString& name) {
        QQuickItem* found = findIn(window()->contentItem(), name, true);
        return found && found->width() > 0 ? found : nullptr;
    }
    WorkbenchController* openAt(qint64 project, QSize size) {
        window()->resize(size);
        open(project);
        const bool ready = drive([&] {
            WorkbenchPage* page = shownPage();
            return page && page->phase() == QLatin1String("ready") && page->controller() &&
                   !page->controller()->state().characters.isEmpty();
        });
        if (!ready)
            return nullptr;
        shownPage()->goToStep(2);
        return shownPage()->controller();
    }
    QString copyPath(const WorkbenchController& controller) const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2")
            .arg(controller.state().projectId.value_or(0))
            .arg(controller.state().currentScriptCopyId.value_or(0));
    }
    QString text(const QString& name, const char* property = "text") {
        QQuickItem* found = shown(name);
        return found ? found->property(property).toString() : QString();
    }
};

} // namespace

class AssetsStepPageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The seeded copy shows on the wide page with its pill and all its kinds; the footer shows the
    // "storyboard_create" price; its press generates the storyboards and the workbench goes to the storyboard step
    // with them in the state.
    void theNextActionGeneratesStoryboardsAndGoesOn() {
        AssetsStepPageApp app;
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        app.recordToasts();
        QCOMPARE(controller->state().characters.size(), 4);
        QCOMPARE(controller->state().scenes.size(), 3);
        QCOMPARE(controller->state().props.size(), 3);
        QVERIFY(app.drive([&] {
            return app.text(QStringLiteral("workbench-assets-next"), "label").contains(QStringLiteral("消耗"));
        }));
        const QString label = app.text(QStringLiteral("workbench-assets-next"), "label");
        QVERIFY2(label.startsWith(QStringLiteral("生成分镜  消耗")) && label.endsWith(QStringLiteral("积分")),
                 qPrintable(label));
        QCOMPARE(app.text(QStringLiteral("workbench-assets-result-pill-text")), QStringLiteral("已生成 · 副本1"));
        QVERIFY(app.drive([&] {
            return app.text(QStringLiteral("workbench-assets-section-character-generate"), "label")
                .contains(QStringLiteral("消耗"));
        }));
        app.screenshot(QStringLiteral("assets-page-1440x900.png"));
        const QString generate = app.copyPath(*controller) + QStringLiteral("/storyboards/generate");
        QCOMPARE(app.count("POST", generate), 0);
        app.click(app.shown(QStringLiteral("workbench-assets-next")));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-ok")) != nullptr; }));
        app.click(app.shown(QStringLiteral("app-confirm-ok")));
        const bool wentOn = app.drive([&] {
            const WorkbenchState state = controller->state();
            return state.currentStep == WorkbenchStep::storyboard && !state.storyboards.isEmpty();
        });
        QVERIFY2(wentOn,
                 qPrintable(QStringLiteral("step %1, storyboards %2, busy %3, posts %4, confirm shown %5, toasts %6")
                                .arg(int(controller->state().currentStep))
                                .arg(controller->state().storyboards.size())
                                .arg(int(controller->state().busy))
                                .arg(app.count("POST", generate))
                                .arg(app.shown(QStringLiteral("app-confirm-ok")) != nullptr)
                                .arg(app.toasts.join(QLatin1Char('|')))));
        QCOMPARE(app.count("POST", generate), 1);
        QVERIFY(app.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")) > 0);
        app.screenshot(QStringLiteral("assets-page-next-storyboard.png"));
    }

    // The model catalogue answered only after the page is shown: the composer's image model and the footer's video
    // chip follow it once it comes.
    void modelOptionsThatComeLateReachTheBoard() {
        using namespace std::chrono_literals;
        AssetsStepPageApp app(true);
        const auto modelsShown = [&] {
            QQuickItem* menu = app.shown(QStringLiteral("workbench-assets-image-model-menu"));
            const QString chip = app.text(QStringLiteral("workbench-assets-footer-model-menu"), "label");
            return menu && menu->property("options").toList().size() > 0 && !chip.isEmpty() &&
                   chip != QStringLiteral("暂无可用视频模型");
        };
        // A first visit leaves the project's context complete: the catalogue's arrival then changes no state.
        QVERIFY(app.openAt(app.projectId, {1440, 900}));
        QVERIFY(app.drive(modelsShown));
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return app.router()->currentLocation() == QStringLiteral("/"); }));
        StandinFault slow;
        slow.delay = 300ms;
        app.server.faults().push("GET", QStringLiteral("/api/mobile/v2/workbench/model-options"), slow);
        app.scope().invalidate(workbenchModelOptionsProvider);
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        QVERIFY(!app.scope().read(workbenchModelOptionsProvider).hasData());
        QVERIFY(app.drive([&] { return app.server.heldAnswers() == 1; }));
        app.serverClock.advance(300ms);
        QVERIFY(app.drive([&] { return app.scope().read(workbenchModelOptionsProvider).hasData(); }, 3s));
        QVERIFY2(app.drive(modelsShown),
                 qPrintable(app.text(QStringLiteral("workbench-assets-image-model-menu"), "label")));
    }

    // A project whose style the state holds by id only (as it opens): the composer's chip names it from the style
    // catalog, never as "风格 <id>".
    void theStyleChipNamesTheProjectsStyle() {
        AssetsStepPageApp app;
        {
            StandinWorkbench workbench(app.server.store());
            Json* project = workbench.ownedProject(app.userId.toLongLong(), app.projectId);
            QVERIFY(project);
            (*project)["context"]["styleId"] = 101;
            StandinWorkbench::touch(*project);
        }
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        QVERIFY(app.drive([&] {
            const WorkbenchState state = controller->state();
            return state.projectContext && state.projectContext->styleId == 101;
        }));
        QVERIFY2(app.drive([&] {
            return app.text(QStringLiteral("workbench-assets-style-menu"), "label") == QStringLiteral("赛博");
        }),
                 qPrintable(app.text(QStringLiteral("workbench-assets-style-menu"), "label")));
        app.screenshot(QStringLiteral("assets-page-style-chip.png"));
    }

    // After a restart the project's style and models are known by id only until their catalogues answer: meanwhile
    // the chips say that the names are loading, never "风格 <id>", "模型 <id>" or "暂无可用视频模型"; the style chip
    // then names its style.
    void untilTheCataloguesAnswerTheChipsSayLoading() {
        using namespace std::chrono_literals;
        AssetsStepPageApp app(true);
        {
            StandinWorkbench workbench(app.server.store());
            Json* project = workbench.ownedProject(app.userId.toLongLong(), app.projectId);
            QVERIFY(project);
            (*project)["context"]["styleId"] = 101;
            StandinWorkbench::touch(*project);
        }
        StandinFault slow;
        slow.delay = 300ms;
        app.server.faults().push("GET", QStringLiteral("/api/mobile/v2/workbench/model-options"), slow);
        app.server.faults().push("GET", QStringLiteral("/api/mobile/v2/workbench/styles"), slow);
        app.scope().invalidate(workbenchModelOptionsProvider);
        app.scope().invalidate(workbenchStylesProvider);
        QStringList seen;
        const auto chips = [&] {
            const QStringList now{app.text(QStringLiteral("workbench-assets-style-menu"), "label"),
                                  app.text(QStringLiteral("workbench-assets-image-model-menu"), "label"),
                                  app.text(QStringLiteral("workbench-assets-footer-model-menu"), "label")};
            for (const QString& label : now)
                if (!label.isEmpty() && !seen.contains(label))
                    seen << label;
            return now;
        };
        QVERIFY(app.openAt(app.projectId, {1440, 900}));
        // Both catalogues are held until the chips have said that they load.
        QVERIFY(app.drive([&] {
            chips();
            return seen.contains(QStringLiteral("风格加载中…")) && seen.contains(QStringLiteral("模型加载中…")) &&
                   app.server.heldAnswers() == 2;
        }));
        app.serverClock.advance(300ms);
        QVERIFY(app.drive([&] { return chips().at(0) == QStringLiteral("赛博"); }, 3s));
        QVERIFY(app.drive([&] { return app.scope().read(workbenchModelOptionsProvider).hasData(); }, 3s));
        chips();
        const QString all = seen.join(QLatin1Char('|'));
        QVERIFY2(seen.contains(QStringLiteral("风格加载中…")), qPrintable(all));
        QVERIFY2(seen.contains(QStringLiteral("模型加载中…")), qPrintable(all));
        for (const QString& label : seen)
            QVERIFY2(!label.startsWith(QStringLiteral("风格 ")) && !label.startsWith(QStringLiteral("模型 ")) &&
                         label != QStringLiteral("暂无可用视频模型"),
                     qPrintable(all));
    }

    // While the storyboard generation that "生成分镜" started runs, the footer's button shows it running (the same on
    // the wide board and the narrow page): disabled under its running label; it ends on the storyboard step.
    void theNextButtonShowsTheGenerationRunning_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page");
        QTest::newRow("wide") << QSize(1440, 900) << "workbench-assets-target-layout";
        QTest::newRow("narrow") << QSize(390, 844) << "workbench-assets-mobile-page";
    }
    void theNextButtonShowsTheGenerationRunning() {
        QFETCH(QSize, size);
        QFETCH(QString, page);
        AssetsStepPageApp app;
        WorkbenchController* controller = app.openAt(app.projectId, size);
        QVERIFY(controller);
        QVERIFY(app.drive([&] { return app.shown(page) != nullptr; }));
        QVERIFY(app.drive([&] {
            return app.text(QStringLiteral("workbench-assets-next"), "label").contains(QStringLiteral("消耗"));
        }));
        QQuickItem* next = app.shown(QStringLiteral("workbench-assets-next"));
        QVERIFY(next && next->isEnabled());
        app.click(next);
        // Both pages confirm the price first.
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-ok")) != nullptr; }));
        app.click(app.shown(QStringLiteral("app-confirm-ok")));
        QStringList seen;
        bool shot = false;
        QVERIFY(app.drive([&] {
            QQuickItem* button = app.shown(QStringLiteral("workbench-assets-next"));
            if (controller->state().busy == WorkbenchBusy::storyboard && button) {
                seen.append(button->property("label").toString() + QLatin1Char('|') +
                            (button->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")));
                if (!shot) {
                    shot = true;
                    app.screenshot(
                        QStringLiteral("assets-next-running-%1x%2.png").arg(size.width()).arg(size.height()));
                }
            }
            const WorkbenchState state = controller->state();
            return state.currentStep == WorkbenchStep::storyboard && !state.storyboards.isEmpty();
        }));
        seen.removeDuplicates();
        QCOMPARE(seen, QStringList{QStringLiteral("正在生成分镜|disabled")});
        // It ends as it does on either page: the storyboard step with the storyboards, the button no longer running.
        QCOMPARE(app.count("POST", app.copyPath(*controller) + QStringLiteral("/storyboards/generate")), 1);
        QQuickItem* after = app.item(QStringLiteral("workbench-assets-next"));
        QVERIFY(!after || !after->property("loading").toBool());
    }

    // With storyboards the page is read-only and "查看分镜" goes to the storyboard step without generating.
    void withStoryboardsTheFooterOnlyGoesOn() {
        AssetsStepPageApp app;
        StandinWorkbench workbench(app.server.store());
        workbench.seedDemoProjectsFor(app.userId.toLongLong(), StandinWorkbench::demoMobile());
        qint64 storyboarded = 0;
        for (const Json& project : workbench.projects())
            if (project["title"] == "旧城花事" && project["ownerId"] == app.userId.toLongLong())
                storyboarded = project["projectId"].get<qint64>();
        WorkbenchController* controller = app.openAt(storyboarded, {1024, 800});
        QVERIFY(controller);
        QVERIFY(app.drive([&] {
            return controller->state().currentStep == WorkbenchStep::assets &&
                   app.text(QStringLiteral("workbench-assets-next"), "label") == QStringLiteral("查看分镜");
        }));
        QVERIFY(!app.shown(QStringLiteral("workbench-assets-section-character-add")));
        QVERIFY(!app.shown(QStringLiteral("workbench-assets-regenerate-script"))->property("hasAction").toBool());
        app.screenshot(QStringLiteral("assets-page-1024-locked.png"));
        const QString generate = app.copyPath(*controller) + QStringLiteral("/storyboards/generate");
        app.click(app.shown(QStringLiteral("workbench-assets-next")));
        QVERIFY(app.drive([&] { return controller->state().currentStep == WorkbenchStep::storyboard; }));
        QCOMPARE(app.count("POST", generate), 0);
    }

    // A kind's one-click button asks first: declined sends nothing; confirmed sends the kind's batch generation once.
    void aKindIsGeneratedAfterItsConfirmation() {
        AssetsStepPageApp app;
        WorkbenchController* controller = app.openAt(app.projectId, {1024, 800});
        QVERIFY(controller);
        const QString batch = app.copyPath(*controller) + QStringLiteral("/assets/person/main-images/generate");
        QQuickItem* button = nullptr;
        QVERIFY(app.drive([&] {
            button = app.shown(QStringLiteral("workbench-assets-section-character-generate"));
            return button && button->property("hasAction").toBool();
        }));
        app.click(button);
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-cancel")) != nullptr; }));
        QVERIFY(app.text(QStringLiteral("app-confirm-message"))
                    .startsWith(QStringLiteral("将生成当前人物资产的全部图片，并消耗")));
        app.screenshot(QStringLiteral("assets-page-1024-generate-confirm.png"));
        app.click(app.shown(QStringLiteral("app-confirm-cancel")));
        QVERIFY(app.drive([&] { return !app.shown(QStringLiteral("app-confirm-cancel")); }));
        QCOMPARE(app.count("POST", batch), 0);
        app.click(app.shown(QStringLiteral("workbench-assets-section-character-generate")));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-ok")) != nullptr; }));
        app.click(app.shown(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return app.count("POST", batch) == 1 && !controller->state().assetRegenerating; }));
        QVERIFY(app.drive([&] { return controller->state().busy == WorkbenchBusy::none; }));
        QCOMPARE(app.count("POST", batch), 1);
    }

    // Every paid press of the board names its price before it spends: the confirmation carries the points that its
    // button shows; declined, nothing is sent.
    void aPaidPressNamesItsPriceBeforeItSpends_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        QTest::newRow("one-click characters") << "workbench-assets-section-character-generate"
                                              << "一键生成"
                                              << "将生成当前人物资产的全部图片，并消耗%1积分，请确认后继续。"
                                              << "/assets/person/main-images/generate";
        QTest::newRow("storyboards") << "workbench-assets-next"
                                     << "生成分镜"
                                     << "将根据当前剧本和资产生成分镜，并消耗%1积分，请确认后继续。"
                                     << "/storyboards/generate";
    }
    void aPaidPressNamesItsPriceBeforeItSpends() {
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QString, message);
        QFETCH(QString, route);
        AssetsStepPageApp app;
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        const QString prefix = label + QStringLiteral("  消耗");
        QVERIFY(app.drive([&] { return app.text(button, "label").startsWith(prefix); }));
        QString points = app.text(button, "label").mid(prefix.size());
        QVERIFY(points.endsWith(QStringLiteral("积分")));
        points.chop(2);
        QVERIFY2(points.toInt() > 0, qPrintable(points));
        app.click(app.shown(button));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-cancel")) != nullptr; }));
        QCOMPARE(app.text(QStringLiteral("app-confirm-message")), message.arg(points));
        app.screenshot(QStringLiteral("assets-confirm-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
        app.click(app.shown(QStringLiteral("app-confirm-cancel")));
        QVERIFY(app.drive([&] { return !app.shown(QStringLiteral("app-confirm-cancel")); }));
        QCOMPARE(app.count("POST", app.copyPath(*controller) + route), 0);
        QCOMPARE(controller->state().currentStep, WorkbenchStep::assets);
    }

    // A press while the price is not known (its quote failed) asks for the price first and names it in the
    // confirmation; declined, nothing is sent.
    void aPressWithoutAKnownPriceNamesTheFetchedOne_data() { aPaidPressNamesItsPriceBeforeItSpends_data(); }
    void aPressWithoutAKnownPriceNamesTheFetchedOne() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        QFETCH(QString, route);
        AssetsStepPageApp app;
        // Every quote the board asks for on opening fails once.
        StandinFault failed;
        failed.status = 500;
        app.server.faults().push("POST", QStringLiteral("/api/mobile/v2/pricing/quote"), failed, 4);
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        QVERIFY(app.drive([&] { return app.text(button, "label") == QStringLiteral("报价失败，点击重试"); }));
        app.click(app.shown(button));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("app-confirm-cancel")) != nullptr; }));
        QVERIFY(app.drive([&] { return app.text(button, "label").contains(QStringLiteral("消耗")); }));
        const QString label = app.text(button, "label");
        QString points = label.mid(label.indexOf(QStringLiteral("消耗")) + 2);
        points.chop(2);
        QVERIFY2(points.toInt() > 0, qPrintable(label));
        QCOMPARE(app.text(QStringLiteral("app-confirm-message")), message.arg(points));
        app.click(app.shown(QStringLiteral("app-confirm-cancel")));
        QVERIFY(app.drive([&] { return !app.shown(QStringLiteral("app-confirm-cancel")); }));
        QCOMPARE(app.count("POST", app.copyPath(*controller) + route), 0);
    }

    // A copy without assets, opened at the script step: pressing step 2 in the step bar extracts its scenes,
    // characters and props from the script (priced, one request), and the board shows them with the result toast.
    void enteringTheAssetsStepOfABareCopyExtractsItsAssets() {
        AssetsStepPageApp app;
        {
            StandinWorkbench workbench(app.server.store());
            Json* project = workbench.project(app.projectId);
            QVERIFY(project);
            (*project)["resumeStep"] = 1;
            Json* copy = workbench.currentCopy(*project);
            QVERIFY(copy);
            for (const char* list : {"people", "scenes", "props"})
                (*copy)["scriptData"][list] = Json::array();
            (*copy)["scriptData"]["sceneCount"] = 0;
        }
        app.recordToasts();
        app.window()->resize(1440, 900);
        app.open(app.projectId);
        QVERIFY(app.drive([&] {
            WorkbenchPage* page = app.shownPage();
            return page && page->phase() == QLatin1String("ready") && page->controller() &&
                   page->controller()->state().currentStep == WorkbenchStep::script;
        }));
        WorkbenchController* controller = app.shownPage()->controller();
        const QString batch = app.copyPath(*controller) + QStringLiteral("/assets/scene/main-images/generate");
        QCOMPARE(app.count("POST", batch), 0);
        QQuickItem* step = nullptr;
        QVERIFY(app.drive([&] { return (step = app.shown(QStringLiteral("workbench-desktop-step-1"))) != nullptr; }));
        app.click(step);
        QVERIFY(app.drive([&] {
            const WorkbenchState state = controller->state();
            return state.currentStep == WorkbenchStep::assets && !state.characters.isEmpty() &&
                   state.busy == WorkbenchBusy::none;
        }));
        QCOMPARE(app.count("POST", batch), 1);
        QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("场景设定生成完成")); }));
        QVERIFY(app.drive([&] {
            return app.shown(QStringLiteral("workbench-asset-card-") + controller->state().characters.at(0).id) !=
                   nullptr;
        }));
        QVERIFY(app.toasts.indexOf(QStringLiteral("正在解析场景、角色和道具...")) <
                app.toasts.indexOf(QStringLiteral("场景设定生成完成")));
        // One extraction for the one switch, also once everything has settled.
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(app.count("POST", batch), 1);
        app.screenshot(QStringLiteral("assets-page-extracted.png"));
    }

    // A scene card's picture is cropped to cover its box whatever its aspect: decoded large enough to cover the box
    // at the display's pixel ratio on both sides (scaled up when it is smaller), keeping its aspect, and on the side
    // that covers at most one step (128 px) above the box. The cards' boxes are wider than high; the scenes'
    // pictures are the stand-in's generated ones of the row's size.
    void aSceneCardDecodesItsPictureToCoverItsBox_data() {
        QTest::addColumn<QSize>("own");
        QTest::newRow("square") << QSize(512, 512);
        QTest::newRow("small square") << QSize(128, 128);
        QTest::newRow("a little wider than its box") << QSize(512, 256);
    }
    void aSceneCardDecodesItsPictureToCoverItsBox() {
        QFETCH(QSize, own);
        AssetsStepPageApp app;
        {
            StandinWorkbench workbench(app.server.store());
            Json* copy = workbench.currentCopy(*workbench.project(app.projectId));
            QVERIFY(copy);
            for (Json& scene : (*copy)["scriptData"]["scenes"]) {
                const std::string path = "/standin/images/scene-" + std::to_string(scene["assetId"].get<qint64>()) +
                                         ".png?w=" + std::to_string(own.width()) + "&h=" + std::to_string(own.height());
                scene["mainImage"] = Json{{"url", path}, {"thumbnailUrl", path}};
            }
        }
        WorkbenchController* controller = app.openAt(app.projectId, {1440, 900});
        QVERIFY(controller);
        QCOMPARE(controller->state().scenes.size(), 3);
        const qreal ratio = app.window()->effectiveDevicePixelRatio();
        for (const WorkbenchV2Asset& scene : controller->state().scenes) {
            const QString prefix = QStringLiteral("workbench-asset-card-image-%1-").arg(scene.id);
            QQuickItem* image = nullptr;
            QQuickItem* picture = nullptr;
            QVERIFY2(app.drive([&] {
                image =
                    findIn(app.window()->contentItem(), [&](const QString& name) { return name.startsWith(prefix); });
                picture = image ? findIn(image, QStringLiteral("app-image-picture")) : nullptr;
                return picture && picture->property("status").toInt() == 1 && image->width() > 0;
            }),
                     qPrintable(prefix));
            app.settle([] { return false; });
            QCOMPARE(picture->property("status").toInt(), 1);
            QCOMPARE(image->property("fit").toString(), QStringLiteral("cover"));
            const QString url = image->property("resolvedUrl").toString();
            QVERIFY2(url.contains(QStringLiteral("w=%1&h=%2").arg(own.width()).arg(own.height())), qPrintable(url));
            const QSizeF box = image->size() * ratio;
            QVERIFY2(box.width() > box.height(), qPrintable(prefix));
            // What covering the box asks for: the picture scaled until it covers both sides, never above its size.
            const qreal scale = std::min<qreal>(1, std::max(box.width() / own.width(), box.height() / own.height()));
            const QSizeF decoded(picture->implicitWidth(), picture->implicitHeight());
            const QString seen = QStringLiteral("box %1x%2, decoded %3x%4 of %5x%6")
                                     .arg(box.width())
                                     .arg(box.height())
                                     .arg(decoded.width())
                                     .arg(decoded.height())
                                     .arg(own.width())
                                     .arg(own.height());
            QVERIFY2(decoded.width() >= std::floor(own.width() * scale) &&
                         decoded.height() >= std::floor(own.height() * scale),
                     qPrintable(seen));
            // Never above the picture's own size, and at most one step above what covering asks for.
            QVERIFY2(decoded.width() <= own.width() && decoded.height() <= own.height(), qPrintable(seen));
            QVERIFY2(decoded.width() <= own.width() * scale + 128 + 1, qPrintable(seen));
        }
    }

    // The composer's "@" list and the chip a choice becomes load the thumbnail form of the asset's picture (the one
    // of the copy's asset that shows the same image), never the full image; without one, their empty slot.
    void theRequestsMentionPicturesAreThumbnails_data() {
        QTest::addColumn<bool>("thumbnails");
        QTest::newRow("the copy's assets have thumbnails") << true;
        QTest::newRow("the copy's assets have none") << false;
    }
    void theRequestsMentionPicturesAreThumbnails() {
        QFETCH(bool, thumbnails);
        AssetsStepPageApp app;
        if (!thumbnails) {
            StandinWorkbench workbench(app.server.store());
            Json* copy = workbench.currentCopy(*workbench.project(app.projectId));
            QVERIFY(copy);
            for (const char* list : {"people", "scenes", "props"})
                for (Json& asset : (*copy)["scriptData"][list])
                    if (asset["mainImage"].is_object())
                        asset["mainImage"]["thumbnailUrl"] = nullptr;
        }
        QVERIFY(app.openAt(app.projectId, {1440, 900}));
        QQuickItem* field = nullptr;
        QVERIFY(app.drive(
            [&] { return (field = app.shown(QStringLiteral("workbench-assets-regeneration-input"))) != nullptr; }));
        QQuickItem* editor = field->property("editor").value<QQuickItem*>();
        QVERIFY(editor);
        editor->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), '@');
        const QString tilePrefix = QStringLiteral("prompt-asset-candidate-scriptCopy:");
        QVERIFY(app.drive([&] { return !findAllIn(app.window()->contentItem(), tilePrefix).isEmpty(); }));
        SlotPictures pictures;
        pictures.take(app, tilePrefix);
        QTest::keyClick(app.window(), Qt::Key_Return);
        const QString chipPrefix = QStringLiteral("asset-mention-inline-image-scriptCopy:");
        QVERIFY(app.drive([&] { return !findAllIn(app.window()->contentItem(), chipPrefix).isEmpty(); }));
        pictures.take(app, chipPrefix);
        const QString wrong = pictures.firstThatIsNotAThumbnail(app, thumbnails, std::chrono::seconds(1));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The page at the tablet and narrow sizes.
    void thePageAtOtherSizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1024") << QSize(1024, 768) << "workbench-assets-target-layout";
        QTest::newRow("720") << QSize(720, 900) << "workbench-assets-target-layout";
        QTest::newRow("390") << QSize(390, 844) << "workbench-assets-mobile-page";
    }
    void thePageAtOtherSizes() {
        QFETCH(QSize, size);
        QFETCH(QString, shown);
        AssetsStepPageApp app;
        WorkbenchController* controller = app.openAt(app.projectId, size);
        QVERIFY(controller);
        QVERIFY(app.drive([&] { return app.shown(shown) != nullptr; }));
        app.drive([&] { return app.idle(); });
        app.screenshot(QStringLiteral("assets-page-%1x%2.png").arg(size.width()).arg(size.height()));
    }
};

MZ_TEST(AssetsStepPageIntegrationTest)
#include "AssetsStepPageIntegrationTest.moc"
