#pragma once

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace mz {

class ScriptStepViewModel;

// Watches the script generation quote for the view model's current inputs and hands each state of it to the view
// model. While the inputs cannot be priced nothing is watched (the quote counts as loading); a new key drops the
// old watch, so a quote nobody shows is released. A watched quote is fetched again 30 s before it expires, so the
// price shown is always one a press can still use.
class ScriptStepQuoteWatch : public QObject {
    Q_OBJECT

public:
    ScriptStepQuoteWatch(Scope& scope, ScriptStepViewModel* model, QObject* parent = nullptr);

private:
    void follow();
    void refetchBeforeExpiry(const std::optional<PricingOperationSession>& session);

    Scope* m_scope;
    QPointer<ScriptStepViewModel> m_model;
    std::optional<ScriptGenerationQuoteKey> m_key;
    Subscription m_subscription;
    std::unique_ptr<ScopedTimer> m_expiry;
};

} // namespace mz
