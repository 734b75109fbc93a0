// The app shell from its creation to its first frame (offscreen, software), as at start-up before any tab is used.
#include "app/AppContext.h"
#include "app/RootScope.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

namespace {

// Counts the item itself plus everything below it through childItems, so a lone item gives 1 and
// an item with two childless children gives 3. The item must not be null.
int countItems(QQuickItem* item) {
    int count = 1;
    for (QQuickItem* child : item->childItems())
        count += countItems(child);
    return count;
}

void BM_ShellToFirstFrame(benchmark::State& state) {
    using namespace mz;
    QTemporaryDir dir;
    // Opened once and shared by every iteration, unlike the secure storage, scope and context,
    // which are made anew each time.
    auto keyValue = KeyValueStore::open(dir.path());
    int items = 0;
    for (auto _ : state) {
        auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                      [](const QString&) { return true; });
        auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
        overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        auto scope = std::make_unique<Scope>(std::move(overrides));
        auto context = std::make_unique<AppContext>(*scope);
        AppContext::install(context.get());
        {
            // The inner block destroys the view and its engine while the context and scope still
            // exist.
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/"));
            view.resize(1280, 720);
            view.show();
            bool framed = false;
            QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&framed] { framed = true; });
            // Started once the scope, context and shown window exist, so the time covers loading
            // the QML, creating the shell and waiting for its frame.
            QElapsedTimer timer;
            timer.start();
            QQmlComponent component(view.engine());
            component.setData("import QtQuick\nimport Mozhou.App\nAppShell { width: 1280; height: 720 }\n", QUrl());
            auto* shell = qobject_cast<QQuickItem*>(component.create());
            if (!shell) {
                state.SkipWithError(component.errorString().toStdString().c_str());
                break;
            }
            shell->setParentItem(view.contentItem());
            view.update();
            // update() only schedules a frame, so events have to run here until frameSwapped sets
            // the flag.
            while (!framed)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            // Counted after the time is recorded; the counter reports the last iteration's tree,
            // not a sum.
            items = countItems(shell);
            // setParentItem sets only the visual parent, so the created shell is deleted by hand,
            // before its engine goes.
            delete shell;
        }
        // Teardown runs in reverse: the installed raw pointer is cleared before its context dies,
        // and the context goes before the scope it was built on.
        AppContext::install(nullptr);
        context.reset();
        scope.reset();
    }
    state.counters["items"] = items;
}
BENCHMARK(BM_ShellToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
