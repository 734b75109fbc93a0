// The wide assets page at 1440 x 900 with 1,000 assets and 300 shots (offscreen, software): the time to its first
// frame, and the time from one asset's state change to the frame that shows it on its card, which reaches the view
// as one changed row of its kind (no reset of the kind's rows or of the board's).
#include "AssetsBenchSupport.h"

#include "features/workbench/assets/ui/AssetsComposerModel.h"
#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

namespace {

mz::AssetsStepBundle assetsWideBenchBundle(int count, int shots, int generatingIndex, int editedShot = -1) {
    using namespace mz;
    AssetsStepBundle bundle;
    bundle.view.projectId = 1;
    bundle.view.currentScriptCopyId = 2;
    bench::addBenchAssets(bundle, count, generatingIndex);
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
            shot.visual = QStringLiteral("画面 %1").arg(s);
            if (e == 1 && s == editedShot)
                shot.visual = QStringLiteral("改过的画面 %1").arg(s);
            episode.shots.append(shot);
        }
        bundle.view.episodes.append(episode);
    }
    bundle.view.outline = QStringLiteral("故事大纲");
    return bundle;
}

// The list a row's role holds (a card's field rows, an episode's cards).
mz::KeyedListModel* assetsWideBenchList(mz::KeyedListModel* rows, const QString& key, const char* role) {
    const int row = rows ? rows->indexOfKey(key) : -1;
    if (row < 0)
        return nullptr;
    return qobject_cast<mz::KeyedListModel*>(rows->data(rows->index(row), rows->role(role)).value<QObject*>());
}

const char* const assetsWideBenchScene = "import QtQuick\nimport Mozhou.Workbench.Assets\n"
                                         "AssetsStepView { width: 1440; height: 900 }\n";

struct AssetsWideBenchView : mz::bench::BenchPageView {
    mz::AssetsStepMobileModel rows;
    mz::AssetsResultBoardModel board{&rows};
    mz::AssetsComposerModel composer;

    AssetsWideBenchView() : BenchPageView(1440, 900) {}
    void setBundle(const mz::AssetsStepBundle& bundle) {
        rows.setBundle(bundle);
        composer.setBundle(bundle);
    }
    QString load() {
        return BenchPageView::load(assetsWideBenchScene,
                                   {{QStringLiteral("mobileModel"), QVariant::fromValue(&rows)},
                                    {QStringLiteral("boardModel"), QVariant::fromValue(&board)},
                                    {QStringLiteral("composerModel"), QVariant::fromValue(&composer)}});
    }
    // Shows the page with `bundle`, or says why it cannot.
    bool open(benchmark::State& state, const mz::AssetsStepBundle& bundle) {
        setBundle(bundle);
        const QString error = load();
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return false;
        }
        waitFrame();
        return true;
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
    // The first character's card is on screen: each iteration turns its generation on or off. As the workbench state
    // publishes it, the busy bundle is the idle one with its generating set changed and the asset lists shared (a
    // pair built apart is the refresh of every record, not one change).
    const mz::AssetsStepBundle idle = assetsWideBenchBundle(count, shots, -1);
    mz::AssetsStepBundle busy = idle;
    if (state.range(2) == 0)
        busy.view.imageGeneratingIds.insert(idle.view.characters.constFirst().id);
    else
        busy = assetsWideBenchBundle(count, shots, 0);
    AssetsWideBenchView bench;
    if (!bench.open(state, idle))
        return;
    mz::bench::RowChanges changes;
    // The kind lists the cards read and the board's own rows (which a card's change leaves alone).
    mz::bench::countRowChanges(
        &bench.view, {bench.rows.characters(), bench.rows.scenes(), bench.rows.props(), bench.board.boardRows()},
        changes);
    mz::bench::timeFlips(state, bench, busy, idle,
                         [&bench](const mz::AssetsStepBundle& bundle) { bench.setBundle(bundle); });
    mz::bench::reportRowChanges(state, changes);
}
// The third argument: 0 publishes one change over shared records, 1 every record built anew.
BENCHMARK(BM_AssetsWideCardUpdate)
    ->Args({1000, 300, 0})
    ->Args({1000, 300, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// One shot's 画面 changed in a published bundle, with the board scrolled to that shot at the foot of the shot
// script: from the publish to the frame that shows it on the card, which reaches the view as one changed field row
// (no other row of the board, the episodes, their cards or that card's fields changes, and nothing is reset).
void BM_AssetsWideShotEdit(benchmark::State& state) {
    const int count = int(state.range(0));
    const int shots = int(state.range(1));
    const int last = shots / 2 - 1;
    // As the workbench state publishes it: the other records shared, one shot replaced in a copy of its episode (a
    // pair built apart is the refresh of every record, not one edit).
    const mz::AssetsStepBundle before = assetsWideBenchBundle(count, shots, -1);
    mz::AssetsStepBundle after = before;
    if (state.range(2) == 0)
        after.view.episodes[1].shots[last].visual = QStringLiteral("改过的画面 %1").arg(last);
    else
        after = assetsWideBenchBundle(count, shots, -1, last);
    AssetsWideBenchView bench;
    if (!bench.open(state, before))
        return;
    auto* scroll = bench.page->findChild<QQuickItem*>(QStringLiteral("workbench-assets-board-scroll"));
    if (!scroll) {
        state.SkipWithError("no board");
        return;
    }
    QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
    bench.waitFrame();
    mz::StoryboardScriptSectionModel* section = bench.board.shotScript();
    mz::KeyedListModel* cards = assetsWideBenchList(section->episodes(), QStringLiteral("501"), "shots");
    mz::KeyedListModel* fields = assetsWideBenchList(cards, QString::number(11000 + last), "fields");
    if (!fields) {
        state.SkipWithError("no edited card");
        return;
    }
    mz::bench::RowChanges changes;
    mz::bench::countRowChanges(&bench.view,
                               {bench.board.boardRows(), section->episodes(),
                                assetsWideBenchList(section->episodes(), QStringLiteral("500"), "shots"), cards,
                                fields},
                               changes);
    mz::bench::timeFlips(state, bench, after, before,
                         [&bench](const mz::AssetsStepBundle& bundle) { bench.setBundle(bundle); });
    mz::bench::reportRowChanges(state, changes);
}
BENCHMARK(BM_AssetsWideShotEdit)
    ->Args({1000, 300, 0})
    ->Args({1000, 300, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

} // namespace
