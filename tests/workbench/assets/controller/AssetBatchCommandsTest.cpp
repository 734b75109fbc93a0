// The pure pieces of the whole-copy generations: the batch quote's scope and the end of a blocking asset task.
#include "support/TestSupport.h"

#include "features/workbench/assets/controller/AssetBatchCommands.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// The state of project 7 with the given markers.
WorkbenchState assetBatchCommandsTestState(WorkbenchBusy busy, std::optional<WorkbenchBlockingTask> task, bool active) {
    // Starts from the initial state and sets only what the rows vary, plus the project and a
    // notice. The notice is there to show that ending a task carries unrelated fields over.
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = 7;
    state.busy = busy;
    state.blockingTask = task;
    state.assetRegenerating = active;
    state.notice = QStringLiteral("kept");
    return state;
}

using AssetBatchTestTask = std::optional<WorkbenchBlockingTask>;
using AssetBatchTestFlag = std::optional<bool>;
using AssetBatchTestId = std::optional<qint64>;

} // namespace

// Qt Test columns need a metatype for their value type. The optional id is not declared here
// because TestSupport.h already does so for std::optional<qint64>, and a second declaration would
// not compile.
Q_DECLARE_METATYPE(AssetBatchTestTask)
Q_DECLARE_METATYPE(AssetBatchTestFlag)

class AssetBatchCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // The keys in order; copy id and version only above 0, so a scope for copy 0 and version 0 holds only "type"
    // and "kind".
    void pricingScopes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<AssetBatchTestId>("copyId");
        QTest::addColumn<AssetBatchTestId>("version");
        QTest::addColumn<QString>("scope");
        // Enumerations travel through the columns as int and are cast back in the test, so they
        // need no metatype of their own.
        const int scene = int(WorkbenchAssetKind::scene);
        QTest::newRow("scene of copy 3 at 9")
            << scene << AssetBatchTestId(3) << AssetBatchTestId(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"scene","scriptVersion":9})");
        // The character kind is written as "person" in the scope, so the enumerator's name cannot
        // be used as the text.
        QTest::newRow("people of copy 3 at 9")
            << int(WorkbenchAssetKind::character) << AssetBatchTestId(3) << AssetBatchTestId(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"person","scriptVersion":9})");
        QTest::newRow("props of copy 3 at 9")
            << int(WorkbenchAssetKind::prop) << AssetBatchTestId(3) << AssetBatchTestId(9)
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"prop","scriptVersion":9})");
        QTest::newRow("copy 0, version 0") << scene << AssetBatchTestId(0) << AssetBatchTestId(0)
                                           << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene"})");
        QTest::newRow("no copy, no version") << scene << AssetBatchTestId() << AssetBatchTestId()
                                             << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene"})");
        // Copy id and version are judged separately: the negative id is left out while version 2
        // stays.
        QTest::newRow("negative copy, version 2")
            << scene << AssetBatchTestId(-1) << AssetBatchTestId(2)
            << QStringLiteral(R"({"type":"asset_image_batch","kind":"scene","scriptVersion":2})");
        QTest::newRow("copy 4, no version")
            << scene << AssetBatchTestId(4) << AssetBatchTestId()
            << QStringLiteral(R"({"type":"asset_image_batch","scriptCopyId":4,"kind":"scene"})");
    }
    void pricingScopes() {
        QFETCH(int, kind);
        QFETCH(AssetBatchTestId, copyId);
        QFETCH(AssetBatchTestId, version);
        QFETCH(QString, scope);
        const Json built = batchAssetPricingScope(WorkbenchAssetKind(kind), copyId, version);
        // The scope is compared as text, which makes key order part of the check. This works
        // because ordered_json writes keys in the order they were inserted, where plain json would
        // sort them.
        QCOMPARE(QString::fromStdString(built.dump()), scope);
    }

    // Which states change and how: only project 7's; busy assets becomes none, the task is cleared only when it is
    // the ending one, the flag takes a given value; nothing else moves. Every row ends the regeneration.
    void finishingABlockingTask_data() {
        QTest::addColumn<int>("busy");
        QTest::addColumn<AssetBatchTestTask>("held");
        QTest::addColumn<bool>("active");
        QTest::addColumn<AssetBatchTestId>("project");
        QTest::addColumn<AssetBatchTestFlag>("flag");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<int>("busyAfter");
        QTest::addColumn<AssetBatchTestTask>("heldAfter");
        QTest::addColumn<bool>("activeAfter");
        const int assets = int(WorkbenchBusy::assets);
        const int none = int(WorkbenchBusy::none);
        const int script = int(WorkbenchBusy::script);
        const AssetBatchTestTask regeneration(WorkbenchBlockingTask::assetRegeneration);
        const AssetBatchTestTask extraction(WorkbenchBlockingTask::assetExtraction);
        // All three markers change at once: busy goes from assets to none, the held task is
        // cleared and the flag becomes false.
        QTest::newRow("regeneration ends")
            << assets << regeneration << true << AssetBatchTestId(7) << AssetBatchTestFlag(false) << true << none
            << AssetBatchTestTask() << false;
        QTest::newRow("another project") << assets << regeneration << true << AssetBatchTestId(8)
                                         << AssetBatchTestFlag(false) << false << assets << regeneration << true;
        // A missing project id matches no state, so it does not act as a wildcard for project 7.
        QTest::newRow("no project") << assets << regeneration << true << AssetBatchTestId() << AssetBatchTestFlag(false)
                                    << false << assets << regeneration << true;
        // The extraction stays held because regeneration is the task that ends, yet busy assets is
        // still released. That alone counts as a change.
        QTest::newRow("another task held, busy assets") << assets << extraction << false << AssetBatchTestId(7)
                                                        << AssetBatchTestFlag() << true << none << extraction << false;
        // Busy script is not this task's to release, the held task is another one and no flag is
        // given, so there is no new state.
        QTest::newRow("another task held, other busy")
            << script << extraction << false << AssetBatchTestId(7) << AssetBatchTestFlag() << false << script
            << extraction << false;
        // Without a flag value the regenerating marker keeps what it had; clearing the held task
        // is enough for a new state.
        QTest::newRow("only the task") << none << regeneration << false << AssetBatchTestId(7) << AssetBatchTestFlag()
                                       << true << none << AssetBatchTestTask() << false;
        QTest::newRow("only the flag") << none << AssetBatchTestTask() << true << AssetBatchTestId(7)
                                       << AssetBatchTestFlag(false) << true << none << AssetBatchTestTask() << false;
        // A flag equal to the current value is no change, so the result is empty and not an
        // identical copy.
        QTest::newRow("the flag as it is")
            << none << AssetBatchTestTask() << false << AssetBatchTestId(7) << AssetBatchTestFlag(false) << false
            << none << AssetBatchTestTask() << false;
        QTest::newRow("nothing held") << none << AssetBatchTestTask() << false << AssetBatchTestId(7)
                                      << AssetBatchTestFlag() << false << none << AssetBatchTestTask() << false;
        // Busy script survives, while the task and the flag are still cleared: the three markers
        // are decided independently.
        QTest::newRow("other busy stays")
            << script << regeneration << true << AssetBatchTestId(7) << AssetBatchTestFlag(false) << true << script
            << AssetBatchTestTask() << false;
    }
    void finishingABlockingTask() {
        QFETCH(int, busy);
        QFETCH(AssetBatchTestTask, held);
        QFETCH(bool, active);
        QFETCH(AssetBatchTestId, project);
        QFETCH(AssetBatchTestFlag, flag);
        QFETCH(bool, changes);
        QFETCH(int, busyAfter);
        QFETCH(AssetBatchTestTask, heldAfter);
        QFETCH(bool, activeAfter);
        const WorkbenchState state = assetBatchCommandsTestState(WorkbenchBusy(busy), held, active);
        // An empty result means the state stays as it is, so a caller has to test for it before
        // reading a new state.
        const std::optional<WorkbenchState> next =
            finishBlockingAssetTask(WorkbenchBlockingTask::assetRegeneration, project, state, flag);
        QCOMPARE(next.has_value(), changes);
        // Rows that expect no change end here, and their "after" columns are never compared. When
        // a state was expected, the comparison above has already failed and returned.
        if (!next)
            return;
        QCOMPARE(next->busy, WorkbenchBusy(busyAfter));
        QVERIFY(next->blockingTask == heldAfter);
        QCOMPARE(next->assetRegenerating, activeAfter);
        // The project id and the notice must equal those of the input state, since ending a task
        // may touch only its three markers.
        QCOMPARE(next->notice, state.notice);
        QCOMPARE(next->projectId, state.projectId);
    }
};

MZ_TEST(AssetBatchCommandsTest)
#include "AssetBatchCommandsTest.moc"
