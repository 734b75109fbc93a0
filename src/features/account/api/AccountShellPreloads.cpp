/*
 * Implements the shell's preloads by forwarding to the account's state holders. Each call looks
 * its holder up in the scope at that moment, so none is created or kept by this object. Two
 * preloads return a task to wait on; the profile reload runs detached.
 */
#include "features/account/api/AccountShellPreloads.h"

#include "core/async/Detached.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/PersonalCentreNotifier.h"
#include "features/account/realname/RealNameAuthNotifier.h"

namespace mz {

namespace {
class ScopeAccountShellPreloads final : public AccountShellPreloads {
public:
    explicit ScopeAccountShellPreloads(Scope& scope) : m_scope(&scope) {}
    QCoro::Task<> refreshMyDramas() override { return m_scope->read(myDramasControllerProvider)->refresh(); }
    QCoro::Task<> loadRealNameStatus() override { return m_scope->read(realNameAuthNotifierProvider)->loadStatus(); }
    void reloadProfile() override {
        runDetached(QStringLiteral("app_shell.reload_profile"),
                    m_scope->read(personalCentreNotifierProvider)->reloadProfile());
    }

private:
    // Not owned: the scope must outlive this object, which callers may hold through a shared
    // pointer.
    Scope* m_scope;
};
} // namespace

const Provider<std::shared_ptr<AccountShellPreloads>> accountShellPreloadsProvider{
    "accountShellPreloadsProvider", [](Ref& ref) -> std::shared_ptr<AccountShellPreloads> {
        return std::make_shared<ScopeAccountShellPreloads>(ref.scope());
    }};

} // namespace mz
