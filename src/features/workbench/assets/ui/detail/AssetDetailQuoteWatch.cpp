/*
 * Keeps the panel's image prices in step with the assets and slots they belong to. Each changed()
 * signal leads to follow(), which compares the panel's current quote keys with those it holds and
 * renews only the subscriptions whose key differs. Answers go back through the panel's setters,
 * whose rebuild emits changed() again; the comparison ends that circle.
 */
#include "AssetDetailQuoteWatch.h"

#include "AssetDetailPanel.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

namespace mz {

// The panel is the QObject parent, so the watch is deleted with it. The scope is a plain pointer
// and must remain valid for as long as signals can arrive.
AssetDetailQuoteWatch::AssetDetailQuoteWatch(Scope& scope, AssetDetailPanel* panel)
    : QObject(panel), m_scope(&scope), m_panel(panel) {
    connect(panel, &AssetDetailPanel::changed, this, &AssetDetailQuoteWatch::follow);
    connect(panel, &AssetDetailPanel::mainQuoteRetryRequested, this, [this] {
        // Two levels are tested before the double dereference: the outer one is unset before the
        // first follow, the inner one when the main image has no price.
        if (m_mainKey && *m_mainKey && !m_scope->isDisposed())
            m_scope->invalidate(assetGenerationQuoteProvider(**m_mainKey));
    });
    // Picks up the keys the panel already has, without waiting for its next change.
    follow();
}

void AssetDetailQuoteWatch::follow() {
    if (!m_panel || m_scope->isDisposed())
        return;
    using Quote = AsyncValue<PricingOperationSession>;
    // The held key is set before the first (immediate) answer, whose rebuild comes back here and stops.
    const auto watch = [this](const std::optional<AssetImageQuoteKey>& key,
                              std::optional<std::optional<AssetImageQuoteKey>>& held, Subscription& subscription,
                              std::function<void(AssetDetailPanel*, const QuoteProviderState&)> apply) {
        if (held && *held == key)
            return;
        // The old subscription is closed first, so an answer for the former key cannot overwrite
        // the new state.
        subscription.close();
        held = key;
        if (!key) {
            // An empty state replaces the former price, which would otherwise stay on the panel.
            apply(m_panel, QuoteProviderState{});
            return;
        }
        // The listener holds a guarded pointer because an answer may arrive after the panel is
        // gone.
        QPointer<AssetDetailPanel> panel = m_panel;
        std::function<void(const std::optional<Quote>&, const Quote&)> listener =
            [panel, apply](const std::optional<Quote>&, const Quote& next) {
                if (panel)
                    apply(panel.data(), QuoteProviderState{next.value, next.isLoading(), next.hasError()});
            };
        subscription = m_scope->listen(assetGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
    };
    const std::optional<AssetImageQuoteKey> regenerate = m_panel->regenerateQuoteKey();
    const std::optional<AssetImageQuoteKey> main = m_panel->mainQuoteKey();
    watch(regenerate, m_regenerateKey, m_regenerate, &AssetDetailPanel::setRegenerateQuote);
    watch(main, m_mainKey, m_main, &AssetDetailPanel::setMainQuote);
    for (int position = 0; position < slotCount; ++position)
        watch(m_panel->slotQuoteKey(position), m_slotKeys[position], m_slots[position],
              [position](AssetDetailPanel* panel, const QuoteProviderState& quote) {
                  panel->setSlotQuote(position, quote);
              });
}

} // namespace mz
