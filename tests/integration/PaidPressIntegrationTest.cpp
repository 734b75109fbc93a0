// Every paid press of the shipped workbench against the stand-in, one table: the price is shown before anything is
// spent (on the button the press spends from, or in the confirmation the press opens), a declined confirmation
// spends nothing, and a press while its button says "报价加载中…" or "报价失败，点击重试" spends nothing (a failed
// price is asked for again). The stand-in's spent quotes are the charges counted, and what it takes from the balance
// is the price shown.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"

#include "app/AppRouter.h"
#include "features/home/ui/HomeSidebarPoints.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/library/ui/AssetLibraryPageModel.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "routes/BalanceRoutes.h"
#include "routes/PersonalAssetRoutes.h"

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

const QString kQuoteRoute = QStringLiteral("/api/mobile/v2/pricing/quote");

// The demo account with its demo projects ("旧城花事" resumes on the storyboard step with four storyboards) and
// "灯塔守望" at the assets step, funded, the quotes on the client's clock.
struct PaidPressApp : SignedInApp {
    explicit PaidPressApp(QSize size) : SignedInApp(options(size)) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        assetsProject = workbench.seedAssetsStepProjectFor(userId.toLongLong(), QStringLiteral("灯塔守望"));
        for (const Json& project : workbench.projects()) {
            if (project["ownerId"] != userId.toLongLong())
                continue;
            if (project["title"] == "旧城花事")
                storyboardProject = project["projectId"].get<qint64>();
            if (project["title"] == "星港来信")
                unboardedProject = project["projectId"].get<qint64>();
        }
        fundAndPriceOn(server, userId.toLongLong(), clock);
        StandinTaskEngine(server).queueScript(StandinTaskScript::success(2));
    }
    static Options options(QSize size) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = size;
        return options;
    }

    qint64 assetsProject = 0;
    qint64 storyboardProject = 0;
    // At the assets step, its copy without storyboards yet.
    qint64 unboardedProject = 0;

    QQuickItem* shown(const QString& name) {
        QQuickItem* found = findIn(window()->contentItem(), name, true);
        return found && found->width() > 0 ? found : nullptr;
    }
    QString label(const QString& name) {
        QQuickItem* found = shown(name);
        return found ? found->property("label").toString() : QString();
    }
    // The points a button shows: in its label, on a line of its own inside it, or (a card's pill) beside it.
    int shownPrice(const QString& name) {
        QQuickItem* found = shown(name);
        if (!found)
            return 0;
        if (const int points = pointsIn(found->property("label").toString()))
            return points;
        if (const int points = pointsShownIn(found))
            return points;
        return found->property("priceLabel").toString().toInt();
    }
    // The points of the first visible text under `item` that names them.
    static int pointsShownIn(QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->inherits("QQuickText"))
                if (const int points = pointsIn(child->property("text").toString()))
                    return points;
            if (const int points = pointsShownIn(child))
                return points;
        }
        return 0;
    }
    // The points of a "…  消耗N积分" label, of a confirmation's "…并消耗N积分…" or "预计消耗 N 积分"; 0 when it names
    // none.
    static int pointsIn(const QString& text) {
        static const QRegularExpression named(QStringLiteral("消耗\\s*(\\d+)\\s*积分"));
        const QRegularExpressionMatch match = named.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    qint64 balance() { return standinBalance(server, userId.toLongLong()); }
    // The confirmation a road's press opens: its message (or quote line), its cancel and its confirm.
    struct Confirmation {
        QString message;
        QString cancel;
        QString ok;
    };
    static Confirmation confirmationOf(const QString& road) {
        if (road == u"library image")
            return {QStringLiteral("asset-library-confirm-message"), QStringLiteral("asset-library-confirm-cancel"),
                    QStringLiteral("asset-library-generation-confirm")};
        if (road == u"export")
            return {QStringLiteral("workbench-export-quote"), QStringLiteral("workbench-export-cancel"),
                    QStringLiteral("workbench-export-confirm")};
        return {QStringLiteral("app-confirm-message"), QStringLiteral("app-confirm-cancel"),
                QStringLiteral("app-confirm-ok")};
    }
    // Shown and pressable (the export's and the library's confirm wait for their quote).
    bool pressable(const QString& name) {
        QQuickItem* found = shown(name);
        return found && found->isEnabled() && found->property("hasAction").toBool();
    }
    // The road's task is over: the workbench idle again, the main image made, the style's dialog closed, the export
    // finished.
    bool roadEnded(const QString& road) {
        if (road == u"library image")
            return toasts.contains(QStringLiteral("主图生成完成"));
        if (road == u"custom style")
            return !shown(QStringLiteral("custom-style-name"));
        if (road == u"export") {
            QQuickItem* title = shown(QStringLiteral("workbench-export-finished-title"));
            return title && title->property("text").toString() == u"导出成功";
        }
        WorkbenchController* shownController = controller();
        return spent() == 1 && shownController && shownController->state().busy == WorkbenchBusy::none &&
               !shownController->state().assetRegenerating;
    }
    WorkbenchController* controller() { return page() ? page()->controller() : nullptr; }
    // The account's quotes the stand-in counted as spent by a submission (the personal library's among them): one
    // per charge.
    int spent() {
        int total = 0;
        for (const char* table : {"pricing_quotes", "personal_asset_quotes"})
            for (const Json& quote : server.store().table(table))
                total += quote["userId"] == userId.toLongLong() && quote["usedBy"].is_string() ? 1 : 0;
        return total;
    }
    bool openAt(qint64 project, WorkbenchStep step) {
        open(project);
        return drive([&] {
            WorkbenchController* shownController = controller();
            if (!page() || page()->phase() != QLatin1String("ready") || !shownController)
                return false;
            const WorkbenchState state = shownController->state();
            if (step == WorkbenchStep::storyboard)
                return state.currentStep == step && !state.storyboards.isEmpty();
            if (state.characters.isEmpty())
                return false;
            if (state.currentStep != step)
                page()->goToStep(step == WorkbenchStep::script ? 1 : 2);
            return state.currentStep == step;
        });
    }
    // The storyboard step with its board, its script version learnt (a project resumed there learns it on step 2).
    bool openOnBoard() {
        if (!openAt(storyboardProject, WorkbenchStep::storyboard))
            return false;
        if (!controller()->state().scriptVersion) {
            page()->goToStep(2);
            if (!drive([&] {
                    return controller()->state().currentStep == WorkbenchStep::assets &&
                           controller()->state().scriptVersion;
                }))
                return false;
            page()->goToStep(3);
        }
        return drive([&] {
            return controller()->state().currentStep == WorkbenchStep::storyboard &&
                   shown(QStringLiteral("storyboard-step-view")) && idle();
        });
    }
    // A new project of the account on the script step.
    bool openNewProjectOnScript() {
        StandinWorkbench workbench(server.store());
        const qint64 made = workbench
                                .createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                               QStringLiteral("测试项目"))["projectId"]
                                .get<qint64>();
        open(made);
        return drive([&] {
            return page() && page()->phase() == QLatin1String("ready") &&
                   shown(QStringLiteral("workbench-script-step"));
        });
    }
    // Types into a mention field (by its input's name) as keystrokes.
    bool typeInto(const QString& input, const QString& text) {
        QQuickItem* field = shown(input);
        QQuickItem* editor = field ? field->property("editor").value<QQuickItem*>() : nullptr;
        return editor && typeText(editor, text);
    }
    QString firstStoryboardId() { return controller()->state().storyboards.at(0).id; }
    QString secondStoryboardId() { return controller()->state().storyboards.at(1).id; }
    QString firstCharacterId() { return controller()->state().characters.at(0).id; }
    AssetDetailPanel* detailPanel() {
        for (QQuickItem* child : window()->contentItem()->childItems())
            if (child->objectName() == u"asset-detail-route" && child->isVisible())
                return qobject_cast<AssetDetailPanel*>(child->property("panel").value<QObject*>());
        return nullptr;
    }
    // A click as a pointer gives it: moved there first (a popup that just opened takes no press from a pointer that
    // has not moved inside it).
    void press(QQuickItem* target) {
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(window(), centre + QPoint(1, 1));
        QTest::mouseMove(window(), centre);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
    }
    // The text editor inside a design field.
    static QQuickItem* editorIn(QQuickItem* field) {
        if (!field)
            return nullptr;
        for (QQuickItem* child : field->childItems()) {
            if (child->inherits("QQuickTextInput") || child->inherits("QQuickTextEdit"))
                return child;
            if (QQuickItem* found = editorIn(child))
                return found;
        }
        return nullptr;
    }
    AssetLibraryPageModel* libraryPage() {
        QQuickItem* item = shown(QStringLiteral("asset-library-page"));
        return item ? item->property("controller").value<AssetLibraryPageModel*>() : nullptr;
    }
    // Brings the road's screen up to its paid button and answers the button's name ("" when it never showed).
    QString reach(const QString& road) {
        if (road == u"library image") {
            // The personal library's first asset, its main image running one poll before it is made.
            standinQueuePersonalImageOutcome(server, StandinPersonalImageOutcome::success, 1);
            router()->go(QStringLiteral("/asset-library"));
            if (!drive([&] { return libraryPage() && libraryPage()->content() == QLatin1String("grid") && idle(); }))
                return {};
            const QString card =
                QStringLiteral("asset-library-item-") + QString::number(libraryPage()->items().first().sourceAssetId);
            if (!drive([&] { return shown(card) != nullptr; }))
                return {};
            click(shown(card));
            return QStringLiteral("asset-library-editor-generate-image");
        }
        if (road == u"custom style") {
            // A custom style of the assets step's picker, its reference picture generated.
            if (!openAt(assetsProject, WorkbenchStep::assets))
                return {};
            click(shown(QStringLiteral("workbench-assets-style-menu")));
            const QString chip = QStringLiteral("style-gallery-category-自定义");
            const QString create = QStringLiteral("create-custom-style-card");
            if (!drive([&] { return shown(chip) != nullptr; }))
                return {};
            // The gallery fades in: a press during its entrance may not reach the chip.
            for (int i = 0; i < 5 && !shown(create); ++i) {
                press(shown(chip));
                drive([&] { return shown(create) != nullptr; }, 100ms, 10);
            }
            if (!shown(create))
                return {};
            press(shown(create));
            if (!drive([&] { return shown(QStringLiteral("custom-style-name")) != nullptr; }) ||
                !typeText(editorIn(shown(QStringLiteral("custom-style-name"))), QStringLiteral("雾港")) ||
                !typeText(editorIn(shown(QStringLiteral("custom-style-prompt"))), QStringLiteral("薄雾里的港口")))
                return {};
            return QStringLiteral("custom-style-create");
        }
        if (road == u"script") {
            if (!openNewProjectOnScript() ||
                !typeInto(QStringLiteral("workbench-idea-input"), QStringLiteral("雾港灯塔")))
                return {};
            return QStringLiteral("workbench-generate-script");
        }
        if (road == u"asset image") {
            if (!openAt(assetsProject, WorkbenchStep::assets))
                return {};
            const QString edit = QStringLiteral("workbench-asset-edit-") + firstCharacterId();
            if (!drive([&] { return shown(edit) != nullptr && idle(); }))
                return {};
            click(shown(edit));
            if (!drive([&] { return detailPanel() && shown(QStringLiteral("asset-detail-generate")); }))
                return {};
            return QStringLiteral("asset-detail-generate");
        }
        if (road == u"one-click characters" || road == u"regenerate" || road == u"storyboards") {
            if (!openAt(assetsProject, WorkbenchStep::assets))
                return {};
            if (road == u"regenerate") {
                if (!typeInto(QStringLiteral("workbench-assets-regeneration-input"), QStringLiteral("结尾换成清晨")))
                    return {};
                return QStringLiteral("workbench-assets-regenerate-script");
            }
            return road == u"storyboards" ? QStringLiteral("workbench-assets-next")
                                          : QStringLiteral("workbench-assets-section-character-generate");
        }
        if (road == u"empty storyboard step") {
            // "旧城花事" with its copy's storyboards gone: the narrow storyboard step shows its empty card's
            // "生成分镜".
            Json* project = StandinWorkbench(server.store()).project(storyboardProject);
            if (!project)
                return {};
            server.store().table("workbench_storyboards_seeded").push_back((*project)["currentScriptCopyId"]);
            open(storyboardProject);
            if (!drive([&] {
                    return page() && page()->phase() == QLatin1String("ready") && controller() &&
                           controller()->state().currentStep == WorkbenchStep::storyboard && idle();
                }))
                return {};
            if (!controller()->state().scriptVersion) {
                page()->goToStep(2);
                if (!drive([&] { return controller()->state().scriptVersion.has_value() && idle(); }))
                    return {};
                page()->goToStep(3);
            }
            if (!drive([&] { return shown(QStringLiteral("storyboard-mobile-generate")) && idle(); }))
                return {};
            return QStringLiteral("storyboard-mobile-generate");
        }
        if (!openOnBoard())
            return {};
        if (road == u"export") {
            // The preview step's "导出视频", once the preview can export and its look for a running batch is answered.
            const QString active =
                QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/exports/active")
                    .arg(storyboardProject)
                    .arg(*controller()->state().currentScriptCopyId);
            if (!await(page()->switchStep(WorkbenchStep::preview)).moved || !drive([&] {
                    QQuickItem* button = shown(QStringLiteral("workbench-export-video"));
                    return button && button->property("hasAction").toBool() && count("GET", active) > 0 && idle();
                }))
                return {};
            return QStringLiteral("workbench-export-video");
        }
        if (road == u"next episode")
            return QStringLiteral("storyboard-mobile-next-episode");
        if (road == u"one-click shot video")
            return QStringLiteral("storyboard-card-generate-video-") + firstStoryboardId();
        // A chosen card's pill, priced once its detail is in.
        const QString card = QStringLiteral("storyboard-card-") + secondStoryboardId();
        if (!drive([&] { return shown(card) != nullptr; }))
            return {};
        click(shown(card));
        return QStringLiteral("storyboard-card-generate-video-") + secondStoryboardId();
    }
};

} // namespace

class PaidPressIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Each paid press: a button priced before the press spends what it shows; a press that opens a confirmation
    // names the points there (the button's own when it shows them), spends nothing while the question is open or
    // declined, and spends once it is confirmed. What the service then takes from the balance is the price shown.
    void everyPaidPressShowsItsPriceBeforeItSpends_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QSize>("size");
        // The button shows the price before it is pressed.
        QTest::addColumn<bool>("priced");
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<QString>("message");
        const QSize wide(1440, 900);
        const QSize narrow(390, 844);
        const QString storyboards = QStringLiteral("将根据当前剧本和资产生成分镜，并消耗%1积分，请确认后继续。");
        QTest::newRow("script") << "script" << wide << true << false << QString();
        QTest::newRow("script narrow") << "script" << narrow << true << false << QString();
        QTest::newRow("asset image") << "asset image" << wide << true << false << QString();
        QTest::newRow("one-click characters") << "one-click characters" << wide << true << true
                                              << "将生成当前人物资产的全部图片，并消耗%1积分，请确认后继续。";
        QTest::newRow("regenerate") << "regenerate" << wide << false << true
                                    << "将按修改要求重新生成剧本，并消耗%1积分，请确认后继续。";
        QTest::newRow("storyboards wide") << "storyboards" << wide << true << true << storyboards;
        QTest::newRow("storyboards narrow") << "storyboards" << narrow << true << true << storyboards;
        QTest::newRow("shot video") << "shot video" << wide << true << false << QString();
        QTest::newRow("one-click shot video")
            << "one-click shot video" << wide << false << true << "将为分镜01生成视频，并消耗%1积分，请确认后继续。";
        QTest::newRow("next episode") << "next episode" << narrow << true << false << QString();
        QTest::newRow("storyboards narrow empty card")
            << "empty storyboard step" << narrow << false << true << storyboards;
        QTest::newRow("library image") << "library image" << wide << false << true << "本次预计消耗 %1 积分。";
        QTest::newRow("custom style") << "custom style" << wide << true << false << QString();
        QTest::newRow("export") << "export" << wide << false << true << "预计消耗 %1 积分";
    }
    void everyPaidPressShowsItsPriceBeforeItSpends() {
        QFETCH(QString, road);
        QFETCH(QSize, size);
        QFETCH(bool, priced);
        QFETCH(bool, confirms);
        QFETCH(QString, message);
        PaidPressApp app(size);
        app.recordToasts();
        const QString button = app.reach(road);
        QVERIFY2(!button.isEmpty(), qPrintable(road));
        int shownPoints = 0;
        if (priced) {
            QVERIFY2(app.drive([&] { return app.shownPrice(button) > 0; }), qPrintable(app.label(button)));
            shownPoints = app.shownPrice(button);
        }
        QVERIFY(app.drive([&] { return app.shown(button) && app.shown(button)->isEnabled() && app.idle(); }));
        QCOMPARE(app.spent(), 0);
        const qint64 before = app.balance();
        app.click(app.shown(button));
        int points = shownPoints;
        if (confirms) {
            const PaidPressApp::Confirmation asks = PaidPressApp::confirmationOf(road);
            const auto askedText = [&] {
                QQuickItem* text = app.shown(asks.message);
                return text ? text->property("text").toString() : QString();
            };
            QVERIFY2(app.drive([&] { return app.shown(asks.cancel) && PaidPressApp::pointsIn(askedText()) > 0; }),
                     qPrintable(askedText() + u'|' + app.toasts.join(u'|')));
            const QString asked = askedText();
            points = PaidPressApp::pointsIn(asked);
            if (shownPoints)
                QCOMPARE(points, shownPoints);
            QCOMPARE(asked, message.arg(points));
            app.screenshot(QStringLiteral("paid-press-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
            QVERIFY(app.drive([&] { return app.idle(); }));
            QCOMPARE(app.spent(), 0);
            app.click(app.shown(asks.cancel));
            QVERIFY(app.drive([&] { return !app.shown(asks.cancel) && app.idle(); }));
            QCOMPARE(app.spent(), 0);
            QVERIFY(app.drive([&] { return app.shown(button) && app.shown(button)->isEnabled(); }));
            // Pressed again: asked again, unless the button shows that price by now (a card's pill once priced).
            const bool pricedNow = !priced && app.shownPrice(button) == points;
            app.click(app.shown(button));
            if (!pricedNow) {
                QVERIFY(
                    app.drive([&] { return app.pressable(asks.ok) && PaidPressApp::pointsIn(askedText()) == points; }));
                QCOMPARE(app.spent(), 0);
                app.click(app.shown(asks.ok));
            }
        }
        QVERIFY2(app.drive([&] { return app.spent() == 1; }), qPrintable(app.toasts.join(u'|')));
        QVERIFY2(app.drive([&] { return app.balance() < before && app.roadEnded(road) && app.idle(); }),
                 qPrintable(app.toasts.join(u'|')));
        QCOMPARE(app.spent(), 1);
        QCOMPARE(before - app.balance(), qint64(points));
    }

    // A button priced on its label, pressed while it says its price failed: nothing is spent and the price is asked
    // for again; pressed while the price loads, nothing happens. Once the service prices again the button shows it.
    void aPressWithoutItsPriceShownSpendsNothing_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QSize>("size");
        QTest::newRow("script") << "script" << QSize(1440, 900);
        QTest::newRow("asset image") << "asset image" << QSize(1440, 900);
        QTest::newRow("shot video") << "shot video" << QSize(1440, 900);
        QTest::newRow("next episode") << "next episode" << QSize(390, 844);
    }
    void aPressWithoutItsPriceShownSpendsNothing() {
        QFETCH(QString, road);
        QFETCH(QSize, size);
        PaidPressApp app(size);
        StandinFault failed;
        failed.status = 500;
        app.server.faults().push("POST", kQuoteRoute, failed, 1000);
        const QString button = app.reach(road);
        QVERIFY2(!button.isEmpty(), qPrintable(road));
        const auto failedShown = [&] {
            const QString shownLabel = app.label(button);
            return shownLabel == QStringLiteral("报价失败，点击重试") ||
                   (app.shown(button) && app.shown(button)->property("priceLabel").toString() == u"重试");
        };
        QVERIFY2(app.drive(failedShown), qPrintable(app.label(button)));
        QVERIFY(app.drive([&] { return app.idle(); }));
        const int quotes = app.count("POST", kQuoteRoute);
        app.click(app.shown(button));
        QVERIFY2(app.drive([&] { return app.count("POST", kQuoteRoute) > quotes && app.idle(); }),
                 qPrintable(app.label(button)));
        QCOMPARE(app.spent(), 0);
        QVERIFY(!app.shown(QStringLiteral("app-confirm-ok")));

        // The service prices again: the next press's retry brings the price onto the button, still spending nothing.
        app.server.faults().clear();
        QVERIFY(app.drive(failedShown));
        app.click(app.shown(button));
        QVERIFY2(app.drive([&] { return app.shownPrice(button) > 0; }), qPrintable(app.label(button)));
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(app.spent(), 0);
    }

    // Each paid road's end reads the balance again: once its task is over the rail shows what the service left
    // after the charge, without waiting for another paid press; also a task whose poll could not be read, which
    // recovery follows to its end. (The storyboard generations have their own table.)
    void theRailShowsTheBalanceAfterEachPaidRoad_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("unreadablePoll");
        QTest::newRow("script") << "script" << false;
        QTest::newRow("asset image") << "asset image" << false;
        QTest::newRow("asset image, its poll unreadable") << "asset image" << true;
        QTest::newRow("one-click characters") << "one-click characters" << false;
        QTest::newRow("regenerate") << "regenerate" << false;
        QTest::newRow("shot video") << "shot video" << false;
        QTest::newRow("one-click shot video") << "one-click shot video" << false;
        QTest::newRow("library image") << "library image" << false;
        QTest::newRow("custom style") << "custom style" << false;
        QTest::newRow("export") << "export" << false;
    }
    void theRailShowsTheBalanceAfterEachPaidRoad() {
        QFETCH(QString, road);
        QFETCH(bool, unreadablePoll);
        PaidPressApp app(QSize(1440, 900));
        app.recordToasts();
        const QString button = app.reach(road);
        QVERIFY2(!button.isEmpty(), qPrintable(road));
        const qint64 before = standinBalance(app.server, app.userId.toLongLong());
        const auto railShows = [&](qint64 points) {
            QQuickItem* text = app.item(QStringLiteral("home-sidebar-points-text"));
            return text && text->property("text").toString() == QStringLiteral("积分 ") + homeSidebarPointsText(points);
        };
        QVERIFY(app.drive([&] { return railShows(before); }));
        QVERIFY(app.drive([&] { return app.shown(button) && app.shown(button)->isEnabled() && app.idle(); }));
        if (unreadablePoll) {
            StandinFault malformed;
            malformed.malformedBody = true;
            faultNextTaskPoll(app.server, app.window(), malformed);
        }
        const QString library = QStringLiteral("asset-library-generation-confirm");
        const QString exporting = QStringLiteral("workbench-export-confirm");
        const auto exportConfirmable = [&] {
            QQuickItem* confirm = app.shown(exporting);
            return confirm && confirm->property("hasAction").toBool();
        };
        app.click(app.shown(button));
        QVERIFY(app.drive([&] {
            return app.shown(QStringLiteral("app-confirm-ok")) || app.shown(library) || exportConfirmable() ||
                   standinBalance(app.server, app.userId.toLongLong()) < before;
        }));
        if (app.shown(QStringLiteral("app-confirm-ok")))
            app.click(app.shown(QStringLiteral("app-confirm-ok")));
        if (app.shown(library))
            app.click(app.shown(library));
        if (exportConfirmable())
            app.click(app.shown(exporting));
        QVERIFY2(app.drive([&] { return app.balance() < before && app.roadEnded(road) && app.idle(); }),
                 qPrintable(app.toasts.join(u'|')));
        if (unreadablePoll)
            QVERIFY2(app.toasts.contains(QStringLiteral("任务仍在处理中，请稍后在项目中查看")),
                     qPrintable(app.toasts.join(u'|')));
        const qint64 after = standinBalance(app.server, app.userId.toLongLong());
        QVERIFY2(app.drive([&] { return railShows(after); }),
                 qPrintable(app.item(QStringLiteral("home-sidebar-points-text"))->property("text").toString() +
                            QStringLiteral(" / ") + QString::number(after)));
    }
};

MZ_TEST(PaidPressIntegrationTest)
#include "PaidPressIntegrationTest.moc"
