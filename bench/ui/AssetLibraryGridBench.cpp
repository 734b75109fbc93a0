// The asset library's grid with 1,000 characters: appending the next page of 20 (which must reach the view as
// inserts only, never a reset), and the first layout of the page's virtualised grid of cards up to the first frame
// (offscreen, software): only the cards in and near the view are made.
#include "design/KeyedListModel.h"
#include "features/workbench/library/ui/AssetLibraryPageModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

// Ids run from `firstId` to `firstId + count - 1`, so (20, 1001) gives 1001 to 1020 and follows on
// from the default 1 to 1000 without repeating an id.
QList<mz::PersonalAsset> assetLibraryBenchItems(int count, qint64 firstId = 1) {
    QList<mz::PersonalAsset> items;
    for (qint64 id = firstId; id < firstId + count; ++id) {
        mz::PersonalAsset asset;
        asset.sourceAssetId = id;
        asset.sourceRevision = 1;
        asset.kind = mz::AssetLibraryAssetType::character;
        asset.name = QStringLiteral("角色%1").arg(id);
        asset.description = QStringLiteral("一位在港口长大的年轻人，沉默而执拗。");
        items.append(asset);
    }
    return items;
}

void BM_AssetLibraryGridAppendPage(benchmark::State& state) {
    using namespace mz;
    const QList<PersonalAsset> shown = assetLibraryBenchItems(1000);
    // The first 1,000 items stay the same and in the same order, so the two lists differ only by
    // 20 items at the end.
    const QList<PersonalAsset> more = shown + assetLibraryBenchItems(20, 1001);
    const QList<KeyedListModel::Row> before = assetLibraryGridRows(shown, AssetLibraryCategory::characters);
    qint64 inserted = 0;
    qint64 resets = 0;
    qint64 removed = 0;
    for (auto _ : state) {
        // Each iteration needs a model back at 1,000 rows, since the timed `apply` grows it;
        // building and filling it stays off the clock.
        state.PauseTiming();
        KeyedListModel model(assetLibraryGridRoles());
        model.apply(before);
        // Connected after the first `apply`, so the initial fill is not counted. Both ends are
        // inclusive: rows 1000 to 1019 count as 1019 - 1000 + 1 = 20.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });
        state.ResumeTiming();
        // The time covers building all 1,020 rows as well as applying them to the model.
        model.apply(assetLibraryGridRows(more, AssetLibraryCategory::characters));
        benchmark::DoNotOptimize(model.count());
    }
    // The totals run over all iterations, hence the division; `resets` stays a plain total, so a
    // single reset in any iteration fails the run.
    state.counters["inserted/iter"] = benchmark::Counter(double(inserted) / double(state.iterations()));
    state.counters["removed/iter"] = benchmark::Counter(double(removed) / double(state.iterations()));
    state.counters["resets"] = benchmark::Counter(double(resets));
    if (resets > 0)
        state.SkipWithError("the append reset the grid");
}
BENCHMARK(BM_AssetLibraryGridAppendPage)->Unit(benchmark::kMicrosecond);

// The filled model is shared by the iterations, while each makes its own window and engine, so no
// iteration reuses another's loaded QML. The clock starts once the window is shown and covers
// compiling the scene, creating the grid and drawing it.
void BM_AssetLibraryGridFirstLayout(benchmark::State& state) {
    using namespace mz;
    KeyedListModel model(assetLibraryGridRoles());
    model.apply(assetLibraryGridRows(assetLibraryBenchItems(1000), AssetLibraryCategory::characters));
    for (auto _ : state) {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(1280, 800);
        view.show();
        bool framed = false;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&framed] { framed = true; });
        QElapsedTimer timer;
        timer.start();
        QQmlComponent component(view.engine());
        // 1236 / 309 gives 4 columns, and 800 / 334 is about 2.4, so 3 rows or 12 cards are at
        // least partly in view; `cacheBuffer` lets the grid prepare cards up to 320 pixels beyond.
        component.setData("import QtQuick\nimport Mozhou.Workbench.Library\n"
                          "GridView { property var cards; width: 1236; height: 800; cellWidth: 309; cellHeight: 334\n"
                          "  cacheBuffer: 320; model: cards\n"
                          "  delegate: AssetLibraryCard { width: 289; height: 314 } }\n",
                          QUrl());
        auto* grid = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("cards"), QVariant::fromValue(static_cast<QObject*>(&model))}}));
        if (!grid) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            break;
        }
        // The grid is drawn only once it has a visual parent in the window; this does not pass
        // ownership.
        grid->setParentItem(view.contentItem());
        view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // Manual time is given in seconds: 25,000,000 ns becomes 0.025.
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        const auto* content = grid->property("contentItem").value<QQuickItem*>();
        state.counters["cards made"] = benchmark::Counter(content ? double(content->childItems().size()) : 0);
        // The caller owns the created grid, and it must go before `view` and its engine end with
        // the iteration.
        delete grid;
    }
}
BENCHMARK(BM_AssetLibraryGridFirstLayout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
