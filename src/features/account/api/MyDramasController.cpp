#include "features/account/api/MyDramasController.h"

namespace mz {

QString MyDramaProject::toString() const {
    return QStringLiteral("MyDramaProject(projectId: %1, name: %2, stepNumber: %3)")
        .arg(projectId)
        .arg(name, stepNumber ? QString::number(*stepNumber) : QStringLiteral("null"));
}

MyDramasController::~MyDramasController() = default;

const Provider<MyDramasSnapshot> myDramasStateProvider{
    "myDramasStateProvider", [](Ref& ref) {
        auto controller = ref.watch(myDramasControllerProvider);
        auto* raw = controller.get();
        auto snapshot = [raw]() {
            return MyDramasSnapshot{raw->state(), raw->hasMoreFlag() && raw->nextCursor().has_value(),
                                    raw->isLoadingMore()};
        };
        Ref self = ref;
        const auto connection =
            QObject::connect(raw, &MyDramasController::stateChanged, raw, [self, snapshot]() mutable {
                if (self.isAlive())
                    self.setSelf(snapshot());
            });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return snapshot();
    }};

} // namespace mz
