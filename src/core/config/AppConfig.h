#pragma once

#include "core/scope/Scope.h"

#include <QString>

namespace mz {

enum class AppEnvironment { dev, stage, prod };
QString toString(AppEnvironment environment);

// The name exactly as written (case-sensitive); ArgumentError "Expected dev, stage, or prod" otherwise.
AppEnvironment parseAppEnvironment(const QString& name);

struct AppEnvironmentConfig {
    AppEnvironment environment = AppEnvironment::dev;
    QString apiBaseUrl;
    QString webSocketHost;
    bool operator==(const AppEnvironmentConfig&) const = default;
};

// The environment settings as written at build time.
struct EnvironmentBuildSettings {
    QString environment;
    QString apiBaseUrl;
    QString webSocketHost;
    QString canonicalHost;

    static EnvironmentBuildSettings fromBuild();
};

// "https://" + the canonical service host.
QString canonicalServiceUrl(const QString& canonicalHost);

// Validates the settings; throws ArgumentError or StateError as start-up requires.
AppEnvironmentConfig loadEnvironmentConfig(const EnvironmentBuildSettings& settings);
AppEnvironmentConfig loadEnvironmentConfig();

// Process-wide environment settings, written once by start-up; before that they read as dev, the canonical URL and
// no WebSocket host. A second call does nothing.
void initEnvironmentSettings(const AppEnvironmentConfig& config);
AppEnvironmentConfig environmentSettings();

struct AppConfig {
    QString apiBaseUrl;
    QString webSocketHost;
    bool operator==(const AppConfig&) const = default;

    // Copied from the process-wide environment settings.
    static AppConfig current();
};

struct FeatureFlags {
    bool commercial = true;
    bool mvMaker = true;
    bool operator==(const FeatureFlags&) const = default;

    static FeatureFlags fromBuild();
};

struct AppPlatformCapabilities {
    bool isMobile = false;
    bool isDesktop = false;
    bool targetsOhos = false;
    bool prefersBottomNavigation = false;
    bool operator==(const AppPlatformCapabilities&) const = default;
};

// This build's record: a desktop platform.
inline constexpr AppPlatformCapabilities kDesktopPlatformCapabilities{false, true, false, false};
// What the provider yields when nothing overrides it.
inline constexpr AppPlatformCapabilities kDefaultPlatformCapabilities{true, false, false, false};

extern const Provider<AppConfig> appConfigProvider;
extern const Provider<FeatureFlags> featureFlagsProvider;
extern const Provider<AppPlatformCapabilities> platformCapabilitiesProvider;

} // namespace mz
