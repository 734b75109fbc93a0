/*
 * Supplies the default project opener, a coroutine that completes at once and ignores its
 * arguments.
 */
#include "features/account/api/AccountProjectOpener.h"

namespace mz {

namespace {
QCoro::Task<> openNothing(QObject*, QString, qint64, int, bool) {
    co_return;
}
} // namespace

const Provider<AccountProjectOpener> accountProjectOpenerProvider{
    "accountProjectOpenerProvider", [](Ref&) { return AccountProjectOpener(&openNothing); }};

} // namespace mz
