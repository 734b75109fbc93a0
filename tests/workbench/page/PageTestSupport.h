/*
 * Stands in for the project repository, so page code can create projects with no service behind
 * it. A test sets the next id, runs the code and reads back the recorded sources. The override
 * shares one instance between scope and test, so changes on either side show on the other.
 */
#pragma once

// A project repository for page tests: creation answers the next id (or fails), nothing else reaches a service.
#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"

#include <memory>

namespace mz::test {

class PageRepository final : public WorkbenchProjectRepository {
public:
    // The id the next creation answers; none makes it fail.
    std::optional<qint64> nextProjectId;
    QList<WorkbenchProjectCreateSource> creations;

    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) override {
        return loadSnapshot(projectId);
    }
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64) override {
        // The co_return below is never reached but makes this a coroutine, so the error travels in
        // the task and surfaces where it is awaited.
        throw StateError(QStringLiteral("no snapshots in page tests"));
        co_return {};
    }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource source,
                                                      std::optional<WorkbenchProjectContext>) override {
        // Recorded before the id is checked, so a refused creation is listed too.
        creations << source;
        if (!nextProjectId)
            throw StateError(QStringLiteral("creation refused"));
        // The id is not used up: a second creation answers the same one until the test changes it.
        co_return CreatedProjectRef{*nextProjectId, 1};
    }
    QCoro::Task<> updateProjectTitle(qint64, QString) override { co_return; }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) override {
        co_return CurrentStepSwitch{projectId, step};
    }
    void recordProjectVersion(qint64, std::optional<qint64>) override {}
};

inline Override pageRepositoryOverride(const std::shared_ptr<PageRepository>& repository) {
    return workbenchProjectRepositoryProvider.overrideWithValue(
        std::shared_ptr<WorkbenchProjectRepository>(repository));
}

} // namespace mz::test
