#pragma once

#include "core/scope/Scope.h"
#include "design/DesignEnums.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/storyboard/controller/StoryboardStepActions.h"

#include <functional>
#include <optional>

namespace mz {

// What the page lends the storyboard step's screen besides its view data.
struct StoryboardStepPort {
    // The scope the shot-video quotes live in; none in tests that price nothing.
    Scope* scope = nullptr;
    // The key of the controller the screen shows (`workbenchControllerKeyOf` of its route), whose state holds the
    // shots' drafts; none: the project's.
    std::optional<qint64> controllerKey;
    StoryboardStepForwarders forwarders;
    std::function<WorkbenchState()> state;
    std::function<void()> goToAssets;
    std::function<void()> goToPreview;
    std::function<void()> invalidateAssetSources;
    std::function<void()> showStyleGallery;
    std::function<void()> showCustomStyleDialog;
    std::function<void(const QString& ratio)> selectAspectRatio;
    std::function<void()> retrySettings;
    // Shows the result of a command the screen starts (its failure in the warning or error tone).
    std::function<void(std::function<QCoro::Task<WorkbenchCommandResult<>>()> command)> runWithResultToast;
    // Starts (or joins) the quote of a shot video without waiting for it.
    std::function<void(const ShotVideoQuoteKey& key)> warmQuote;
    // The screen's toasts; by default the design system's queue over the dialog context.
    std::function<void(AppFeedbackTone tone, QString message)> toast;
};

} // namespace mz
