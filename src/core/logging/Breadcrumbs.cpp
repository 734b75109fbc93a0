/*
 * Keeps the process's single sink in a function-local static, empty until one is set; a breadcrumb
 * added before then is dropped.
 */
#include "Breadcrumbs.h"

#include <utility>

namespace mz {

namespace {
BreadcrumbSink& sink() {
    static BreadcrumbSink current;
    return current;
}
} // namespace

BreadcrumbSink setBreadcrumbSink(BreadcrumbSink next) {
    return std::exchange(sink(), std::move(next));
}

void addBreadcrumb(const Breadcrumb& breadcrumb) noexcept {
    try {
        if (const auto& current = sink())
            current(breadcrumb);
    } catch (...) {
    }
}

} // namespace mz
