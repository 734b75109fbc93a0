#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// What the app needs of the home feature's inspirations list: a refresh after the user's works changed. Until that
// feature exists the provider gives a controller whose refresh does nothing; the home feature's controller
// implements this interface and overrides the provider.
class InspirationsListController {
public:
    virtual ~InspirationsListController();
    // Reloads the list; completes when the load has finished and rethrows its failure.
    virtual QCoro::Task<> refresh() = 0;
};

extern const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider;

} // namespace mz
