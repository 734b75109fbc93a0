/*
 * Keeps one subscription to the script generation quote in step with the model. Each changed
 * signal runs follow(), which swaps the subscription when the key differs; quote states flow back
 * through setQuote(), and a settled one with a session arms the expiry timer. When the timer
 * fires, or the model asks for a retry, the provider is invalidated while the subscription stays
 * in place to receive the next state.
 */
#include "features/workbench/script/ui/ScriptStepQuoteWatch.h"

#include "features/workbench/script/ui/ScriptStepViewModel.h"

#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "core/async/Clock.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

ScriptStepQuoteWatch::ScriptStepQuoteWatch(Scope& scope, ScriptStepViewModel* model, QObject* parent)
    : QObject(parent), m_scope(&scope), m_model(model),
      m_expiry(std::make_unique<ScopedTimer>(*scope.read(timerSourceProvider))) {
    if (model) {
        connect(model, &ScriptStepViewModel::changed, this, &ScriptStepQuoteWatch::follow);
        connect(model, &ScriptStepViewModel::quoteRetryRequested, this, [this] {
            if (m_key && !m_scope->isDisposed())
                m_scope->invalidate(scriptGenerationQuoteProvider(*m_key));
        });
    }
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
    m_expiry->stop();
    // Stored before setQuote() or listen() runs: setQuote() emits changed, which comes straight
    // back into follow(), and the equal key is what stops it there.
    m_key = key;
    if (!key) {
        m_model->setQuote(QuoteProviderState{});
        return;
    }
    QPointer<ScriptStepViewModel> model = m_model;
    QPointer<ScriptStepQuoteWatch> watch = this;
    using Quote = AsyncValue<PricingOperationSession>;
    std::function<void(const std::optional<Quote>&, const Quote&)> listener =
        [model, watch](const std::optional<Quote>&, const Quote& next) {
            if (model)
                model->setQuote(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
            if (watch && !next.isLoading())
                watch->refetchBeforeExpiry(next.value);
        };
    m_subscription = m_scope->listen(scriptGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
}

void ScriptStepQuoteWatch::refetchBeforeExpiry(const std::optional<PricingOperationSession>& session) {
    m_expiry->stop();
    if (!session || !m_key || m_scope->isDisposed())
        return;
    const PricingFreshnessPolicy policy;
    const TimePoint now = m_scope->read(clockProvider)->now();
    // With a margin of 30 s, a quote expiring in 5 minutes is refetched after 4 min 30 s; one
    // expiring in 20 s gives -10 s and waits 30 s instead.
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(session->expiresAt() - policy.margin - now);
    // A quote that arrives already inside the margin is asked for again only after a while, not in a loop.
    if (delay <= std::chrono::milliseconds(0))
        delay = std::chrono::duration_cast<std::chrono::milliseconds>(policy.margin);
    // Copied so the callback can tell whether the watch has moved to another key since the timer
    // started.
    const ScriptGenerationQuoteKey key = *m_key;
    m_expiry->start(delay, [this, key]() {
        if (m_key == std::optional<ScriptGenerationQuoteKey>(key) && !m_scope->isDisposed())
            m_scope->invalidate(scriptGenerationQuoteProvider(key));
    });
}

} // namespace mz
