// The wide assets page at 1440 x 900 with 1,000 assets and 300 shots (offscreen, software): the time to its first
// frame, and the time from one asset's state change to the frame that shows it on its card, which reaches the view
// as one changed row of its kind (no reset of the kind's rows or of the board's).
#include "features/workbench/assets/ui/AssetsComposerModel.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

#include "design/KeyedListModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

mz::AssetsStepBundle assetsWideBenchBundle(int count, int shots, int generatingIndex, int editedShot = -1) {
    using namespace mz;
    AssetsStepBundle bundle;
    bundle.view.projectId = 1;
    bundle.view.currentScriptCopyId = 2;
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
    bundle.view.characterCount = int(bundle.view.characters.size());
    bundle.view.sceneCount = int(bundle.view.scenes.size());
    bundle.view.propCount = int(bundle.view.props.size());
    for (int e = 0; e < 2; ++e) {
        WorkbenchV2ScriptEpisode episode;
        episode.episodeId = 500 + e;
        episode.episodeNo = e + 1;
        for (int s = 0; s < shots / 2; ++s) {
            WorkbenchV2ScriptShot shot;
            shot.shotId = 10000 + e * 1000 + s;
            shot.shotNo = s + 1;
            shot.composition = QStringLiteral("画面 %1").arg(s);
            if (e == 1 && s == editedShot)
                shot.composition = QStringLiteral("改过的画面 %1").arg(s);
            episode.shots.append(shot);
        }
        bundle.view.episodes.append(episode);
    }
    bundle.view.outline = QStringLiteral("故事大纲");
    return bundle;
}

const char* const assetsWideBenchScene = "import QtQuick\nimport Mozhou.Workbench.Assets\n"
                                         "AssetsStepView { width: 1440; height: 900 }\n";

struct AssetsWideBenchView {
    QQuickView view;
    mz::AssetsStepMobileModel rows;
    mz::AssetsResultBoardModel board{&rows};
    mz::AssetsComposerModel composer;
    QQuickItem* page = nullptr;
    bool framed = false;

    AssetsWideBenchView() {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(1440, 900);
        view.show();
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { framed = true; });
    }
    ~AssetsWideBenchView() { delete page; }
    void setBundle(const mz::AssetsStepBundle& bundle) {
        rows.setBundle(bundle);
        composer.setBundle(bundle);
    }
    void waitFrame() {
        framed = false;
        view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    QString load() {
        QQmlComponent component(view.engine());
        component.setData(assetsWideBenchScene, QUrl());
        page = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("mobileModel"), QVariant::fromValue(&rows)},
                                                   {QStringLiteral("boardModel"), QVariant::fromValue(&board)},
                                                   {QStringLiteral("composerModel"), QVariant::fromValue(&composer)}}));
        if (!page)
            return component.errorString();
        page->setParentItem(view.contentItem());
        return {};
    }
};

void BM_AssetsWidePageFirstLayout(benchmark::State& state) {
    const int count = int(state.range(0));
    const int shots = int(state.range(1));
    for (auto _ : state) {
        AssetsWideBenchView bench;
        QElapsedTimer timer;
        timer.start();
        bench.setBundle(assetsWideBenchBundle(count, shots, -1));
        const QString error = bench.load();
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_AssetsWidePageFirstLayout)
    ->Args({1000, 300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_AssetsWideCardUpdate(benchmark::State& state) {
    const int count = int(state.range(0));
    const int shots = int(state.range(1));
    AssetsWideBenchView bench;
    bench.setBundle(assetsWideBenchBundle(count, shots, -1));
    const QString error = bench.load();
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    bench.waitFrame();
    int changedRows = 0;
    int resets = 0;
    for (mz::KeyedListModel* list : {bench.rows.characters(), bench.rows.scenes(), bench.rows.props()}) {
        QObject::connect(list, &QAbstractItemModel::dataChanged, &bench.view,
                         [&changedRows](const QModelIndex& top, const QModelIndex& bottom) {
                             changedRows += bottom.row() - top.row() + 1;
                         });
        QObject::connect(list, &QAbstractItemModel::modelReset, &bench.view, [&resets] { ++resets; });
    }
    QObject::connect(bench.board.boardRows(), &QAbstractItemModel::modelReset, &bench.view, [&resets] { ++resets; });
    // The first character's card is on screen: each iteration turns its generation on or off.
    const mz::AssetsStepBundle idle = assetsWideBenchBundle(count, shots, -1);
    const mz::AssetsStepBundle busy = assetsWideBenchBundle(count, shots, 0);
    bool generating = false;
    qint64 modelNs = 0;
    for (auto _ : state) {
        generating = !generating;
        QElapsedTimer timer;
        timer.start();
        bench.setBundle(generating ? busy : idle);
        modelNs += timer.nsecsElapsed();
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["modelMs"] = double(modelNs) / 1e6 / double(state.iterations());
    state.counters["changedRowsPerUpdate"] = double(changedRows) / double(state.iterations());
    state.counters["resets"] = resets;
}
BENCHMARK(BM_AssetsWideCardUpdate)->Args({1000, 300})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One shot's text changed in a published bundle, with the board scrolled to the shot script at its foot: from the
// publish to the frame that shows the section's update.
void BM_AssetsWideShotEdit(benchmark::State& state) {
    const int count = int(state.range(0));
    const int shots = int(state.range(1));
    AssetsWideBenchView bench;
    bench.setBundle(assetsWideBenchBundle(count, shots, -1));
    const QString error = bench.load();
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    bench.waitFrame();
    auto* scroll = bench.page->findChild<QQuickItem*>(QStringLiteral("workbench-assets-board-scroll"));
    if (!scroll) {
        state.SkipWithError("no board");
        return;
    }
    QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
    bench.waitFrame();
    int resets = 0;
    QObject::connect(bench.board.boardRows(), &QAbstractItemModel::modelReset, &bench.view, [&resets] { ++resets; });
    const int last = shots / 2 - 1;
    const mz::AssetsStepBundle before = assetsWideBenchBundle(count, shots, -1);
    const mz::AssetsStepBundle after = assetsWideBenchBundle(count, shots, -1, last);
    bool edited = false;
    qint64 modelNs = 0;
    for (auto _ : state) {
        edited = !edited;
        QElapsedTimer timer;
        timer.start();
        bench.setBundle(edited ? after : before);
        modelNs += timer.nsecsElapsed();
        bench.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["modelMs"] = double(modelNs) / 1e6 / double(state.iterations());
    state.counters["resets"] = resets;
}
BENCHMARK(BM_AssetsWideShotEdit)->Args({1000, 300})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
