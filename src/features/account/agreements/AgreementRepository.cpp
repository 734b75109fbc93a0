/*
 * Puts the agreements behind providers: a repository that returns failures as values, one cached
 * document per code, and a combined readiness. A fetch runs from the data source through
 * guardRepositoryCall into a Result, which documentOrThrow opens again for the async provider. The
 * readiness watches both documents, so invalidating them rebuilds it too.
 */
#include "features/account/agreements/AgreementRepository.h"

#include "features/account/agreements/AgreementRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

namespace {

// Holds the data source in its own frame, so the fetch does not depend on the closure that started
// it.
QCoro::Task<AgreementDocument> fetchFromRemote(std::shared_ptr<AgreementRemoteDataSource> remote, AgreementCode code) {
    co_return co_await remote->fetchDetail(code);
}

QCoro::Task<Result<AgreementDocument>> guardedFetch(std::shared_ptr<AgreementRemoteDataSource> remote,
                                                    AgreementCode code) {
    auto action = [remote, code]() { return fetchFromRemote(remote, code); };
    co_return co_await guardRepositoryCall(QStringLiteral("AgreementRepository.fetchDetail"), action);
}

// The document, or the failure thrown.
QCoro::Task<AgreementDocument> documentOrThrow(std::shared_ptr<AgreementRepository> repository, AgreementCode code) {
    Result<AgreementDocument> result = co_await repository->fetchDetail(code);
    // The failure goes back to being an exception here because the async family takes a task of
    // the plain document, not of a Result.
    co_return std::move(result).valueOrThrow();
}

// Completes with true once both futures have succeeded. They are awaited in turn, so a failure of
// the first is rethrown without waiting for the second.
QCoro::Task<bool> bothLoaded(SharedFuture<AgreementDocument> first, SharedFuture<AgreementDocument> second) {
    co_await first;
    co_await second;
    co_return true;
}

} // namespace

AgreementRepository::~AgreementRepository() = default;

DefaultAgreementRepository::DefaultAgreementRepository(std::shared_ptr<AgreementRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Result<AgreementDocument>> DefaultAgreementRepository::fetchDetail(AgreementCode code) {
    return guardedFetch(m_remote, code);
}

const Provider<std::shared_ptr<AgreementRepository>> agreementRepositoryProvider{
    "agreementRepositoryProvider", [](Ref& ref) -> std::shared_ptr<AgreementRepository> {
        return std::make_shared<DefaultAgreementRepository>(ref.watch(agreementRemoteDataSourceProvider));
    }};

const ProviderFamily<AsyncValue<AgreementDocument>, AgreementCode> agreementDetailProvider =
    makeAsyncFamily<AgreementDocument, AgreementCode>(
        "agreementDetailProvider", [](Ref& ref, const AgreementCode& code) {
            return documentOrThrow(ref.watch(agreementRepositoryProvider), code);
        });

const Provider<AsyncValue<bool>> agreementsReadyProvider{
    "agreementsReadyProvider", [](Ref& ref) {
        // Rebuilt whenever either document moves on, so the kind follows both at once.
        const auto user = ref.watch(agreementDetailProvider(AgreementCode::userAgreement));
        // Both are watched before any branch, so a failed user agreement does not keep the privacy
        // policy from being fetched.
        const auto privacy = ref.watch(agreementDetailProvider(AgreementCode::privacyPolicy));
        AsyncValue<bool> ready;
        ready.future = SharedFuture<bool>::fromTask(bothLoaded(user.future, privacy.future));
        // Errors are tested before data: with the user agreement loaded and the privacy policy
        // failed, the result is the privacy policy's error. If both failed, the user agreement's
        // error is the one reported.
        if (user.hasError() || privacy.hasError()) {
            ready.kind = AsyncValue<bool>::Kind::error;
            ready.error = user.hasError() ? user.error : privacy.error;
        } else if (user.hasData() && privacy.hasData()) {
            ready.kind = AsyncValue<bool>::Kind::data;
            ready.value = true;
        }
        // With neither an error nor both values, `kind` keeps its default, and `future` still lets
        // a caller wait for the outcome.
        return ready;
    }};

void reloadAgreements(Scope& scope) {
    // Both in one pass, so the readiness is rebuilt once.
    scope.invalidate(agreementDetailProvider);
}

} // namespace mz
