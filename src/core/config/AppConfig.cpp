/*
 * Turns the settings fixed at build time into one checked configuration and keeps it for the whole
 * process. loadEnvironmentConfig does the checking and throws on bad input, and
 * initEnvironmentSettings stores a result once. AppConfig::current then copies the two addresses
 * out of that store, which is also what appConfigProvider returns. Loading does not store anything
 * by itself, so until the init call readers get the dev defaults.
 */
#include "AppConfig.h"

#include "AppBuildConfig.h"
#include "core/result/Exceptions.h"

#include <QUrl>

namespace mz {

QString toString(AppEnvironment environment) {
    switch (environment) {
    case AppEnvironment::dev: return QStringLiteral("AppEnvironment.dev");
    case AppEnvironment::stage: return QStringLiteral("AppEnvironment.stage");
    case AppEnvironment::prod: return QStringLiteral("AppEnvironment.prod");
    }
    return {};
}

// Takes the part after the dot, so "AppEnvironment.prod" gives "prod" for error messages.
static QString environmentName(AppEnvironment environment) { return toString(environment).section(u'.', 1); }

AppEnvironment parseAppEnvironment(const QString& name) {
    if (name == QLatin1String("dev")) return AppEnvironment::dev;
    if (name == QLatin1String("stage")) return AppEnvironment::stage;
    if (name == QLatin1String("prod")) return AppEnvironment::prod;
    throw ArgumentError(QStringLiteral("Expected dev, stage, or prod"), QStringLiteral("name"), name);
}

EnvironmentBuildSettings EnvironmentBuildSettings::fromBuild() {
    return {QString::fromUtf8(build::kAppEnv), QString::fromUtf8(build::kApiBaseUrl),
            QString::fromUtf8(build::kWebSocketHost), QString::fromUtf8(build::kCanonicalApiHost)};
}

QString canonicalServiceUrl(const QString& canonicalHost) { return QStringLiteral("https://") + canonicalHost; }

AppEnvironmentConfig loadEnvironmentConfig(const EnvironmentBuildSettings& settings) {
    const AppEnvironment environment = parseAppEnvironment(settings.environment);
    const QString canonicalUrl = canonicalServiceUrl(settings.canonicalHost);
    QString base = settings.apiBaseUrl.trimmed();
    if (base.isEmpty()) {
        // Only dev may leave the URL blank and fall back to the canonical service; stage and prod
        // must name theirs, so a forgotten setting stops the load.
        if (environment != AppEnvironment::dev) {
            throw StateError(environmentName(environment) +
                             QStringLiteral(" requires API_BASE_URL to be set to an https URL at build time"));
        }
        base = canonicalUrl;
    }
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A host is demanded separately because a URL can be valid and absolute without one. Plain
    // http passes here; prod narrows it to https below.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw ArgumentError(QStringLiteral("Expected an absolute HTTP(S) URL"), QStringLiteral("apiBaseUrl"), base);
    }
    if (environment == AppEnvironment::prod) {
        const QString path = url.path();
        // QUrl returns the host in lower case, hence toLower() on the other side. A port of -1
        // means none was written, so even an explicit ":443" is refused. The path may be empty or
        // a single slash.
        if (scheme != QLatin1String("https") || url.host() != settings.canonicalHost.toLower() || url.port() != -1 ||
            !url.userInfo().isEmpty() || (!path.isEmpty() && path != QLatin1String("/")) || url.hasQuery() ||
            url.hasFragment()) {
            throw StateError(QStringLiteral("prod requires API_BASE_URL to be the canonical service URL ") +
                             canonicalUrl);
        }
    }
    const QString wsHost = settings.webSocketHost.trimmed();
    if (environment == AppEnvironment::prod && !wsHost.isEmpty() && wsHost != url.host()) {
        throw StateError(QStringLiteral("prod WebSocket host must match the canonical API host"));
    }
    AppEnvironmentConfig config;
    config.environment = environment;
    // Outside prod a blank WebSocket host falls back to the API host, without its port; a given
    // one is used as trimmed, with no further checks.
    config.webSocketHost = (environment == AppEnvironment::prod || wsHost.isEmpty()) ? url.host() : wsHost;
    // Prod stores the canonical form instead of the accepted text, so a trailing slash that passed
    // the check is dropped.
    config.apiBaseUrl = environment == AppEnvironment::prod ? canonicalUrl : base;
    return config;
}

AppEnvironmentConfig loadEnvironmentConfig() { return loadEnvironmentConfig(EnvironmentBuildSettings::fromBuild()); }

namespace {
struct ProcessEnvironment {
    bool written = false;
    AppEnvironmentConfig config;
};
// Being a local static, the record is built on first use, so it can be read before start-up has
// written it.
ProcessEnvironment& processEnvironment() {
    static ProcessEnvironment env{
        false, {AppEnvironment::dev, canonicalServiceUrl(QString::fromUtf8(build::kCanonicalApiHost)), QString()}};
    return env;
}
} // namespace

void initEnvironmentSettings(const AppEnvironmentConfig& config) {
    auto& env = processEnvironment();
    // The first write wins; a later call with a different configuration is ignored without an
    // error.
    if (env.written) return;
    env.written = true;
    env.config = config;
}

AppEnvironmentConfig environmentSettings() { return processEnvironment().config; }

AppConfig AppConfig::current() {
    const auto env = environmentSettings();
    return {env.apiBaseUrl, env.webSocketHost};
}

FeatureFlags FeatureFlags::fromBuild() { return {build::kFeatureCommercial, build::kFeatureMvMaker}; }

// The settings are read when this function runs, so initEnvironmentSettings has to come first for
// the provider to return the loaded addresses.
const Provider<AppConfig> appConfigProvider{"appConfigProvider", [](Ref&) { return AppConfig::current(); }};
const Provider<FeatureFlags> featureFlagsProvider{"featureFlagsProvider", [](Ref&) { return FeatureFlags::fromBuild(); }};
// The default is the mobile record, so a desktop build has to override this provider for isDesktop
// to be true.
const Provider<AppPlatformCapabilities> platformCapabilitiesProvider{
    "platformCapabilitiesProvider", [](Ref&) { return kDefaultPlatformCapabilities; }};

} // namespace mz
