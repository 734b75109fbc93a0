// The step's view offscreen at the widths where its layout changes: the narrow page below 600, else the composer
// beside the board with the layout's insets and composer widths; the composer's controls and their read-only form
// once storyboards exist; and the keyboard road from the composer through the sections to the footer.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"
#include "workbench/operations/FakeQuoteApi.h"

#include "features/workbench/assets/ui/AssetsComposerModel.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/core/api/DraftTextController.h"

#include <QQuickWindow>

using namespace mz;
using namespace mz::test;

class AssetsStepViewTest : public QObject {
    Q_OBJECT

    QStringList m_calls;

    AssetsStepBundle bundle(bool locked = false) {
        AssetsStepBundle b;
        b.view.projectId = 7;
        b.view.currentScriptCopyId = 31;
        WorkbenchV2ScriptCopySummary copy;
        copy.scriptCopyId = 31;
        copy.copyNo = 1;
        copy.scriptVersion = 4;
        copy.current = true;
        b.view.scriptCopies = {copy};
        b.view.currentCopy = copy;
        b.view.markedCopyNo = 1;
        b.view.scriptLocked = locked;
        b.view.characters = {assetsViewAsset("11", WorkbenchAssetKind::character, "林风"),
                             assetsViewAsset("12", WorkbenchAssetKind::character, "沈月")};
        b.view.scenes = {assetsViewAsset("21", WorkbenchAssetKind::scene, "古镇")};
        b.view.props = {assetsViewAsset("31", WorkbenchAssetKind::prop, "铜镜")};
        b.view.characterCount = 2;
        b.view.sceneCount = 1;
        b.view.propCount = 1;
        b.view.promptText = QStringLiteral("让结局更温暖");
        b.view.styleLabel = QStringLiteral("水墨");
        b.view.imageModelLabel = QStringLiteral("画师");
        WorkbenchModelOption image;
        image.modelId = 3;
        image.name = QStringLiteral("画师");
        WorkbenchModelOption other;
        other.modelId = 4;
        other.name = QStringLiteral("画师二号");
        b.view.imageModels = {image, other};
        b.view.outline = QStringLiteral("少年离乡。");
        b.actions.regenerateScript = [this](const QString& text, WorkbenchPriceConfirmation) {
            m_calls.append(QStringLiteral("regenerate:") + text);
        };
        b.actions.editRegenerationPrompt = [this](const QString& text, const QList<QVariantMap>&) {
            m_calls.append(QStringLiteral("edit:") + text);
        };
        b.actions.selectImageModel = [this](const QString& id) { m_calls.append(QStringLiteral("image:") + id); };
        b.actions.openStylePicker = [this](QObject*) { m_calls.append(QStringLiteral("style")); };
        b.actions.createProjectFromUpload = [this](const QString& name, const QByteArray& bytes) {
            m_calls.append(QStringLiteral("upload:") + name + QLatin1Char('/') + QString::fromUtf8(bytes));
        };
        b.actions.generateStoryboardsCommand = [this]() -> QCoro::Task<WorkbenchCommandResult<>> {
            m_calls.append(QStringLiteral("storyboards"));
            co_return WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::duplicate);
        };
        return b;
    }

    struct Models {
        AssetsStepMobileModel rows;
        AssetsResultBoardModel board{&rows};
        AssetsComposerModel composer;
        void set(const AssetsStepBundle& b) {
            rows.setBundle(b);
            composer.setBundle(b);
        }
        QVariantMap properties() {
            return {{"mobileModel", QVariant::fromValue(&rows)},
                    {"boardModel", QVariant::fromValue(&board)},
                    {"composerModel", QVariant::fromValue(&composer)}};
        }
    };

private slots:
    void init() { m_calls.clear(); }

    // 599 is narrow; from 600 the composer (220, 280, 320, 440 wide) sits at the left inset (16 below 720, else 32)
    // and the board ends at the right inset (the left one while compact, 40 from 1024).
    void theLayoutFollowsTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("composer");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::newRow("599") << 599 << 0 << 0 << 0 << 0;
        QTest::newRow("600") << 600 << 220 << 16 << 16 << 32;
        QTest::newRow("720") << 720 << 280 << 32 << 32 << 32;
        QTest::newRow("900") << 900 << 320 << 32 << 32 << 32;
        QTest::newRow("1024") << 1024 << 320 << 32 << 40 << 40;
        QTest::newRow("1100") << 1100 << 440 << 32 << 40 << 40;
    }
    void theLayoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(int, composer);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, bottom);
        QuickScene scene;
        Models models;
        models.set(bundle());
        QVERIFY2(scene.load(assetsStepViewScene, {width, 900}, models.properties()),
                 qPrintable(scene.warnings().join('\n')));
        QVERIFY(!scene.save(QStringLiteral("assets-step-view-%1.png").arg(width)).isEmpty());
        if (composer == 0) {
            QVERIFY(scene.item("workbench-assets-mobile-page"));
            QVERIFY(!scene.item("workbench-assets-target-layout"));
            return;
        }
        QVERIFY(!scene.item("workbench-assets-mobile-page"));
        QVERIFY(scene.item("workbench-assets-target-layout"));
        QQuickItem* column = scene.item("workbench-assets-left-composer");
        QQuickItem* board = scene.item("workbench-assets-result-board");
        QVERIFY(column && board);
        const QRectF place = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
        const QRectF boardPlace = board->mapRectToScene(QRectF(0, 0, board->width(), board->height()));
        QCOMPARE(int(place.width()), composer);
        QCOMPARE(int(place.left()), left);
        QCOMPARE(int(place.top()), 28);
        QCOMPARE(int(900 - place.bottom()), bottom);
        QCOMPARE(int(width - boardPlace.right()), right);
        QCOMPARE(int(boardPlace.left() - place.right()), width < 1024 ? 18 : 24);
        QVERIFY(scene.item("copy-history"));
        QVERIFY(scene.item("workbench-assets-regeneration-composer"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // Editable: the request field holds the request, "重新生成" sends the field's text, a model choice and the style
    // chip reach the page, and a picked script file becomes a new project. Once storyboards exist the field shows
    // the read-only text and every control is disabled.
    void theComposerActsUntilStoryboardsExist() {
        QuickScene scene;
        Models models;
        models.set(bundle());
        QVERIFY(scene.load(assetsStepViewScene, {1100, 900}, models.properties()));
        QCOMPARE(models.composer.field()->text(), QStringLiteral("让结局更温暖"));
        models.composer.editRequest(QStringLiteral("让结局更温暖些"), {});
        scene.click("workbench-assets-regenerate-script");
        QVERIFY(scene.click("workbench-assets-style-menu"));
        scene.click("workbench-assets-add-primary");
        models.composer.chooseImageModel(QStringLiteral("4"));
        // None is stored yet: the first model the select shows is stored when it is chosen.
        models.composer.chooseImageModel(QStringLiteral("3"));
        QCOMPARE(m_calls,
                 (QStringList{QStringLiteral("edit:让结局更温暖些"), QStringLiteral("regenerate:让结局更温暖些"),
                              QStringLiteral("style"), QStringLiteral("upload:剧本.txt/第一集"),
                              QStringLiteral("image:4"), QStringLiteral("image:3")}));
        // The stored model chosen again is no change.
        AssetsStepBundle stored = bundle();
        stored.view.imageModelId = 4;
        models.set(stored);
        m_calls.clear();
        models.composer.chooseImageModel(QStringLiteral("4"));
        QCOMPARE(m_calls, QStringList{});
        // A new request from the page replaces the field; the user's own text coming back leaves it.
        AssetsStepBundle next = bundle();
        next.view.promptText = QStringLiteral("让结局更温暖些");
        models.set(next);
        QCOMPARE(models.composer.requestField()->text(), QStringLiteral("让结局更温暖些"));
        next.view.promptText = QStringLiteral("换一个开头");
        models.set(next);
        QCOMPARE(models.composer.requestField()->text(), QStringLiteral("换一个开头"));

        m_calls.clear();
        models.set(bundle(true));
        scene.frames();
        QVERIFY(!scene.save(QStringLiteral("assets-step-view-locked.png")).isEmpty());
        QCOMPARE(models.composer.field()->text(), QStringLiteral("分镜已生成，第二步内容仅可查看"));
        for (const char* name :
             {"workbench-assets-regenerate-script", "workbench-assets-add-primary", "workbench-assets-style-menu"})
            QVERIFY2(!scene.item(name)->property("hasAction").toBool(), name);
        QVERIFY(!scene.item("workbench-assets-image-model-menu")->isEnabled());
        scene.click("workbench-assets-regenerate-script");
        models.composer.editRequest(QStringLiteral("x"), {});
        models.composer.chooseImageModel(QStringLiteral("4"));
        QCOMPARE(m_calls, QStringList{});
        QCOMPARE(scene.item("workbench-assets-next")->property("label").toString(), QStringLiteral("查看分镜"));
    }

    // Without image model options the control is a chip with the model's name and "图片" that does nothing.
    void withoutImageModelsTheControlOnlyShows() {
        QuickScene scene;
        Models models;
        AssetsStepBundle b = bundle();
        b.view.imageModels.clear();
        models.set(b);
        QVERIFY(scene.load(assetsStepViewScene, {900, 900}, models.properties()));
        QQuickItem* chip = scene.item("workbench-assets-image-model-menu");
        QVERIFY(chip);
        QCOMPARE(chip->property("shownText").toString(), QStringLiteral("图片 画师"));
        QVERIFY(!chip->property("hasAction").toBool());
        scene.click(chip);
        QCOMPARE(m_calls, QStringList{});
    }

    // More assets and shots than fit: Tab from the composer's last control (the narrow page's first row) visits every
    // asset in model order, then (wide) every shot's controls in the shot script at the board's foot, and ends at
    // the footer; the list scrolls at each step so that the focused control is in view. Shift+Tab from the footer
    // comes back to the list's last control, in view again.
    void tabWalksEveryRowOfALongList_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("assetKey");
        QTest::newRow("wide") << QSize(1100, 900) << "workbench-assets-regenerate-script"
                              << "workbench-asset-edit-";
        QTest::newRow("narrow") << QSize(390, 844) << ""
                                << "workbench-asset-card-";
    }
    void tabWalksEveryRowOfALongList() {
        QFETCH(QSize, size);
        QFETCH(QString, start);
        QFETCH(QString, assetKey);
        const bool wide = !start.isEmpty();
        AssetsStepBundle b = bundle();
        QStringList ids;
        const auto add = [&](QList<WorkbenchV2Asset>& list, WorkbenchAssetKind kind, int first, int n) {
            list.clear();
            for (int i = 0; i < n; ++i) {
                list.append(assetsViewAsset(QString::number(first + i), kind, QStringLiteral("素材")));
                ids.append(QString::number(first + i));
            }
        };
        add(b.view.characters, WorkbenchAssetKind::character, 100, 14);
        add(b.view.scenes, WorkbenchAssetKind::scene, 200, 9);
        add(b.view.props, WorkbenchAssetKind::prop, 300, 7);
        b.view.characterCount = 14;
        b.view.sceneCount = 9;
        b.view.propCount = 7;
        // Two episodes of six shots: the cards, rows of the board's list like the assets', do not fit either.
        QStringList shotIds;
        b.view.episodes.clear();
        for (int e = 0; e < 2; ++e) {
            WorkbenchV2ScriptEpisode episode;
            episode.episodeId = 11 + e;
            episode.episodeNo = e + 1;
            episode.title = QStringLiteral("归港");
            for (int s = 0; s < 6; ++s) {
                WorkbenchV2ScriptShot shot;
                shot.shotId = 901 + 10 * e + s;
                shot.shotNo = s + 1;
                shot.contentVersion = 1;
                episode.shots.append(shot);
                shotIds.append(QString::number(shot.shotId));
            }
            b.view.episodes.append(episode);
        }
        // The wide footer names its price before the generation it asks for.
        PricedQuoteScope priced;
        b.view.footerQuoteEnabled = wide;
        QuickScene scene;
        Models models;
        if (wide)
            models.rows.setScope(&priced.scope);
        models.set(b);
        QVERIFY2(scene.load(assetsStepViewScene, size, models.properties()), qPrintable(scene.warnings().join('\n')));
        QQuickItem* scroll = scene.item(wide ? "workbench-assets-board-scroll" : "workbench-assets-mobile-scroll");
        QVERIFY(scroll);
        if (wide)
            scene.item(start)->forceActiveFocus(Qt::TabFocusReason);
        else
            scene.item(assetKey + ids.first())->nextItemInFocusChain(true)->forceActiveFocus(Qt::TabFocusReason);
        const auto named = [&scene]() {
            QString name;
            for (QQuickItem* up = scene.window()->activeFocusItem(); name.isEmpty() && up; up = up->parentItem())
                name = up->objectName().startsWith(QLatin1String("app-")) ? QString() : up->objectName();
            return name;
        };
        // The focused control lies whole inside the list's view (or outside the list).
        const auto inView = [&scene, scroll]() {
            QQuickItem* focused = scene.window()->activeFocusItem();
            if (!focused || !scroll->isAncestorOf(focused))
                return true;
            const QRectF box = focused->mapRectToItem(scroll, QRectF(0, 0, focused->width(), focused->height()));
            return box.top() >= -0.5 && box.bottom() <= scroll->height() + 0.5;
        };
        QStringList road{named()};
        for (int i = 0; i < 400 && road.last() != u"workbench-assets-next"; ++i) {
            scene.key(Qt::Key_Tab);
            scene.frames();
            QVERIFY2(inView(), qPrintable(named()));
            if (named() != road.last())
                road.append(named());
        }
        const QString seen = road.join(QLatin1Char(','));
        QCOMPARE(road.last(), QStringLiteral("workbench-assets-next"));
        int at = -1;
        for (const QString& id : ids) {
            const int next = int(road.indexOf(assetKey + id));
            QVERIFY2(next > at, qPrintable(id + QLatin1Char(' ') + seen));
            at = next;
        }
        if (wide) {
            for (const QString& shot : std::as_const(shotIds)) {
                const int next = int(road.indexOf(QStringLiteral("workbench-storyboard-edit-shot-") + shot));
                QVERIFY2(next > at, qPrintable(shot + QLatin1Char(' ') + seen));
                at = next;
            }
        }
        QVERIFY2(at < road.size() - 1, qPrintable(seen));
        // The narrow footer's model chip comes first.
        for (int i = 0; i < 3 && !scroll->isAncestorOf(scene.window()->activeFocusItem()); ++i) {
            scene.key(Qt::Key_Backtab, Qt::ShiftModifier);
            scene.frames();
        }
        QVERIFY2(scroll->isAncestorOf(scene.window()->activeFocusItem()), qPrintable(named()));
        QVERIFY2(inView(), qPrintable(named()));
        for (int i = 0; i < 3 && named() != u"workbench-assets-next"; ++i)
            scene.key(Qt::Key_Tab);
        QCOMPARE(named(), QStringLiteral("workbench-assets-next"));
        scene.key(Qt::Key_Return);
        // The wide board asks before its paid generation.
        if (wide) {
            QTRY_VERIFY(scene.item("app-confirm-ok"));
            scene.click("app-confirm-ok");
        }
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("storyboards")});
        models.rows.setScope(nullptr);
    }
};

MZ_TEST(AssetsStepViewTest)
#include "AssetsStepViewTest.moc"
