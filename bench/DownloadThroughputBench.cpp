// A 256 MiB export fetched by its download token into a file over loopback: the shipped download (the export
// repository's token transfer over the app's API client, bearer and all) against `curl -s -o` of the same URL in
// the same run. Reports both rates, the client's share of curl's, how much the peak resident memory rose during
// the client's transfer, and how long a cancel at half takes to leave no file behind.
#include "BenchSupport.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"
#include "routes/PreviewRoutes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace mz;

namespace {

constexpr qint64 kVideoBytes = qint64(256) * 1024 * 1024;
constexpr double kMiB = 1024.0 * 1024.0;
// Longest wait for a transfer of the whole video.
constexpr qint64 kTransferWaitMs = 120'000;

QCoro::Task<> downloadBenchTransfer(std::shared_ptr<WorkbenchV2ExportRepository> repository, CancelToken token,
                                    QString downloadToken, QString path, ProgressCallback onProgress, bool* done,
                                    bool* failed) {
    try {
        QCoro::Task<> transferring = repository->downloadTokenToFile(token, downloadToken, path, onProgress);
        co_await std::move(transferring);
    } catch (...) {
        *failed = true;
    }
    *done = true;
}

// No file of that name and no partial file beside it.
bool nothingLeft(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
}

void BM_DownloadTokenIntoFile256MiB(benchmark::State& state) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    auto previous = diagnostics::setSink([](const QString&) {});
    StandinServer server{TimerSource::system()};
    server.setConsoleSink([](const QString&) {});
    QTemporaryDir dir;
    QTemporaryDir files;
    if (!server.listen() || !dir.isValid() || !files.isValid()) {
        state.SkipWithError("the stand-in does not listen");
        diagnostics::setSink(previous);
        return;
    }
    BenchSignedInScope signedIn = benchSignedInScope(server, dir.path());
    if (!signedIn.scope) {
        state.SkipWithError("sign-in was refused");
        diagnostics::setSink(previous);
        return;
    }
    std::unique_ptr<Scope>& scope = signedIn.scope;
    const StandinTokenPair& tokens = signedIn.tokens;
    StandinDownloadSettings settings;
    settings.videoBytes = kVideoBytes;
    standinSetDownloadSettings(server, settings);
    // The shipped repository over the app's preview API; the transfer needs nothing else of it.
    auto repository = std::make_shared<WorkbenchV2ExportRepository>(
        scope->read(workbenchPreviewApiProvider), nullptr, nullptr, scope->read(clockProvider),
        scope->read(timerSourceProvider), std::function<QString()>());
    auto http = scope->read(apiClientProvider)->http();

    double clientSeconds = 0;
    double curlSeconds = 0;
    qint64 riseKib = 0;
    double cancelMs = 0;
    bool cancelLeftNothing = true;
    for (auto _ : state) {
        const QString downloadToken = standinIssueDownloadToken(server, 7, 1);
        const QString target = files.filePath(QStringLiteral("client.mp4"));
        bool done = false;
        bool failed = false;
        const qint64 before = peakResidentKib(true);
        QElapsedTimer timer;
        timer.start();
        runDetached(QStringLiteral("bench.download"), downloadBenchTransfer(repository, CancelToken::create(),
                                                                            downloadToken, target, {}, &done, &failed));
        if (!benchSpin([&done] { return done; }, kTransferWaitMs) || failed ||
            QFileInfo(target).size() != kVideoBytes) {
            state.SkipWithError("the client's download did not land whole");
            break;
        }
        clientSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        riseKib = std::max(riseKib, peakResidentKib(false) - before);
        QFile::remove(target);

        // curl of the same URL and bearer; the stand-in answers from this process's event loop meanwhile.
        const QString curlTarget = files.filePath(QStringLiteral("curl.mp4"));
        QProcess process;
        timer.restart();
        process.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, QStringLiteral("-H"),
                             QStringLiteral("Authorization: Bearer ") + tokens.accessToken,
                             server.baseUrl() + QStringLiteral("/api/mobile/v2/workbench/downloads/") + downloadToken});
        if (!benchSpin([&process] { return process.state() == QProcess::NotRunning; }, kTransferWaitMs) ||
            process.exitCode() != 0 || QFileInfo(curlTarget).size() != kVideoBytes) {
            state.SkipWithError("curl did not fetch the video");
            break;
        }
        curlSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        QFile::remove(curlTarget);

        // A cancel once half has arrived: the transfer ends and no file is left.
        const CancelToken cancellation = CancelToken::create();
        QElapsedTimer sinceCancel;
        ProgressCallback atHalf = [cancellation, &sinceCancel](qint64 received, qint64) {
            if (received >= kVideoBytes / 2 && !cancellation.isCancelled()) {
                sinceCancel.start();
                cancellation.cancel(QStringLiteral("bench"));
            }
        };
        done = false;
        failed = false;
        runDetached(QStringLiteral("bench.cancel"),
                    downloadBenchTransfer(repository, cancellation, downloadToken, target, atHalf, &done, &failed));
        if (!benchSpin([&done] { return done; }, kTransferWaitMs) || !failed || !sinceCancel.isValid()) {
            state.SkipWithError("the cancelled download did not end as cancelled");
            break;
        }
        benchSpin([&files] { return nothingLeft(files.path()); }, 1000);
        cancelMs = std::max(cancelMs, static_cast<double>(sinceCancel.nsecsElapsed()) / 1e6);
        cancelLeftNothing = cancelLeftNothing && nothingLeft(files.path());
    }
    if (clientSeconds > 0 && curlSeconds > 0) {
        const double iterations = static_cast<double>(state.iterations());
        const double clientRate = kVideoBytes * iterations / kMiB / clientSeconds;
        const double curlRate = kVideoBytes * iterations / kMiB / curlSeconds;
        state.counters["client_MiB/s"] = clientRate;
        state.counters["curl_MiB/s"] = curlRate;
        state.counters["client_%_of_curl"] = 100.0 * clientRate / curlRate;
        state.counters["peak_rss_rise_MiB"] = static_cast<double>(riseKib) / 1024.0;
        state.counters["cancel_to_no_file_ms"] = cancelMs;
        state.counters["cancel_left_nothing"] = cancelLeftNothing ? 1 : 0;
    }
    http->close(true);
    QCoreApplication::processEvents();
    repository.reset();
    scope.reset();
    QCoreApplication::processEvents();
    diagnostics::setSink(previous);
}
BENCHMARK(BM_DownloadTokenIntoFile256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
