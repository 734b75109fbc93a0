#pragma once

#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/result/AppFailure.h"
#include "core/result/JsonFwd.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

namespace mz::test {

// Answers every quote at once as submittable, expiring `expiresIn` after the clock's time, and records the requests.
struct FakeQuoteApi final : WorkbenchV2QuoteApi {
    explicit FakeQuoteApi(ManualClock& clock) : WorkbenchV2QuoteApi(nullptr), clock(&clock) {}
    ManualClock* clock;
    std::chrono::seconds expiresIn{100};
    bool enough = true;
    QList<Json> bodies;
    // Waits for the cancel token instead of answering.
    bool hang = false;
    QString cancelReason;
    QCoro::Task<WorkbenchV2Quote> fetchQuote(WorkbenchV2QuoteRequest request, CancelToken token) override {
        // Recorded before the hang, so a request that ends up cancelled is listed too.
        bodies.append(request.toWireJson());
        if (hang) {
            co_await token.whenCancelled();
            cancelReason = token.reason();
            throw CancelledFailure(token.reason());
        }
        WorkbenchV2Quote quote;
        quote.projectId = request.projectId();
        quote.task = request.pricingTaskKey();
        quote.contextVersion = quote.quantity = 1;
        quote.totalPoints = quote.unitPoints = 120;
        quote.balance = 500;
        quote.enough = enough;
        quote.canSubmit = true;
        // Carries the request's key, so a test can tell which request a quote answered.
        quote.pointQuoteToken = QStringLiteral("tok-") + request.idempotencyKey();
        // Cut to whole seconds: at 10.7 s with the default 100 the quote expires at 110 s.
        quote.pointQuoteExpiresAt = std::chrono::floor<std::chrono::seconds>(clock->now()) + expiresIn;
        co_return WorkbenchV2Quote::make(quote);
    }
};

struct CountingBalanceRepo final : BalanceRepo {
    CountingBalanceRepo() : BalanceRepo(nullptr) {}
    int calls = 0;
    QCoro::Task<Result<qint64>> getBalance() override {
        ++calls;
        co_return Result<qint64>(NetworkFailure(QStringLiteral("offline")));
    }
};

// A scope whose quotes answer at once: 120 points, enough, submittable.
struct PricedQuoteScope {
    // Order matters: api needs the clock, and the scope, built last and destroyed first, points at
    // clock and ids.
    ManualClock clock;
    ScriptedIdSource ids;
    std::shared_ptr<FakeQuoteApi> api = std::make_shared<FakeQuoteApi>(clock);
    Scope scope{
        {clockProvider.overrideWithValue(&clock), timerSourceProvider.overrideWithValue(&clock),
         balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(std::make_shared<CountingBalanceRepo>())),
         authSessionViewProvider.overrideWithValue(AuthSessionView()), idSourceProvider.overrideWithValue(&ids),
         workbenchV2QuoteApiProvider.overrideWithValue(std::shared_ptr<WorkbenchV2QuoteApi>(api))}};
};

} // namespace mz::test
