#pragma once

// A page model as the workbench page hands it to the shell, over a real controller from a scope: it records the
// calls and moves the header's step, visited steps and notice the way the page does.
#include "core/scope/Scope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace mz::test {

// The tasks that "run" for the page's project, laid over its state by the controller.
class WorkbenchHeaderTestTasks final : public WorkbenchProjectTasks {
public:
    QList<WorkbenchAiTaskRecord> records;
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const override {
        QList<WorkbenchAiTaskRecord> own;
        for (const WorkbenchAiTaskRecord& record : records)
            if (record.projectId == projectId)
                own.append(record);
        return own;
    }
};

class WorkbenchHeaderTestPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 projectId READ projectId CONSTANT)
    Q_PROPERTY(mz::WorkbenchController* controller READ controller CONSTANT)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY stepsChanged)
    Q_PROPERTY(QList<int> visitedSteps READ visitedSteps NOTIFY stepsChanged)

public:
    explicit WorkbenchHeaderTestPage(qint64 projectId = 7)
        : m_scope({workbenchProjectTasksPortProvider.overrideWithValue(
              std::shared_ptr<const WorkbenchProjectTasks>(m_tasks))}),
          m_projectId(projectId) {
        m_controller = m_scope.read(workbenchControllerProvider(projectId));
        // Hydration as far as the header cares: a new generation and a new store.
        m_controller->beginSessionGeneration();
        m_controller->resetProjectionStore();
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        state.projectTitle = QStringLiteral("港口夜话");
        publish(state);
    }

    qint64 projectId() const { return m_projectId; }
    WorkbenchController* controller() const { return m_controller.get(); }
    int currentStep() const { return workbenchStepNumber(m_controller->projectionStore()->header().currentStep); }
    QList<int> visitedSteps() const { return m_visited; }

    void publish(const WorkbenchState& state) {
        m_controller->publish(state);
        visit(workbenchStepNumber(m_controller->projectionStore()->header().currentStep));
    }
    WorkbenchState state() const { return m_controller->state(); }

    // A task of `type` runs (or, with `running` false, every task ends); the state is published again so that the
    // overlay follows, as the hydrated controller does on every task signal.
    void runTask(WorkbenchAiTaskType type, bool running = true) {
        if (running) {
            WorkbenchAiTaskRecord record;
            record.id = QStringLiteral("ai-task-%1").arg(m_tasks->records.size() + 1);
            record.projectId = m_projectId;
            record.taskType = type;
            record.status = WorkbenchAiTaskStatus::running;
            m_tasks->records.append(record);
        } else {
            m_tasks->records.clear();
        }
        publish(state());
    }

    Q_INVOKABLE void backToHome() { calls << QStringLiteral("backToHome"); }
    Q_INVOKABLE void goToStep(int step) {
        calls << QStringLiteral("goToStep(%1)").arg(step);
        if (const auto next = workbenchStepFromNumber(step)) {
            m_controller->projectionStore()->selectStep(*next);
            visit(step);
        }
    }
    Q_INVOKABLE void editTitle(const QString& text) {
        calls << QStringLiteral("editTitle(%1)").arg(text);
        if (onEditTitle)
            onEditTitle(text);
    }
    Q_INVOKABLE void closeNotice() {
        calls << QStringLiteral("closeNotice");
        publish(state().copyWith({.exportCompleted = false}));
    }

    QStringList calls;
    std::function<void(const QString&)> onEditTitle;

signals:
    void stepsChanged();

private:
    void visit(int step) {
        if (!m_visited.contains(step))
            m_visited.append(step);
        emit stepsChanged();
    }

    std::shared_ptr<WorkbenchHeaderTestTasks> m_tasks = std::make_shared<WorkbenchHeaderTestTasks>();
    Scope m_scope;
    qint64 m_projectId;
    std::shared_ptr<WorkbenchController> m_controller;
    QList<int> m_visited;
};

} // namespace mz::test
