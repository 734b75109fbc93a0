// The preview timeline of an episode of 200 clips (3 s each, 50 px/s: 30199 px of lanes) in the wide card, the real
// QML over the real model (offscreen, software). The lanes hold the clips within a viewport's width of the
// viewport (clips_in_lanes of them here, the viewport at the start):
// - one clip's status change (its storyboard starts or stops regenerating; or its video comes back with a new
//   picture), for each clip of the lanes in turn, from new inputs to the shown items: the model's diff and the
//   views' updates, to stay at or below 1 ms; the frame that shows it is counted apart (frame_ms). Counters: rows
//   changed per lane per change (one; none in the dubbing and subtitle lanes for a new picture), rows inserted,
//   removed, moved or reset (none) and lane items made again (none);
// - 200 drag moves across the lanes, each from the pointer event to the seek applied and the playhead moved
//   (at or below 1 ms each), with the same counters;
// - one zoom step, 50 and 60 px/s in turn (every row's place and width, the ruler's ticks; the clips at the far
//   end of the window leave or enter it), to stay at or below 8 ms.
#include "design/KeyedListModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

using namespace mz;

constexpr int kTimelineBenchClips = 200;

QQuickItem* timelineBenchFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = timelineBenchFind(child, name))
            return found;
    return nullptr;
}

PreviewTimelineInputs timelineBenchInputs() {
    PreviewTimelineInputs inputs;
    for (int i = 0; i < kTimelineBenchClips; ++i) {
        PreviewClip clip;
        clip.id = QString::number(5000 + i);
        clip.index = i;
        clip.durationMs = 3000;
        clip.videoUrl = QStringLiteral("https://cdn.example/v/%1.mp4").arg(5000 + i);
        clip.dubbingText = QStringLiteral("雨夜，码头的灯一盏盏亮起来，她在等一封回信。");
        clip.subtitleText = clip.dubbingText;
        inputs.clips.append(clip);
        WorkbenchV2Storyboard storyboard;
        storyboard.id = clip.id;
        inputs.storyboards.append(storyboard);
    }
    inputs.currentIndex = 0;
    inputs.zoomPxPerSecond = 50;
    return inputs;
}

// The timeline card in a window, with what its lanes told their views.
class TimelineBenchView {
public:
    PreviewTimelineInputs inputs = timelineBenchInputs();
    PreviewTimelineModel model;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    int frames = 0;
    qint64 rowsChanged[3] = {0, 0, 0};
    qint64 structural = 0;
    QList<QPointer<QQuickItem>> items;
    QList<int> shownClips;

    bool open(QString* error) {
        model.setInputs(inputs);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1280, 190);
        window.show();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Mozhou.Workbench.Preview\n"
                          "Item { id: root; required property PreviewTimelineModel timeline\n"
                          "  PreviewTimeline { width: root.width; height: implicitHeight; model: root.timeline\n"
                          "    showToolbar: true; labelWidth: 56 } }\n",
                          QUrl(QStringLiteral("qrc:/bench/preview/Timeline.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("timeline"), QVariant::fromValue(static_cast<QObject*>(&model))}})));
        if (!root) {
            *error = component.errorString();
            return false;
        }
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(1280, 190));
        waitFrame();
        const QList<KeyedListModel*> lanes{model.videoLane(), model.voiceLane(), model.subtitleLane()};
        for (int lane = 0; lane < 3; ++lane) {
            KeyedListModel* rows = lanes[lane];
            QObject::connect(rows, &QAbstractItemModel::dataChanged, rows,
                             [this, lane](const QModelIndex& first, const QModelIndex& last) {
                                 rowsChanged[lane] += last.row() - first.row() + 1;
                             });
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                QObject::connect(rows, signal, rows, [this] { ++structural; });
            QObject::connect(rows, &QAbstractItemModel::rowsMoved, rows, [this] { ++structural; });
            QObject::connect(rows, &QAbstractItemModel::modelReset, rows, [this] { ++structural; });
        }
        // The lanes hold the clips in and near the viewport: those are the ones a change can reach.
        for (int i = 0; i < inputs.clips.size(); ++i) {
            if (timelineBenchFind(root.get(), QStringLiteral("preview-timeline-video-") + inputs.clips[i].id))
                shownClips.append(i);
        }
        for (const QString& word : {QStringLiteral("video"), QStringLiteral("voice"), QStringLiteral("subtitle")})
            for (int i : shownClips)
                items.append(timelineBenchFind(root.get(),
                                               QStringLiteral("preview-timeline-%1-%2").arg(word, inputs.clips[i].id)));
        if (shownClips.isEmpty() || items.contains(nullptr)) {
            *error = QStringLiteral("the lanes show %1 clips, %2 items missing")
                         .arg(shownClips.size())
                         .arg(items.count(nullptr));
            return false;
        }
        return true;
    }
    void waitFrame() {
        const int before = frames;
        window.update();
        while (frames == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    // Lane items that are not the ones first made.
    double rebuilt() const {
        const QList<QPointer<QQuickItem>> now = items;
        int different = 0;
        int index = 0;
        for (const QString& word : {QStringLiteral("video"), QStringLiteral("voice"), QStringLiteral("subtitle")})
            for (int i : shownClips) {
                QQuickItem* shown = timelineBenchFind(
                    root.get(), QStringLiteral("preview-timeline-%1-%2").arg(word, inputs.clips[i].id));
                if (!now[index] || shown != now[index].data())
                    ++different;
                ++index;
            }
        return different;
    }
    void report(benchmark::State& state, double frameSeconds, qint64 changes) {
        const double count = double(std::max<qint64>(changes, 1));
        state.counters["video_rows_per_change"] = double(rowsChanged[0]) / count;
        state.counters["voice_rows_per_change"] = double(rowsChanged[1]) / count;
        state.counters["subtitle_rows_per_change"] = double(rowsChanged[2]) / count;
        state.counters["rows_inserted_removed_moved_reset"] = double(structural);
        state.counters["lane_items_rebuilt"] = rebuilt();
        state.counters["frame_ms"] = frameSeconds * 1000 / count;
        state.counters["clips_in_lanes"] = double(shownClips.size());
    }
};

// A storyboard starts regenerating, then (the next iteration) stops: one change each.
void BM_PreviewTimelineRegeneratingChange(benchmark::State& state) {
    TimelineBenchView view;
    QString error;
    if (!view.open(&error)) {
        state.SkipWithError(error.isEmpty() ? "a lane item is missing" : error.toStdString().c_str());
        return;
    }
    qint64 changes = 0;
    double frameSeconds = 0;
    for (auto _ : state) {
        const QString id = view.inputs.clips[view.shownClips[int(changes / 2 % view.shownClips.size())]].id;
        if (view.inputs.regeneratingStoryboardIds.contains(id))
            view.inputs.regeneratingStoryboardIds.remove(id);
        else
            view.inputs.regeneratingStoryboardIds.insert(id);
        QElapsedTimer timer;
        timer.start();
        view.model.setInputs(view.inputs);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QElapsedTimer frame;
        frame.start();
        view.waitFrame();
        frameSeconds += double(frame.nsecsElapsed()) / 1e9;
        ++changes;
    }
    view.report(state, frameSeconds, changes);
}
BENCHMARK(BM_PreviewTimelineRegeneratingChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

// A clip's video comes back: a new video URL and its storyboard's new picture.
void BM_PreviewTimelineNewVideoChange(benchmark::State& state) {
    TimelineBenchView view;
    QString error;
    if (!view.open(&error)) {
        state.SkipWithError(error.isEmpty() ? "a lane item is missing" : error.toStdString().c_str());
        return;
    }
    // Two pictures on disk, so that nothing waits on a network.
    QTemporaryDir folder;
    QStringList pictures;
    for (const QColor& colour : {QColor(QStringLiteral("#5E4A28")), QColor(QStringLiteral("#2A2620"))}) {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(colour);
        pictures.append(folder.filePath(QStringLiteral("cover-%1.png").arg(pictures.size())));
        image.save(pictures.last());
        pictures.last() = QUrl::fromLocalFile(pictures.last()).toString();
    }
    qint64 changes = 0;
    double frameSeconds = 0;
    for (auto _ : state) {
        const int index = view.shownClips[int(changes % view.shownClips.size())];
        view.inputs.clips[index].videoUrl = QStringLiteral("https://cdn.example/v/%1-%2.mp4").arg(index).arg(changes);
        view.inputs.storyboards[index].coverUrl = pictures[int(changes / view.shownClips.size() % 2)];
        QElapsedTimer timer;
        timer.start();
        view.model.setInputs(view.inputs);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QElapsedTimer frame;
        frame.start();
        view.waitFrame();
        frameSeconds += double(frame.nsecsElapsed()) / 1e9;
        ++changes;
    }
    view.report(state, frameSeconds, changes);
}
BENCHMARK(BM_PreviewTimelineNewVideoChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

// 200 moves of a pressed mouse across the lanes, 6 px apart (the last ones in the right edge's scroll zone); the
// page's part (the seek to a clip and offset, new inputs) runs as the page would, inside the timed move.
void BM_PreviewTimelineDragMove(benchmark::State& state) {
    TimelineBenchView view;
    QString error;
    if (!view.open(&error)) {
        state.SkipWithError(error.isEmpty() ? "a lane item is missing" : error.toStdString().c_str());
        return;
    }
    qint64 seeks = 0;
    QObject::connect(&view.model, &PreviewTimelineModel::seekRequested, &view.model, [&](qint64 ms) {
        ++seeks;
        const qint64 duration = 3000;
        const int index = int(std::clamp<qint64>((ms - 1) / duration, 0, kTimelineBenchClips - 1));
        view.inputs.currentIndex = index;
        view.inputs.positionMs = std::clamp<qint64>(ms - index * duration, 0, duration);
        view.model.setInputs(view.inputs);
    });
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, view.window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view.window, &event);
    };
    const double y = 34 + 28 + 32 + 16; // the dubbing lane
    qint64 moves = 0;
    double frameSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (moves % 200 == 0) {
            send(QEvent::MouseButtonRelease, QPointF(1250, y), Qt::LeftButton, Qt::NoButton);
            send(QEvent::MouseButtonPress, QPointF(60, y), Qt::LeftButton, Qt::LeftButton);
        }
        const QPointF at(60 + double(moves % 200 + 1) * 6, y);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QElapsedTimer frame;
        frame.start();
        view.waitFrame();
        frameSeconds += double(frame.nsecsElapsed()) / 1e9;
        ++moves;
    }
    send(QEvent::MouseButtonRelease, QPointF(1250, y), Qt::LeftButton, Qt::NoButton);
    view.report(state, frameSeconds, moves);
    state.counters["seeks_per_move"] = double(seeks) / double(std::max<qint64>(moves, 1));
    state.counters["scrolled_px"] = timelineBenchFind(view.root.get(), QStringLiteral("preview-timeline-scroll-view"))
                                        ->property("contentX")
                                        .toDouble();
}
BENCHMARK(BM_PreviewTimelineDragMove)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// One zoom step (50 and 60 px/s in turn): every lane row's place and width and the ruler's ticks.
void BM_PreviewTimelineZoomStep(benchmark::State& state) {
    TimelineBenchView view;
    QString error;
    if (!view.open(&error)) {
        state.SkipWithError(error.isEmpty() ? "a lane item is missing" : error.toStdString().c_str());
        return;
    }
    qint64 steps = 0;
    double frameSeconds = 0;
    for (auto _ : state) {
        view.inputs.zoomPxPerSecond = steps % 2 == 0 ? 60 : 50;
        QElapsedTimer timer;
        timer.start();
        view.model.setInputs(view.inputs);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QElapsedTimer frame;
        frame.start();
        view.waitFrame();
        frameSeconds += double(frame.nsecsElapsed()) / 1e9;
        ++steps;
    }
    view.report(state, frameSeconds, steps);
}
BENCHMARK(BM_PreviewTimelineZoomStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// The model's part of a zoom step alone: the layout, the rows of the three lanes and the ruler diffed and applied,
// without views.
void BM_PreviewTimelineZoomStepModel(benchmark::State& state) {
    PreviewTimelineInputs inputs = timelineBenchInputs();
    PreviewTimelineModel model;
    model.setInputs(inputs);
    qint64 steps = 0;
    for (auto _ : state) {
        inputs.zoomPxPerSecond = steps++ % 2 == 0 ? 60 : 50;
        model.setInputs(inputs);
    }
}
BENCHMARK(BM_PreviewTimelineZoomStepModel)->Unit(benchmark::kMillisecond);

// The model's part of one clip's status change alone.
void BM_PreviewTimelineRegeneratingChangeModel(benchmark::State& state) {
    PreviewTimelineInputs inputs = timelineBenchInputs();
    PreviewTimelineModel model;
    model.setInputs(inputs);
    qint64 changes = 0;
    for (auto _ : state) {
        const QString id = inputs.clips[int(changes++ / 2 % kTimelineBenchClips)].id;
        if (!inputs.regeneratingStoryboardIds.remove(id))
            inputs.regeneratingStoryboardIds.insert(id);
        model.setInputs(inputs);
    }
}
BENCHMARK(BM_PreviewTimelineRegeneratingChangeModel)->Unit(benchmark::kMicrosecond);

} // namespace
