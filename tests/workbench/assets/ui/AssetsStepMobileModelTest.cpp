// The narrow page's model without a screen: the footer follows the storyboard quote only while the page is shown
// and a scope is given; taking the scope away stops following it.
#include "support/TestSupport.h"

#include "features/workbench/assets/ui/AssetsStepMobileModel.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

namespace {

AssetsStepBundle assetsMobileModelBundle() {
    AssetsStepBundle b;
    b.view.projectId = 7;
    b.view.currentScriptCopyId = 31;
    WorkbenchV2ScriptCopySummary copy;
    copy.scriptCopyId = 31;
    copy.scriptVersion = 4;
    copy.current = true;
    b.view.scriptCopies = {copy};
    return b;
}

} // namespace

class AssetsStepMobileModelTest : public QObject {
    Q_OBJECT

private slots:
    void theFooterFollowsItsQuoteOnlyWhileShownWithAScope_data() {
        QTest::addColumn<bool>("byScope");
        QTest::newRow("scope taken away") << true;
        QTest::newRow("page hidden") << false;
    }
    void theFooterFollowsItsQuoteOnlyWhileShownWithAScope() {
        QFETCH(bool, byScope);
        Scope scope;
        const StoryboardGenerationQuoteKey key{7, 31, 4, QStringLiteral("storyboard_create")};
        AssetsStepMobileModel model;
        model.setBundle(assetsMobileModelBundle());
        model.setScope(&scope);
        QSignalSpy changes(&model, &AssetsStepMobileModel::changed);
        // Not shown yet: nothing followed.
        scope.invalidate(storyboardGenerationQuoteProvider(key));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(model.nextLabel(), QStringLiteral("生成分镜"));
        model.setShown(true);
        QTRY_VERIFY(model.nextLabel() != QStringLiteral("生成分镜"));
        if (byScope)
            model.setScope(nullptr);
        else
            model.setShown(false);
        QCOMPARE(model.nextLabel(), QStringLiteral("生成分镜"));
        changes.clear();
        // A new quote of the key reaches no one.
        scope.invalidate(storyboardGenerationQuoteProvider(key));
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 0);
    }
};

MZ_TEST(AssetsStepMobileModelTest)
#include "AssetsStepMobileModelTest.moc"
