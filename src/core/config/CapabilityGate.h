#pragma once

#include "AppConfig.h"

#include <QList>

namespace mz {

enum class AppCapabilityId { assetLibrary, workbench, inspirationSource, inspirationFork };
QString toString(AppCapabilityId id);

enum class CapabilityStatus { active };
QString toString(CapabilityStatus status);

struct CapabilityRow {
    AppCapabilityId id;
    CapabilityStatus status = CapabilityStatus::active;
    bool (*isAllowedBy)(const FeatureFlags&) = nullptr;
    bool platformLimited = false;
    bool operator==(const CapabilityRow&) const = default;
};

struct CapabilityTable {
    QList<CapabilityRow> rows;
    bool operator==(const CapabilityTable&) const = default;

    // The shipped table.
    static CapabilityTable standard();
};

bool isCapabilityEnabled(const CapabilityTable& table, AppCapabilityId id, const FeatureFlags& flags,
                         const AppPlatformCapabilities& platform);

// Answers whether a feature is open in this build on this platform.
class AppCapabilityGate {
public:
    AppCapabilityGate() = default; // the closed placeholder: nothing is open
    AppCapabilityGate(CapabilityTable table, FeatureFlags flags, AppPlatformCapabilities platform)
        : m_table(std::move(table)), m_flags(flags), m_platform(platform) {}

    bool isEnabled(AppCapabilityId id) const { return isCapabilityEnabled(m_table, id, m_flags, m_platform); }
    bool canUseWorkbench() const { return isEnabled(AppCapabilityId::workbench); }
    bool canUseInspirationSource() const { return isEnabled(AppCapabilityId::inspirationSource); }
    bool canForkInspiration() const { return isEnabled(AppCapabilityId::inspirationFork); }

    const CapabilityTable& table() const { return m_table; }
    bool operator==(const AppCapabilityGate&) const = default;

private:
    CapabilityTable m_table;
    FeatureFlags m_flags;
    AppPlatformCapabilities m_platform;
};

extern const Provider<CapabilityTable> capabilityTableProvider;
// Closed by default; the root scope opens it over the table, the feature switches and the platform flags.
extern const Provider<AppCapabilityGate> capabilityGateProvider;
// The root scope's replacement for capabilityGateProvider.
Override capabilityGateOverride();

} // namespace mz
