#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <clocale>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    // libmpv parses numbers with the C locale; set it before any thread starts.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setApplicationName(QStringLiteral("mozhou"));
    QGuiApplication::setOrganizationName(QStringLiteral("mozhou"));

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Mozhou/App/Main.qml")));
    return app.exec();
}
