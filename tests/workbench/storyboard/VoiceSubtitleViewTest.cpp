// The voice and subtitle editor and the voice picker offscreen: the desktop layout at 1280 x 800 and the mobile one
// at 390 x 844 with their keys and texts, the empty line panel, the picker's grid in 3 and 1 columns, a tile's
// sample through the holder, and the keyboard (arrows move the highlight, Space plays the focused video, Escape
// closes the picker and then the editor). Screenshots go to the test output.
#include "support/QuickScene.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/storyboard/ui/voice/VoicePickerModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitlePreviewModel.h"

#include "core/async/ManualClock.h"

#include <QSignalSpy>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;

namespace {

// The editor property starts as null and is filled by VoiceViewRig::open(), which then finds the
// dialog by its objectName to open it. Renaming either one here breaks that method.
const QByteArray kVoiceEditorScene = R"(
import QtQuick
import Mozhou.Workbench.Storyboard

Rectangle {
    id: root
    color: "#171512"
    property VoiceSubtitleEditorModel editor: null
    VoiceSubtitleEditor {
        objectName: "editor-dialog"
        editor: root.editor
    }
}
)";

// Searches depth first and returns the first match. A hidden item is skipped with everything below
// it, so null means "not on screen" and not only "not created"; the checks that a layout or the
// subtitle is absent rely on this.
QQuickItem* voiceViewFind(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = voiceViewFind(child, name))
            return found;
    return nullptr;
}

// Five voices with ids 1 to 5. In three columns they fill one row with 1, 2, 3 and a second with
// 4, 5, and the arrow key checks in thePicker depend on that count.
QCoro::Task<QList<VoiceOption>> voiceViewVoices() {
    QList<VoiceOption> voices;
    const QStringList names{QStringLiteral("温柔女声"), QStringLiteral("沉稳男声"), QStringLiteral("旁白"),
                            QStringLiteral("少年音"), QStringLiteral("清亮女声")};
    for (int i = 0; i < names.size(); ++i)
        voices.append({QString::number(i + 1), names.at(i),
                       i % 2 ? QStringLiteral("男/中年") : QStringLiteral("女/青年"), QString(),
                       QStringLiteral("https://cdn.example/s%1.mp3").arg(i + 1)});
    co_return voices;
}

QCoro::Task<QList<VoiceOption>> voiceViewNoVoices() {
    co_return QList<VoiceOption>();
}

// The model holds a pointer to the clock, and its callbacks use the factory. Both are declared
// before the editor and so are destroyed after it. The voices loader is copied in open(), so a
// test that replaces it must do so first.
struct VoiceViewRig {
    std::function<QCoro::Task<QList<VoiceOption>>()> voices = &voiceViewVoices;
    ManualClock clock;
    FakeVideoControllerFactory factory;
    QuickScene scene;
    std::unique_ptr<VoiceSubtitleEditorModel> editor;

    // Builds the model and shows it in a window of the given size. No regenerate or loadDialogue
    // callback is set, so tests using this rig pass the dialogue in directly, or none at all, and
    // do not submit.
    void open(QSize size, std::optional<StoryboardDialogueDetail> detail, const QString& videoUrl) {
        WorkbenchV2Storyboard storyboard;
        storyboard.id = QStringLiteral("7");
        storyboard.shotNo = 3;
        storyboard.title = QStringLiteral("雨夜港口");
        storyboard.videoUrl = videoUrl;
        // The same two lines as in voiceViewDetail(), so the raw dialogue and the entries are in
        // step when that detail is passed.
        storyboard.rawDialogue = QStringLiteral(R"([{"line": "灯塔还亮着。"}, {"line": "我们回去吧。"}])");
        VoiceSubtitleEditorInputs inputs;
        inputs.storyboard = storyboard;
        // Two history entries without a picture. They still take their places next to the cover,
        // which makes the last thumbnail number 2, counted from 0.
        inputs.historyCoverUrls = {QString(), QString()};
        inputs.projectId = 5;
        inputs.storyboardId = 7;
        inputs.initialDetail = std::move(detail);
        VoiceSubtitleEditorDeps deps;
        deps.createVideo = [this](const QString& url) { return factory.create(url); };
        deps.samples = VideoPlaybackHolder::adapterFactoryOver(deps.createVideo);
        deps.timers = &clock;
        deps.loadVoices = voices;
        // Delivers one finished quote at once, so the button has its price from the first frame.
        // Nothing is kept to notify later, so the returned subscription has nothing to undo.
        deps.watchQuote = [](PricingOperationRequest request, std::function<void(const QuoteProviderState&)> listener) {
            PricingQuote quote;
            quote.task = PricingTask::storyboardRegeneration;
            quote.billingTask = PricingTask::storyboardRegeneration;
            quote.payablePointsText = QStringLiteral("8");
            quote.enough = true;
            listener(QuoteProviderState{
                PricingOperationSession(request, quote, QStringLiteral("k"), QStringLiteral("t"), TimePoint()), false,
                false});
            return Subscription();
        };
        editor = std::make_unique<VoiceSubtitleEditorModel>(std::move(inputs), std::move(deps));
        QVERIFY2(scene.load(kVoiceEditorScene, size, {{QStringLiteral("editor"), QVariant::fromValue(editor.get())}}),
                 qPrintable(scene.warnings().join('\n')));
        // The dialog is opened by an explicit call, and the scene has to settle before the tests
        // look up items or send keys.
        QMetaObject::invokeMethod(scene.object(QStringLiteral("editor-dialog")), "open");
        scene.settle();
    }
    // Starts one level above the content item when it has a parent, so that items placed beside
    // the content are found as well as those inside it.
    QQuickItem* find(const QString& name) const {
        return voiceViewFind(scene.window()->contentItem()->parentItem() ? scene.window()->contentItem()->parentItem()
                                                                         : scene.window()->contentItem(),
                             name);
    }
    // A missing or hidden item gives an empty string, so a match with a non-empty text also proves
    // that the item is visible.
    QString text(const QString& name) const {
        QQuickItem* found = find(name);
        return found ? found->property("text").toString() : QString();
    }
    void shot(const QString& name) {
        scene.settle();
        scene.save(name);
    }
};

// The ids a and b end up in the row names storyboard-7-line-a and storyboard-7-line-b.
StoryboardDialogueDetail voiceViewDetail() {
    return StoryboardDialogueDetail{
        QStringLiteral("7"),
        {{QStringLiteral("a"), QStringLiteral("灯塔还亮着。")}, {QStringLiteral("b"), QStringLiteral("我们回去吧。")}}};
}

} // namespace

class VoiceSubtitleViewTest : public QObject {
    Q_OBJECT
private slots:
    void desktopLayout() {
        VoiceViewRig rig;
        rig.open({1280, 800}, std::nullopt, QStringLiteral("https://cdn.example/7.mp4"));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-desktop-layout")));
        QVERIFY(!rig.find(QStringLiteral("voice-subtitle-mobile-layout")));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-back")));
        // Without dialogue data: the empty box, a disabled button that still shows its label.
        QVERIFY(rig.find(QStringLiteral("dialogue-lines-empty")));
        QQuickItem* regenerate = rig.find(QStringLiteral("voice-subtitle-regenerate"));
        QVERIFY(regenerate);
        // There are no lines to send, so the button has no action even though the quote has
        // arrived; the label below shows that the price does not depend on the lines.
        QVERIFY(!regenerate->property("hasAction").toBool());
        QCOMPARE(regenerate->property("label").toString(), QStringLiteral("重新生成  消耗8积分"));
        // One cover and two history places.
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-history-thumbnail-2")));
        QQuickItem* box = rig.find(QStringLiteral("voice-subtitle-preview-aspect-ratio"));
        QVERIFY(box);
        // The desktop preview is upright, 9:16, a ratio of 0.5625; mobileLayout expects the wide
        // 16:9 for the same item.
        QCOMPARE(box->width() / box->height(), 9.0 / 16.0);
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-video-surface")));
        rig.shot(QStringLiteral("voice-editor-desktop-empty.png"));

        // Space plays and pauses the focused video, which draws its focus ring.
        QQuickItem* video = rig.find(QStringLiteral("voice-subtitle-preview-video"));
        QVERIFY(video);
        // The Tab reason makes this count as keyboard focus, for which Qt Quick controls show a
        // focus mark; focus from a click would not normally draw the ring checked next.
        video->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-preview-video-focus-ring")));
        rig.scene.key(Qt::Key_Space);
        // No sample is played in this test, so the first player made is the one of the preview.
        QVERIFY(rig.factory.made.at(0)->state().playing);
        rig.scene.key(Qt::Key_Space);
        QVERIFY(!rig.factory.made.at(0)->state().playing);

        // Escape closes the editor.
        QSignalSpy closed(rig.editor.get(), &VoiceSubtitleEditorModel::closeRequested);
        rig.scene.key(Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        // The rig still owns the model here, so closing the editor is enough to dispose the
        // player, without waiting for the destructor.
        QVERIFY(rig.factory.made.at(0)->isDisposed());
    }

    void desktopRowsAndSubtitle() {
        VoiceViewRig rig;
        // An empty video URL makes the preview show its image in place of the video, while the two
        // lines fill the rows and the subtitle.
        rig.open({1280, 800}, voiceViewDetail(), QString());
        QVERIFY(rig.find(QStringLiteral("storyboard-7-line-a")));
        QVERIFY(rig.find(QStringLiteral("storyboard-7-line-b")));
        QCOMPARE(rig.text(QStringLiteral("voice-subtitle-preview-subtitle")),
                 QStringLiteral("灯塔还亮着。\n我们回去吧。"));
        // The opposite of desktopLayout: with lines to send and a quote, the button has its
        // action.
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-regenerate"))->property("hasAction").toBool());
        QVERIFY(!rig.find(QStringLiteral("voice-subtitle-preview-video")));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-preview-image")));
        rig.shot(QStringLiteral("voice-editor-desktop-rows.png"));
    }

    void mobileLayout() {
        VoiceViewRig rig;
        rig.open({390, 844}, voiceViewDetail(), QStringLiteral("https://cdn.example/7.mp4"));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-mobile-layout")));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-mobile-header")));
        QCOMPARE(rig.text(QStringLiteral("voice-subtitle-mobile-shot")), QStringLiteral("镜头 03 · 雨夜港口"));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-mobile-note")));
        QVERIFY(rig.find(QStringLiteral("voice-subtitle-mobile-history")));
        QQuickItem* box = rig.find(QStringLiteral("voice-subtitle-preview-aspect-ratio"));
        QVERIFY(box);
        QCOMPARE(box->width() / box->height(), 16.0 / 9.0);
        // No subtitle over the picture on compact layouts.
        QVERIFY(!rig.find(QStringLiteral("voice-subtitle-preview-subtitle")));
        rig.shot(QStringLiteral("voice-editor-mobile.png"));
        // Opens the history through a real click, so the test covers the button's connection to
        // the model as well as the model's state.
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("voice-subtitle-mobile-history"))));
        QVERIFY(rig.editor->historySheetOpen());
        rig.shot(QStringLiteral("voice-editor-mobile-history.png"));
        rig.scene.key(Qt::Key_Escape);
        // Escape takes the innermost layer first: the sheet closes and the editor stays open,
        // until the close button below ends it.
        QVERIFY(!rig.editor->historySheetOpen());
        QVERIFY(!rig.editor->isClosed());
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("voice-subtitle-mobile-close"))));
        QVERIFY(rig.editor->isClosed());
    }

    // The window width decides the columns: 1280 gives three and 390 gives one.
    void thePicker_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("name");
        QTest::newRow("wide") << QSize(1280, 800) << 3 << "voice-picker-wide.png";
        QTest::newRow("narrow") << QSize(390, 844) << 1 << "voice-picker-narrow.png";
    }
    void thePicker() {
        QFETCH(QSize, size);
        QFETCH(int, columns);
        QFETCH(QString, name);
        VoiceViewRig rig;
        rig.open(size, voiceViewDetail(), QString());
        rig.editor->pickVoice(1);
        rig.scene.settle();
        VoicePickerModel* picker = rig.editor->voicePicker();
        QVERIFY(picker);
        QVERIFY(rig.find(QStringLiteral("workbench-picker-dialog-frame")));
        // Both the grid on screen and the model's own count are checked. The two have to agree, or
        // an arrow key could move the highlight to a tile that does not lie in that direction.
        QCOMPARE(rig.find(QStringLiteral("voice-picker-grid"))->property("columns").toInt(), columns);
        QCOMPARE(picker->columns(), columns);
        QQuickItem* first = rig.find(QStringLiteral("voice-option-1"));
        QQuickItem* second = rig.find(QStringLiteral("voice-option-2"));
        QVERIFY(first && second);
        // In three columns the first two voices share a row and so the same y; in one column the
        // second lies below the first.
        if (columns == 3)
            QCOMPARE(first->y(), second->y());
        else
            QVERIFY(second->y() > first->y());
        QCOMPARE(first->height(), 76.0);

        // The sample button plays through the holder and leaves the highlight alone.
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("voice-option-2-sample"))));
        QCOMPARE(picker->playingId(), QStringLiteral("2"));
        // Voice 1 was highlighted when the picker opened, and playing the sample of voice 2 must
        // not change that, or listening would alter what gets confirmed.
        QCOMPARE(picker->selectedId(), QStringLiteral("1"));
        QVERIFY(rig.find(QStringLiteral("voice-avatar-halo")));
        // The model's timers follow the manual clock, so time passes for them only through this
        // call; the screenshot is taken afterwards.
        rig.clock.advance(std::chrono::milliseconds(400));
        rig.shot(name);
        // Arrows move the highlight through the grid.
        rig.scene.key(Qt::Key_Down);
        // Down moves by one row, that is by the number of columns: from voice 1 it reaches 4 in
        // three columns and 2 in one.
        QCOMPARE(picker->selectedId(), columns == 3 ? QStringLiteral("4") : QStringLiteral("2"));
        rig.scene.key(Qt::Key_Right);
        // Right moves by one voice in either grid, from 4 to 5 or from 2 to 3, so in a single
        // column it steps down the list.
        QCOMPARE(picker->selectedId(), columns == 3 ? QStringLiteral("5") : QStringLiteral("3"));
        // A tap selects.
        QVERIFY(rig.scene.click(first));
        QCOMPARE(picker->selectedId(), QStringLiteral("1"));
        // Escape closes the picker (stopping its sample), then the editor.
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(!rig.editor->voicePicker());
        QVERIFY(!rig.editor->isClosed());
        // This scene has no preview video, so the last player made belongs to the sample that was
        // played above.
        QVERIFY(rig.factory.made.back()->isDisposed());
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(rig.editor->isClosed());
    }

    void anEmptyPickerConfirmsNothing() {
        VoiceViewRig rig;
        // Set before open(), which copies the loader into the model's dependencies.
        rig.voices = &voiceViewNoVoices;
        rig.open({1280, 800}, voiceViewDetail(), QString());
        rig.editor->pickVoice(0);
        rig.scene.settle();
        QVERIFY(rig.editor->voicePicker());
        QCOMPARE(rig.text(QStringLiteral("voice-picker-empty")), QStringLiteral("暂无可用音色"));
        QQuickItem* confirm = rig.find(QStringLiteral("workbench-picker-dialog-confirm"));
        QVERIFY(confirm);
        // With no voice to choose, confirming has no action, so the picker is left through its
        // cancel button.
        QVERIFY(!confirm->property("hasAction").toBool());
        rig.shot(QStringLiteral("voice-picker-empty.png"));
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("workbench-picker-dialog-cancel"))));
        QVERIFY(!rig.editor->voicePicker());
    }

    // Takes the whole path by mouse: the tile moves the highlight, the confirm button applies it
    // and closes the picker, and row 0 then shows the name of voice 2 at index 2 of its values.
    void thePickersConfirmChoosesTheVoice() {
        VoiceViewRig rig;
        rig.open({1280, 800}, voiceViewDetail(), QString());
        rig.editor->pickVoice(0);
        rig.scene.settle();
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("voice-option-2"))));
        QVERIFY(rig.scene.click(rig.find(QStringLiteral("workbench-picker-dialog-confirm"))));
        QVERIFY(!rig.editor->voicePicker());
        QCOMPARE(rig.editor->rows()->rows().at(0).values.at(2).toString(), QStringLiteral("沉稳男声"));
    }
};

MZ_TEST(VoiceSubtitleViewTest)
#include "VoiceSubtitleViewTest.moc"
