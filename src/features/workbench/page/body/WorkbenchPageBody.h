#pragma once

#include "features/workbench/core/model/WorkbenchStep.h"

#include <QList>
#include <QString>

namespace mz {

// Which step screen the page shows and which ones it keeps: the shown step is the header projection's step (it
// may run ahead of the state while a switch loads), and every step that was shown once stays in the visited set,
// so the step stack keeps its screen alive while it shows only the current one.
class WorkbenchPageBody {
public:
    // True when the shown step or the visited set changed.
    bool show(WorkbenchStep step);
    // Forgets the visited steps (another hydration of the page's project).
    void reset();

    WorkbenchStep shownStep() const { return m_shown; }
    bool hasShown() const { return !m_visited.isEmpty(); }
    // The step numbers 1 to 4 that were shown, in step order.
    QList<int> visitedStepNumbers() const;
    bool isVisited(WorkbenchStep step) const;

    // The step's name as the step views show it.
    static QString titleOf(WorkbenchStep step);
    // The screen a step's content goes into.
    static QString screenOf(WorkbenchStep step);
    // Whether building a step's screen watches the model options and normalises the project context: the script,
    // assets and storyboard steps do, the preview step does not.
    static bool normalisesContext(WorkbenchStep step);

private:
    WorkbenchStep m_shown = WorkbenchStep::script;
    QList<WorkbenchStep> m_visited;
};

} // namespace mz
