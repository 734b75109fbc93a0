#include "support/TestSupport.h"

#include "features/workbench/assets/api/WorkbenchStyleHooks.h"

using namespace mz;

namespace {
struct CountingHooks final : WorkbenchStyleHooks {
    int invalidated = 0;
    void invalidateStyles() override { ++invalidated; }
};
} // namespace

class StyleHooksTest : public QObject {
    Q_OBJECT

private slots:
    // One set of hooks per scope: the idle one until the assets step overrides it.
    void theScopeHoldsOneSetOfHooks() {
        Scope idle;
        const auto hooks = idle.read(workbenchStyleHooksProvider);
        QVERIFY(dynamic_cast<IdleWorkbenchStyleHooks*>(hooks.get()));
        QCOMPARE(idle.read(workbenchStyleHooksProvider).get(), hooks.get());
        hooks->invalidateStyles();

        auto counting = std::make_shared<CountingHooks>();
        Scope scope({workbenchStyleHooksProvider.overrideWithValue(std::shared_ptr<WorkbenchStyleHooks>(counting))});
        scope.read(workbenchStyleHooksProvider)->invalidateStyles();
        QCOMPARE(counting->invalidated, 1);
    }
};

MZ_TEST(StyleHooksTest)
#include "StyleHooksTest.moc"
