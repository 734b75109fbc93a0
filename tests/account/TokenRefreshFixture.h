#pragma once

// Shared by the account unit tests and the integration tests of the authenticated request stack: a session store
// over in-memory secrets and a temporary key-value store, and a scripted service that sits at the end of an HTTP
// client's chain in place of the network.

#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/network/HttpClient.h"
#include "core/result/JsonFwd.h"
#include "core/result/ReplyTape.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"
#include "features/account/session/AuthSessionQuarantineMarker.h"
#include "features/account/session/AuthSessionStore.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace mz::test {

// The secrets (which outlive a run), the key-value directory and the store of the current run.
struct SessionFixture {
    QTemporaryDir dir;
    std::shared_ptr<InMemorySecureStorageBackend> secrets = std::make_shared<InMemorySecureStorageBackend>();
    std::shared_ptr<FailingSecureStorageBackend> backend = std::make_shared<FailingSecureStorageBackend>(secrets);
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<AuthSessionStore> store;

    SessionFixture() { start(); }

    void start() {
        keyValue = KeyValueStore::open(dir.path());
        auto kv = keyValue;
        auto secure = std::make_shared<SecureStorage>(backend, [kv](const QString& key) { return kv->remove(key); });
        store = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
    }
    // The next run of the app over the same secrets and files.
    void restart() {
        store.reset();
        keyValue.reset();
        start();
    }
    // A run that starts with the quarantine marker stored: the store has no usable session until a sign-in.
    void startQuarantined() {
        keyValue->writeString(storageKeys::authSessionQuarantine, AuthSessionQuarantineMarker::value);
        restart();
        test::await(store->captureSnapshot());
    }

    AuthSessionSnapshot capture() { return test::await(store->captureSnapshot()); }
    AuthSessionSnapshot signIn(const QString& access, const QString& refresh, const QString& user) {
        auto snapshot = test::await(store->beginSession(capture(), access, refresh, user));
        if (!snapshot)
            throw std::runtime_error("sign-in was refused");
        return *snapshot;
    }
    std::optional<QString> storedAccess() { return test::await(store->readAccessToken()); }
    std::optional<QString> storedRefresh() { return test::await(store->readRefreshToken()); }
};

// The end of a chain in place of the network: each request gets the handler's reply (a status with a JSON body,
// or a transport failure) and passes the chain's response or error steps as a real reply would. While `hold` is
// set, requests wait until released or until their cancel token fires.
class ScriptedService final : public HttpInterceptor {
public:
    struct Reply {
        int status = 200;
        Json body = Json::object();
        std::optional<HttpErrorKind> failure;
    };
    using Handler = std::function<Reply(const HttpRequest& request)>;

    Handler handler = [](const HttpRequest&) { return Reply{}; };
    bool hold = false;
    // Per request that arrived: its path, its Authorization header and its JSON body.
    QStringList paths;
    QList<QByteArray> authorizations;
    QList<Json> bodies;

    int heldCount() const { return static_cast<int>(m_gates.size()); }
    void releaseAll() {
        auto gates = std::move(m_gates);
        m_gates.clear();
        for (auto& gate : gates)
            gate.complete();
    }

    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override {
        paths << request->path;
        authorizations << request->header("Authorization");
        bodies << (request->jsonBody ? *request->jsonBody : Json());
        if (hold) {
            SharedPromise<void> gate;
            m_gates.push_back(gate);
            CancelRegistration onCancel(request->cancelToken, [gate]() mutable { gate.complete(); });
            co_await gate.future();
            if (request->cancelToken.isCancelled())
                co_return InterceptorStep::reject(cancelError(request, request->cancelToken.reason()), true);
        }
        const Reply reply = handler(*request);
        if (reply.failure)
            co_return InterceptorStep::reject(HttpError(*reply.failure, request, std::nullopt, QStringLiteral("down")),
                                              true);
        HttpResponse response;
        response.statusCode = reply.status;
        // A 2xx reply to a request that asks for a tape comes on one, as the client gives it.
        if (request->replyOnTape && reply.status >= 200 && reply.status < 300)
            response.tape = ReplyTape::read(QByteArray::fromStdString(reply.body.dump()));
        else
            response.body = std::make_shared<Json>(reply.body);
        response.request = request;
        if (reply.status >= 200 && reply.status < 300)
            co_return InterceptorStep::resolve(response, true);
        co_return InterceptorStep::reject(HttpError(HttpErrorKind::badResponse, request, response,
                                                    QStringLiteral("HTTP status %1").arg(reply.status)),
                                          true);
    }

private:
    std::deque<SharedPromise<void>> m_gates;
};

} // namespace mz::test
