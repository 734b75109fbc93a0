/*
 * Checks that a Scope hands out one shared ScriptCopyCacheHooks object through
 * scriptCopyCacheHooksProvider. A plain Scope must yield the idle type, whose call needs no setup,
 * and an override must route the same call to the supplied counter.
 */
#include "support/TestSupport.h"

#include "features/workbench/script/api/ScriptCopyCacheHooks.h"

using namespace mz;

namespace {
struct CountingHooks final : ScriptCopyCacheHooks {
    int invalidated = 0;
    void invalidateScriptCopyCache() override { ++invalidated; }
};
} // namespace

class ScriptCopyCacheHooksTest : public QObject {
    Q_OBJECT

private slots:
    // One set of hooks per scope: the idle one until the script step overrides it.
    void theScopeHoldsOneSetOfHooks() {
        Scope idle;
        const auto hooks = idle.read(scriptCopyCacheHooksProvider);
        QVERIFY(dynamic_cast<IdleScriptCopyCacheHooks*>(hooks.get()));
        QCOMPARE(idle.read(scriptCopyCacheHooksProvider).get(), hooks.get());
        hooks->invalidateScriptCopyCache();

        // The test keeps its own derived pointer, so it can read the count after calling through
        // the base interface.
        auto counting = std::make_shared<CountingHooks>();
        Scope scope({scriptCopyCacheHooksProvider.overrideWithValue(std::shared_ptr<ScriptCopyCacheHooks>(counting))});
        scope.read(scriptCopyCacheHooksProvider)->invalidateScriptCopyCache();
        QCOMPARE(counting->invalidated, 1);
    }
};

MZ_TEST(ScriptCopyCacheHooksTest)
#include "ScriptCopyCacheHooksTest.moc"
