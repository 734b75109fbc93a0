#pragma once

#include "features/account/api/AuthSessionView.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// Hands every change of the signed-in account to `notifier` (setAccount) and disposes it with its provider value.
template <class Notifier> void followAccount(Ref& ref, const std::shared_ptr<Notifier>& notifier) {
    std::weak_ptr<Notifier> weak = notifier;
    ref.listen<AuthSessionView>(authSessionViewProvider, [weak](const AuthSessionView&, const AuthSessionView& next) {
        if (auto n = weak.lock()) n->setAccount(sessionIdentityOf(next));
    });
    ref.onDispose([weak]() {
        if (auto n = weak.lock()) n->dispose();
    });
}

} // namespace mz
