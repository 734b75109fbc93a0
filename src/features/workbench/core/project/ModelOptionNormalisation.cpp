/*
 * Keeps the shown project's settings in line with the model catalogue. The constructor's listener
 * receives each catalogue, applies it through the page's controller when the step takes part, then
 * remembers it in m_previous. onBuild() reuses that remembered catalogue for a view whose state
 * has no settings yet, by way of a posted task. Both paths end in apply(), which asks for the
 * controller again and does nothing without one.
 */
#include "ModelOptionNormalisation.h"

#include "core/async/UiDispatcher.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"

namespace mz {

WorkbenchModelOptionsNormalisation::WorkbenchModelOptionsNormalisation(Scope& scope, UiDispatcher& dispatcher,
                                                                       Sources sources)
    : m_scope(&scope), m_dispatcher(&dispatcher), m_sources(std::move(sources)) {
    std::function<void(const std::optional<AsyncValue<WorkbenchModelOptions>>&,
                       const AsyncValue<WorkbenchModelOptions>&)>
        listener = [this](const std::optional<AsyncValue<WorkbenchModelOptions>>&,
                          const AsyncValue<WorkbenchModelOptions>& next) {
            // A loading or failed read leaves m_previous alone, so the next catalogue is compared
            // with the last one that arrived.
            if (!next.hasData() || !next.value)
                return;
            const WorkbenchModelOptions options = *next.value;
            const bool changed = !m_previous || !(*m_previous == options);
            WorkbenchController* controller = m_sources.controller();
            if (controller && m_sources.stepTakesPart() &&
                shouldApplyModelOptions(controller->state(), m_previous, options))
                apply(options);
            // Stored only after the decision above, which needs the old value, and before
            // catalogueChanged runs. It is stored even when the step takes no part, so that
            // onBuild() can use it later.
            m_previous = options;
            if (changed && m_sources.catalogueChanged)
                m_sources.catalogueChanged();
        };
    m_listening = scope.listen(workbenchModelOptionsProvider, std::move(listener), FireImmediately{});
}

void WorkbenchModelOptionsNormalisation::onBuild() {
    WorkbenchController* controller = m_sources.controller();
    if (!controller || !m_sources.stepTakesPart() || !m_previous || controller->state().projectContext)
        return;
    // A commit publishes, which must not happen while the view is building.
    m_dispatcher->post([this, alive = std::weak_ptr<bool>(m_alive)]() {
        // The task may run after this object is gone; m_alive dies with it, so the weak pointer is
        // tested before any member is touched.
        if (alive.expired())
            return;
        // Controller and settings are looked up again, since either may have changed between the
        // post and this run.
        WorkbenchController* current = m_sources.controller();
        if (current && m_previous && !current->state().projectContext)
            apply(*m_previous);
    });
}

void WorkbenchModelOptionsNormalisation::apply(const WorkbenchModelOptions& options) {
    if (WorkbenchController* controller = m_sources.controller())
        applyModelOptions(*controller, options);
}

} // namespace mz
