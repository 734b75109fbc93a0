/*
 * Supplies the default hook, a coroutine that ignores its flag and finishes at once, so that
 * callers can await the hook without first testing for an empty function.
 */
#include "features/workbench/preview/api/AfterExportHook.h"

namespace mz {

namespace {
QCoro::Task<> afterExportNothing(bool) {
    co_return;
}
} // namespace

const Provider<AfterExportHook> afterExportHookProvider("afterExportHookProvider",
                                                        [](Ref&) { return AfterExportHook(&afterExportNothing); });

} // namespace mz
