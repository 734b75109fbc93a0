// The step's view offscreen at the widths where its layout changes: the narrow page below 600, else the composer
// beside the board with the layout's insets and composer widths; the composer's controls and their read-only form
// once storyboards exist; and the keyboard road from the composer through the sections to the footer.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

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
        b.actions.regenerateScript = [this](const QString& text) {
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

    // Tab from the composer's last control goes through the sections' buttons to the footer; Enter there runs the
    // next action.
    void theKeyboardRoadEndsAtTheFooter() {
        QuickScene scene;
        Models models;
        models.set(bundle());
        QVERIFY(scene.load(assetsStepViewScene, {1100, 900}, models.properties()));
        scene.item("workbench-assets-regenerate-script")->forceActiveFocus(Qt::TabFocusReason);
        QStringList road;
        for (int i = 0; i < 40; ++i) {
            scene.key(Qt::Key_Tab);
            QQuickItem* focused = scene.window()->activeFocusItem();
            QString name = focused ? focused->objectName() : QString();
            for (QQuickItem* up = focused; name.isEmpty() && up; up = up->parentItem())
                name = up->objectName();
            road.append(name);
            if (name == u"workbench-assets-next")
                break;
        }
        QVERIFY2(road.contains(QStringLiteral("workbench-assets-section-character-add")), qPrintable(road.join(',')));
        QVERIFY2(road.indexOf(QStringLiteral("workbench-assets-section-character-add")) <
                     road.indexOf(QStringLiteral("workbench-assets-section-prop-add")),
                 qPrintable(road.join(',')));
        QCOMPARE(road.last(), QStringLiteral("workbench-assets-next"));
        scene.key(Qt::Key_Return);
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("storyboards")});
    }
};

MZ_TEST(AssetsStepViewTest)
#include "AssetsStepViewTest.moc"
