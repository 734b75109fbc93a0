#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/account/realname/RealNameAuthRepo.h"
#include "features/account/realname/RealNameStatus.h"

#include "core/async/SharedFuture.h"
#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// What a submission came to.
struct RealNameSubmitResult {
    bool ok = false;
    std::optional<QString> message;

    bool operator==(const RealNameSubmitResult&) const = default;
    QString toString() const;
};

namespace realNameMessages {
inline const QString submitting = QStringLiteral("认证提交中，请稍候");
inline const QString signedOut = QStringLiteral("请先登录");
inline const QString stale = QStringLiteral("认证状态已变更，请重试");
inline const QString notPassed = QStringLiteral("认证未通过，请检查信息");
} // namespace realNameMessages

// What the user is told about a failure: the service's own refusal message when it gave one, else the
// user-facing message of the failure kind.
QString realNameFailureMessage(const AppFailure& failure);

// The signed-in account's real-name status (loading, data or error). Account-scoped: a change of the session
// identity drops whatever is on its way and goes back to loading. Loads share one request; a request counter and
// the account key recognise late results, which are dropped without touching the state.
class RealNameAuthNotifier : public QObject {
    Q_OBJECT

public:
    using RepoSource = std::function<std::shared_ptr<RealNameAuthRepo>()>;

    RealNameAuthNotifier(RepoSource repo, std::optional<SessionIdentity> account, QObject* parent = nullptr);
    ~RealNameAuthNotifier() override;

    const LoadState<RealNameStatus>& state() const { return m_state; }
    const std::optional<SessionIdentity>& account() const { return m_account; }
    bool isSubmitting() const { return m_submitting; }

    // Completes when the load ends; a load already on its way is joined, not repeated.
    QCoro::Task<> loadStatus();
    QCoro::Task<RealNameSubmitResult> submit(QString realName, QString idCard);

    // The provider reports every change of the session view here.
    void setAccount(std::optional<SessionIdentity> account);
    // Drops every late result for good.
    void dispose();

signals:
    void stateChanged();

private:
    struct Ops;
    friend struct Ops;

    void setState(LoadState<RealNameStatus> state);
    bool isCurrent(int request, const std::optional<SessionIdentity>& account) const;

    RepoSource m_repo;
    std::optional<SessionIdentity> m_account;
    LoadState<RealNameStatus> m_state = LoadState<RealNameStatus>::loading();
    int m_requestCounter = 0;
    bool m_disposed = false;
    bool m_submitting = false;
    SharedFuture<void> m_pendingLoad;
};

extern const Provider<std::shared_ptr<RealNameAuthNotifier>> realNameAuthNotifierProvider;
// The notifier's state, replaced whole on every change: watch this to follow it.
extern const Provider<LoadState<RealNameStatus>> realNameStatusProvider;

} // namespace mz
