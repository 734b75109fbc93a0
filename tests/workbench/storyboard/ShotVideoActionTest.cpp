// The generate-shot-video control's state over the shot's draft and its quote, and what a press hands on.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/data/ShotVideoAction.h"
#include "features/workbench/storyboard/data/StoryboardDraftStore.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"

#include "core/async/ManualClock.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;

namespace {

// Tests the state a generate-video button derives from a shot, its stored draft and a price quote.
// Each case builds a QuotedScope, which replaces the quote provider with a canned answer and the
// timer source with a hand-driven clock, then constructs a ShotVideoAction on that scope. The
// override records the keys it is asked for, so a test can check both what the button shows and
// how many quotes were requested. Tests that edit drafts go through the scope's controller and
// advance the clock to end a typing pause. What a press hands on is observed through a recording
// callback.
enum class QuoteState { loading, priced, failed, blankPoints };

// Content version 6 differs from the 7 that quoteIn passes to sessionFor, which lets
// aPressSendsWhatWasPriced tell the priced version from the loaded one.
WorkbenchV2Storyboard storyboard(const QString& id = QStringLiteral("31")) {
    WorkbenchV2Storyboard s;
    s.id = id;
    s.contentVersion = 6;
    s.promptVersion = 2;
    s.videoModelId = 11;
    s.storyboardVideoConfigVersion = 3;
    s.resolvedReferenceImagesHash = QString(64, QLatin1Char('c'));
    return s;
}

// The session a quote for the key answers; the service priced content version `contentVersion`.
PricingOperationSession sessionFor(const ShotVideoQuoteKey& key, bool enough, const QString& points,
                                   qint64 contentVersion) {
    PricingOperationRequest::Options options;
    options.type = QStringLiteral("storyboard_video");
    options.payload = shotVideoScope(key);
    // Written after the payload is built from the key, so this version replaces whatever the scope
    // carried under the same name.
    options.payload["contentVersion"] = contentVersion;
    PricingQuote quote;
    quote.task = PricingTask::storyboardGeneration;
    quote.billingTask = PricingTask::storyboardGeneration;
    quote.payablePointsText = points;
    quote.enough = enough;
    return PricingOperationSession(PricingOperationRequest(PricingTask::storyboardGeneration, key.projectId, options),
                                   quote, QStringLiteral("idem"), QStringLiteral("token"), TimePoint{});
}

AsyncValue<PricingOperationSession> quoteIn(QuoteState state, const ShotVideoQuoteKey& key) {
    switch (state) {
    case QuoteState::loading:
        // A default-constructed value stands for a quote still in flight; the loading row expects
        // the pending label from it.
        return AsyncValue<PricingOperationSession>{};
    case QuoteState::priced:
        return asyncData(sessionFor(key, true, QStringLiteral("12"), 7));
    case QuoteState::blankPoints:
        // The points text is a single space, not an empty string, so it has to be recognised as
        // blank before the price can fall back to "--".
        return asyncData(sessionFor(key, true, QStringLiteral(" "), 7));
    case QuoteState::failed: {
        AsyncValue<PricingOperationSession> failed;
        // The failure is assembled by hand, with both kind and error set. Nothing is thrown here;
        // the exception only travels as a pointer.
        failed.kind = AsyncValue<PricingOperationSession>::Kind::error;
        failed.error = std::make_exception_ptr(StateError(QStringLiteral("quote failed")));
        return failed;
    }
    }
    // Reached only if state holds a value outside the enumerators, since every case above returns.
    return {};
}

// A scope whose shot-video quotes are in the given state, recording every key asked for.
struct QuotedScope {
    // The override captures this and the scope receives the address of clock, so a QuotedScope
    // must stay where it was constructed; a copy or move would leave both pointing at the old
    // object.
    explicit QuotedScope(QuoteState state)
        : scope{{storyboardVideoQuoteProvider.overrideWith([this, state](Ref&, const ShotVideoQuoteKey& key) {
                     // Recorded before the answer is made, so a quote that stays loading or fails
                     // counts as asked too.
                     asked.append(key);
                     return quoteIn(state, key);
                 }),
                 timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock))}} {}
    QList<ShotVideoQuoteKey> asked;
    ManualClock clock;
    // Declared last, so it is built after and destroyed before the list and the clock that its
    // overrides point at.
    Scope scope;

    // Typing has paused long enough for the draft to be priced.
    void pause() { clock.advance(ShotVideoAction::defaultQuotePause); }

    WorkbenchController& controller(qint64 projectId) {
        WorkbenchController& c = *scope.read(workbenchControllerProvider(projectId));
        // The first call for a project starts a session generation and then creates the store, in
        // that order; a later call that finds the store present skips both steps.
        if (!c.projectionStore()) {
            c.beginSessionGeneration();
            c.resetProjectionStore();
        }
        return c;
    }
};

// Holds the number of calls and the arguments of the latest one. It is shared by pointer because
// the test reads it after the callback has been handed away.
struct Generated {
    int calls = 0;
    WorkbenchV2Storyboard storyboard;
    std::optional<StoryboardVideoGenerationRequest> request;
};

ShotVideoAction::GenerateCallback recordingGenerate(std::shared_ptr<Generated> seen) {
    return [seen](WorkbenchV2Storyboard storyboard,
                  std::optional<StoryboardVideoGenerationRequest> request) -> QCoro::Task<WorkbenchCommandResult<>> {
        // The counter goes up on each run, so a test can tell one press from a doubled one; the
        // arguments are by-value copies and may be moved into the record.
        ++seen->calls;
        seen->storyboard = std::move(storyboard);
        seen->request = std::move(request);
        co_return WorkbenchCommandResult<>::applied();
    };
}

} // namespace

// Lets a QTest data column carry the enum and QFETCH read it back. The macro has to stand at
// global scope, hence its place after the closed namespace.
Q_DECLARE_METATYPE(QuoteState)

class ShotVideoActionTest : public QObject {
    Q_OBJECT

private slots:
    void labelPriceAndEnabled_data() {
        QTest::addColumn<QuoteState>("quote");
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<QString>("storyboardId");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("enabled");
        // The scope would answer with a price, yet none is asked for: without a project the button
        // keeps its plain label, shows no price and can still be pressed.
        QTest::newRow("no project: nothing to price") << QuoteState::priced << qint64(0) << "31"
                                                      << "生视频"
                                                      << "" << false << true;
        // With a project a price is needed, but this id leads to no quote request, so the press is
        // refused instead of going out unpriced.
        QTest::newRow("id not a number") << QuoteState::priced << qint64(5) << "storyboard-pending-1"
                                         << "生视频（报价信息缺失）"
                                         << "--" << false << false;
        QTest::newRow("loading") << QuoteState::loading << qint64(5) << "31"
                                 << "报价加载中…"
                                 << "…" << true << false;
        QTest::newRow("priced") << QuoteState::priced << qint64(5) << "31"
                                << "生视频  消耗12积分"
                                << "12" << false << true;
        // Blank points affect only the display. The quote itself succeeded, so the press remains
        // available.
        QTest::newRow("no points text") << QuoteState::blankPoints << qint64(5) << "31"
                                        << "生视频"
                                        << "--" << false << true;
        // A balance short of the price is read from the service's own quote reply in the storyboard page's
        // integration test (aShortBalanceRefusesTheShotVideo).
        QTest::newRow("failed invites a retry") << QuoteState::failed << qint64(5) << "31"
                                                << "报价失败，点击重试"
                                                << "重试" << false << true;
    }
    void labelPriceAndEnabled() {
        QFETCH(QuoteState, quote);
        QFETCH(qint64, projectId);
        QFETCH(QString, storyboardId);
        QFETCH(QString, label);
        QFETCH(QString, price);
        QFETCH(bool, busy);
        QFETCH(bool, enabled);
        QuotedScope q(quote);
        ShotVideoAction action(q.scope, storyboard(storyboardId), projectId, 9);
        QCOMPARE(action.label(), label);
        QCOMPARE(action.priceLabel(), price);
        QCOMPARE(action.busy(), busy);
        QCOMPARE(action.canGenerate(), enabled);
        // A press exists exactly when the button is enabled. It is tested for presence and not
        // invoked, so the failed row does not show what its retry does.
        QCOMPARE(action.pressAction(recordingGenerate(std::make_shared<Generated>())).has_value(), enabled);
        // An empty callback yields no press in any row, even where the button is enabled.
        QCOMPARE(action.pressAction({}).has_value(), false);
        // Nothing is priced without both ids.
        QCOMPARE(q.asked.size(), projectId >= 1 && storyboardId == QLatin1String("31") ? 1 : 0);
    }

    void aPressSendsWhatWasPriced() {
        QuotedScope q(QuoteState::priced);
        ShotVideoAction action(q.scope, storyboard(), 5, 9);
        auto seen = std::make_shared<Generated>();
        const std::optional<ShotVideoAction::Press> press = action.pressAction(recordingGenerate(seen));
        QVERIFY(press);
        QVERIFY(await((*press)()).isApplied());
        QCOMPARE(seen->calls, 1);
        // The quote was made for content version 7; the loaded storyboard still says 6.
        QCOMPARE(seen->storyboard.contentVersion, 7);
        // The prompt version keeps the loaded value 2, although the content version beside it was
        // replaced by the quoted one.
        QCOMPARE(seen->storyboard.promptVersion, 2);
        QVERIFY(seen->request);
        QCOMPARE(seen->request->contentVersion, 7);
        QCOMPARE(seen->request->scriptCopyId, 9);
        QCOMPARE(seen->request->resolvedReferenceImagesHash, QString(64, QLatin1Char('c')));
        // This test stores no draft for the shot, so the request carries none.
        QVERIFY(!seen->request->draft);
    }

    void aChangedDraftIsPricedAnew() {
        QuotedScope q(QuoteState::priced);
        WorkbenchController& controller = q.controller(5);
        const WorkbenchV2Storyboard shot = storyboard();
        // Stored before the action is built, so the action's first quote request already has the
        // draft in view.
        const StoryboardShotDraft draft = ensureStoryboardDraft(controller, shot);
        ShotVideoAction action(q.scope, shot, 5, 9);
        QCOMPARE(action.draft(), std::optional<StoryboardShotDraft>(draft));
        QCOMPARE(q.asked.size(), 1);
        int changes = 0;
        // Connected after construction, so only changes that follow the first quote are counted.
        connect(&action, &ShotVideoAction::changed, this, [&] { ++changes; });

        // Another shot's draft leaves this quote alone.
        ensureStoryboardDraft(controller, storyboard(QStringLiteral("32")));
        QCOMPARE(q.asked.size(), 1);

        // A title does not change what is priced; a duration does.
        StoryboardShotDraftChanges title;
        title.title = QStringLiteral("新标题");
        saveStoryboardDraft(controller, shot.id, draft.copyWith(title));
        QCOMPARE(q.asked.size(), 1);
        StoryboardShotDraftChanges duration;
        duration.videoDuration = qint64(8);
        // draft is still the copy from the start of the test, so the title change is applied
        // again; without it this save would put the old title back along with the new duration.
        saveStoryboardDraft(controller, shot.id, draft.copyWith(title).copyWith(duration));
        // Saving alone asks nothing. The request waits for the pause, which then moves the count
        // from 1 to 2.
        QCOMPARE(q.asked.size(), 1);
        q.pause();
        QCOMPARE(q.asked.size(), 2);
        QVERIFY(changes >= 1);
        QVERIFY(q.asked.last().draft);
        QCOMPARE(q.asked.last().draft->videoDuration, std::optional<qint64>(8));
        QVERIFY(q.asked.last().videoConfigTouched);

        auto seen = std::make_shared<Generated>();
        QVERIFY(await((*action.pressAction(recordingGenerate(seen)))()).isApplied());
        QVERIFY(seen->request && seen->request->draft);
        QCOMPARE(seen->request->draft->videoDuration, std::optional<qint64>(8));
        QCOMPARE(seen->request->storyboardVideoConfigVersion, std::optional<qint64>(3));
    }

    // Keystrokes change the priced draft each time: the button says the price is pending meanwhile, nothing can be
    // pressed on the old price, and one quote is asked once typing pauses; the quotes of earlier texts are let go.
    void typingAsksForOneQuotePerPause() {
        QuotedScope q(QuoteState::priced);
        WorkbenchController& controller = q.controller(5);
        const WorkbenchV2Storyboard shot = storyboard();
        StoryboardShotDraft draft = ensureStoryboardDraft(controller, shot);
        ShotVideoAction action(q.scope, shot, 5, 9);
        QCOMPARE(q.asked.size(), 1);
        // Copied now because typing changes the action's operation; the first key is needed later
        // to check that its quote was released.
        const ShotVideoQuoteKey first = *action.pricingOperation();
        QVERIFY(action.canGenerate());
        QString text;
        for (int key = 0; key < 30; ++key) {
            text += QChar(u'雨');
            StoryboardShotDraftChanges typed;
            typed.promptDocument = StoryboardPromptDocument({TextSegment{text}});
            draft = draft.copyWith(typed);
            saveStoryboardDraft(controller, shot.id, draft);
            // Each step covers a third of the pause, so the wait never completes between two
            // saves. Thirty steps add up to about ten pauses, so a timer that did not restart on
            // each keystroke would have fired and raised the count above 1.
            q.clock.advance(ShotVideoAction::defaultQuotePause / 3);
            QCOMPARE(action.label(), QStringLiteral("报价加载中…"));
            QCOMPARE(action.priceLabel(), QStringLiteral("…"));
            QVERIFY(action.busy());
            QVERIFY(!action.canGenerate());
            QVERIFY(!action.pressAction(recordingGenerate(std::make_shared<Generated>())));
        }
        QCOMPARE(q.asked.size(), 1);
        // Nobody watches the first text's quote any more: it is released.
        QCoreApplication::processEvents();
        QVERIFY(!q.scope.exists(storyboardVideoQuoteProvider(first)));
        q.pause();
        QCOMPARE(q.asked.size(), 2);
        QVERIFY(q.asked.last().draft);
        // The one new quote covers the full text of 30 characters, not one of the shorter texts
        // typed on the way.
        QCOMPARE(q.asked.last().draft->finalPrompt, text);
        QVERIFY(action.canGenerate());
        QVERIFY(action.label().contains(QStringLiteral("消耗")));
        // A second pause with nothing typed asks nothing more.
        q.pause();
        QCOMPARE(q.asked.size(), 2);
    }

    void touchedSettingsWithoutASnapshotCannotBePriced() {
        QuotedScope q(QuoteState::priced);
        WorkbenchController& controller = q.controller(5);
        WorkbenchV2Storyboard shot = storyboard();
        // Version 0 together with an edited ratio leaves the action without an operation to price,
        // so no quote is asked and the press is refused.
        shot.storyboardVideoConfigVersion = 0;
        StoryboardShotDraftChanges ratio;
        ratio.videoRatio = QStringLiteral("16:9");
        // The edited draft is stored before the action exists, so the action meets the touched
        // ratio from its start.
        saveStoryboardDraft(controller, shot.id, ensureStoryboardDraft(controller, shot).copyWith(ratio));
        ShotVideoAction action(q.scope, shot, 5, 9);
        QVERIFY(!action.pricingOperation());
        QCOMPARE(action.label(), QStringLiteral("生视频（报价信息缺失）"));
        QCOMPARE(action.priceLabel(), QStringLiteral("--"));
        QVERIFY(!action.canGenerate());
        QVERIFY(q.asked.isEmpty());
    }
};

MZ_TEST(ShotVideoActionTest)
#include "ShotVideoActionTest.moc"
