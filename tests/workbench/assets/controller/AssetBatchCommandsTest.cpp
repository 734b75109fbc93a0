// The pure pieces of the whole-copy generations: the batch quote's scope and the end of a blocking asset task.
#include "support/TestSupport.h"

#include "features/workbench/assets/controller/AssetBatchCommands.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// The state of project 7 with the given markers.
WorkbenchState batchTestState(WorkbenchBusy busy, std::optional<WorkbenchBlockingTask> task, bool active) {
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = 7;
    state.busy = busy;
    state.blockingTask = task;
    state.assetRegenerating = active;
    state.notice = QStringLiteral("kept");
    return state;
}

using OptionalTask = std::optional<WorkbenchBlockingTask>;
using OptionalFlag = std::optional<bool>;
using OptionalProject = std::optional<qint64>;

} // namespace

Q_DECLARE_METATYPE(OptionalTask)
Q_DECLARE_METATYPE(OptionalFlag)

class AssetBatchCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // The keys in order; copy id and version only above 0, so a scope for copy 0 and version 0 holds only "type"
    // and "kind".
    void pricingScopes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<OptionalProject>("copyId");
        QTest::addColumn<OptionalProject>("version");
        QTest::addColumn<QString>("scope");
        const int scene = int(WorkbenchAssetKind::scene);
        QTest::newRow("scene of copy 3 at 9")
            << scene << OptionalProject(3) << OptionalProject(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"scene","scriptVersion":9})");
        QTest::newRow("people of copy 3 at 9")
            << int(WorkbenchAssetKind::character) << OptionalProject(3) << OptionalProject(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"person","scriptVersion":9})");
        QTest::newRow("props of copy 3 at 9")
            << int(WorkbenchAssetKind::prop) << OptionalProject(3) << OptionalProject(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"prop","scriptVersion":9})");
        QTest::newRow("copy 0, version 0") << scene << OptionalProject(0) << OptionalProject(0)
                                           << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene"})");
        QTest::newRow("no copy, no version") << scene << OptionalProject() << OptionalProject()
                                             << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene"})");
        QTest::newRow("negative copy, version 2")
            << scene << OptionalProject(-1) << OptionalProject(2)
            << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene","scriptVersion":2})");
        QTest::newRow("copy 4, no version")
            << scene << OptionalProject(4) << OptionalProject()
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":4,"kind":"scene"})");
    }
    void pricingScopes() {
        QFETCH(int, kind);
        QFETCH(OptionalProject, copyId);
        QFETCH(OptionalProject, version);
        QFETCH(QString, scope);
        const Json built = batchAssetPricingScope(WorkbenchAssetKind(kind), copyId, version);
        QCOMPARE(QString::fromStdString(built.dump()), scope);
    }

    // Which states change and how: only project 7's; busy assets becomes none, the task is cleared only when it is
    // the ending one, the flag takes a given value; nothing else moves. Every row ends the regeneration.
    void finishingABlockingTask_data() {
        QTest::addColumn<int>("busy");
        QTest::addColumn<OptionalTask>("held");
        QTest::addColumn<bool>("active");
        QTest::addColumn<OptionalProject>("project");
        QTest::addColumn<OptionalFlag>("flag");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<int>("busyAfter");
        QTest::addColumn<OptionalTask>("heldAfter");
        QTest::addColumn<bool>("activeAfter");
        const int assets = int(WorkbenchBusy::assets);
        const int none = int(WorkbenchBusy::none);
        const int script = int(WorkbenchBusy::script);
        const OptionalTask regeneration(WorkbenchBlockingTask::assetRegeneration);
        const OptionalTask extraction(WorkbenchBlockingTask::assetExtraction);
        QTest::newRow("regeneration ends") << assets << regeneration << true << OptionalProject(7)
                                           << OptionalFlag(false) << true << none << OptionalTask() << false;
        QTest::newRow("another project") << assets << regeneration << true << OptionalProject(8) << OptionalFlag(false)
                                         << false << assets << regeneration << true;
        QTest::newRow("no project") << assets << regeneration << true << OptionalProject() << OptionalFlag(false)
                                    << false << assets << regeneration << true;
        QTest::newRow("another task held, busy assets") << assets << extraction << false << OptionalProject(7)
                                                        << OptionalFlag() << true << none << extraction << false;
        QTest::newRow("another task held, other busy") << script << extraction << false << OptionalProject(7)
                                                       << OptionalFlag() << false << script << extraction << false;
        QTest::newRow("only the task") << none << regeneration << false << OptionalProject(7) << OptionalFlag() << true
                                       << none << OptionalTask() << false;
        QTest::newRow("only the flag") << none << OptionalTask() << true << OptionalProject(7) << OptionalFlag(false)
                                       << true << none << OptionalTask() << false;
        QTest::newRow("the flag as it is") << none << OptionalTask() << false << OptionalProject(7)
                                           << OptionalFlag(false) << false << none << OptionalTask() << false;
        QTest::newRow("nothing held") << none << OptionalTask() << false << OptionalProject(7) << OptionalFlag()
                                      << false << none << OptionalTask() << false;
        QTest::newRow("other busy stays") << script << regeneration << true << OptionalProject(7) << OptionalFlag(false)
                                          << true << script << OptionalTask() << false;
    }
    void finishingABlockingTask() {
        QFETCH(int, busy);
        QFETCH(OptionalTask, held);
        QFETCH(bool, active);
        QFETCH(OptionalProject, project);
        QFETCH(OptionalFlag, flag);
        QFETCH(bool, changes);
        QFETCH(int, busyAfter);
        QFETCH(OptionalTask, heldAfter);
        QFETCH(bool, activeAfter);
        const WorkbenchState state = batchTestState(WorkbenchBusy(busy), held, active);
        const std::optional<WorkbenchState> next =
            finishBlockingAssetTask(WorkbenchBlockingTask::assetRegeneration, project, state, flag);
        QCOMPARE(next.has_value(), changes);
        if (!next)
            return;
        QCOMPARE(next->busy, WorkbenchBusy(busyAfter));
        QVERIFY(next->blockingTask == heldAfter);
        QCOMPARE(next->assetRegenerating, activeAfter);
        QCOMPARE(next->notice, state.notice);
        QCOMPARE(next->projectId, state.projectId);
    }
};

MZ_TEST(AssetBatchCommandsTest)
#include "AssetBatchCommandsTest.moc"
