#include "support/TestSupport.h"

#include "ScriptStepViewSupport.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/script/ui/ScriptStepQuoteWatch.h"
#include "features/workbench/script/ui/ScriptStepViewModel.h"

using namespace mz;
using namespace mz::test;

namespace {

PricingOperationSession session(const QString& points) {
    PricingQuote quote;
    quote.payablePointsText = points;
    quote.enough = true;
    return PricingOperationSession(PricingOperationRequest(PricingTask::scriptGeneration, 7), quote,
                                   QStringLiteral("idem"), QStringLiteral("token"), TimePoint{});
}

} // namespace

class ScriptStepQuoteWatchTest : public QObject {
    Q_OBJECT

private slots:
    void theButtonFollowsTheQuoteOfTheCurrentInputs() {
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
        QCOMPARE(model.wideGenerateLabel(), QStringLiteral("生成剧本"));
        QCOMPARE(asked.size(), 2);
    }
};

MZ_TEST(ScriptStepQuoteWatchTest)
#include "ScriptStepQuoteWatchTest.moc"
