/*
 * Decides which features are open by looking up a capability in a table of rules. Each row pairs
 * an id with a predicate over the feature flags and may add a platform condition. The gate
 * provider starts with an empty table, and capabilityGateOverride supplies a gate built from the
 * table, flags and platform providers.
 */
#include "CapabilityGate.h"

namespace mz {

QString toString(AppCapabilityId id) {
    switch (id) {
    case AppCapabilityId::assetLibrary: return QStringLiteral("AppCapabilityId.assetLibrary");
    case AppCapabilityId::workbench: return QStringLiteral("AppCapabilityId.workbench");
    case AppCapabilityId::inspirationSource: return QStringLiteral("AppCapabilityId.inspirationSource");
    case AppCapabilityId::inspirationFork: return QStringLiteral("AppCapabilityId.inspirationFork");
    }
    return {};
}

// The enum has a single value, so the argument is not looked at; a second status would need a
// switch here.
QString toString(CapabilityStatus) { return QStringLiteral("CapabilityStatus.active"); }

namespace {
bool always(const FeatureFlags&) { return true; }
bool mvMakerOn(const FeatureFlags& flags) { return flags.mvMaker; }
bool commercialOn(const FeatureFlags& flags) { return flags.commercial; }
} // namespace

CapabilityTable CapabilityTable::standard() {
    // The predicates are plain function pointers, which lets rows be compared with the defaulted
    // operator==.
    return {{
        {AppCapabilityId::assetLibrary, CapabilityStatus::active, &always, false},
        {AppCapabilityId::workbench, CapabilityStatus::active, &mvMakerOn, false},
        {AppCapabilityId::inspirationSource, CapabilityStatus::active, &commercialOn, false},
        {AppCapabilityId::inspirationFork, CapabilityStatus::active, &commercialOn, true},
    }};
}

// The first row with the id decides, so a later duplicate has no effect; an id without a row is
// closed. The row's status plays no part.
bool isCapabilityEnabled(const CapabilityTable& table, AppCapabilityId id, const FeatureFlags& flags,
                         const AppPlatformCapabilities& platform) {
    for (const auto& row : table.rows) {
        if (row.id != id) continue;
        // A row without a predicate counts as closed, not as unrestricted.
        if (!row.isAllowedBy || !row.isAllowedBy(flags)) return false;
        // A limited row opens on desktop or mobile; with both flags false it stays closed even
        // when its feature flag is on.
        if (row.platformLimited && !platform.isDesktop) return platform.isMobile;
        return true;
    }
    return false;
}

const Provider<CapabilityTable> capabilityTableProvider{"capabilityTableProvider",
                                                        [](Ref&) { return CapabilityTable::standard(); }};

// The default gate has no rows, so each lookup falls through to false.
const Provider<AppCapabilityGate> capabilityGateProvider{"capabilityGateProvider",
                                                         [](Ref&) { return AppCapabilityGate(); }};

Override capabilityGateOverride() {
    return capabilityGateProvider.overrideWith([](Ref& ref) {
        return AppCapabilityGate(ref.read(capabilityTableProvider), ref.watch(featureFlagsProvider),
                                 ref.watch(platformCapabilitiesProvider));
    });
}

} // namespace mz
