/*
 * Tracks which step is on show and which steps have been shown since the last reset, and maps a
 * step to its title and screen name. It holds no screens itself.
 */
#include "WorkbenchPageBody.h"

#include <algorithm>

namespace mz {

bool WorkbenchPageBody::show(WorkbenchStep step) {
    const bool joined = !m_visited.contains(step);
    if (joined)
        m_visited.append(step);
    // The shown step starts as script, so a first show of script is no move; the joined flag still
    // makes it count as a change.
    const bool moved = m_shown != step;
    m_shown = step;
    return joined || moved;
}

void WorkbenchPageBody::reset() {
    m_visited.clear();
    m_shown = WorkbenchStep::script;
}

QList<int> WorkbenchPageBody::visitedStepNumbers() const {
    QList<int> numbers;
    for (const WorkbenchStep step : m_visited)
        numbers.append(workbenchStepNumber(step));
    // Visits are kept in the order they happened, so steps shown as 1, 4, 2 need sorting to come
    // out as 1, 2, 4.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool WorkbenchPageBody::isVisited(WorkbenchStep step) const {
    return m_visited.contains(step);
}

QString WorkbenchPageBody::titleOf(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("剧本");
    case WorkbenchStep::assets:
        return QStringLiteral("素材");
    case WorkbenchStep::storyboard:
        return QStringLiteral("分镜");
    case WorkbenchStep::preview:
        break;
    }
    return QStringLiteral("预览");
}

QString WorkbenchPageBody::screenOf(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("ScriptStepView");
    case WorkbenchStep::assets:
        return QStringLiteral("AssetsStepView");
    case WorkbenchStep::storyboard:
        return QStringLiteral("StoryboardStepView");
    case WorkbenchStep::preview:
        break;
    }
    return QStringLiteral("PreviewStepView");
}

bool WorkbenchPageBody::normalisesContext(WorkbenchStep step) {
    return step != WorkbenchStep::preview;
}

} // namespace mz
