/*
 * Declares the repository through which callers read and submit the real-name verification, with
 * failures arriving as values to inspect instead of exceptions to catch. Callers depend on the
 * abstract class and obtain the shared instance from the provider.
 */
#pragma once

#include "features/account/realname/RealNameStatus.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// A forward declaration is enough, since std::shared_ptr may be held to an incomplete type.
class RealNameAuthRemoteDataSource;

// The real-name verification as results; never throws.
class RealNameAuthRepo {
public:
    virtual ~RealNameAuthRepo();
    virtual QCoro::Task<Result<RealNameStatus>> getStatus() = 0;
    // The status after the submission.
    virtual QCoro::Task<Result<RealNameStatus>> submit(QString realName, QString idCard) = 0;
};

class DefaultRealNameAuthRepo final : public RealNameAuthRepo {
public:
    explicit DefaultRealNameAuthRepo(std::shared_ptr<RealNameAuthRemoteDataSource> remote);
    QCoro::Task<Result<RealNameStatus>> getStatus() override;
    QCoro::Task<Result<RealNameStatus>> submit(QString realName, QString idCard) override;

private:
    std::shared_ptr<RealNameAuthRemoteDataSource> m_remote;
};

extern const Provider<std::shared_ptr<RealNameAuthRepo>> realNameAuthRepoProvider;

} // namespace mz
