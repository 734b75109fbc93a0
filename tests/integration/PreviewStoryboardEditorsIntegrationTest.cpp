// Step 4 of a generated project in the shipped app against the stand-in: the page's two storyboard taps (what the
// timeline's video and dialogue items call) open the storyboard step's detail editor and its voice and subtitle
// editor for that clip's storyboard, loaded from the service; Escape closes either and the keyboard goes back to
// the page. The detail's footer generates the shot from there as it does on the storyboard step.
#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "support/TestSupport.h"

#include "features/workbench/preview/ui/PreviewPageModel.h"
#include "features/workbench/storyboard/ui/StoryboardEditorOpener.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"
#include "routes/StoryboardRoutes.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

struct PreviewEditorsApp : StoryboardBoardApp {
    explicit PreviewEditorsApp(QSize size = QSize(1280, 800)) : StoryboardBoardApp(demoOptions(size)) {}

    QQuickItem* step() { return item(QStringLiteral("workbench-preview-step")); }
    PreviewPageModel* preview() {
        return step() ? qobject_cast<PreviewPageModel*>(step()->property("preview").value<QObject*>()) : nullptr;
    }
    StoryboardEditorOpener* editors() {
        return step() ? qobject_cast<StoryboardEditorOpener*>(step()->property("editors").value<QObject*>()) : nullptr;
    }
    // Dialogs open in the window's overlay, beside the content.
    QQuickItem* shown(const QString& name) {
        QQuickItem* root =
            window()->contentItem()->parentItem() ? window()->contentItem()->parentItem() : window()->contentItem();
        QQuickItem* found = findIn(root, name);
        return found && found->isVisible() && found->width() > 0 ? found : nullptr;
    }
    bool focusInside(QQuickItem* item) {
        for (QQuickItem* up = window()->activeFocusItem(); up; up = up->parentItem())
            if (up == item)
                return true;
        return false;
    }
    // The project on step 4, its clips loaded and the page holding the keyboard.
    bool openPreview() {
        if (!openOnBoard())
            return false;
        const WorkbenchStepSwitch moved = await(page()->switchStep(WorkbenchStep::preview));
        return moved.moved && drive([&] {
                   QQuickItem* shortcuts = item(QStringLiteral("mv-preview-shortcuts"));
                   return preview() && editors() && !preview()->clips().isEmpty() && shortcuts &&
                          shortcuts->hasActiveFocus();
               });
    }
    // The stand-in's record of a storyboard.
    nlohmann::ordered_json storyboardRecord(const QString& id) {
        for (const nlohmann::ordered_json& record : server.store().table("workbench_storyboards"))
            if (QString::number(record["storyboardId"].get<qint64>()) == id)
                return record;
        return {};
    }
};

} // namespace

class PreviewStoryboardEditorsIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Wide and narrow, each editor in its own layout.
    void theTimelineTapsOpenTheStoryboardEditors_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("detailLayout");
        QTest::addColumn<QString>("voiceLayout");
        QTest::newRow("1280") << QSize(1280, 800) << "storyboard-detail-dialog"
                              << "voice-subtitle-desktop-layout";
        QTest::newRow("390") << QSize(390, 844) << "storyboard-mobile-detail-layout"
                             << "voice-subtitle-mobile-layout";
    }
    void theTimelineTapsOpenTheStoryboardEditors() {
        QFETCH(QSize, size);
        QFETCH(QString, detailLayout);
        QFETCH(QString, voiceLayout);
        PreviewEditorsApp app(size);
        QVERIFY(app.openPreview());
        app.recordToasts();
        PreviewPageModel* model = app.preview();
        StoryboardEditorOpener* editors = app.editors();
        QQuickItem* shortcuts = app.item(QStringLiteral("mv-preview-shortcuts"));
        QVERIFY(model->clips().size() >= 2);
        const QString id = model->clips().at(1).id;
        const nlohmann::ordered_json record = app.storyboardRecord(id);
        QVERIFY(record.is_object());
        const QString detailPath = app.base() + QLatin1Char('/') + id;

        // The video item's tap: the storyboard loads, then its detail editor shows its title and prompt.
        const int detailReads = app.count("GET", detailPath);
        QVERIFY(QMetaObject::invokeMethod(model, "openStoryboardDetail", Q_ARG(QString, id)));
        QVERIFY(app.drive([&] { return editors->detailEditor() && app.shown(detailLayout); }));
        QCOMPARE(app.count("GET", detailPath), detailReads + 1);
        StoryboardDetailEditorModel* detail = editors->detailEditor();
        QCOMPARE(detail->storyboardId(), id);
        QCOMPARE(detail->title(), QString::fromStdString(record["title"].get<std::string>()));
        QVERIFY(app.drive([&] { return detail->hasDraft(); }));
        const QString visual = QString::fromStdString(record["finalPrompt"].get<std::string>());
        QVERIFY2(detail->promptText().contains(visual), qPrintable(detail->promptText()));
        QQuickItem* title = app.shown(QStringLiteral("storyboard-title-input"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), detail->title());
        QQuickItem* prompt = app.shown(QStringLiteral("storyboard-prompt-editor-input"));
        QVERIFY(prompt);
        QVERIFY2(prompt->property("text").toString().contains(visual), qPrintable(prompt->property("text").toString()));
        QVERIFY(!app.focusInside(shortcuts));
        app.shot(QStringLiteral("preview-storyboard-detail-%1.png").arg(size.width()));

        // Escape closes it and the keyboard is back on the page (Space plays again).
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return !editors->detailOpen() && !app.shown(detailLayout); }));
        QVERIFY(app.drive([&] { return app.focusInside(shortcuts); }));

        // The dialogue item's tap: the voice and subtitle editor for the same storyboard.
        QVERIFY(QMetaObject::invokeMethod(model, "openVoiceSubtitleEditor", Q_ARG(QString, id)));
        QVERIFY(app.drive([&] { return editors->voiceEditor() && app.shown(voiceLayout); }));
        QVERIFY2(
            editors->voiceEditor()->shotLabel().endsWith(QString::fromStdString(record["title"].get<std::string>())),
            qPrintable(editors->voiceEditor()->shotLabel()));
        QVERIFY(app.focusInside(app.shown(voiceLayout)));
        app.shot(QStringLiteral("preview-storyboard-voice-%1.png").arg(size.width()));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return !editors->voiceEditor() && !app.shown(voiceLayout); }));
        QVERIFY(app.drive([&] { return app.focusInside(shortcuts); }));
        QVERIFY2(app.toasts.isEmpty(), qPrintable(app.toasts.join('\n')));
    }

    // The detail's footer on step 4 submits the shot's video once for two quick presses, and the dialog closes at
    // once; the supervised task ends with the shot generated.
    void theDetailGeneratesTheShotFromStepFour() {
        PreviewEditorsApp app;
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openPreview());
        app.recordToasts();
        const QString id = app.preview()->clips().at(1).id;
        StoryboardEditorOpener* editors = app.editors();
        app.preview()->openStoryboardDetail(id);
        QVERIFY(app.drive([&] { return editors->detailEditor() && editors->detailEditor()->hasDraft(); }));
        QVERIFY(app.drive([&] { return editors->detailEditor()->generateEnabled(); }));
        QQuickItem* button = app.shown(QStringLiteral("storyboard-detail-generate-video"));
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QVERIFY(app.drive([&] { return !editors->detailOpen(); }, 50ms));
        const QString generate = app.base() + QLatin1Char('/') + id + QStringLiteral("/video/generate");
        QVERIFY(app.drive([&] { return app.count("POST", generate) >= 1; }, 100ms));
        QVERIFY(app.drive(
            [&] {
                const nlohmann::ordered_json record = app.storyboardRecord(id);
                return record.value("status", std::string()) == "done";
            },
            1s));
        QCOMPARE(app.count("POST", generate), 1);
        QCOMPARE(standinShotVideoRequests(app.server).size(), size_t(1));
        QVERIFY2(app.toasts.filter(QStringLiteral("失败")).isEmpty(), qPrintable(app.toasts.join('\n')));
    }

    // A tap on an item whose id is not a storyboard's number says so and reads nothing.
    void aTapWithoutAStoryboardNumberSaysSo_data() {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("message");
        QTest::newRow("detail") << QByteArray("openStoryboardDetail") << QStringLiteral("分镜详情加载失败");
        QTest::newRow("voice") << QByteArray("openVoiceSubtitleEditor") << QStringLiteral("配音与字幕数据加载失败");
    }
    void aTapWithoutAStoryboardNumberSaysSo() {
        QFETCH(QByteArray, slot);
        QFETCH(QString, message);
        PreviewEditorsApp app;
        QVERIFY(app.openPreview());
        app.recordToasts();
        QVERIFY(QMetaObject::invokeMethod(app.preview(), slot.constData(), Q_ARG(QString, QStringLiteral("clip-x"))));
        QVERIFY2(app.drive([&] { return app.toasts.contains(message); }), qPrintable(app.toasts.join('\n')));
        QVERIFY(!app.editors()->detailOpen() && !app.editors()->detailLoading() && !app.editors()->voiceEditor());
        QCOMPARE(app.count("GET", app.base() + QStringLiteral("/clip-x")), 0);
    }
};

MZ_TEST(PreviewStoryboardEditorsIntegrationTest)
#include "PreviewStoryboardEditorsIntegrationTest.moc"
