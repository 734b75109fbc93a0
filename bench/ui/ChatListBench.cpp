// The chat page's list at its cap of 200 messages: an incoming message reaching the rows' model (the rows built for
// the new list and applied: one insert at the end and one removal at the start, never a reset; to stay at or below
// 1 ms), the first layout of a session's 50 rows and the frame times of scrolling through 200 bubbles drawn by the
// shipped bubble (offscreen, software); and the shipped chat page with its model reading a history of 10,000
// messages back to the first one, page by page, against the stand-in on a thread of its own (the longest turn of
// the UI thread's event loop while the pages come in, are merged and laid out).
#include "design/KeyedListModel.h"
#include "features/support/api/ChatTransport.h"
#include "features/support/messages/ChatMessageCoordinator.h"
#include "features/support/messages/ChatMessageListNotifier.h"
#include "features/support/protocol/ChatFrameDecoder.h"
#include "features/support/socket/ChatSocketClient.h"
#include "features/support/store/ChatDatabase.h"
#include "features/support/ui/CustomerServiceChatPageModel.h"

#include "app/RootScope.h"

#include "BenchSupport.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "routes/ChatRoutes.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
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

// The stand-in on a thread of its own: serving pages of 10,000 stored messages is the service's work, not the UI
// thread's.
class ChatHistoryStandin : public QThread {
public:
    ~ChatHistoryStandin() override {
        quit();
        wait();
    }
    bool begin() {
        start();
        m_ready.acquire();
        return m_server != nullptr;
    }
    // The SMS code the stand-in printed last, or empty text.
    QString lastCode() {
        static const QRegularExpression code(QStringLiteral(": (\\d{6})$"));
        QMutexLocker lock(&m_mutex);
        const auto match = code.match(m_console);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    // Runs `work` on the stand-in's thread and waits for it.
    void on(const std::function<void(mz::StandinServer&)>& work) {
        QMetaObject::invokeMethod(
            m_context, [this, &work] { work(*m_server); }, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override {
        // The process's timer source belongs to the thread that first uses it (the UI thread's); the stand-in's
        // timers (answers held back on purpose) are not needed here.
        mz::ManualClock timers;
        mz::StandinServer server{timers};
        server.setConsoleSink([this](const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_console = line;
        });
        QObject context;
        if (server.listen()) {
            m_server = &server;
            m_context = &context;
        }
        m_ready.release();
        if (m_server)
            exec();
        m_server = nullptr;
    }

private:
    QSemaphore m_ready;
    QMutex m_mutex;
    QString m_console;
    mz::StandinServer* m_server = nullptr;
    QObject* m_context = nullptr;
};

// Drives the UI thread's event loop one turn at a time (each turn runs what is ready and never waits) and keeps the
// longest turn while `measuring`.
struct ChatEventTurns {
    bool measuring = false;
    qint64 longestNs = 0;
    int longestPage = 0;
    int over16ms = 0;
    int page = 0;

    void turn() {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 ns = timer.nsecsElapsed();
        if (!measuring)
            return;
        if (ns > 16'000'000)
            ++over16ms;
        if (ns > longestNs) {
            longestNs = ns;
            longestPage = page;
        }
    }
    // Turns until `done` holds; false once `limitMs` of real time passed first (the bench then reports an error).
    bool until(const std::function<bool()>& done, qint64 limitMs = 30'000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limitMs)
                return false;
            turn();
        }
        return true;
    }
};

// The drawer's chat page opened on a history of 10,000 messages, then scrolled to the top again and again: each time
// one older page comes in above what is listed (at most 200 listed), until the first message is listed. The clock of
// the page's 300 ms between older pages is moved on by hand.
void BM_ChatReadBackTenThousand(benchmark::State& state) {
    using namespace mz;
    constexpr int kMessages = 10'000;
    const diagnostics::Sink previousSink = diagnostics::setSink([](const QString&) {});
    ChatHistoryStandin standin;
    if (!standin.begin()) {
        diagnostics::setSink(previousSink);
        state.SkipWithError("the stand-in does not listen");
        return;
    }
    QString base;
    quint16 port = 0;
    standin.on([&](StandinServer& server) {
        base = server.baseUrl();
        port = server.port();
        standinChatSettings(server).agentReplies = false;
    });
    // The root scope of the program over a key-value store and the chat's store in a temporary folder, in-memory
    // keychain secrets and the stand-in; its clock is the one moved by hand.
    QTemporaryDir dir;
    ManualClock clock(Clock::system().now());
    auto keyValue = KeyValueStore::open(dir.path());
    auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                  [keyValue](const QString& key) { return keyValue->remove(key); });
    auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
    overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{base, QString()}));
    overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
    overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
    ChatSocketClient::Settings socket;
    socket.port = port;
    overrides.push_back(chatSocketSettingsProvider.overrideWithValue(socket));
    const QString documents = QDir(dir.path()).filePath(QStringLiteral("documents"));
    overrides.push_back(chatDocumentsDirectoryProvider.overrideWithValue(
        std::function<QString()>([documents]() { return documents; })));
    auto root = std::make_unique<Scope>(std::move(overrides));
    Scope& scope = *root;
    const auto finish = [&] {
        benchCloseHttp(scope.read(apiClientProvider)->http());
        root.reset();
        benchDeleteDeferred();
        diagnostics::setSink(previousSink);
    };
    auto auth = scope.read(authControllerProvider);
    bool signedIn = false;
    bool accepted = false;
    if (benchSpin([&auth] { return auth->canSendSmsCode() && !auth->state().isBusy(); }, 20'000))
        runDetached(QStringLiteral("bench.signIn"),
                    benchSmsSignIn(
                        auth, QStringLiteral("13800000991"), [&standin] { return standin.lastCode(); }, &signedIn,
                        &accepted));
    const auto identity = [&scope] { return scope.read(authSessionViewProvider).userId; };
    if (!benchSpin([&] { return signedIn && identity().has_value(); }, 20'000) || !accepted) {
        finish();
        state.SkipWithError("the sign-in failed");
        return;
    }
    const qint64 userId = identity()->toLongLong();
    standin.on([&](StandinServer& server) { standinChatSeedMessages(server, userId, kMessages); });
    auto list = scope.read(chatMessageCoordinatorProvider)->list();
    const auto firstListed = [&list] {
        const auto& items = list->state().items;
        return items.isEmpty() ? QString() : items.first().content.value_or(QString());
    };

    ChatEventTurns turns;
    double pages = 0, rows = 0, firstReached = 0, resets = 0;
    for (auto _ : state) {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(400, 900);
        view.show();
        auto model = std::make_unique<CustomerServiceChatPageModel>(scope);
        QObject::connect(model->messages(), &QAbstractItemModel::modelReset, model.get(), [&resets] { ++resets; });
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Mozhou.Support\nCustomerServiceChatPage { width: 400; height: 900 }\n",
                          QUrl());
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model.get()))}})));
        if (!page) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            break;
        }
        page->setParentItem(view.contentItem());
        auto* listView = page->property("list").value<QQuickItem*>();
        int frames = 0;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
        // Opened at the newest 50 messages, at rest there.
        if (!turns.until([&] {
                return list->state().items.size() == 50 && !list->state().isLoading &&
                       page->property("settledOnce").toBool() && !page->property("settling").toBool();
            })) {
            state.SkipWithError("the chat did not open on its newest page");
            break;
        }
        turns.until([&] { return false; }, 200);

        QElapsedTimer timer;
        timer.start();
        turns.measuring = true;
        turns.page = 1;
        bool stuck = false;
        while (list->state().hasMore) {
            const QString wasFirst = firstListed();
            ++turns.page;
            clock.setNow(std::max(Clock::system().now(), clock.now() + std::chrono::milliseconds(300)));
            listView->setProperty("contentY", listView->property("originY").toDouble() -
                                                  listView->property("topMargin").toDouble());
            if (!turns.until([&] {
                    return !list->state().isLoading && (firstListed() != wasFirst || !list->state().hasMore);
                })) {
                stuck = true;
                break;
            }
            // The page laid out and the reading position kept: two frames after the change.
            const int framed = frames;
            turns.until([&] { return frames >= framed + 2; }, 500);
        }
        turns.measuring = false;
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (stuck) {
            state.SkipWithError("an older page did not come in");
            break;
        }
        pages = turns.page;
        rows = listView->property("count").toDouble();
        const auto& shown = model->messages()->rows();
        firstReached = firstListed() == QStringLiteral("历史 1") && !shown.isEmpty() &&
                               shown.first().values.value(2).toString() == QStringLiteral("历史 1")
                           ? 1
                           : 0;
        page.reset();
        model.reset();
        turns.until([&] { return false; }, 100);
    }
    state.counters["stall_ms"] = benchmark::Counter(double(turns.longestNs) / 1e6);
    state.counters["stall_page"] = benchmark::Counter(turns.longestPage);
    state.counters["turns_over_16ms"] = benchmark::Counter(turns.over16ms);
    state.counters["pages"] = benchmark::Counter(pages);
    state.counters["rows"] = benchmark::Counter(rows);
    state.counters["first_reached"] = benchmark::Counter(firstReached);
    state.counters["resets"] = benchmark::Counter(resets);

    finish();
}
BENCHMARK(BM_ChatReadBackTenThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
