// Commerce's hot paths: reading a long orders list, money texts in bulk, and the pending store's read and rewrite
// of a full list of 20 attempts (its text decoded, one attempt dropped, the list encoded again).
#include "features/commerce/data/Money.h"
#include "features/commerce/data/OrderParsers.h"
#include "features/commerce/payment/PaymentCoordinator.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Odd and even rows differ together: an even row has pay_type and status 1, an empty
// transaction_no and pay_time 0; an odd one has 2, a "TX" number and a pay_time 100 seconds after
// created_at. Amounts are texts from "9.90" to "98.90".
Json ordersPage(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(Json{{"pay_type", 1 + i % 2},
                            {"id", 1000 + i},
                            {"order_no", "MZ" + std::to_string(100000 + i)},
                            {"package_name", "创作加油包"},
                            {"amount", std::to_string(9 + i % 90) + ".90"},
                            {"status", 1 + i % 2},
                            {"transaction_no", i % 2 ? "TX" + std::to_string(i) : ""},
                            {"invoice_status", i % 3},
                            {"created_at", 1'767'225'600 + i * 60},
                            {"pay_time", i % 2 ? Json(1'767'225'700 + i * 60) : Json(0)}});
    }
    return Json{{"list", list}, {"total", count}, {"page", 1}, {"limit", count}};
}

void BM_CommerceParse500Orders(benchmark::State& state) {
    const Json data = ordersPage(500);
    for (auto _ : state) {
        OrdersPage page = parseOrdersPage(data);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_CommerceParse500Orders)->Unit(benchmark::kMicrosecond);

void BM_CommerceParseYuan100000(benchmark::State& state) {
    std::vector<Json> texts;
    texts.reserve(100000);
    // The fraction runs from 10 to 99, so it has two digits in every text: 0 gives "0.10", 89
    // gives "89.99" and 90 gives "90.10".
    for (int i = 0; i < 100000; ++i)
        texts.emplace_back(std::to_string(i) + "." + std::to_string(10 + i % 90));
    const QString label = QStringLiteral("amount");
    for (auto _ : state) {
        // The total in cents is about 500 billion, beyond 32 bits.
        qint64 sum = 0;
        for (const Json& text : texts)
            sum += parseYuanToCents(text, label);
        benchmark::DoNotOptimize(sum);
    }
}
// One iteration parses 100,000 texts, so a millisecond here is 10 nanoseconds per text.
BENCHMARK(BM_CommerceParseYuan100000)->Unit(benchmark::kMillisecond);

void BM_CommercePendingStoreRewriteOf20(benchmark::State& state) {
    QList<PendingPaymentAttempt> attempts;
    // The list's length follows the coordinator's own limit, so a change of that limit changes
    // what is measured.
    for (int i = 0; i < PaymentCoordinator::maxStoredAttempts; ++i) {
        PendingPaymentAttempt attempt;
        attempt.account = QStringLiteral("10001");
        attempt.orderId = 5000 + i;
        attempt.createdAt = TimePoint(std::chrono::seconds(1'767'225'600LL + i));
        attempts.append(attempt);
    }
    // Each iteration decodes this same text and never feeds its own output back, so it starts from
    // the full list every time.
    const QString stored = encodePendingAttempts(attempts);
    for (auto _ : state) {
        PendingAttemptList read = decodePendingAttempts(stored);
        // Needs a list that is not empty. The shortened list is then encoded, so reading handles
        // one attempt more than writing.
        read.attempts.removeFirst();
        const QString written = encodePendingAttempts(read.attempts);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(BM_CommercePendingStoreRewriteOf20)->Unit(benchmark::kMicrosecond);

} // namespace
