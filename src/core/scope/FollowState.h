#pragma once

#include "Scope.h"

#include <QObject>

namespace mz {

// Makes the state of an object that announces its changes with a signal this provider's value, following each
// change for as long as the value lives. `object` must outlive the value (the provider watches its owner).
template <class Object, class Signal> auto followState(Ref& ref, Object* object, Signal changed) {
    Ref self = ref;
    const auto connection = QObject::connect(object, changed, object, [self, object]() mutable {
        if (self.isAlive()) self.setSelf(object->state());
    });
    ref.onDispose([connection]() { QObject::disconnect(connection); });
    return object->state();
}

} // namespace mz
