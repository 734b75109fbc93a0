/*
 * Checks, through the providers of one Scope, that the operations' task-state hooks and the
 * active-task registry act on the same state, and that a test can put its own hooks in their
 * place. One test reads both providers, invalidates and reads the registry again; the other counts
 * the calls that reach a substitute.
 */
#include "support/TestSupport.h"

#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"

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
    // The operations' hooks drop the account's task state: the registry of observed tasks is disposed, and the
    // next reader gets a new, empty one.
    void theHooksDiscardTheTaskRegistry() {
        Scope scope;
        const auto hooks = scope.read(workbenchTaskStateHooksProvider);
        QCOMPARE(scope.read(workbenchTaskStateHooksProvider).get(), hooks.get());
        // Holding this pointer keeps the old registry alive after the invalidation, so its
        // disposed state can still be read and the new registry cannot land at the same address,
        // which would spoil the pointer comparison.
        const std::shared_ptr<ActiveTaskRegistry> before = scope.read(activeTaskRegistryProvider);
        auto registration = before->registerTask(WorkbenchTaskOwner::project(7), 41);
        Q_UNUSED(registration);
        hooks->invalidateTaskState();
        QVERIFY(before->isDisposed());
        const std::shared_ptr<ActiveTaskRegistry> after = scope.read(activeTaskRegistryProvider);
        QVERIFY(after.get() != before.get());
        QVERIFY(!after->isDisposed());
    }

    // An override replaces them whole.
    void anOverrideReplacesTheHooks() {
        auto counting = std::make_shared<CountingHooks>();
        Scope scope(
            {workbenchTaskStateHooksProvider.overrideWithValue(std::shared_ptr<WorkbenchTaskStateHooks>(counting))});
        scope.read(workbenchTaskStateHooksProvider)->invalidateTaskState();
        QCOMPARE(counting->invalidated, 1);
    }
};

MZ_TEST(TaskStateHooksTest)
#include "TaskStateHooksTest.moc"
