#pragma once

#include "features/account/agreements/AgreementDocument.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class AgreementRemoteDataSource;

// The agreements as values: every failure arrives as a Result failure.
class AgreementRepository {
public:
    virtual ~AgreementRepository();
    virtual QCoro::Task<Result<AgreementDocument>> fetchDetail(AgreementCode code) = 0;
};

class DefaultAgreementRepository final : public AgreementRepository {
public:
    explicit DefaultAgreementRepository(std::shared_ptr<AgreementRemoteDataSource> remote);
    QCoro::Task<Result<AgreementDocument>> fetchDetail(AgreementCode code) override;

private:
    std::shared_ptr<AgreementRemoteDataSource> m_remote;
};

extern const Provider<std::shared_ptr<AgreementRepository>> agreementRepositoryProvider;

// One agreement, fetched when first watched and kept until invalidated (the retry buttons invalidate it).
extern const ProviderFamily<AsyncValue<AgreementDocument>, AgreementCode> agreementDetailProvider;

// Both agreements loaded (the value carries nothing): data once both have data, an error as soon as either failed,
// loading otherwise.
extern const Provider<AsyncValue<bool>> agreementsReadyProvider;

// Fetches both agreements again (the consent row's retry).
void reloadAgreements(Scope& scope);

} // namespace mz
