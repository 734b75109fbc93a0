#pragma once

#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

namespace mz {

class AssetDetailPanel;

// Watches the asset image quotes the detail dialog shows (the selected slot's, the main slot's and each tile's) for the
// panel's current keys and hands each state to the panel; a new key drops the old watch. A key that cannot be
// priced watches nothing (the panel then shows the unpriced label).
class AssetDetailQuoteWatch : public QObject {
    Q_OBJECT

public:
    AssetDetailQuoteWatch(Scope& scope, AssetDetailPanel* panel);

private:
    void follow();

    Scope* m_scope;
    QPointer<AssetDetailPanel> m_panel;
    // Unset until the first follow; then the key watched (none: nothing to price).
    std::optional<std::optional<AssetImageQuoteKey>> m_regenerateKey;
    std::optional<std::optional<AssetImageQuoteKey>> m_mainKey;
    Subscription m_regenerate;
    Subscription m_main;
    // The four tiles' own prices.
    static constexpr int slotCount = 4;
    std::array<std::optional<std::optional<AssetImageQuoteKey>>, slotCount> m_slotKeys;
    std::array<Subscription, slotCount> m_slots;
};

} // namespace mz
