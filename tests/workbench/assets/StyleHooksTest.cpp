#include "support/TestSupport.h"

#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"

using namespace mz;

namespace {
// Answers a catalog of one custom style per load, counting the loads.
class CountingStyleApi final : public WorkbenchStyleApi {
public:
    CountingStyleApi() : WorkbenchStyleApi(nullptr) {}
    QCoro::Task<WorkbenchStyleCatalog> loadStyles() const override {
        ++loads;
        WorkbenchStyleCatalog catalog;
        WorkbenchCustomStyle style;
        style.styleId = loads;
        style.name = QStringLiteral("风格");
        catalog.customStyles.append(style);
        co_return catalog;
    }
    mutable int loads = 0;
};
template <class T> QCoro::Task<T> styleHooksTestAwait(SharedFuture<T> future) {
    co_return co_await future;
}
} // namespace

class StyleHooksTest : public QObject {
    Q_OBJECT

private slots:
    // One set of hooks per scope, the scope's own (the shell's account change reaching them is the app's test).
    void theScopeHoldsOneSetOfHooks() {
        Scope scope;
        const auto hooks = scope.read(workbenchStyleHooksProvider);
        QVERIFY(!dynamic_cast<IdleWorkbenchStyleHooks*>(hooks.get()));
        QCOMPARE(scope.read(workbenchStyleHooksProvider).get(), hooks.get());
        scope.dispose();
    }

    // Readers share one load; the hooks drop the catalog and its sections, and nothing loads before the next read.
    void invalidatingDropsTheCatalogUntilItsNextRead() {
        auto api = std::make_shared<CountingStyleApi>();
        Scope scope({workbenchStyleApiProvider.overrideWithValue(std::shared_ptr<WorkbenchStyleApi>(api))});
        const QList<StyleCategory> sections =
            test::await(styleHooksTestAwait(scope.read(styleGallerySectionsProvider)));
        QCOMPARE(sections.last().items.first().styleId, 1);
        test::await(styleHooksTestAwait(scope.read(workbenchStylesProvider)));
        QCOMPARE(api->loads, 1);
        scope.read(workbenchStyleHooksProvider)->invalidateStyles();
        QCOMPARE(api->loads, 1);
        const QList<StyleCategory> again = test::await(styleHooksTestAwait(scope.read(styleGallerySectionsProvider)));
        QCOMPARE(api->loads, 2);
        QCOMPARE(again.last().items.first().styleId, 2);
        scope.dispose();
    }
};

MZ_TEST(StyleHooksTest)
#include "StyleHooksTest.moc"
