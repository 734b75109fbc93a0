// What the narrow and wide assets page benchmarks share: the demo assets, a window that waits for its next frame,
// and the timing of a bundle that flips between two states.
#pragma once

#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

#include "design/KeyedListModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <functional>

namespace mz::bench {

// `count` assets, a third of each kind, every fourth generated; the one at `generatingIndex` is generating its image.
inline void addBenchAssets(AssetsStepBundle& bundle, int count, int generatingIndex) {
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
}

// A shown window holding one page made from `scene`.
struct BenchPageView {
    QQuickView view;
    QQuickItem* page = nullptr;
    bool framed = false;

    BenchPageView(int width, int height) {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(width, height);
        view.show();
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { framed = true; });
    }
    ~BenchPageView() { delete page; }
    void waitFrame() {
        framed = false;
        view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    // The component's error, or empty once the page is in the window.
    QString load(const char* scene, const QVariantMap& properties) {
        QQmlComponent component(view.engine());
        component.setData(scene, QUrl());
        return place(component, properties);
    }
    // The same with the page's component read from `url`, sized to the window.
    QString load(const QUrl& url, const QVariantMap& properties) {
        QQmlComponent component(view.engine(), url);
        const QString error = place(component, properties);
        if (page)
            page->setSize(view.size());
        return error;
    }
    QString place(QQmlComponent& component, const QVariantMap& properties) {
        page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        if (!page)
            return component.errorString();
        page->setParentItem(view.contentItem());
        return {};
    }
};

// The row changes the lists reported: a changed role of a row, a row inserted, removed or moved each count once
// (a remove and an insert of one row are two), resets apart.
struct RowChanges {
    int changed = 0;
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    int resets = 0;
    int rows() const { return changed + inserted + removed + moved; }
};

// Adds to `counts` what each list reports from now on (a null list is skipped).
inline void countRowChanges(QObject* context, const QList<KeyedListModel*>& lists, RowChanges& counts) {
    for (KeyedListModel* list : lists) {
        if (!list)
            continue;
        QObject::connect(list, &QAbstractItemModel::dataChanged, context,
                         [&counts](const QModelIndex& top, const QModelIndex& bottom) {
                             counts.changed += bottom.row() - top.row() + 1;
                         });
        QObject::connect(list, &QAbstractItemModel::rowsInserted, context,
                         [&counts](const QModelIndex&, int first, int last) { counts.inserted += last - first + 1; });
        QObject::connect(list, &QAbstractItemModel::rowsRemoved, context,
                         [&counts](const QModelIndex&, int first, int last) { counts.removed += last - first + 1; });
        QObject::connect(list, &QAbstractItemModel::rowsMoved, context,
                         [&counts](const QModelIndex&, int first, int last, const QModelIndex&, int) {
                             counts.moved += last - first + 1;
                         });
        QObject::connect(list, &QAbstractItemModel::modelReset, context, [&counts] { ++counts.resets; });
    }
}

// The counts per iteration: "changedRowsPerUpdate" is every row touched (changed, inserted, removed or moved).
inline void reportRowChanges(benchmark::State& state, const RowChanges& counts) {
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["changedRowsPerUpdate"] = double(counts.rows()) / iterations;
    state.counters["insertedRowsPerUpdate"] = double(counts.inserted) / iterations;
    state.counters["removedRowsPerUpdate"] = double(counts.removed) / iterations;
    state.counters["movedRowsPerUpdate"] = double(counts.moved) / iterations;
    state.counters["resets"] = counts.resets;
}

// Each iteration publishes the other of `first` and `second` (starting with `first`) and times it to the frame that
// shows it; "modelMs" is the share spent in the publish (rows rebuilt and compared) rather than in the view.
inline void timeFlips(benchmark::State& state, BenchPageView& page, const AssetsStepBundle& first,
                      const AssetsStepBundle& second, const std::function<void(const AssetsStepBundle&)>& publish) {
    bool toFirst = false;
    qint64 modelNs = 0;
    // A frame with nothing changed, for the share of the window's own render in each figure.
    constexpr int idleFrames = 10;
    QElapsedTimer idle;
    idle.start();
    for (int i = 0; i < idleFrames; ++i)
        page.waitFrame();
    state.counters["idleFrameMs"] = double(idle.nsecsElapsed()) / 1e6 / idleFrames;
    for (auto _ : state) {
        toFirst = !toFirst;
        QElapsedTimer timer;
        timer.start();
        publish(toFirst ? first : second);
        modelNs += timer.nsecsElapsed();
        page.waitFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["modelMs"] = double(modelNs) / 1e6 / double(state.iterations());
}

} // namespace mz::bench
