#include "features/workbench/script/ui/ScriptStepQuoteWatch.h"

#include "features/workbench/script/ui/ScriptStepViewModel.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

namespace mz {

ScriptStepQuoteWatch::ScriptStepQuoteWatch(Scope& scope, ScriptStepViewModel* model, QObject* parent)
    : QObject(parent), m_scope(&scope), m_model(model) {
    if (model)
        connect(model, &ScriptStepViewModel::changed, this, &ScriptStepQuoteWatch::follow);
    follow();
}

void ScriptStepQuoteWatch::follow() {
    if (!m_model)
        return;
    const std::optional<ScriptGenerationQuoteKey> key = m_model->quoteKey();
    // The key compares the source type, not each keystroke of the idea: typing keeps the watch.
    if (key == m_key)
        return;
    m_subscription.close();
    m_key = key;
    if (!key) {
        m_model->setQuote(QuoteProviderState{});
        return;
    }
    QPointer<ScriptStepViewModel> model = m_model;
    using Quote = AsyncValue<PricingOperationSession>;
    std::function<void(const std::optional<Quote>&, const Quote&)> listener = [model](const std::optional<Quote>&,
                                                                                      const Quote& next) {
        if (model)
            model->setQuote(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
    };
    m_subscription = m_scope->listen(scriptGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
}

} // namespace mz
