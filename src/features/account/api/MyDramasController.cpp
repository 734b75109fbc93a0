/*
 * Turns drama steps, statuses and update times into text and publishes a drama list controller's
 * state as a plain value. The state provider watches the controller provider, takes a snapshot
 * when it is built, and replaces its value with a fresh one at every stateChanged signal. The
 * controller provider's own builder just throws, so a scope has to override it before either
 * provider is read.
 */
#include "features/account/api/MyDramasController.h"
#include "core/text/DisplayFormat.h"

#include "core/network/ServiceTime.h"
#include "core/result/Exceptions.h"

#include <QDateTime>

namespace mz {

std::optional<int> dramaWorkflowStepNumber(DramaWorkflowStep step) {
    switch (step) {
    case DramaWorkflowStep::script:
        return 1;
    case DramaWorkflowStep::assets:
        return 2;
    case DramaWorkflowStep::storyboard:
        return 3;
    case DramaWorkflowStep::preview:
        return 4;
    case DramaWorkflowStep::unknown:
        break;
    }
    return std::nullopt;
}

QString toString(DramaWorkflowStep step) {
    // Indexed by the enum value, so the order must match the declaration of DramaWorkflowStep; an
    // enumerator added without a name here would read past the array.
    static const char* const names[] = {"script", "assets", "storyboard", "preview", "unknown"};
    return QStringLiteral("DramaWorkflowStep.") + QLatin1String(names[static_cast<int>(step)]);
}

QString toString(DramaLifecycleStatus status) {
    return status == DramaLifecycleStatus::completed ? QStringLiteral("DramaLifecycleStatus.completed")
                                                     : QStringLiteral("DramaLifecycleStatus.draft");
}

QString MyDramaProject::toString() const {
    return QStringLiteral("MyDramaProject(projectId: %1, name: %2, coverUrl: %3, workflowStep: %4, "
                          "lifecycleStatus: %5, updatedAt: %6, episodeCount: %7, resumeStep: %8)")
        .arg(projectId)
        .arg(name, coverUrl.value_or(QStringLiteral("null")), mz::toString(progress.workflowStep),
             mz::toString(progress.lifecycleStatus))
        .arg(updatedAt)
        .arg(episodeCount)
        .arg(resumeStep);
}

QString dramaUpdatedText(qint64 updatedAt) {
    // Catches 0, the default of a project without a time, as well as negative values and those too
    // large to convert.
    if (updatedAt < 1 || !boundedSecondsAsMs(updatedAt))
        return QStringLiteral("--");
    return formatDateTime(QDateTime::fromSecsSinceEpoch(updatedAt));
}

MyDramasController::~MyDramasController() = default;

const Provider<MyDramasSnapshot> myDramasStateProvider{
    "myDramasStateProvider", [](Ref& ref) {
        auto controller = ref.watch(myDramasControllerProvider);
        // The slot below is stored in the controller itself, so a shared pointer captured there
        // would keep the controller alive for as long as the connection lasts.
        auto* raw = controller.get();
        auto snapshot = [raw]() {
            return MyDramasSnapshot{raw->state(), raw->hasMoreFlag() && raw->nextCursor().has_value(),
                                    raw->isLoadingMore()};
        };
        // Signals arrive after this builder has returned, so the slot keeps its own copy of the
        // ref instead of the reference parameter.
        Ref self = ref;
        const auto connection =
            QObject::connect(raw, &MyDramasController::stateChanged, raw, [self, snapshot]() mutable {
                if (self.isAlive())
                    self.setSelf(snapshot());
            });
        // Without this, a controller that outlives the provider's value would go on calling the
        // old slot.
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return snapshot();
    }};

const Provider<std::shared_ptr<MyDramasController>> myDramasControllerProvider{
    "myDramasControllerProvider", [](Ref&) -> std::shared_ptr<MyDramasController> {
        throw StateError(QStringLiteral("myDramasControllerProvider is given by the root scope"));
    }};

} // namespace mz
