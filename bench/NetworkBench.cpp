// The HTTP layer: one request of a signed-in session through the API's client and all four of its stages (limiter,
// authentication, retry, log) against the stand-in on loopback, with the session in memory or in the system keyring,
// one at a time and eight at once; the same request beside a bare QNetworkAccessManager on the same route; and
// reading a 1 MB reply with the field readers.
//
// The keyring variants need a Secret Service on the session bus: bench/run-keychain starts a private one.
#include "BenchHeapAllocations.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/FieldReaders.h"
#include "core/result/Diagnostics.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/KeychainSecureStorageBackend.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "routes/AuthRefreshRoutes.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

using namespace mz;

namespace {

template <class T> T runToEnd(QCoro::Task<T> task) {
    bool done = false;
    std::optional<T> value;
    auto drive = [](QCoro::Task<T> inner, bool* finished, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
        *finished = true;
    };
    drive(std::move(task), &done, &value);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return std::move(*value);
}

void runToEnd(QCoro::Task<> task) {
    bool done = false;
    auto drive = [](QCoro::Task<> inner, bool* finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
        }
        *finished = true;
    };
    drive(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// One GET; counts itself off `left` when it ends and sets `failed` unless it got a 200.
QCoro::Task<> getCounted(ApiClient* client, QString path, int* left, bool* failed) {
    try {
        const HttpResponse response = co_await client->get(path);
        *failed = *failed || response.statusCode != 200;
    } catch (...) {
        *failed = true;
    }
    --*left;
}

// An older envelope holding a list of catalogue-like records, about `bytes` long.
QByteArray networkBenchLargeReply(qsizetype bytes) {
    Json list = Json::array();
    qsizetype size = 0;
    for (qint64 id = 1; size < bytes; ++id) {
        Json item{{"id", id},
                  {"name", "剧集 " + std::to_string(id)},
                  {"coverUrl", "https://bucket.oss-cn-hangzhou.aliyuncs.com/covers/" + std::to_string(id) + ".png"},
                  {"price", "19.90"},
                  {"points", id * 10},
                  {"published", id % 2 == 0},
                  {"tags", Json::array({"悬疑", "都市", "short"})},
                  {"description", std::string(120, 'x')}};
        size += static_cast<qsizetype>(item.dump().size());
        list.push_back(std::move(item));
    }
    return QByteArray::fromStdString(apiResultBody(std::move(list)).dump());
}

enum class Secrets { memory, keychain };

// Requests of one signed-in session through the API's client, `batch` at a time, with the session record kept by
// `secrets`.
void requestsThroughClient(benchmark::State& state, Secrets secrets, int batch) {
    if (secrets == Secrets::keychain && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("no session bus: run bench/run-keychain");
        return;
    }
    StandinServer server{TimerSource::system()};
    QTemporaryDir dir;
    if (!server.listen() || !dir.isValid()) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    auto previous = diagnostics::setSink([](const QString&) {});
    // A signed-in session, so every request is stamped with its bearer token and checked by the protected route.
    auto keyValue = KeyValueStore::open(dir.path());
    std::shared_ptr<SecureStorageBackend> backend;
    if (secrets == Secrets::keychain)
        backend = std::make_shared<KeychainSecureStorageBackend>(QStringLiteral("mozhou-bench"));
    else
        backend = std::make_shared<InMemorySecureStorageBackend>();
    auto secure =
        std::make_shared<SecureStorage>(backend, [keyValue](const QString& key) { return keyValue->remove(key); });
    auto store = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
    const StandinTokenPair tokens = standinIssueTokens(server, 7);
    try {
        const AuthSessionSnapshot fresh = runToEnd(store->captureSnapshot());
        if (!runToEnd(store->beginSession(fresh, tokens.accessToken, tokens.refreshToken, QStringLiteral("7")))) {
            state.SkipWithError("sign-in was refused");
            diagnostics::setSink(previous);
            return;
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        diagnostics::setSink(previous);
        return;
    }
    auto refresh =
        std::make_shared<TokenRefreshClient>(store, server.baseUrl(), apiHttpClientOptions({}, TimerSource::system()));
    auto http = createHttpClient(server.baseUrl(), apiHttpClientOptions({}, TimerSource::system()),
                                 authSessionInterceptorFactory(store, refresh));
    if (http->interceptors().size() != 4) {
        state.SkipWithError("the client does not run all four stages");
        return;
    }
    ApiClient api(http);
    const QString probe = QStringLiteral("/standin/session");
    for (auto _ : state) {
        int pending = batch;
        bool refused = false;
        for (int i = 0; i < batch; ++i)
            runDetached(QStringLiteral("bench.request"), getCounted(&api, probe, &pending, &refused));
        while (pending > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (refused) {
            state.SkipWithError("the session route refused a request");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    http->close(true);
    refresh->dispose();
    if (secrets == Secrets::keychain)
        runToEnd(store->revokeCurrent());
    diagnostics::setSink(previous);
}

void BM_RequestThroughClient(benchmark::State& state) {
    requestsThroughClient(state, Secrets::memory, 1);
}
BENCHMARK(BM_RequestThroughClient)->Unit(benchmark::kMicrosecond);

void BM_RequestThroughClientKeychain(benchmark::State& state) {
    requestsThroughClient(state, Secrets::keychain, 1);
}
BENCHMARK(BM_RequestThroughClientKeychain)->Unit(benchmark::kMicrosecond);

void BM_EightConcurrentRequestsKeychain(benchmark::State& state) {
    requestsThroughClient(state, Secrets::keychain, 8);
}
BENCHMARK(BM_EightConcurrentRequestsKeychain)->Unit(benchmark::kMicrosecond);

// The same route and bearer through a bare QNetworkAccessManager, in the same run: the client's own cost is what it
// adds to this. Each iteration sends one request each way; "clientUs", "bareUs" and "clientOverBare" are the means.
// Every wait here blocks for the next event as the app's event loop does: a wait that polls keeps the UI thread busy
// and takes the cores the transfer threads need, which a loaded machine turns into noise larger than the difference.
void BM_ClientAgainstBareAccessManager(benchmark::State& state) {
    StandinServer server{TimerSource::system()};
    QTemporaryDir dir;
    if (!server.listen() || !dir.isValid()) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    auto previous = diagnostics::setSink([](const QString&) {});
    auto keyValue = KeyValueStore::open(dir.path());
    auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                  [keyValue](const QString& key) { return keyValue->remove(key); });
    auto store = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
    const StandinTokenPair tokens = standinIssueTokens(server, 7);
    const AuthSessionSnapshot fresh = runToEnd(store->captureSnapshot());
    if (!runToEnd(store->beginSession(fresh, tokens.accessToken, tokens.refreshToken, QStringLiteral("7")))) {
        state.SkipWithError("sign-in was refused");
        diagnostics::setSink(previous);
        return;
    }
    auto refresh =
        std::make_shared<TokenRefreshClient>(store, server.baseUrl(), apiHttpClientOptions({}, TimerSource::system()));
    auto http = createHttpClient(server.baseUrl(), apiHttpClientOptions({}, TimerSource::system()),
                                 authSessionInterceptorFactory(store, refresh));
    ApiClient api(http);
    QNetworkAccessManager bare;
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/standin/session")));
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + tokens.accessToken.toUtf8());
    qint64 clientNs = 0;
    qint64 bareNs = 0;
    long long clientAllocs = 0;
    long long bareAllocs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        long long allocsBefore = benchHeapAllocations();
        int pending = 1;
        bool refused = false;
        runDetached(QStringLiteral("bench.request"),
                    getCounted(&api, QStringLiteral("/standin/session"), &pending, &refused));
        while (pending > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        clientNs += timer.nsecsElapsed();
        clientAllocs += benchHeapAllocations() - allocsBefore;
        allocsBefore = benchHeapAllocations();
        timer.restart();
        QNetworkReply* reply = bare.get(request);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        refused = refused || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200;
        reply->readAll();
        // Deleted here: this loop is no event loop, so a deferred delete posted from it would never be delivered
        // and every later pass of both sides would walk the pile of them.
        delete reply;
        bareNs += timer.nsecsElapsed();
        bareAllocs += benchHeapAllocations() - allocsBefore;
        if (refused) {
            state.SkipWithError("the session route refused a request");
            break;
        }
    }
    const double n = double(std::max<qint64>(1, state.iterations()));
    state.counters["clientUs"] = double(clientNs) / 1e3 / n;
    state.counters["bareUs"] = double(bareNs) / 1e3 / n;
    state.counters["clientOverBare"] = bareNs > 0 ? double(clientNs) / double(bareNs) : 0.0;
    // Heap allocations of the whole process (both threads of each side) per request.
    state.counters["clientAllocs"] = double(clientAllocs) / n;
    state.counters["bareAllocs"] = double(bareAllocs) / n;
    http->close(true);
    refresh->dispose();
    diagnostics::setSink(previous);
}
BENCHMARK(BM_ClientAgainstBareAccessManager)->Unit(benchmark::kMicrosecond);

void BM_DecodeLargeReply(benchmark::State& state) {
    const QByteArray raw = networkBenchLargeReply(1024 * 1024);
    for (auto _ : state) {
        Json body = Json::parse(raw.constData(), raw.constData() + raw.size());
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_DecodeLargeReply)->Unit(benchmark::kMillisecond);

void BM_ReadLargeReplyFields(benchmark::State& state) {
    const QByteArray raw = networkBenchLargeReply(1024 * 1024);
    HttpResponse response;
    response.statusCode = 200;
    response.body = std::make_shared<const Json>(Json::parse(raw.constData(), raw.constData() + raw.size()));
    const QString context = QStringLiteral("catalogue");
    for (auto _ : state) {
        const Json list = requireApiResultList(response, context);
        qint64 total = 0;
        for (const Json& item : list) {
            total += requirePositiveIntField(item, "id", context);
            total += requireNonNegativeIntField(item, "points", context);
            total += requireStringField(item, "name", context).size();
            total += optionalStringField(item, "coverUrl", context).size();
            total += requireBoolField(item, "published", context) ? 1 : 0;
            total += static_cast<qint64>(requireListField(item, "tags", context).size());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_ReadLargeReplyFields)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
