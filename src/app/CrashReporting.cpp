/*
 * Collects errors from several sources into one reporter: the terminate handler, Qt's message
 * handler, the detached-work hook and the wrapper around the program's runner. They all end in
 * captureMessage, which records the error in memory and then tries to write it, with the recent
 * breadcrumbs, as one JSON file. The reporter must be initialised with an enabled config first;
 * until then captures and breadcrumbs are dropped.
 */
#include "CrashReporting.h"

#include "core/logging/Breadcrumbs.h"

#include "AppBuildConfig.h"
#include "core/async/Detached.h"
#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace mz {

CrashReportConfig CrashReportConfig::fromSettings(const QString& dsnText, const QString& sampleRateText) {
    CrashReportConfig config;
    config.dsn = dsnText.trimmed();
    const QString rate = sampleRateText.trimmed();
    if (rate.isEmpty()) {
        config.tracesSampleRate = 0.1;
        return config;
    }
    bool ok = false;
    const double value = rate.toDouble(&ok);
    if (!ok || std::isnan(value) || std::isinf(value) || value < 0.0 || value > 1.0) {
        throw FormatException(
            QStringLiteral("MZ_TRACE_SAMPLE_RATE must be a number between 0 and 1, got \"%1\"").arg(rate));
    }
    config.tracesSampleRate = value;
    return config;
}

CrashReportConfig CrashReportConfig::fromBuild() {
    return fromSettings(QString::fromUtf8(build::kCrashDsn), QString::fromUtf8(build::kTraceSampleRate));
}

CrashReporter& CrashReporter::instance() {
    static CrashReporter reporter;
    return reporter;
}

namespace {
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt aborts once the handler returns from a fatal message, so the report is written here,
    // synchronously.
    if (type == QtFatalMsg)
        CrashReporter::instance().captureMessage(message, QStringLiteral("fatal"));
    if (previousHandler)
        previousHandler(type, context, message);
}

void onTerminate() {
    // Null when terminate was called without an exception in flight, such as for a joinable thread
    // being destroyed; no report is made then. A terminate handler must not return, hence the
    // abort.
    if (auto error = std::current_exception())
        CrashReporter::instance().captureException(error);
    std::abort();
}
} // namespace

void CrashReporter::init(const CrashReportConfig& config, const QString& reportFolder) {
    m_config = config;
    // The config is stored before this test, so a later call replaces it while the folder and
    // handlers of the first enabled call stay. A second installation would make messageHandler its
    // own previous handler and recurse without end.
    if (!config.enabled() || m_installed)
        return;
    m_installed = true;
    m_folder = reportFolder.isEmpty()
                   ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("crash-reports")
                   : reportFolder;
    std::set_terminate(&onTerminate);
    previousHandler = qInstallMessageHandler(&messageHandler);
    setDetachedErrorReporter([](const QString& label, std::exception_ptr error) {
        // This warning passes through messageHandler too, which reports fatal messages only, so
        // the failure is captured once, as "detached".
        qWarning().noquote() << label << "failed:" << redactTokensInText(describeException(error));
        CrashReporter::instance().captureException(error, QStringLiteral("detached"));
    });
    setBreadcrumbSink([](const Breadcrumb& breadcrumb) { CrashReporter::instance().addBreadcrumb(breadcrumb); });
}

void CrashReporter::addBreadcrumb(const Breadcrumb& breadcrumb) {
    if (!m_config.enabled())
        return;
    m_breadcrumbs.append(breadcrumb);
    // One goes in and at most one comes out: the 101st breadcrumb drops the oldest.
    if (m_breadcrumbs.size() > maxBreadcrumbs)
        m_breadcrumbs.removeFirst();
}

void CrashReporter::captureException(std::exception_ptr error, const QString& kind) {
    captureMessage(describeException(error), kind);
}

void CrashReporter::captureMessage(const QString& message, const QString& kind) {
    if (!m_config.enabled())
        return;
    // Recorded before any file work, so reports() has the error even when the folder or file
    // cannot be written.
    m_reports.append({kind, message});
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return;
    // No personal data: the report holds the error and when it happened, nothing of the user.
    nlohmann::ordered_json report = {
        {"kind", kind.toStdString()},
        {"message", message.toStdString()},
        {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
        {"release", build::kAppVersion},
        {"environment", build::kAppEnv},
        {"breadcrumbs", nlohmann::ordered_json::array()},
    };
    // Refers into the report, whose ordered storage is a vector: adding a key to the report after
    // this would invalidate the reference.
    auto& trail = report["breadcrumbs"];
    for (const Breadcrumb& crumb : m_breadcrumbs) {
        // An explicit object, so that a breadcrumb without data is written as {} and not as null.
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (const auto& [key, value] : crumb.data)
            data[key.toStdString()] = value.toStdString();
        trail.push_back({{"message", crumb.message.toStdString()},
                         {"category", crumb.category.toStdString()},
                         {"type", crumb.type.toStdString()},
                         {"level", crumb.level.toStdString()},
                         {"timestamp", crumb.timestampMs},
                         {"data", std::move(data)}});
    }
    // The random name keeps reports from overwriting each other. QSaveFile puts the file in place
    // only on commit, so a half-written report never appears under its final name.
    QSaveFile file(QDir(m_folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::fromStdString(report.dump(2)));
        file.commit();
    }
}

int runWithCrashReporting(const std::function<int()>& runner, const CrashReportConfig& config) {
    if (!config.enabled())
        return runner();
    auto& reporter = CrashReporter::instance();
    reporter.init(config);
    try {
        return runner();
    } catch (...) {
        reporter.captureException(std::current_exception());
        // Passes the same exception on, so the caller still sees the failure.
        throw;
    }
}

} // namespace mz
