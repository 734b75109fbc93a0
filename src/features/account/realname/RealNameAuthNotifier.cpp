/*
 * Loads and submits the real-name status for one account at a time and publishes the outcome as a
 * single LoadState. Each request takes a number from m_requestCounter and a copy of the account,
 * and its answer is applied only if both still match after the wait. Loads and submissions share
 * that counter, so whichever starts last wins. An account change or disposal also advances it,
 * which invalidates what is running. The providers at the end build the notifier, tie it to the
 * session and expose its state to listeners.
 */
#include "features/account/realname/RealNameAuthNotifier.h"

#include "core/scope/FollowState.h"
#include "features/account/api/FollowAccount.h"

#include <QPointer>

namespace mz {

using RealNameAuthNotifierSelf = QPointer<RealNameAuthNotifier>;

QString RealNameSubmitResult::toString() const {
    return QStringLiteral("RealNameSubmitResult(ok: %1, message: %2)")
        .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), message.value_or(QStringLiteral("null")));
}

QString realNameFailureMessage(const AppFailure& failure) {
    // Only a business refusal has text meant for the user; a blank one falls through to the
    // general message.
    if (failure.is<BusinessFailure>() && !failure.message().trimmed().isEmpty())
        return failure.message().trimmed();
    return failure.userMessage();
}

struct RealNameAuthNotifier::Ops {
    static QCoro::Task<> load(RealNameAuthNotifierSelf self) {
        // Signed out, there is nothing to ask for: the state stays loading and no request number
        // is used.
        if (!self->m_account) {
            self->setState(LoadState<RealNameStatus>::loading());
            co_return;
        }
        const int request = ++self->m_requestCounter;
        const auto account = self->m_account;
        self->setState(LoadState<RealNameStatus>::loading());
        auto repo = self->m_repo();
        auto fetch = repo->getStatus();
        const Result<RealNameStatus> result = co_await std::move(fetch);
        // If this load took number 1 and a submission then took 2, the load's answer is dropped
        // here and the submission decides the state.
        if (!self || !self->isCurrent(request, account))
            co_return;
        if (result.isSuccess())
            self->setState(LoadState<RealNameStatus>::data(result.value()));
        else
            self->setState(LoadState<RealNameStatus>::error(realNameFailureMessage(result.failure())));
    }

    static QCoro::Task<RealNameSubmitResult> submit(RealNameAuthNotifierSelf self, QString realName, QString idCard) {
        // Checked before a number is taken, so a refused second call does not invalidate the
        // running submission.
        if (self->m_submitting)
            co_return RealNameSubmitResult{false, realNameMessages::submitting};
        if (!self->m_account)
            co_return RealNameSubmitResult{false, realNameMessages::signedOut};
        self->m_submitting = true;
        const int request = ++self->m_requestCounter;
        const auto account = self->m_account;
        // Clears the flag however the submission ends, unless the notifier went away or the account changed
        // meanwhile (which has cleared it already and may have a new submission running).
        struct Finish {
            RealNameAuthNotifierSelf self;
            std::optional<SessionIdentity> account;
            ~Finish() {
                if (self && !self->m_disposed && self->m_account == account)
                    self->m_submitting = false;
            }
        } finish{self, account};

        auto repo = self->m_repo();
        auto sending = repo->submit(realName, idCard);
        const Result<RealNameStatus> result = co_await std::move(sending);
        // The caller is told to retry, but the state is left to whatever superseded this request.
        // The service may still have processed the submission.
        if (!self || !self->isCurrent(request, account))
            co_return RealNameSubmitResult{false, realNameMessages::stale};
        if (result.isFailure()) {
            const QString message = realNameFailureMessage(result.failure());
            // Listeners run inside setState, before Finish is destroyed, so they still see
            // isSubmitting() as true.
            self->setState(LoadState<RealNameStatus>::error(message));
            co_return RealNameSubmitResult{false, message};
        }
        self->setState(LoadState<RealNameStatus>::data(result.value()));
        // An answer that does not verify the account is still stored as data, so the state shows
        // the new status while the caller gets ok false.
        if (result.value().isVerified())
            co_return RealNameSubmitResult{true, std::nullopt};
        co_return RealNameSubmitResult{false, realNameMessages::notPassed};
    }

    // Takes the future by value, so a waiting caller keeps its own handle when setAccount() resets
    // m_pendingLoad.
    static QCoro::Task<> join(SharedFuture<void> future) { co_await future; }
};

RealNameAuthNotifier::RealNameAuthNotifier(RepoSource repo, std::optional<SessionIdentity> account, QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_account(std::move(account)) {}

RealNameAuthNotifier::~RealNameAuthNotifier() = default;

bool RealNameAuthNotifier::isCurrent(int request, const std::optional<SessionIdentity>& account) const {
    return !m_disposed && m_requestCounter == request && m_account == account;
}

void RealNameAuthNotifier::setState(LoadState<RealNameStatus> state) {
    // Equal states are not announced, for instance loading set again at the start of a first load.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> RealNameAuthNotifier::loadStatus() {
    // A finished load is replaced, so calling again after completion fetches anew; only an
    // unfinished one is shared.
    if (!m_pendingLoad.isValid() || m_pendingLoad.isDone())
        m_pendingLoad = SharedFuture<void>::fromTask(Ops::load(RealNameAuthNotifierSelf(this)));
    return Ops::join(m_pendingLoad);
}

QCoro::Task<RealNameSubmitResult> RealNameAuthNotifier::submit(QString realName, QString idCard) {
    return Ops::submit(RealNameAuthNotifierSelf(this), std::move(realName), std::move(idCard));
}

void RealNameAuthNotifier::setAccount(std::optional<SessionIdentity> account) {
    if (account == m_account)
        return;
    // The new account and the resets come before setState(), because a listener may call
    // loadStatus() at once and must start from the new account.
    m_account = std::move(account);
    ++m_requestCounter;
    // Without this, the next loadStatus() could join the former account's load, whose answer is
    // dropped, and the state would stay loading.
    m_pendingLoad = {};
    // Cleared here because the former account's Finish sees a different account and leaves the
    // flag alone.
    m_submitting = false;
    setState(LoadState<RealNameStatus>::loading());
}

void RealNameAuthNotifier::dispose() {
    m_disposed = true;
    ++m_requestCounter;
}

const Provider<std::shared_ptr<RealNameAuthNotifier>> realNameAuthNotifierProvider{
    "realNameAuthNotifierProvider", [](Ref& ref) {
        // Copied because the repo source outlives this call's reference; the repo is looked up at
        // each load or submission.
        Ref repoRef = ref;
        auto notifier = std::make_shared<RealNameAuthNotifier>(
            RealNameAuthNotifier::RepoSource([repoRef]() mutable { return repoRef.read(realNameAuthRepoProvider); }),
            sessionIdentityOf(ref.read(authSessionViewProvider)));
        followAccount(ref, notifier);
        return notifier;
    }};

const Provider<LoadState<RealNameStatus>> realNameStatusProvider{
    "realNameStatusProvider", [](Ref& ref) {
        // Each stateChanged() passes through here to the provider's listeners, the dialog
        // controller among them.
        auto notifier = ref.watch(realNameAuthNotifierProvider);
        return followState(ref, notifier.get(), &RealNameAuthNotifier::stateChanged);
    }};

} // namespace mz
