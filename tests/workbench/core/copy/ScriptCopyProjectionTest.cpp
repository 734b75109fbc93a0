/*
 * Checks how a loaded copy, its input and the loaded list are carried into the workbench state.
 * The tests build a state and loaded records by hand, apply one function and compare what it
 * returns. What matters throughout is which copy a value belongs to: the old state's values may
 * survive for the same copy but must not leak into another one. The projection tests use project 5
 * and copy 2, with copy 1 as the other copy.
 */
#include "support/TestSupport.h"

#include "features/workbench/core/copy/ScriptCopyProjection.h"

using namespace mz;

namespace {

// The copy number follows the id, and the version is 1, so an entry updated from detail(), which
// has version 8, can be told from an untouched one.
WorkbenchV2ScriptCopySummary summary(qint64 id, bool current) {
    WorkbenchV2ScriptCopySummary entry;
    entry.scriptCopyId = id;
    entry.copyNo = static_cast<int>(id);
    entry.scriptVersion = 1;
    entry.current = current;
    return entry;
}

// The storyboard flag also sets the lock, so one argument switches both. The narrator text stays
// unset, which lets a test see an old one being cleared.
WorkbenchV2ScriptCopyDetail detail(qint64 copyId, bool storyboardGenerated) {
    WorkbenchV2ScriptCopyDetail d;
    d.projectId = 5;
    d.title = QStringLiteral("星港来信");
    d.scriptCopy.scriptCopyId = copyId;
    d.scriptCopy.scriptCopyName = QStringLiteral("副本 新");
    d.scriptCopy.scriptVersion = 8;
    d.scriptCopy.storyboardGenerated = storyboardGenerated;
    d.scriptCopy.locked = storyboardGenerated;
    d.scriptCopy.current = true;
    d.scriptData.brief = QStringLiteral("简介");
    WorkbenchV2ScriptEpisode episode;
    episode.episodeId = 21;
    WorkbenchV2ScriptShot shot;
    shot.shotId = 31;
    shot.contentVersion = 2;
    episode.shots = {shot, shot};
    // The shot was put in twice; a second id makes them two distinct shots, 31 and 32.
    episode.shots[1].shotId = 32;
    d.scriptData.episodes = {episode};
    return d;
}

} // namespace

class ScriptCopyProjectionTest : public QObject {
    Q_OBJECT

private slots:
    void aLoadedCopyBecomesTheCurrentOne_data() {
        QTest::addColumn<qint64>("stateCopy");
        QTest::addColumn<bool>("stateStoryboard");
        QTest::addColumn<bool>("copyStoryboard");
        QTest::addColumn<bool>("storyboardGenerated");
        // The state's true flag belongs to copy 1, so loading copy 2 with false must give false.
        QTest::newRow("another copy keeps nothing of the state's flags") << qint64(1) << true << false << false;
        // The state is already on copy 2, so its true flag outlasts the false one of the loaded
        // detail.
        QTest::newRow("the current copy keeps the state's flag") << qint64(2) << true << false << true;
        QTest::newRow("the copy's own flag") << qint64(1) << false << true << true;
    }
    void aLoadedCopyBecomesTheCurrentOne() {
        QFETCH(qint64, stateCopy);
        QFETCH(bool, stateStoryboard);
        QFETCH(bool, copyStoryboard);
        QFETCH(bool, storyboardGenerated);
        WorkbenchState state;
        state.projectId = 5;
        state.currentScriptCopyId = stateCopy;
        state.storyboardGenerated = stateStoryboard;
        state.narratorVoiceDescription = QStringLiteral("旧的旁白");
        state.scriptCopies = {summary(1, stateCopy == 1), summary(2, stateCopy == 2)};
        const WorkbenchState next = applyScriptCopyToProjection(state, detail(2, copyStoryboard));
        QCOMPARE(next.currentScriptCopyId, std::optional<qint64>(2));
        QCOMPARE(next.scriptVersion, std::optional<qint64>(8));
        QCOMPARE(next.projectTitle, QStringLiteral("星港来信"));
        QCOMPARE(next.storyboardGenerated, storyboardGenerated);
        // The lock follows the resulting flag and not just the detail's own: in the second row the
        // detail is unlocked, yet the state ends locked.
        QCOMPARE(next.scriptLocked, storyboardGenerated);
        // The detail carries no narrator text, so the old one goes, even when the copy stays the
        // same.
        QVERIFY(!next.narratorVoiceDescription);
        QCOMPARE(next.scriptCopies[1].scriptCopyName, QStringLiteral("副本 新"));
        QCOMPARE(next.scriptCopies[1].scriptVersion, 8);
        QCOMPARE(next.scriptCopies[0], state.scriptCopies[0]);
        // One episode with two shots gives two storyboards.
        QCOMPARE(storyboardsFromScriptCopy(detail(2, false)).size(), 2);
    }

    void theInputOfAnotherCopyIsNotApplied_data() {
        QTest::addColumn<qint64>("inputCopy");
        QTest::addColumn<bool>("applied");
        QTest::newRow("current copy") << qint64(2) << true;
        QTest::newRow("another copy") << qint64(1) << false;
    }
    void theInputOfAnotherCopyIsNotApplied() {
        QFETCH(qint64, inputCopy);
        QFETCH(bool, applied);
        WorkbenchState state;
        state.projectId = 5;
        state.currentScriptCopyId = 2;
        // The state has a file and the input below has none, so the file's disappearance shows
        // that the input was applied.
        state.inputFile = WorkbenchInputFile{7, QStringLiteral("a.txt"), 3, std::nullopt};
        WorkbenchInput input;
        input.projectId = 5;
        input.scriptCopyId = inputCopy;
        input.inputVersion = 4;
        input.ideaText = QStringLiteral("雨夜");
        input.canUploadNewFile = false;
        const WorkbenchState next = applyWorkbenchInputToState(state, input);
        QCOMPARE(next.ideaText, applied ? QStringLiteral("雨夜") : QString());
        QCOMPARE(next.inputVersion, applied ? std::optional<qint64>(4) : std::nullopt);
        // An applied input without a file clears the state's file, while the input of copy 1
        // leaves it in place.
        QCOMPARE(next.inputFile.has_value(), !applied);
        QCOMPARE(next.canUploadNewFile, !applied);
    }

    void mergedListsKeepEntriesTheLoadedListLacks() {
        const QList<WorkbenchV2ScriptCopySummary> stateList{summary(1, true), summary(2, false), summary(3, false)};
        const QList<WorkbenchV2ScriptCopySummary> loaded{summary(1, true), summary(2, false)};
        // The last argument names the current copy. Both lists mark copy 1, so the checks below
        // show that 2 overrules their flags.
        const auto merged = mergeScriptCopySummaries(stateList, loaded, 2);
        QCOMPARE(merged.size(), 3);
        // Copy 3 is in the state's list alone and ends up after the two loaded entries.
        QCOMPARE(merged[2].scriptCopyId, 3);
        QVERIFY(!merged[0].current);
        QVERIFY(merged[1].current);
        QVERIFY(!merged[2].current);
        // Equal ids merge into one entry each: two lists of two give 2, not 4.
        QCOMPARE(mergeScriptCopySummaries(loaded, loaded, 1).size(), 2);
    }
};

MZ_TEST(ScriptCopyProjectionTest)
#include "ScriptCopyProjectionTest.moc"
