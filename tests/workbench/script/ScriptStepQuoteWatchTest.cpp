/*
 * Checks that a ScriptStepQuoteWatch asks for a new quote when the model's quote key changes and
 * again shortly before the held quote expires, and that the wide generate label follows each
 * answer. The quote provider is overridden in a Scope, so a test sets the price and counts the
 * requests. The watch works on the scope and the model, so both are declared before it and outlive
 * it.
 */
#include "support/TestSupport.h"

#include "ScriptStepViewSupport.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/script/ui/ScriptStepQuoteWatch.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"

using namespace mz;
using namespace mz::test;

namespace {

// The quote is marked as affordable, so in these tests a label can differ through the points text
// but not through a lack of points.
PricingOperationSession session(const QString& points, TimePoint expiresAt = TimePoint{}) {
    PricingQuote quote;
    quote.payablePointsText = points;
    quote.enough = true;
    return PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                   QStringLiteral("idem"), QStringLiteral("token"), expiresAt);
}

} // namespace

class ScriptStepQuoteWatchTest : public QObject {
    Q_OBJECT

private slots:
    void theButtonFollowsTheQuoteOfTheCurrentInputs() {
        // Grows by one with each provider build, so its size shows whether a change of the view
        // led to a new request.
        QList<ScriptGenerationQuoteKey> asked;
        // Input version 4 is priced at 30 points; any other stays loading.
        Scope scope{{scriptGenerationQuoteProvider.overrideWith([&asked](Ref&, const ScriptGenerationQuoteKey& key) {
            asked.append(key);
            if (key.inputVersion == 4)
                return asyncData(session(QStringLiteral("30")));
            return AsyncValue<PricingOperationSession>{};
        })}};
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        ScriptStepViewData view = ScriptStepPageDouble::standardView();
        // Without an input version the key is incomplete: building the watch asks for nothing, and
        // the label still reads as loading because a project is set.
        view.inputVersion.reset();
        model.setBundle(page.bundle(view));
        ScriptStepQuoteWatch watch(scope, &model);
        QCOMPARE(asked.size(), 0);
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("报价加载中…"));

        view.inputVersion = 4;
        model.setBundle(page.bundle(view));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("生成剧本  消耗30积分"));

        // Typing more of the same idea keeps the watch.
        view.ideaText += QStringLiteral("，雨夜");
        model.setBundle(page.bundle(view));
        QCOMPARE(asked.size(), 1);

        view.inputVersion = 5;
        model.setBundle(page.bundle(view));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("报价加载中…"));

        view.projectId.reset();
        model.setBundle(page.bundle(view));
        // A draft without a project drops to the plain label, and leaving the watched key asks for
        // nothing new.
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("生成剧本"));
        QCOMPARE(asked.size(), 2);
    }

    // A watched quote is fetched again 30 s before it expires (not before), so the one a press holds is usable.
    void aWatchedQuoteIsFetchedAgainBeforeItExpires() {
        ManualClock clock;
        int builds = 0;
        ManualClock* c = &clock;
        // One ManualClock serves as both clock and timer source, so advancing it moves the expiry
        // check and the timers together.
        Scope scope{{clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
                     timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
                     scriptGenerationQuoteProvider.overrideWith([&builds, c](Ref&, const ScriptGenerationQuoteKey&) {
                         ++builds;
                         // The price names the build that made it: 21 points for the first, 22 for
                         // the second.
                         return asyncData(session(QString::number(20 + builds), c->now() + std::chrono::seconds(120)));
                     })}};
        ScriptStepPageDouble page;
        ScriptStepViewModel model;
        model.setBundle(page.bundle(ScriptStepPageDouble::standardView()));
        ScriptStepQuoteWatch watch(scope, &model);
        QCOMPARE(builds, 1);
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("生成剧本  消耗21积分"));
        // Expiry at 120 s less the 30 s lead gives 90 s, so 89 s must still show one build.
        clock.advance(std::chrono::seconds(89));
        processEvents();
        QCOMPARE(builds, 1);
        clock.advance(std::chrono::seconds(1));
        processEvents();
        QCOMPARE(builds, 2);
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("生成剧本  消耗22积分"));
        // The next one is followed the same way.
        clock.advance(std::chrono::seconds(90));
        // The second quote was made at 90 s and expires at 210 s, so it is replaced at 180 s.
        processEvents();
        QCOMPARE(builds, 3);
    }
};

MZ_TEST(ScriptStepQuoteWatchTest)
#include "ScriptStepQuoteWatchTest.moc"
