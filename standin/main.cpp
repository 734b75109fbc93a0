// mozhou-standin: the loopback stand-in of the service for running the app by hand.
#include "StandinBigProject.h"
#include "StandinServer.h"
#include "StandinStoreFile.h"
#include "StandinWorkbench.h"
#include "routes/PreviewRoutes.h"

#include "core/async/TimerSource.h"

#include <QCommandLineParser>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// The read end, at index 0, is watched by the event loop and the write end, at index 1, is used by
// the signal handler. It is global because a signal handler receives nothing but the signal
// number.
int quitPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside Qt or the allocator, so the handler may
// only make async-signal-safe calls. write is one of them; quitting the application from here is
// not.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitPipe[1], &byte, 1);
}

// SIGTERM (scripts/run stopping it with the app) and SIGINT (Ctrl+C) end the event loop, so that the store's last
// change is saved before the process goes.
void quitOnSignals(QCoreApplication& app) {
    // Without a pipe the handlers are not installed, and both signals keep their default effect of
    // ending the process at once.
    if (::pipe(quitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    // The handlers come last, when the pipe and its notifier are ready. A signal that arrives
    // before the event loop runs leaves its byte in the pipe, and the loop finds it when it
    // starts.
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGINT, onQuitSignal);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when it is built.
    // With "offscreen" no display is needed; a platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the generated images
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the Mozhou service"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 18480)."),
                                  QStringLiteral("N"), QStringLiteral("18480"));
    QCommandLineOption storeOption(
        QStringLiteral("store"),
        QStringLiteral("Keeps the data (accounts, projects, tasks) in this file across restarts; without it the data "
                       "lives in memory and each start begins with the demo data."),
        QStringLiteral("FILE"));
    QCommandLineOption chatPortOption(
        QStringLiteral("chat-port"),
        QStringLiteral("Also serves the chat's WebSocket endpoint on this port of 127.0.0.1 (default 7272)."),
        QStringLiteral("N"), QStringLiteral("7272"));
    QCommandLineOption exportOption(
        QStringLiteral("export-batch"),
        QStringLiteral("Starts a running export batch of the project of this title when its export is first looked at "
                       "(to see an export come back after a restart)."),
        QStringLiteral("TITLE"));
    QCommandLineOption exportReadsOption(QStringLiteral("export-reads"),
                                         QStringLiteral("Reads of an export batch before it finishes (default 1)."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption bigProjectOption(
        QStringLiteral("seed-big-project"),
        QStringLiteral("Gives the demo account (13800138000) the project 港城群像 of 1,000 assets (400 characters, 300 "
                       "scenes, 300 props) and 300 shots in 5 episodes at the storyboard step, and 500 orders; kept "
                       "once made when --store is given."));
    parser.addOption(portOption);
    parser.addOption(chatPortOption);
    parser.addOption(storeOption);
    parser.addOption(exportOption);
    parser.addOption(exportReadsOption);
    QCommandLineOption dropReplyOption(
        QStringLiteral("drop-reply"),
        QStringLiteral(
            "Lets the next request of this route (\"METHOD /path\", the path without the query; a segment \":name\" "
            "matches any one) be processed, then closes its connection without the answer (a reply lost after the "
            "service "
            "took the request); once per time the option is given."),
        QStringLiteral("ROUTE"));
    parser.addOption(bigProjectOption);
    parser.addOption(dropReplyOption);
    // Ends the process by itself on --help or an unknown option, so the code below sees only
    // options that were declared above.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is tested before the cast to 16 bits, which would turn 65537 into port 1. Bad
    // arguments exit with 2, failures to listen or to save with 1.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "mozhou-standin: invalid port\n");
        return 2;
    }
    mz::StandinServer server(mz::TimerSource::system());
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "mozhou-standin: cannot listen on 127.0.0.1:%u (is the port taken?)\n", port);
        return 1;
    }
    const uint chatPort = parser.value(chatPortOption).toUInt(&ok);
    if (!ok || chatPort > 65535) {
        std::fprintf(stderr, "mozhou-standin: invalid chat port\n");
        return 2;
    }
    // A failure here is only reported and the start goes on, unlike one on the main port.
    if (!server.listenChat(static_cast<quint16>(chatPort)))
        std::fprintf(stderr,
                     "mozhou-standin: cannot listen for the chat on 127.0.0.1:%u (is the port taken?); the app's chat "
                     "will not connect\n",
                     chatPort);
    // Loaded before the event loop runs, so before any request is answered.
    std::unique_ptr<mz::StandinStoreFile> storeFile;
    // Without --store the pointer stays null, and the later saves test for that.
    if (parser.isSet(storeOption)) {
        storeFile = std::make_unique<mz::StandinStoreFile>(server.store(), parser.value(storeOption));
        switch (storeFile->load()) {
        case mz::StandinStoreFile::Loaded::restored:
            server.printToConsole(QStringLiteral("mozhou-standin: data of the last run from ") + storeFile->path());
            break;
        case mz::StandinStoreFile::Loaded::absent:
            server.printToConsole(QStringLiteral("mozhou-standin: demo data, kept in ") + storeFile->path());
            break;
        case mz::StandinStoreFile::Loaded::setAside:
            std::fprintf(stderr, "mozhou-standin: %s; it was moved to %s and the demo data is used\n",
                         qPrintable(storeFile->error()), qPrintable(storeFile->brokenPath()));
            break;
        }
        // Saving right after loading shows at once whether the file can be written, and ends the
        // start if it cannot, instead of letting the user work on data that would be lost.
        if (!storeFile->save()) {
            std::fprintf(stderr, "mozhou-standin: %s\n", qPrintable(storeFile->error()));
            return 1;
        }
        storeFile->keepSaved(server);
    }
    if (parser.isSet(bigProjectOption)) {
        // Must follow the loading of the store, so that a project kept from the last run is found
        // and not made again. The result is then saved straight away.
        const mz::StandinBigProject big = mz::standinSeedBigProject(server);
        server.printToConsole(
            QStringLiteral("mozhou-standin: the big project %1 (id %2) of %3, %4")
                .arg(mz::standinBigProjectTitle())
                .arg(big.projectId)
                .arg(mz::StandinWorkbench::demoMobile(),
                     big.created ? QStringLiteral("made") : QStringLiteral("kept from the last run")));
        if (storeFile && !storeFile->save()) {
            std::fprintf(stderr, "mozhou-standin: %s\n", qPrintable(storeFile->error()));
            return 1;
        }
    }
    for (const QString& route : parser.values(dropReplyOption)) {
        const qsizetype space = route.indexOf(QLatin1Char(' '));
        // Rejects a missing space (-1), a leading one (0) and a path without a slash. "post
        // /a/:id" passes and is split into "POST" and "/a/:id".
        if (space <= 0 || !route.mid(space + 1).startsWith(QLatin1Char('/'))) {
            std::fprintf(stderr, "mozhou-standin: --drop-reply takes \"METHOD /path\", not \"%s\"\n",
                         qPrintable(route));
            return 2;
        }
        mz::StandinFault fault;
        fault.dropReply = true;
        server.faults().push(route.left(space).toUpper().toLatin1(), route.mid(space + 1), fault);
    }
    if (parser.isSet(exportOption))
        mz::standinStartExportOnFirstLook(server, parser.value(exportOption));
    mz::StandinExportSettings exportSettings;
    // toInt gives 0 for text that is no number, so "abc", "0" and "-3" all end up as 1.
    exportSettings.readsToFinish = std::max(1, parser.value(exportReadsOption).toInt());
    mz::standinSetExportSettings(server, exportSettings);
    // Installed only now, so a signal during loading or seeding still ends the process directly.
    quitOnSignals(app);
    server.printToConsole(QStringLiteral("mozhou-standin listening on ") + server.baseUrl());
    if (server.chatPort() != 0)
        server.printToConsole(
            QStringLiteral("mozhou-standin chat on ws://127.0.0.1:%1/ws/chat/connect").arg(server.chatPort()));
    const int code = app.exec();
    // Reached once the loop has ended, also through the two signals. A failed save turns the exit
    // code into 1 whatever the loop returned.
    if (storeFile && !storeFile->save()) {
        std::fprintf(stderr, "mozhou-standin: %s\n", qPrintable(storeFile->error()));
        return 1;
    }
    return code;
}
