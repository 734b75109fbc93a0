// One projection change applied to the storyboard board: 200 storyboards in 10 episodes, every prompt with an
// asset mention, and one card's status flipped per change. The whole screen-side path runs (the view model's
// inputs, the regeneration overlay, grouping, every card's row with its prompt text, and the keyed lists' diff).
// Time per change, and "rows_changed" per change: the card rows the views were told about (1 means only the
// changed card; a reset or a group re-layout would show as far more).
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include <QAbstractItemModel>

#include <benchmark/benchmark.h>

using namespace mz;

namespace {

StoryboardStepViewData storyboardBoardBenchView() {
    StoryboardStepViewData view;
    view.projectId = 7;
    view.currentScriptCopyId = 3;
    view.storyboardDataLoading = false;
    for (int i = 0; i < 12; ++i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(900 + i);
        asset.kind = WorkbenchAssetKind::character;
        asset.name = QStringLiteral("人物%1").arg(i);
        asset.thumbnailUrl = QStringLiteral("https://cdn.example.com/a/%1.png").arg(i);
        view.characters.append(asset);
    }
    for (int i = 0; i < 200; ++i) {
        WorkbenchV2Storyboard s;
        s.id = QString::number(1000 + i);
        s.episodeId = 50 + i / 20;
        s.shotNo = i % 20 + 1;
        s.title = QStringLiteral("镜头%1").arg(i);
        s.finalPrompt = QStringLiteral("雨夜的码头，@人物%1 撑伞走过积水，远处灯塔的光扫过海面。").arg(i % 12);
        s.coverUrl = QStringLiteral("https://cdn.example.com/c/%1.png").arg(i);
        s.status = StoryboardStatus::done;
        s.contentVersion = 1;
        s.promptVersion = 1;
        view.storyboards.append(s);
    }
    return view;
}

void storyboardBoardBenchApply(benchmark::State& state) {
    StoryboardStepViewModel model;
    StoryboardStepViewData view = storyboardBoardBenchView();
    model.setInputs(view, {}, StoryboardStepPort());
    qint64 rows = 0;
    QList<QMetaObject::Connection> connections;
    const KeyedListModel* groups = model.board()->groups();
    for (const KeyedListModel::Row& group : groups->rows()) {
        auto* cards = qobject_cast<KeyedListModel*>(group.values[3].value<QObject*>());
        connections.append(QObject::connect(
            cards, &QAbstractItemModel::dataChanged,
            [&rows](const QModelIndex& from, const QModelIndex& to) { rows += to.row() - from.row() + 1; }));
        connections.append(QObject::connect(cards, &QAbstractItemModel::modelReset, [&rows] { rows += 1000; }));
        connections.append(QObject::connect(cards, &QAbstractItemModel::rowsInserted, [&rows] { rows += 1000; }));
    }
    qint64 changes = 0;
    for (auto _ : state) {
        WorkbenchV2Storyboard& changed = view.storyboards[int(changes % 200)];
        changed.status = changed.status == StoryboardStatus::done ? StoryboardStatus::failed : StoryboardStatus::done;
        model.setInputs(view, {}, StoryboardStepPort());
        ++changes;
    }
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    state.counters["rows_changed"] = benchmark::Counter(double(rows) / double(std::max<qint64>(changes, 1)));
    state.SetItemsProcessed(changes);
}

} // namespace

BENCHMARK(storyboardBoardBenchApply)->Unit(benchmark::kMicrosecond);
