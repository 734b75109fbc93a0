#include "AssetDetailQuoteWatch.h"

#include "AssetDetailPanel.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

namespace mz {

AssetDetailQuoteWatch::AssetDetailQuoteWatch(Scope& scope, AssetDetailPanel* panel)
    : QObject(panel), m_scope(&scope), m_panel(panel) {
    connect(panel, &AssetDetailPanel::changed, this, &AssetDetailQuoteWatch::follow);
    follow();
}

void AssetDetailQuoteWatch::follow() {
    if (!m_panel || m_scope->isDisposed())
        return;
    using Quote = AsyncValue<PricingOperationSession>;
    // The held key is set before the first (immediate) answer, whose rebuild comes back here and stops.
    const auto watch = [this](const std::optional<AssetImageQuoteKey>& key,
                              std::optional<std::optional<AssetImageQuoteKey>>& held, Subscription& subscription,
                              void (AssetDetailPanel::*apply)(const QuoteProviderState&)) {
        if (held && *held == key)
            return;
        subscription.close();
        held = key;
        if (!key) {
            (m_panel->*apply)(QuoteProviderState{});
            return;
        }
        QPointer<AssetDetailPanel> panel = m_panel;
        std::function<void(const std::optional<Quote>&, const Quote&)> listener =
            [panel, apply](const std::optional<Quote>&, const Quote& next) {
                if (panel)
                    (panel.data()->*apply)(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
            };
        subscription = m_scope->listen(assetGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
    };
    const std::optional<AssetImageQuoteKey> regenerate = m_panel->regenerateQuoteKey();
    const std::optional<AssetImageQuoteKey> main = m_panel->mainQuoteKey();
    watch(regenerate, m_regenerateKey, m_regenerate, &AssetDetailPanel::setRegenerateQuote);
    watch(main, m_mainKey, m_main, &AssetDetailPanel::setMainQuote);
}

} // namespace mz
