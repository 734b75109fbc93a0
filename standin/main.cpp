// mozhou-standin: the loopback stand-in of the service for running the app by hand.
#include "StandinServer.h"

#include "core/async/TimerSource.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the generated images
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback stand-in of the Mozhou service"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 18480)."),
                                  QStringLiteral("N"), QStringLiteral("18480"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "mozhou-standin: invalid port\n");
        return 2;
    }
    mz::StandinServer server(mz::TimerSource::system());
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "mozhou-standin: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    server.printToConsole(QStringLiteral("mozhou-standin listening on ") + server.baseUrl());
    return app.exec();
}
