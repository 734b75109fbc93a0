// The chat page's list at its cap of 200 messages: an incoming message reaching the rows' model (the rows built for
// the new list and applied: one insert at the end and one removal at the start, never a reset; to stay at or below
// 1 ms), the first layout of a session's 50 rows and the frame times of scrolling through 200 bubbles drawn by the
// shipped bubble (offscreen, software).
#include "design/KeyedListModel.h"
#include "features/support/protocol/ChatFrameDecoder.h"
#include "features/support/ui/CustomerServiceChatPageModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <memory>
#include <string>

namespace {

mz::ChatMessage chatBenchMessage(qint64 id) {
    mz::ChatMessage m;
    m.id = QString::number(id);
    m.sessionId = QStringLiteral("7");
    m.msgType = id % 7 == 0 ? 4 : (id % 5 == 0 ? 3 : 1);
    m.isFromUser = id % 2 == 0;
    m.isRead = id % 4 == 0;
    m.content =
        id % 3 == 0
            ? QStringLiteral("您好，请问我的短剧生成进度如何？昨天提交的第二集到现在还没有出片，麻烦帮我看一下。")
            : QStringLiteral("好的，马上为您查询。");
    m.voiceDuration = 75;
    m.fileName = QStringLiteral("订单截图.png");
    m.createdText = mz::chatLocalDateTimeText(1'767'225'600 + id * 30);
    return m;
}

QList<mz::ChatMessage> chatBenchItems(qint64 first, int count) {
    QList<mz::ChatMessage> items;
    for (qint64 id = first; id < first + count; ++id)
        items << chatBenchMessage(id);
    return items;
}

mz::ChatDelivery delivered(const mz::ChatMessage&) {
    return mz::ChatDelivery::none;
}

// The page's list as the chat page draws it: a 400 × 900 window with the shipped bubble as the delegate.
struct ChatBubbleList {
    explicit ChatBubbleList(QAbstractItemModel* model) {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(400, 900);
        view.show();
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Mozhou.Support\n"
                          "ListView { property var rows; width: 400; height: 900; spacing: 12; model: rows\n"
                          "  delegate: ChatBubble { width: 376; x: 12; maxBubbleWidth: 240 } }\n",
                          QUrl());
        list.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("rows"), QVariant::fromValue(static_cast<QObject*>(model))}})));
        if (list)
            list->setParentItem(view.contentItem());
        else
            error = component.errorString().toStdString();
    }

    QQuickView view;
    std::unique_ptr<QQuickItem> list;
    std::string error;
};

void BM_ChatIncomingAppendedAt200(benchmark::State& state) {
    using namespace mz;
    KeyedListModel model(customerServiceChatRoles());
    QList<ChatMessage> items = chatBenchItems(1, 200);
    model.apply(customerServiceChatRows(items, delivered));
    qint64 inserted = 0;
    qint64 removed = 0;
    qint64 resets = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });
    qint64 next = 201;
    for (auto _ : state) {
        state.PauseTiming();
        // The list as the notifier hands it over: the new message appended, the oldest dropped.
        items.append(chatBenchMessage(next++));
        items.removeFirst();
        state.ResumeTiming();
        model.apply(customerServiceChatRows(items, delivered));
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["inserted/iter"] = benchmark::Counter(double(inserted) / iterations);
    state.counters["removed/iter"] = benchmark::Counter(double(removed) / iterations);
    if (resets > 0 || model.count() != 200)
        state.SkipWithError("the append reset the rows or broke the cap");
}
BENCHMARK(BM_ChatIncomingAppendedAt200)->Unit(benchmark::kMicrosecond);

// One frame per iteration: the list scrolled by 120 px (back to the top at the end), drawn and swapped.
void BM_ChatScrollFrameOf200Bubbles(benchmark::State& state) {
    using namespace mz;
    KeyedListModel model(customerServiceChatRoles());
    model.apply(customerServiceChatRows(chatBenchItems(1, 200), delivered));
    ChatBubbleList bubbles(&model);
    if (!bubbles.list) {
        state.SkipWithError(bubbles.error.c_str());
        return;
    }
    QQuickView& view = bubbles.view;
    QQuickItem* list = bubbles.list.get();
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    const auto waitFrame = [&] {
        const int before = frames;
        view.update();
        while (frames == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };
    waitFrame();
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    waitFrame();
    const double end = list->property("contentY").toDouble();
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    waitFrame();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double y = list->property("contentY").toDouble() + 120;
        if (y > end)
            y = list->property("originY").toDouble();
        list->setProperty("contentY", y);
        waitFrame();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    const auto* content = list->property("contentItem").value<QQuickItem*>();
    state.counters["bubbles made"] = benchmark::Counter(content ? double(content->childItems().size()) : 0);
}
BENCHMARK(BM_ChatScrollFrameOf200Bubbles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// Opening a session: the 50 rows read from the store laid out at the newest one, up to the first frame.
void BM_ChatFirstLayoutOf50Bubbles(benchmark::State& state) {
    using namespace mz;
    const QList<KeyedListModel::Row> rows = customerServiceChatRows(chatBenchItems(1, 50), delivered);
    for (auto _ : state) {
        KeyedListModel model(customerServiceChatRoles());
        ChatBubbleList bubbles(&model);
        if (!bubbles.list) {
            state.SkipWithError(bubbles.error.c_str());
            break;
        }
        bool framed = false;
        QObject::connect(&bubbles.view, &QQuickWindow::frameSwapped, &bubbles.view, [&framed] { framed = true; });
        QElapsedTimer timer;
        timer.start();
        model.apply(rows);
        QMetaObject::invokeMethod(bubbles.list.get(), "positionViewAtEnd");
        bubbles.view.update();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ChatFirstLayoutOf50Bubbles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
