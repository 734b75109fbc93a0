// Cold start of the app binary to its first frame (offscreen), in a fresh data directory each run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// The figure stops at the line the app prints on its first frame: what follows (the media back end opening after
// the frame, the teardown) is no part of the start, and shows apart as to_exit_ms.
void BM_ColdStartToFirstFrame(benchmark::State& state) {
    const QString app = QCoreApplication::applicationDirPath() + QStringLiteral("/mozhou");
    const QRegularExpression reported(QStringLiteral("first frame after (\\d+) ms, peak RSS (\\d+) KiB"));
    double inApp = 0;
    double rssAtFrame = 0;
    double toExit = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(app, {QStringLiteral("--exit-after-first-frame")});
        while (!process.canReadLine() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(30000);
        const qint64 framed = timer.nsecsElapsed();
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the app did not reach its first frame");
            break;
        }
        toExit = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(static_cast<double>(framed) / 1e9);
        const QRegularExpressionMatch match = reported.match(line);
        if (match.hasMatch()) {
            inApp = match.captured(1).toDouble();
            rssAtFrame = match.captured(2).toDouble() / 1024.0;
        }
        state.SetLabel(line.toStdString());
    }
    state.counters["in_app_ms"] = inApp;
    state.counters["rss_first_frame_mib"] = rssAtFrame;
    state.counters["to_exit_ms"] = toExit;
    // The largest child's peak over the whole run (the same app each time): what the process reaches by its exit.
    rusage children{};
    if (getrusage(RUSAGE_CHILDREN, &children) == 0)
        state.counters["peak_rss_to_exit_mib"] = static_cast<double>(children.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
