// The chat's two hot paths: decoding one "chat.history" frame of 50 messages into events, and flushing a full send
// queue of 100 "chat.send" messages (aged, de-duplicated by key and encoded as the socket client writes them).
#include "features/support/protocol/ChatActions.h"
#include "features/support/protocol/ChatFrameDecoder.h"
#include "features/support/socket/ChatSendQueue.h"

#include "core/async/ManualClock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// The rows vary so that decoding meets both forms of a field: sender_type alternates, 25 rows of
// each, and read_at is a number in 17 rows and null in the other 33.
QString historyFrame() {
    Json messages = Json::array();
    for (int i = 0; i < 50; ++i) {
        messages.push_back(
            Json{{"id", 1000 + i},
                 {"session_id", 7},
                 {"sender_type", i % 2 == 0 ? 1 : 2},
                 {"msg_type", 1},
                 {"content", "您好，请问我的短剧生成进度如何？这是第 " + std::to_string(i) + " 条消息。"},
                 {"sender_name", "墨舟客服"},
                 {"created_at", 1'767'225'600 + i * 30},
                 {"read_at", i % 3 == 0 ? Json(1'767'226'000) : Json()},
                 {"client_message_id", "cm_" + std::to_string(i)}});
    }
    return encodeChatFrame(
        Json{{"action", "chat.history"}, {"data", {{"session_id", 7}, {"page", 1}, {"messages", messages}}}});
}

void BM_ChatDecodeHistoryOf50(benchmark::State& state) {
    // Encoded once before the loop, so only the decoding is timed.
    const QString frame = historyFrame();
    for (auto _ : state) {
        auto decoding = decodeChatFrame(frame);
        benchmark::DoNotOptimize(decoding);
    }
}
BENCHMARK(BM_ChatDecodeHistoryOf50)->Unit(benchmark::kMicrosecond);

void BM_ChatFlushFullQueueOf100(benchmark::State& state) {
    // The clock is never advanced, so no time passes for the queue between filling and flushing,
    // however long the run takes.
    ManualClock clock;
    ChatSendQueue queue(clock);
    for (auto _ : state) {
        // Building and queueing the 100 messages stays outside the measured time.
        state.PauseTiming();
        for (int i = 0; i < 100; ++i) {
            // Ids cm_0 to cm_99 are distinct within one fill, so de-duplication looks at 100
            // different keys; the next iteration uses the same ids again.
            const QString id = QStringLiteral("cm_%1").arg(i);
            queue.enqueue(buildChatSendMessage(id, 7, QStringLiteral("请帮我看看这个订单")), id);
        }
        state.ResumeTiming();
        qsizetype bytes = 0;
        // Encoding is part of the measured time, and the summed sizes keep its results in use.
        for (const auto& entry : queue.takeForFlush())
            bytes += encodeChatFrame(entry.message).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ChatFlushFullQueueOf100)->Unit(benchmark::kMicrosecond);

} // namespace
