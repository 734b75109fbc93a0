// The asset detail dialog on an asset with 200 history versions: from creating the dialog to the first frame of the
// wide body (history panel open), and the cost of deriving the view values again on one state change.
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

mz::WorkbenchV2Asset assetDetailBenchAsset(int versions) {
    mz::WorkbenchV2Asset asset;
    asset.id = QStringLiteral("41");
    asset.kind = mz::WorkbenchAssetKind::character;
    asset.name = QStringLiteral("星港船长");
    asset.description = QStringLiteral("旧船长");
    asset.promptText = QStringLiteral("提示词：夜色中的港口");
    asset.mainImageUrl = QStringLiteral("assets/images/home/RNU9LFV.png");
    // Four slots with the third left empty. The query suffixes make the filled ones different
    // strings although they name the same image.
    asset.slotImageUrls = {asset.mainImageUrl, asset.mainImageUrl + QStringLiteral("?s=2"), QString(),
                           asset.mainImageUrl + QStringLiteral("?s=4")};
    for (int i = 0; i < versions; ++i) {
        mz::AssetHistoryEntry entry;
        entry.imageId = 1000 + i;
        // Ordinals run against the ids: with 200 versions, image 1000 has ordinal 200 and image
        // 1199 has ordinal 1.
        entry.ordinal = versions - i;
        entry.imageUrls = {asset.mainImageUrl};
        asset.historyEntries << entry;
        asset.historyImageUrls << asset.mainImageUrl;
    }
    // Names the first history entry, the one with the highest ordinal. With 0 versions there is no
    // entry to match.
    asset.currentImageId = 1000;
    return asset;
}

mz::WorkbenchState assetDetailBenchState() {
    mz::WorkbenchState state;
    state.projectId = 7;
    state.currentScriptCopyId = 9;
    for (int i = 0; i < 30; ++i) {
        mz::WorkbenchV2Asset other = assetDetailBenchAsset(0);
        // Ids 100 to 129, so none collides with the asset on show, which is 41.
        other.id = QString::number(100 + i);
        state.characters << other;
    }
    return state;
}

void BM_AssetDetailWideFirstFrame(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new view and engine on every pass, so nothing loaded by one engine is reused by the
        // next.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(1440, 900);
        view.show();
        bool framed = false;
        // The signal can come from the render thread. Naming the view as context brings the call
        // to the view's thread, so framed is written where the loop below reads it.
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&framed] { framed = true; });
        QElapsedTimer timer;
        // Started after the window is set up, so the time covers the panel, compiling the QML,
        // creating the dialog and drawing.
        timer.start();
        mz::AssetDetailPanel panel(assetDetailBenchAsset(versions), assetDetailBenchState(),
                                   mz::AssetDetailCallbacks());
        panel.toggleHistory();
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Mozhou.Workbench.Assets\n"
                          "AssetDetailDialog { width: 1440; height: 900 }\n",
                          QUrl());
        // Passed as an initial property so that the first evaluation of the bindings already sees
        // the panel.
        QObject* made = component.createWithInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(&panel)}});
        auto* dialog = qobject_cast<QQuickItem*>(made);
        // Null both when creation failed and when the root is no QQuickItem; made may then still
        // hold an object, and deleting null does nothing.
        if (!dialog) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            delete made;
            break;
        }
        // Sets only the visual parent, not ownership, which is why the dialog is deleted by hand.
        dialog->setParentItem(view.contentItem());
        view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // Required on every pass by UseManualTime. The deletion after it is not counted, and it
        // comes before the panel the dialog points to is destroyed.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        delete dialog;
    }
}
BENCHMARK(BM_AssetDetailWideFirstFrame)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the description: the panel derives every value and list again (the keyed lists apply only what
// changed: the counter and labels, no row of the 200 versions).
void BM_AssetDetailRederiveOnKeystroke(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    mz::AssetDetailPanel panel(assetDetailBenchAsset(versions), assetDetailBenchState(), mz::AssetDetailCallbacks());
    const QString base = panel.descriptionInput()->text();
    // The suffix alternates between 1 and 0, so each pass sets a text unlike the one before, at
    // constant length.
    int round = 0;
    for (auto _ : state)
        panel.descriptionInput()->setText(base + QString::number(++round % 2));
}
// Run without history and with 200 versions, so the two results show what the history length
// costs.
BENCHMARK(BM_AssetDetailRederiveOnKeystroke)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

// A selection change: the slot, candidate and history rows whose selection moved are updated.
void BM_AssetDetailRederiveOnSelection(benchmark::State& state) {
    mz::AssetDetailPanel panel(assetDetailBenchAsset(static_cast<int>(state.range(0))), assetDetailBenchState(),
                               mz::AssetDetailCallbacks());
    const QStringList urls = panel.slotUrls();
    // Alternates between index 3 and index 0, so each pass asks for another slot and never the
    // empty one at index 2. The list needs at least four entries.
    int round = 0;
    for (auto _ : state)
        panel.selectByUrl(urls.at((++round % 2) * 3));
}
BENCHMARK(BM_AssetDetailRederiveOnSelection)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
