// The key-value store with about 1 MB stored (one write of a small entry; one read of a JSON entry) and the decoding
// of a 1 MB reply as the client does it: the body parsed, then read through the older envelope to its data.
#include "StandinEnvelopes.h"
#include "core/network/ApiResult.h"
#include "core/network/FieldReaders.h"
#include "core/network/ReplyBody.h"
#include "core/result/Diagnostics.h"
#include "core/storage/KeyValueStore.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace mz;

namespace {

// About 1 MB in 100 JSON entries of about 10 KB each.
void fillToOneMegabyte(KeyValueStore& store) {
    for (int entry = 0; entry < 100; ++entry) {
        Json value = Json::object();
        for (int field = 0; field < 80; ++field)
            value["field" + std::to_string(field)] = std::string(110, static_cast<char>('a' + field % 26));
        store.writeJson(QStringLiteral("draft.%1").arg(entry), value);
    }
}

// What a write costs the UI thread: memory changes at once, the file follows on the writer thread (the event loop
// runs between writes, as in the app).
void BM_KeyValueWriteAt1MB(benchmark::State& state) {
    QTemporaryDir dir;
    auto previous = diagnostics::setSink([](const QString&) {});
    auto store = KeyValueStore::open(dir.path());
    fillToOneMegabyte(*store);
    store->flush().wait();
    qint64 n = 0;
    for (auto _ : state) {
        KeyValueWrite write = store->writeInt(QStringLiteral("workbench.active-session.v1.7"), ++n);
        benchmark::DoNotOptimize(write);
        QCoreApplication::processEvents();
    }
    store->flush().wait();
    diagnostics::setSink(previous);
}
BENCHMARK(BM_KeyValueWriteAt1MB)->Unit(benchmark::kMicrosecond);

// A write until the file holds it (what the synchronous store cost on every write).
void BM_KeyValueWriteAt1MB_Acknowledged(benchmark::State& state) {
    QTemporaryDir dir;
    auto previous = diagnostics::setSink([](const QString&) {});
    auto store = KeyValueStore::open(dir.path());
    fillToOneMegabyte(*store);
    qint64 n = 0;
    for (auto _ : state) {
        const bool ok = store->writeInt(QStringLiteral("workbench.active-session.v1.7"), ++n).wait();
        benchmark::DoNotOptimize(ok);
    }
    diagnostics::setSink(previous);
}
BENCHMARK(BM_KeyValueWriteAt1MB_Acknowledged)->Unit(benchmark::kMicrosecond);

QCoro::Task<bool> awaitWrite(KeyValueStore& store, qint64 n) {
    KeyValueWrite write = store.writeInt(QStringLiteral("workbench.active-session.v1.7"), n);
    co_return co_await write;
}

QCoro::Task<> driveInto(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
    into->emplace(co_await std::move(task));
}

// A write a coroutine awaits until the file holds it. The time counted is what the UI thread spends inside the
// call that starts the coroutine (where it waited for the disk while awaiting settled the write at once);
// "acknowledged_us" is the time until the coroutine has its answer.
void BM_KeyValueWriteAt1MB_Awaited(benchmark::State& state) {
    QTemporaryDir dir;
    auto previous = diagnostics::setSink([](const QString&) {});
    auto store = KeyValueStore::open(dir.path());
    fillToOneMegabyte(*store);
    store->flush().wait();
    qint64 n = 0;
    double acknowledged = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto running = std::make_shared<std::optional<bool>>();
        driveInto(awaitWrite(*store, ++n), running);
        const auto returned = std::chrono::steady_clock::now();
        while (!running->has_value())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const auto answered = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
        acknowledged += std::chrono::duration<double, std::micro>(answered - start).count();
        benchmark::DoNotOptimize(**running);
    }
    state.counters["acknowledged_us"] = benchmark::Counter(acknowledged, benchmark::Counter::kAvgIterations);
    diagnostics::setSink(previous);
}
// A fixed count: once the call costs microseconds, the default would run thousands of milliseconds-long writes.
BENCHMARK(BM_KeyValueWriteAt1MB_Awaited)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_KeyValueReadJsonAt1MB(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.path());
    fillToOneMegabyte(*store);
    for (auto _ : state) {
        auto value = store->readJsonMap(QStringLiteral("draft.42"));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_KeyValueReadJsonAt1MB)->Unit(benchmark::kMicrosecond);

// An older envelope whose data object holds a list of catalogue-like records, about `bytes` long.
QByteArray storageBenchLargeReply(qsizetype bytes) {
    Json list = Json::array();
    qsizetype size = 0;
    for (qint64 id = 1; size < bytes; ++id) {
        Json item{{"id", id},
                  {"name", "剧集 " + std::to_string(id)},
                  {"coverUrl", "https://example.invalid/covers/" + std::to_string(id) + ".png"},
                  {"points", id * 10},
                  {"published", id % 2 == 0},
                  {"tags", Json::array({"悬疑", "都市", "short"})},
                  {"description", std::string(120, 'x')}};
        size += static_cast<qsizetype>(item.dump().size());
        list.push_back(std::move(item));
    }
    return QByteArray::fromStdString(apiResultBody(Json{{"list", std::move(list)}}).dump());
}

void BM_ReplyDecode1MB(benchmark::State& state) {
    const QByteArray raw = storageBenchLargeReply(1024 * 1024);
    const QString context = QStringLiteral("catalogue");
    for (auto _ : state) {
        // As the client hands a reply over: parsed once, the text not kept; the data moved out of it.
        HttpResponse response;
        response.statusCode = 200;
        response.body = decodeReplyBody(raw);
        const Json data = requireApiResultObject(std::move(response), context);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_ReplyDecode1MB)->Unit(benchmark::kMillisecond);

} // namespace
