/*
 * Turns a loaded snapshot into the normalised detail an open works with, and that detail plus the
 * active session into a hydration seed. loadOpenedProject fetches the snapshot, settles the title
 * and builds the detail through fromSnapshot; checkOpenedProject compares the detail's project
 * with the one asked for. The seed copies the detail's values as they are, since fromSnapshot has
 * already put them in range.
 */
#include "features/workbench/core/session/WorkbenchOpenedProject.h"

#include "features/workbench/core/project/WorkbenchProjectRepository.h"

#include <algorithm>

namespace mz {

namespace {
const QString workbenchOpenedProjectPlaceholderTitle = QStringLiteral("未命名短剧");

// 0 gives 1 and 7 gives 4.
int clampedStep(int number) {
    return std::clamp(number, 1, 4);
}
} // namespace

WorkbenchOpenedProject WorkbenchOpenedProject::fromSnapshot(WorkbenchProjectSnapshot snapshot, const QString& title) {
    WorkbenchOpenedProject detail;
    detail.projectId = snapshot.projectId;
    const QString trimmed = title.trimmed();
    detail.title = trimmed.isEmpty() ? workbenchOpenedProjectPlaceholderTitle : trimmed;
    // The clamp must come before the lookup: its result is dereferenced without a test, which
    // relies on each number from 1 to 4 having a step.
    detail.progressStep = *workbenchStepFromNumber(clampedStep(snapshot.progressStepNumber));
    if (snapshot.projectVersion >= 1)
        detail.contentVersion = snapshot.projectVersion;
    detail.resumeStep = clampedStep(snapshot.resumeStepNumber);
    // Moved last, because the lines above still read from it. The stored snapshot keeps its own
    // step numbers and version, unclamped.
    detail.snapshot = std::move(snapshot);
    return detail;
}

WorkbenchHydrationSeed WorkbenchHydrationSeed::of(const WorkbenchOpenedProject& detail,
                                                  const WorkbenchActiveSession& session) {
    WorkbenchHydrationSeed seed;
    seed.sessionId = session.sessionId();
    seed.projectId = detail.projectId;
    seed.title = detail.title;
    // The current step is the session's and the progress step the project's, so the two can
    // differ.
    seed.currentStep = session.currentStep();
    seed.progressStep = detail.progressStep;
    seed.contentVersion = detail.contentVersion;
    seed.snapshot = detail.snapshot;
    return seed;
}

QCoro::Task<Result<WorkbenchOpenedProject>> loadOpenedProject(std::shared_ptr<WorkbenchProjectRepository> repository,
                                                              qint64 projectId, std::optional<QString> fallbackTitle) {
    std::optional<WorkbenchProjectSnapshot> snapshot;
    try {
        auto load = repository->loadSnapshot(projectId);
        snapshot.emplace(co_await std::move(load));
    } catch (const AppFailure& failure) {
        co_return Result<WorkbenchOpenedProject>(failure);
    }
    if (!snapshot)
        co_return Result<WorkbenchOpenedProject>(NotFoundFailure(QStringLiteral("Workbench project not found")));
    const QString own = snapshot->title.trimmed();
    // A missing or blank fallback leaves the title empty here, and fromSnapshot then puts the
    // placeholder in.
    const QString title = own.isEmpty() ? fallbackTitle.value_or(QString()).trimmed() : own;
    co_return Result<WorkbenchOpenedProject>(WorkbenchOpenedProject::fromSnapshot(std::move(*snapshot), title));
}

std::optional<AppFailure> checkOpenedProject(const WorkbenchOpenedProject& detail, qint64 projectId) {
    if (detail.projectId == projectId)
        return std::nullopt;
    return InvalidResponseFailure(
        QStringLiteral("Opened project %1 does not match %2.").arg(detail.projectId).arg(projectId));
}

} // namespace mz
