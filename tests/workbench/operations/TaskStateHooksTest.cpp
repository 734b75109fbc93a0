#include "support/TestSupport.h"

#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"

using namespace mz;

namespace {
struct CountingHooks final : WorkbenchTaskStateHooks {
    int invalidated = 0;
    void invalidateTaskState() override { ++invalidated; }
};
} // namespace

class TaskStateHooksTest : public QObject {
    Q_OBJECT

private slots:
    // One set of hooks per scope: the idle one until the operations override it.
    void theScopeHoldsOneSetOfHooks() {
        Scope idle;
        const auto hooks = idle.read(workbenchTaskStateHooksProvider);
        QVERIFY(dynamic_cast<IdleWorkbenchTaskStateHooks*>(hooks.get()));
        QCOMPARE(idle.read(workbenchTaskStateHooksProvider).get(), hooks.get());
        hooks->invalidateTaskState();

        auto counting = std::make_shared<CountingHooks>();
        Scope scope(
            {workbenchTaskStateHooksProvider.overrideWithValue(std::shared_ptr<WorkbenchTaskStateHooks>(counting))});
        scope.read(workbenchTaskStateHooksProvider)->invalidateTaskState();
        QCOMPARE(counting->invalidated, 1);
    }
};

MZ_TEST(TaskStateHooksTest)
#include "TaskStateHooksTest.moc"
