#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <functional>
#include <optional>

namespace mz {

class UiDispatcher;
class WorkbenchController;

// When the page normalises the settings of the shown project against the catalogue: once a step view is built and
// the state has no settings yet (after the build, never inside it), and whenever a catalogue arrives that the state
// has no settings for or that differs from the previous one. Only while the shown step takes part (the page says
// which: script, assets and storyboard, not preview).
class WorkbenchModelOptionsNormalisation {
public:
    struct Sources {
        // The page's current controller, or null.
        std::function<WorkbenchController*()> controller;
        std::function<bool()> stepTakesPart;
        // Optional: a catalogue arrived that differs from the previous one (the first one included).
        std::function<void()> catalogueChanged;
    };

    WorkbenchModelOptionsNormalisation(Scope& scope, UiDispatcher& dispatcher, Sources sources);

    // Called while a step view builds.
    void onBuild();

private:
    void apply(const WorkbenchModelOptions& options);

    Scope* m_scope;
    UiDispatcher* m_dispatcher;
    Sources m_sources;
    std::optional<WorkbenchModelOptions> m_previous;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Subscription m_listening;
};

} // namespace mz
