#pragma once

#include "core/logging/Breadcrumbs.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>

namespace mz {

// Crash-report settings fixed at build time.
struct CrashReportConfig {
    // The endpoint, trimmed; empty turns crash reporting off.
    QString dsn;
    double tracesSampleRate = 0.1;
    bool operator==(const CrashReportConfig&) const = default;

    bool enabled() const { return !dsn.isEmpty(); }

    // Trims both texts; an empty rate gives 0.1; any other rate must parse as a number in [0, 1], else a
    // FormatException naming the setting.
    static CrashReportConfig fromSettings(const QString& dsnText, const QString& sampleRateText);
    static CrashReportConfig fromBuild();
};

// The crash-report client of this program: while enabled it captures uncaught exceptions, fatal Qt messages and
// errors of detached work, and keeps each report as a JSON file in its report folder for the next start to send.
// Disabled (no endpoint) it does nothing.
class CrashReporter {
public:
    struct Report {
        QString kind;    // "exception", "fatal", "detached"
        QString message; // the error's text
    };

    static CrashReporter& instance();

    // Installs the handlers (std::terminate, Qt's fatal messages, detached work). Once per process.
    void init(const CrashReportConfig& config, const QString& reportFolder = {});
    bool isEnabled() const { return m_config.enabled(); }
    const CrashReportConfig& config() const { return m_config; }

    // Captures one error; does nothing while crash reporting is off.
    void captureException(std::exception_ptr error, const QString& kind = QStringLiteral("exception"));
    void captureMessage(const QString& message, const QString& kind);

    // Reports captured in this run (for the start-up checks and tests).
    const QList<Report>& reports() const { return m_reports; }

    // Keeps the newest breadcrumbs for the next report; nothing while crash reporting is off.
    void addBreadcrumb(const Breadcrumb& breadcrumb);
    const QList<Breadcrumb>& breadcrumbs() const { return m_breadcrumbs; }

private:
    CrashReportConfig m_config{{}, 0.1};
    QString m_folder;
    QList<Report> m_reports;
    static constexpr int maxBreadcrumbs = 100;
    QList<Breadcrumb> m_breadcrumbs;
    bool m_installed = false;
};

// Runs `runner` inside the crash-report client when the config has an endpoint, else directly.
int runWithCrashReporting(const std::function<int()>& runner, const CrashReportConfig& config);

} // namespace mz
