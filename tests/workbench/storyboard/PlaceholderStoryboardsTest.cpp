// The pending storyboards a script copy's shots stand for until storyboards are generated, and the copy's flags
// and assets as the copy projection writes them.
#include "support/TestSupport.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"

using namespace mz;
using namespace mz::test;

namespace {

// Sets the two numbers alone. Fields a test does not fill keep their defaults, which is why the
// second shot later shows content version 0.
WorkbenchV2ScriptShot shot(qint64 id, int number) {
    WorkbenchV2ScriptShot s;
    s.shotId = id;
    s.shotNo = number;
    return s;
}

// Episode ids (21, 22) and shot ids differ from their numbers, so a mix-up of id and number shows
// in the results. The two shots of the first episode fill different fields: text and people in
// one, scene, people and props in the other.
WorkbenchV2ScriptCopyDetail copyWithShots() {
    WorkbenchV2ScriptShot first = shot(501, 3);
    first.visual = QStringLiteral("街角");
    first.camera = QStringLiteral("推");
    // The spaces around the text are deliberate: the storyboard has to take the dialogue as it is,
    // untrimmed.
    first.dialogue = QStringLiteral(" 你好 ");
    first.voiceRole = QStringLiteral("旁白");
    first.durationSeconds = 2.5;
    first.durationIsInteger = false;
    first.contentVersion = 4;
    first.peopleIds = {4, 9};
    WorkbenchV2ScriptShot second = shot(502, 4);
    second.sceneId = 7;
    second.peopleIds = {4};
    second.propIds = {11, 12};
    // Chosen to tell rounding from cutting off: 3.0006 s is 3000.6 ms, which rounds to 3001 and
    // would be cut to 3000.
    second.durationSeconds = 3.0006;
    WorkbenchV2ScriptEpisode one;
    one.episodeId = 21;
    one.episodeNo = 1;
    one.shots = {first, second};
    WorkbenchV2ScriptEpisode two;
    two.episodeId = 22;
    two.episodeNo = 2;
    two.shots = {shot(601, 1)};
    WorkbenchV2ScriptCopyDetail detail;
    detail.scriptCopy.scriptCopyId = 9;
    detail.scriptData.episodes = {one, two};
    return detail;
}

} // namespace

class PlaceholderStoryboardsTest : public QObject {
    Q_OBJECT

private slots:
    // The list is flat: the two shots of episode 1 come first, then the one of episode 2.
    void oneStoryboardPerShotInOrder() {
        const QList<WorkbenchV2Storyboard> list = storyboardsFromScriptCopy(copyWithShots());
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].id, QStringLiteral("501"));
        QCOMPARE(list[1].id, QStringLiteral("502"));
        QCOMPARE(list[2].id, QStringLiteral("601"));
        // The episode's number, not its id.
        QCOMPARE(list[0].episodeId, 1);
        QCOMPARE(list[2].episodeId, 2);

        const WorkbenchV2Storyboard& first = list[0];
        QCOMPARE(first.shotNo, 3);
        QCOMPARE(first.title, QStringLiteral("镜头3"));
        QCOMPARE(first.visualDescription, QStringLiteral("街角"));
        QCOMPARE(first.camera, QStringLiteral("推"));
        QCOMPARE(first.dialogue, QStringLiteral(" 你好 "));
        // The dialogue above comes from the shot. The raw stored dialogue stays absent, which is
        // not the same as an empty string.
        QCOMPARE(first.rawDialogue, std::optional<QString>());
        QCOMPARE(first.voiceName, QStringLiteral("旁白"));
        QCOMPARE(first.status, StoryboardStatus::pending);
        QCOMPARE(first.durationMs, 2500);
        QCOMPARE(first.contentVersion, 4);
        // The shot's content version 4 is carried over, but the prompt and video config versions
        // start at 0, since nothing has been generated for the shot yet.
        QCOMPARE(first.promptVersion, 0);
        QCOMPARE(first.videoModelId, 0);
        QCOMPARE(first.storyboardVideoConfigVersion, 0);
        QCOMPARE(first.promptDocument, StoryboardPromptDocument());
        QCOMPARE(first.resolvedReferenceImagesHash, QString());
        QCOMPARE(first.linkedAssetKeys, (QStringList{QStringLiteral("4"), QStringLiteral("9")}));

        // Scene first, then people, then props; a part of a millisecond is rounded.
        QCOMPARE(list[1].linkedAssetKeys,
                 (QStringList{QStringLiteral("7"), QStringLiteral("4"), QStringLiteral("11"), QStringLiteral("12")}));
        QCOMPARE(list[1].durationMs, 3001);
        QCOMPARE(list[1].contentVersion, 0);
    }

    void copyFlags_data() {
        QTest::addColumn<qint64>("currentCopy");
        QTest::addColumn<bool>("copyGenerated");
        QTest::addColumn<bool>("stateFlags");
        QTest::addColumn<bool>("generated");
        QTest::addColumn<bool>("locked");
        // The copy's single flag storyboardGenerated drives two flags of the state: it marks the
        // storyboards as generated and locks the script.
        QTest::newRow("generated copy sets both, another copy held") << qint64(8) << true << false << true << true;
        // The state starts with both flags set, so this row proves that they are cleared, not just
        // left alone.
        QTest::newRow("another copy without flags clears both") << qint64(8) << false << true << false << false;
        // The detail is always copy 9. When that is already the current copy, its false flag does
        // not undo the state's true ones.
        QTest::newRow("the current copy keeps the state's flags") << qint64(9) << false << true << true << true;
    }
    void copyFlags() {
        QFETCH(qint64, currentCopy);
        QFETCH(bool, copyGenerated);
        QFETCH(bool, stateFlags);
        QFETCH(bool, generated);
        QFETCH(bool, locked);
        WorkbenchState state;
        state.currentScriptCopyId = currentCopy;
        state.storyboardGenerated = stateFlags;
        state.scriptLocked = stateFlags;
        // Copy 9 is already in the list under an old name and version, so the projection has to
        // update this entry instead of adding another.
        state.scriptCopies = {WorkbenchV2ScriptCopySummary{9, QStringLiteral("old"), 2, 1, false, false, false, 77}};
        WorkbenchV2ScriptCopyDetail detail = copyWithShots();
        detail.scriptCopy.storyboardGenerated = copyGenerated;
        detail.scriptCopy.scriptCopyName = QStringLiteral("new");
        detail.scriptCopy.scriptVersion = 5;
        const WorkbenchState next = applyScriptCopyToProjection(state, detail);
        QCOMPARE(next.storyboardGenerated, generated);
        QCOMPARE(next.scriptLocked, locked);
        // The name and version 5 come from the detail, and the two flags are the ones decided for
        // the state. The 2 and the 77, which the detail does not set, stay from the old entry.
        QCOMPARE(next.scriptCopies,
                 (QList<WorkbenchV2ScriptCopySummary>{{9, QStringLiteral("new"), 2, 5, locked, generated, false, 77}}));
    }

    void theAssetsStepFollowsTheGroups_data() {
        QTest::addColumn<std::optional<qint64>>("sceneCount");
        QTest::addColumn<bool>("completed");
        QTest::newRow("no assets, count 0") << std::optional<qint64>(0) << false;
        // The groups hold no assets in either row, so the explicit count alone completes the step:
        // 2 is enough, 0 is not.
        QTest::newRow("count 2, empty lists") << std::optional<qint64>(2) << true;
    }
    void theAssetsStepFollowsTheGroups() {
        QFETCH(std::optional<qint64>, sceneCount);
        QFETCH(bool, completed);
        WorkbenchState state;
        // Three steps start as completed. The row with count 0 therefore shows that the assets
        // step is taken out again, while the steps before and after it must stay.
        state.completedSteps.insert(WorkbenchStep::script);
        state.completedSteps.insert(WorkbenchStep::assets);
        state.completedSteps.insert(WorkbenchStep::storyboard);
        ScriptCopyAssetGroups groups;
        groups.explicitSceneCount = sceneCount;
        const WorkbenchState next = applyAssetGroupsToProjection(state, groups);
        QCOMPARE(next.completedSteps.contains(WorkbenchStep::assets), completed);
        QVERIFY(next.completedSteps.contains(WorkbenchStep::script));
        QVERIFY(next.completedSteps.contains(WorkbenchStep::storyboard));
        // The explicit count is also what the state shows as its scene count, even with empty
        // lists.
        QCOMPARE(next.sceneCount, int(sceneCount.value_or(0)));
    }
};

MZ_TEST(PlaceholderStoryboardsTest)
#include "PlaceholderStoryboardsTest.moc"
