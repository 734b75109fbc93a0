#pragma once

#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/model/WorkbenchStepProjections.h"

#include <QtQml/qqml.h>

namespace mz {

// The header projection as a QML value type, so that views can name it (`property workbenchHeader header`).
struct WorkbenchHeaderProjectionValueType {
    Q_GADGET
    QML_FOREIGN(mz::WorkbenchHeaderProjection)
    QML_VALUE_TYPE(workbenchHeader)
};

// The store is handed to views by the page; they read its header and list models.
struct WorkbenchProjectionStoreForeign {
    Q_GADGET
    QML_FOREIGN(mz::WorkbenchProjectionStore)
    QML_NAMED_ELEMENT(WorkbenchProjectionStore)
    QML_UNCREATABLE("made by the workbench controller")
};

} // namespace mz
