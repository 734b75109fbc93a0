// The narrow assets page with 1,000 assets (offscreen, software): the time to its first frame, and the time from
// one asset's state change to the frame that shows it, which reaches the view as one changed row (no reset).
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

#include "design/KeyedListModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>

namespace {

mz::AssetsStepBundle assetsBenchBundle(int count, int generatingIndex) {
    using namespace mz;
    AssetsStepBundle bundle;
    bundle.view.projectId = 1;
    for (int i = 0; i < count; ++i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(1000 + i);
        asset.kind = i % 3 == 0   ? WorkbenchAssetKind::character
                     : i % 3 == 1 ? WorkbenchAssetKind::scene
                                  : WorkbenchAssetKind::prop;
        asset.name = QStringLiteral("素材 %1").arg(i);
        asset.description = QStringLiteral("一段描述 %1").arg(i);
        asset.generationStatus = i % 4 == 0 ? QStringLiteral("generated") : QString();
        QList<WorkbenchV2Asset>& list = asset.kind == WorkbenchAssetKind::character ? bundle.view.characters
                                        : asset.kind == WorkbenchAssetKind::scene   ? bundle.view.scenes
                                                                                    : bundle.view.props;
        list.append(asset);
        if (i == generatingIndex)
            bundle.view.imageGeneratingIds.insert(asset.id);
    }
    return bundle;
}

const char* const assetsBenchScene = "import QtQuick\nimport Mozhou.Workbench.Assets\n"
                                     "AssetsStepMobilePage { width: 390; height: 844 }\n";

struct AssetsBenchView {
    QQuickView view;
    mz::AssetsStepMobileModel model;
    QQuickItem* page = nullptr;
    bool framed = false;

    AssetsBenchView() {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(390, 844);
        view.show();
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { framed = true; });
    }
    ~AssetsBenchView() { delete page; }
    void waitFrame() {
        framed = false;
        view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    QString load() {
        QQmlComponent component(view.engine());
        component.setData(assetsBenchScene, QUrl());
        page = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        if (!page)
            return component.errorString();
        page->setParentItem(view.contentItem());
        return {};
    }
};

void BM_AssetsMobilePageFirstLayout(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        AssetsBenchView bench;
        QElapsedTimer timer;
        timer.start();
        bench.model.setBundle(assetsBenchBundle(count, -1));
        const QString error = bench.load();
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_AssetsMobilePageFirstLayout)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AssetsMobileRowUpdate(benchmark::State& state) {
    const int count = int(state.range(0));
    AssetsBenchView bench;
    bench.model.setBundle(assetsBenchBundle(count, -1));
    const QString error = bench.load();
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    bench.waitFrame();
    int changedRows = 0;
    int resets = 0;
    for (mz::KeyedListModel* list : {bench.model.characters(), bench.model.scenes(), bench.model.props()}) {
        QObject::connect(list, &QAbstractItemModel::dataChanged, &bench.view,
                         [&changedRows](const QModelIndex& top, const QModelIndex& bottom) {
                             changedRows += bottom.row() - top.row() + 1;
                         });
        QObject::connect(list, &QAbstractItemModel::modelReset, &bench.view, [&resets] { ++resets; });
    }
    // Alternates one asset between generating and not, so that each iteration changes exactly one row.
    const mz::AssetsStepBundle idle = assetsBenchBundle(count, -1);
    const mz::AssetsStepBundle busy = assetsBenchBundle(count, count / 2);
    bool generating = false;
    qint64 modelNs = 0;
    for (auto _ : state) {
        generating = !generating;
        QElapsedTimer timer;
        timer.start();
        bench.model.setBundle(generating ? busy : idle);
        modelNs += timer.nsecsElapsed();
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // The share of the update spent in the model (rows rebuilt and compared) rather than in the view.
    state.counters["modelMs"] = double(modelNs) / 1e6 / double(state.iterations());
    state.counters["changedRowsPerUpdate"] = double(changedRows) / double(state.iterations());
    state.counters["resets"] = resets;
}
BENCHMARK(BM_AssetsMobileRowUpdate)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
