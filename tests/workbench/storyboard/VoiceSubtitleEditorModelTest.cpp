// The voice and subtitle editor without a screen: the line panel's states, rows, subtitle, the regeneration button
// with its quote, the submission (one at a time; applied closes; anything else shows its message), the header and
// history texts, the row pickers, and the preview's inline video (no URL, spaces, a refused URL, a switch while
// the first video initialises) with its subtitle rule.
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/storyboard/ui/voice/VoicePickerModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitlePreviewModel.h"

#include "core/async/ManualClock.h"

#include "core/async/SharedFuture.h"
#include <QSignalSpy>

using namespace mz;
using namespace std::chrono_literals;
using test::FakeVideoControllerFactory;

namespace {

// Entry ids run from e1 and texts from 第1句, so a test can name a row by its number. With zero
// entries the detail exists but holds no lines, which the tests treat as a different case from no
// detail at all.
StoryboardDialogueDetail voiceEditorTestDetail(int entries) {
    StoryboardDialogueDetail detail;
    detail.storyboardId = QStringLiteral("7");
    for (int i = 1; i <= entries; ++i)
        detail.entries.append({QStringLiteral("e%1").arg(i), QStringLiteral("第%1句").arg(i)});
    return detail;
}

// Plays the dialogue load: the task stays suspended until the gate completes, then throws or
// returns the detail. The parameters are by value because a coroutine copies those into its frame,
// while a reference could dangle across the co_await. They hold what the rig had when the load was
// called, so detail and failDetail have to be set before open().
QCoro::Task<std::optional<StoryboardDialogueDetail>>
voiceEditorTestWait(SharedFuture<int> gate, std::optional<StoryboardDialogueDetail> detail, bool fail) {
    co_await gate;
    if (fail)
        throw StateError(QStringLiteral("dialogue"));
    co_return detail;
}

// Wraps the rig's promise in the task type that the regenerate callback returns. A failure put
// into the promise is thrown again at the co_await, and that is how the "thrown" row reaches the
// model as an exception rather than a result.
QCoro::Task<WorkbenchCommandResult<>> voiceEditorTestResult(SharedFuture<WorkbenchCommandResult<>> answer) {
    const WorkbenchCommandResult<> result = co_await answer;
    co_return result;
}

// A single voice, so a picker that is confirmed without choosing a tile can only give 温柔女声.
QCoro::Task<QList<VoiceOption>> voiceEditorTestVoices() {
    co_return QList<VoiceOption>{{QStringLiteral("1"), QStringLiteral("温柔女声"), QStringLiteral("女/青年"), QString(),
                                  QStringLiteral("https://cdn.example/1.mp3")}};
}

// A quote that can be paid for, with 8 points as its price; the expected label 重新生成  消耗8积分 takes
// its number from here.
PricingOperationSession voiceEditorTestSession(const PricingOperationRequest& request) {
    PricingQuote quote;
    quote.task = PricingTask::storyboardRegeneration;
    quote.billingTask = PricingTask::storyboardRegeneration;
    quote.payablePointsText = QStringLiteral("8");
    quote.enough = true;
    return PricingOperationSession(request, quote, QStringLiteral("key"), QStringLiteral("token"), TimePoint());
}

// Holds everything the editor's callbacks reach. They capture the rig by pointer, so it must stay
// where it was built and outlive the editor. A test sets the fields it cares about first, then
// calls open(), then drives the waits through loadDetail(), answer or quoteListener.
struct VoiceEditorRig {
    ManualClock clock;
    FakeVideoControllerFactory factory;
    SharedPromise<int> gate;
    std::optional<StoryboardDialogueDetail> detail;
    bool failDetail = false;
    QList<QString> submitted;
    // Empty until the first submission. A promise can be completed once, so each call to
    // regenerate puts a fresh one here.
    std::optional<SharedPromise<WorkbenchCommandResult<>>> answer;
    // The listener the model registered last. It turns null when the subscription ends, which lets
    // a test see that the model has stopped watching.
    std::function<void(const QuoteProviderState&)> quoteListener;
    int quoteWatches = 0;
    std::unique_ptr<VoiceSubtitleEditorModel> editor;

    // Copied by open(), so changes made here afterwards reach only the next editor opened.
    WorkbenchV2Storyboard storyboard;
    VoiceEditorRig() {
        storyboard.id = QStringLiteral("7");
        storyboard.shotNo = 3;
        storyboard.title = QStringLiteral("雨夜");
        storyboard.coverUrl = QStringLiteral("https://cdn.example/c.png");
        // Two lines, in step with voiceEditorTestDetail(2), and only the first has a voice. The
        // spaces in this JSON are missing from the payloads expected later, which shows that the
        // model writes the lines anew instead of passing this string on.
        storyboard.rawDialogue = QStringLiteral(R"([{"line": "第1句", "voice": "1"}, {"line": "第2句"}])");
    }
    // The order matters: the editor goes first, so results completed below find no model to act
    // on, and the final settle() runs the resumed coroutines while the rig's members still exist.
    ~VoiceEditorRig() {
        // Waits still pending end, so that no coroutine is left behind.
        editor.reset();
        // loadDetail() may have completed the gate already, and it can be completed only once.
        if (!gate.isDone())
            gate.complete(0);
        // There is an answer only if the test submitted something, and most of those tests have
        // completed it themselves.
        if (answer && !answer->isDone())
            answer->complete(WorkbenchCommandResult<>::cancelled());
        settle();
    }
    VoiceSubtitleEditorDeps deps() {
        VoiceSubtitleEditorDeps d;
        // The payload is recorded before the task is returned, so a test can check what was sent
        // right after submit(), without running the event loop.
        d.regenerate = [this](WorkbenchV2Storyboard, QString payload) {
            submitted.append(payload);
            answer.emplace();
            return voiceEditorTestResult(answer->future());
        };
        d.loadDialogue = [this](qint64, qint64) { return voiceEditorTestWait(gate.future(), detail, failDetail); };
        // Calls the listener before returning the subscription, so the quote is in place once the
        // editor is constructed and the label can be checked with no settling. The two flags after
        // the session stand for loading and failed, as theQuoteLabelsTheButton shows.
        d.watchQuote = [this](PricingOperationRequest request,
                              std::function<void(const QuoteProviderState&)> listener) {
            ++quoteWatches;
            quoteListener = listener;
            listener(QuoteProviderState{voiceEditorTestSession(request), false, false});
            return Subscription([this] { quoteListener = nullptr; });
        };
        d.loadVoices = &voiceEditorTestVoices;
        d.createVideo = [this](const QString& url) { return factory.create(url); };
        // Samples are built over the same createVideo, so their players are also recorded in
        // factory.made.
        d.samples = VideoPlaybackHolder::adapterFactoryOver(d.createVideo);
        d.timers = &clock;
        return d;
    }
    // Without an initial detail the editor starts loading and waits for the gate; with one it is
    // loaded at once. Calling this a second time replaces the editor, so references returned
    // earlier are dead from then on.
    VoiceSubtitleEditorModel& open(std::optional<StoryboardDialogueDetail> initial = std::nullopt) {
        VoiceSubtitleEditorInputs inputs;
        inputs.storyboard = storyboard;
        inputs.projectId = 5;
        inputs.storyboardId = 7;
        inputs.initialDetail = std::move(initial);
        editor = std::make_unique<VoiceSubtitleEditorModel>(std::move(inputs), deps());
        return *editor;
    }
    // Opens the gate and lets the load finish. The value 1 is ignored by the waiting coroutine.
    // The gate is shared by all loads of the rig, so this may be called once per test.
    void loadDetail() {
        gate.complete(1);
        settle();
    }
    // Several rounds, because a coroutine that resumes may queue more work for the event loop, and
    // one pass could stop halfway down such a chain.
    void settle() {
        for (int i = 0; i < 5; ++i)
            test::processEvents();
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds a slot the rows of the one with the same name
// plus _data. Each test and row builds its own rig or factory, so nothing carries over between
// them.
class VoiceSubtitleEditorModelTest : public QObject {
    Q_OBJECT
private slots:
    // An entry count of -1 means no detail at all, while 0 means a detail without lines; both end
    // as "loaded" with the button off. The failed row still has two entries ready, so its zero
    // rows come from the failure and not from missing data.
    void thePanelFollowsTheDialogueData_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("no detail") << -1 << false << "loaded" << 0 << false << "";
        QTest::newRow("failed") << 2 << true << "failed" << 0 << false << "";
        QTest::newRow("empty detail") << 0 << false << "loaded" << 0 << false << "";
        QTest::newRow("two lines") << 2 << false << "loaded" << 2 << true << "第1句\n第2句";
    }
    void thePanelFollowsTheDialogueData() {
        QFETCH(int, entries);
        QFETCH(bool, fail);
        QFETCH(QString, state);
        QFETCH(int, rows);
        QFETCH(bool, enabled);
        QFETCH(QString, subtitle);
        VoiceEditorRig rig;
        if (entries >= 0)
            rig.detail = voiceEditorTestDetail(entries);
        rig.failDetail = fail;
        VoiceSubtitleEditorModel& editor = rig.open();
        // The gate is still closed here, so the load cannot have ended and the state is bound to
        // be "loading".
        QCOMPARE(editor.dataState(), QStringLiteral("loading"));
        QVERIFY(!editor.regenerateEnabled());
        rig.loadDetail();
        QCOMPARE(editor.dataState(), state);
        QCOMPARE(editor.rows()->count(), rows);
        QCOMPARE(editor.regenerateEnabled(), enabled);
        QCOMPARE(editor.subtitleText(), subtitle);
        // Disabled or not, the button shows its label and price.
        QCOMPARE(editor.regenerateLabel(), QStringLiteral("重新生成  消耗8积分"));
        if (rows > 0) {
            // A row's key joins the storyboard id and the entry id, so index 1 of storyboard 7
            // gives storyboard-7-line-e2. In a row's values, index 1 is the line's text and index
            // 2 the voice name.
            QCOMPARE(editor.rows()->rows().at(1).key, QStringLiteral("storyboard-7-line-e2"));
            QCOMPARE(editor.rows()->rows().at(0).values.at(1).toString(), QStringLiteral("第1句"));
        }
    }

    // Lines out of step with the entries are rebuilt from them: the button is enabled and sends the entries.
    void linesOutOfStepAreRebuilt() {
        VoiceEditorRig rig;
        rig.storyboard.rawDialogue = QStringLiteral("not json");
        VoiceSubtitleEditorModel& editor = rig.open(voiceEditorTestDetail(1));
        QCOMPARE(editor.dataState(), QStringLiteral("loaded"));
        // The error stays set although the lines were rebuilt, so the button must not be tied to
        // it: an error here does not mean there is nothing to send.
        QVERIFY(editor.lines().error);
        QVERIFY(editor.regenerateEnabled());
        editor.submit();
        // The text comes from the detail's single entry, since the raw dialogue could not be
        // parsed. The entry has no voice, so the payload has no "voice" key instead of an empty
        // one.
        QCOMPARE(rig.submitted, QStringList{QStringLiteral(R"([{"line":"第1句"}])")});
    }

    void theQuoteLabelsTheButton() {
        VoiceEditorRig rig;
        VoiceSubtitleEditorModel& editor = rig.open(voiceEditorTestDetail(2));
        QCOMPARE(rig.quoteWatches, 1);
        QCOMPARE(editor.quoteRequest().task(), PricingTask::storyboardRegeneration);
        QCOMPARE(editor.quoteRequest().projectId(), 5);
        QCOMPARE(editor.regenerateLabel(), QStringLiteral("重新生成  消耗8积分"));
        // No session, with the loading flag set; the next call sets the failed flag instead. Each
        // state replaces the whole label, price included.
        rig.quoteListener(QuoteProviderState{std::nullopt, true, false});
        QCOMPARE(editor.regenerateLabel(), QStringLiteral("报价加载中…"));
        rig.quoteListener(QuoteProviderState{std::nullopt, false, true});
        QCOMPARE(editor.regenerateLabel(), QStringLiteral("报价失败，点击重试"));
        editor.close();
        // The editor object is still alive at this point, so it is close() that ends the watch and
        // not the destructor.
        QVERIFY(!rig.quoteListener);
    }

    // The outcome number picks a case of the switch in the test. A blocked result shows its own
    // message, while a failure without a message and a thrown exception both fall back to the same
    // general text.
    void aSubmissionRunsOnce_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("error");
        QTest::newRow("applied") << 0 << true << "";
        QTest::newRow("blocked with its message") << 1 << false << "后端尚未提供分镜编辑重生成";
        QTest::newRow("failed without one") << 2 << false << "分镜重新生成提交失败，请重试";
        QTest::newRow("thrown") << 3 << false << "分镜重新生成提交失败，请重试";
    }
    void aSubmissionRunsOnce() {
        QFETCH(int, outcome);
        QFETCH(bool, closes);
        QFETCH(QString, error);
        VoiceEditorRig rig;
        VoiceSubtitleEditorModel& editor = rig.open(voiceEditorTestDetail(2));
        QSignalSpy closed(&editor, &VoiceSubtitleEditorModel::closeRequested);
        // Edits before submitting, so the payload must carry the current text and not the loaded
        // one. Line indexes start at 0: this is the second line, which has no voice and is
        // therefore sent with its text alone.
        editor.setLineText(1, QStringLiteral("改过的"));
        editor.submit();
        // The first submission is still waiting for its answer, so this call must be dropped; a
        // second payload in rig.submitted would mean two paid regenerations.
        editor.submit();
        QCOMPARE(rig.submitted.size(), 1);
        QCOMPARE(rig.submitted.first(), QStringLiteral(R"([{"line":"第1句","voice":"1"},{"line":"改过的"}])"));
        // Checked before any event is processed: submit() has to set this state itself, because a
        // flag set only later would leave room for a second click.
        QVERIFY(editor.submitting());
        QCOMPARE(editor.regenerateLabel(), QStringLiteral("提交中..."));
        QVERIFY(!editor.regenerateEnabled());
        switch (outcome) {
        case 0:
            rig.answer->complete(WorkbenchCommandResult<>::applied());
            break;
        case 1:
            rig.answer->complete(WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::unknown,
                                                                   QStringLiteral("后端尚未提供分镜编辑重生成")));
            break;
        case 2:
            rig.answer->complete(WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown));
            break;
        default:
            rig.answer->fail(std::make_exception_ptr(StateError(QStringLiteral("boom"))));
            break;
        }
        rig.settle();
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(editor.isClosed(), closes);
        QCOMPARE(editor.errorText(), error);
        QVERIFY(!editor.submitting());
        if (!closes) {
            // The next edit clears the message.
            editor.setLineText(0, QStringLiteral("再改"));
            QCOMPARE(editor.errorText(), QString());
        }
    }

    // The model still exists when the answer arrives, so it has to drop the result because it is
    // closed, and not because it was destroyed.
    void aSubmissionThatEndsAfterTheCloseChangesNothing() {
        VoiceEditorRig rig;
        VoiceSubtitleEditorModel& editor = rig.open(voiceEditorTestDetail(1));
        editor.submit();
        editor.close();
        rig.answer->complete(WorkbenchCommandResult<>::failed(WorkbenchCommandReason::unknown));
        rig.settle();
        QCOMPARE(editor.errorText(), QString());
        QCOMPARE(rig.submitted.size(), 1);
    }

    // The number is padded to at least two digits and never cut: 3 becomes 03, while 12 and 120
    // stay as they are.
    void headerAndHistory_data() {
        QTest::addColumn<qint64>("shotNo");
        QTest::addColumn<QString>("label");
        QTest::newRow("3") << qint64(3) << "镜头 03 · 雨夜";
        QTest::newRow("12") << qint64(12) << "镜头 12 · 雨夜";
        QTest::newRow("120") << qint64(120) << "镜头 120 · 雨夜";
    }
    void headerAndHistory() {
        QFETCH(qint64, shotNo);
        QFETCH(QString, label);
        WorkbenchV2Storyboard storyboard;
        storyboard.shotNo = shotNo;
        storyboard.title = QStringLiteral("雨夜");
        QCOMPARE(VoiceSubtitleEditorModel::shotLabelFor(storyboard), label);
    }

    // The cover takes the first place and keeps it as an empty string when missing. There are at
    // most three places, so a cover with h1, h2 and h3 leaves h3 out.
    void historyPlacesAndEmotion() {
        QCOMPARE(VoiceSubtitleEditorModel::historyThumbnailsFor(QString(), {}), QStringList{QString()});
        QCOMPARE(VoiceSubtitleEditorModel::historyThumbnailsFor(QStringLiteral("c"), {"h1", "h2", "h3"}),
                 QStringList({"c", "h1", "h2"}));
        VoiceEditorRig rig;
        QCOMPARE(rig.open().emotionText(), QStringLiteral("未提供情感"));
        // The spaces are trimmed from the emotion; without one the placeholder text is shown. The
        // storyboard is changed before the second open(), which copies it.
        rig.storyboard.emotion = QStringLiteral(" 悲伤 ");
        QCOMPARE(rig.open().emotionText(), QStringLiteral("悲伤"));
    }

    void aRowsVoiceComesFromThePicker() {
        VoiceEditorRig rig;
        VoiceSubtitleEditorModel& editor = rig.open(voiceEditorTestDetail(2));
        editor.pickVoice(1);
        // The voices come from a coroutine, so the picker needs the event loop before it has
        // anything to confirm.
        rig.settle();
        QVERIFY(editor.voicePicker());
        editor.voicePicker()->confirm();
        rig.settle();
        QVERIFY(!editor.voicePicker());
        QCOMPARE(editor.rows()->rows().at(1).values.at(2).toString(), QStringLiteral("温柔女声"));
        // Row 0 still shows no voice name, so the choice went only to the row the picker was
        // opened for.
        QCOMPARE(editor.rows()->rows().at(0).values.at(2).toString(), QString());
        // Escape closes the innermost first.
        editor.pickVoice(0);
        rig.settle();
        editor.escape();
        QVERIFY(!editor.voicePicker());
        QVERIFY(!editor.isClosed());
        editor.escape();
        QVERIFY(editor.isClosed());
    }

    // The text after trimming decides: spaces alone count as no video, and a URL with spaces
    // around it still plays. The refused URL ends in "error" and leaves no player in factory.made.
    void thePreviewLoadsOnlyAPlayableVideo_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("controllers");
        QTest::newRow("none") << ""
                              << "none" << 0;
        QTest::newRow("spaces") << "   "
                                << "none" << 0;
        QTest::newRow("refused") << "https://refused.example/a.mp4"
                                 << "error" << 0;
        QTest::newRow("https") << " https://cdn.example/a.mp4 "
                               << "ready" << 1;
    }
    void thePreviewLoadsOnlyAPlayableVideo() {
        QFETCH(QString, url);
        QFETCH(QString, status);
        QFETCH(int, controllers);
        FakeVideoControllerFactory factory;
        VoiceSubtitlePreviewModel preview([&factory](const QString& u) { return factory.create(u); });
        WorkbenchV2Storyboard storyboard;
        storyboard.id = QStringLiteral("7");
        storyboard.videoUrl = url;
        preview.setStoryboard(storyboard);
        test::processEvents();
        QCOMPARE(preview.status(), status);
        QCOMPARE(int(factory.made.size()), controllers);
        if (controllers) {
            // The factory received the URL without the spaces of the test row, so the trimming
            // happens before the player is created.
            QCOMPARE(factory.made.at(0)->url(), QStringLiteral("https://cdn.example/a.mp4"));
            preview.togglePlayback();
            QVERIFY(preview.playing());
            QCOMPARE(preview.playTooltip(), QStringLiteral("暂停"));
            // Other fields change only the layout.
            storyboard.title = QStringLiteral("新标题");
            preview.setStoryboard(storyboard);
            // The URL is the same, so the player is kept and goes on playing. Reloading on every
            // storyboard change would stop the video whenever a title was edited.
            QCOMPARE(int(factory.made.size()), 1);
            QVERIFY(preview.playing());
        }
    }

    void aSwitchWhileInitialisingKeepsOnlyTheSecond() {
        FakeVideoControllerFactory factory;
        // Players now stay opening until settleInitialize() is called, which lets the second URL
        // arrive while the first is still loading.
        factory.autoInitialize = false;
        VoiceSubtitlePreviewModel preview([&factory](const QString& u) { return factory.create(u); });
        WorkbenchV2Storyboard storyboard;
        storyboard.id = QStringLiteral("7");
        storyboard.videoUrl = QStringLiteral("https://cdn.example/1.mp4");
        preview.setStoryboard(storyboard);
        QCOMPARE(preview.status(), QStringLiteral("loading"));
        storyboard.videoUrl = QStringLiteral("https://cdn.example/2.mp4");
        preview.setStoryboard(storyboard);
        // The first player is let go at once, still opening.
        QVERIFY(factory.made.at(0)->isDisposed());
        factory.made.at(1)->settleInitialize();
        test::processEvents();
        QVERIFY(!factory.made.at(1)->isDisposed());
        // The cast gives both sides of the comparison the same pointer type, which QCOMPARE needs.
        QCOMPARE(preview.controller(), static_cast<VideoController*>(factory.made.at(1).get()));
        QCOMPARE(preview.loadedUrl(), QStringLiteral("https://cdn.example/2.mp4"));
        // Disposing releases it; a later load of the old generation finds itself stale.
        preview.dispose();
        QVERIFY(factory.made.at(1)->isDisposed());
    }

    // A preview closed while its player opens lets the player go then, not once the video has opened.
    void aClosedPreviewLetsItsOpeningPlayerGo() {
        FakeVideoControllerFactory factory;
        factory.autoInitialize = false;
        bool ended = false;
        {
            VoiceSubtitlePreviewModel preview([&factory](const QString& u) { return factory.create(u); });
            WorkbenchV2Storyboard storyboard;
            storyboard.id = QStringLiteral("7");
            storyboard.videoUrl = QStringLiteral("https://cdn.example/1.mp4");
            preview.setStoryboard(storyboard);
            QCOMPARE(preview.status(), QStringLiteral("loading"));
            QVERIFY(!factory.made.at(0)->isDisposed());
            preview.dispose();
            QVERIFY(factory.made.at(0)->isDisposed());
            // Gives the load that was waiting on the player a chance to resume and drop its
            // reference before the count is taken.
            test::processEvents();
            QVERIFY(!preview.controller());
            // Taken inside the block, before the preview's destructor runs, so it shows what
            // dispose() alone released. A count of 1 is the factory's own reference; a load still
            // suspended on the player would hold another.
            ended = factory.made.at(0).use_count() == 1;
        }
        // Nothing but the factory holds it: the load waiting on it has ended.
        QVERIFY(ended);
    }

    // The compact layout hides the subtitle whatever its text. On the wide one, 无 ("none") and
    // spaces count as no subtitle, just like an empty string.
    void theSubtitleRule_data() {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("shown");
        QTest::newRow("text, wide") << "走吧" << false << true;
        QTest::newRow("text, compact") << "走吧" << true << false;
        QTest::newRow("无") << "无" << false << false;
        QTest::newRow("spaces") << "   " << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void theSubtitleRule() {
        QFETCH(QString, subtitle);
        QFETCH(bool, compact);
        QFETCH(bool, shown);
        QCOMPARE(VoiceSubtitlePreviewModel::showsSubtitle(subtitle, compact), shown);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is declared in this .cpp file,
// and its meta-object code has to be compiled with it.
MZ_TEST(VoiceSubtitleEditorModelTest)
#include "VoiceSubtitleEditorModelTest.moc"
