#pragma once

#include "core/async/ManualUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthRepo.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mz::test {

// A held call waits on its gate until the test opens it.
struct Gate {
    // Its own dispatcher, run at once: the held call goes on inside open(), as the tests expect.
    std::shared_ptr<ManualUiDispatcher> dispatcher = std::make_shared<ManualUiDispatcher>();
    SharedPromise<void> promise{*dispatcher};
    void open() {
        promise.complete();
        dispatcher->runPosted();
    }
};

// One scripted operation of a double: counts calls, may hold each call on a fresh gate, then answers with its
// failure (thrown) or its value.
template <class T> struct Scripted {
    int calls = 0;
    bool hold = false;
    std::deque<std::shared_ptr<Gate>> held;
    std::optional<AppFailure> failure;
    std::optional<mz::detail::StoredValue<T>> value;
    // Runs when a call arrives (after counting, before holding).
    std::function<void()> onCall;

    QCoro::Task<T> run() {
        ++calls;
        if (onCall)
            onCall();
        if (hold) {
            auto gate = std::make_shared<Gate>();
            held.push_back(gate);
            co_await gate->promise.future();
        }
        if (failure)
            throw *failure;
        // As a const reference: QCoro 0.8 moves from a non-const lvalue handed to co_return, which would empty
        // the scripted value after its first use.
        if constexpr (!std::is_void_v<T>)
            co_return std::as_const(*value);
    }

    // Lets the oldest held call go on.
    void releaseOne() {
        auto gate = held.front();
        held.pop_front();
        gate->open();
    }
};

// The service as the account repository sees it, scripted per request.
class FakeAuthRemoteDataSource final : public AuthRemoteDataSource {
public:
    Scripted<AuthIdentity> me;
    Scripted<SmsLoginResponse> login;
    Scripted<void> sendCode;
    Scripted<void> logoutCall;
    Scripted<void> cancel;
    Scripted<void> sendCancelCode;
    Scripted<QString> cancellationPhone;

    QString lastPhone;
    QString lastCode;
    std::optional<QString> logoutToken;
    std::optional<AuthSessionSnapshot> cancelSnapshot;

    QCoro::Task<AuthIdentity> fetchCurrentUser() override { return me.run(); }
    QCoro::Task<SmsLoginResponse> loginWithSms(QString phone, QString code, QString) override {
        lastPhone = phone;
        lastCode = code;
        return login.run();
    }
    QCoro::Task<> sendSmsCode(QString phone) override {
        lastPhone = phone;
        return sendCode.run();
    }
    QCoro::Task<> logout(std::optional<QString> accessToken) override {
        logoutToken = accessToken;
        return logoutCall.run();
    }
    QCoro::Task<> cancelAccount(QString code, AuthSessionSnapshot snapshot) override {
        lastCode = code;
        cancelSnapshot = snapshot;
        return cancel.run();
    }
    QCoro::Task<> sendAccountCancellationCode(QString phone) override {
        lastPhone = phone;
        return sendCancelCode.run();
    }
    QCoro::Task<QString> fetchAccountCancellationPhone() override { return cancellationPhone.run(); }
};

// A repository whose every answer the test gives: a call returns the next queued result, or waits for one when
// none is queued and `hold` is set.
template <class T> struct RepoReplies {
    int calls = 0;
    std::deque<Result<T>> queued;
    std::deque<SharedPromise<Result<T>>> waiting;
    // The waiting calls go on inside answer(): the promises resume them through this dispatcher, run at once.
    std::shared_ptr<ManualUiDispatcher> dispatcher = std::make_shared<ManualUiDispatcher>();

    QCoro::Task<Result<T>> next() {
        ++calls;
        if (!queued.empty()) {
            Result<T> result = queued.front();
            queued.pop_front();
            co_return result;
        }
        SharedPromise<Result<T>> promise(*dispatcher);
        waiting.push_back(promise);
        co_return co_await promise.future();
    }

    // Answers the oldest waiting call.
    void answer(Result<T> result) {
        auto promise = waiting.front();
        waiting.pop_front();
        promise.complete(std::move(result));
        dispatcher->runPosted();
    }
};

class FakeAuthRepo final : public AuthRepo {
public:
    RepoReplies<std::optional<AuthIdentity>> identity;
    RepoReplies<bool> update;
    RepoReplies<SmsLoginResult> login;
    RepoReplies<void> sendCode;
    RepoReplies<void> logoutReplies;
    RepoReplies<bool> expire;
    RepoReplies<void> cancel;
    RepoReplies<void> sendCancelCode;
    RepoReplies<QString> cancellationPhone;
    RepoReplies<std::optional<QString>> token;

    std::optional<AuthIdentity> updatedIdentity;

    QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() override { return identity.next(); }
    QCoro::Task<Result<bool>> updateCurrentIdentity(AuthIdentity value) override {
        updatedIdentity = value;
        return update.next();
    }
    QCoro::Task<Result<SmsLoginResult>> loginWithSms(QString, QString, QString) override { return login.next(); }
    QCoro::Task<Result<void>> sendSmsCode(QString) override { return sendCode.next(); }
    QCoro::Task<Result<void>> logout() override { return logoutReplies.next(); }
    QCoro::Task<Result<bool>> expireSession(AuthSessionSnapshot) override { return expire.next(); }
    QCoro::Task<Result<void>> cancelAccount(QString) override { return cancel.next(); }
    QCoro::Task<Result<void>> sendAccountCancellationCode(QString) override { return sendCancelCode.next(); }
    QCoro::Task<Result<QString>> getAccountCancellationPhone() override { return cancellationPhone.next(); }
    QCoro::Task<Result<std::optional<QString>>> getAccessToken() override { return token.next(); }
};

inline AuthIdentity identityOf(const QString& id, const QString& name = QStringLiteral("用户")) {
    return AuthIdentity{id, name, std::nullopt, std::nullopt};
}

} // namespace mz::test
