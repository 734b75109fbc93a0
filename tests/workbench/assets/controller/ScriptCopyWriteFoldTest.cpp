// A write of the current copy folds the copy's re-read into the state: the state comes out as the re-read converted
// afresh, and every record the write did not change is the state's own (its texts shared), so that the lists after
// it compare at their pointers.
#include "support/TestSupport.h"

#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/core/copy/ScriptCopyProjection.h"
#include "features/workbench/core/model/WorkbenchV2Assets.h"

using namespace mz;

namespace {

// The texts built with arg() get a buffer of their own on each call, so two reads hold equal texts
// at different addresses. The status is a literal and lies in static data, which makes it useless
// for telling a shared record from a fresh one.
WorkbenchV2ScriptAsset foldAsset(qint64 id, const char* kind) {
    WorkbenchV2ScriptAsset asset;
    asset.kind = QString::fromLatin1(kind);
    asset.assetId = id;
    asset.name = QStringLiteral("素材 %1").arg(id);
    asset.description = QStringLiteral("描述 %1").arg(id);
    asset.mainImageUrl = QStringLiteral("https://img.example/%1.png").arg(id);
    asset.generationStatus = QStringLiteral("generated");
    asset.assetVersion = 1;
    return asset;
}

// The copy as the service reads it at `version`, every text made anew as a read makes it.
WorkbenchV2ScriptCopyDetail foldDetail(qint64 version) {
    WorkbenchV2ScriptCopyDetail detail;
    detail.projectId = 4;
    detail.title = QStringLiteral("雾港");
    detail.scriptCopy.scriptCopyId = 9;
    detail.scriptCopy.scriptVersion = version;
    detail.scriptCopy.current = true;
    // Three people, two scenes and one prop; the counts in the tables below are out of these
    // numbers.
    for (qint64 id : {11, 12, 13})
        detail.scriptData.people.append(foldAsset(id, "person"));
    for (qint64 id : {21, 22})
        detail.scriptData.scenes.append(foldAsset(id, "scene"));
    detail.scriptData.props.append(foldAsset(31, "prop"));
    detail.scriptData.sceneCount = 2;
    for (int e = 0; e < 2; ++e) {
        WorkbenchV2ScriptEpisode episode;
        episode.episodeId = 100 + e;
        episode.episodeNo = e + 1;
        episode.title = QStringLiteral("第%1集").arg(e + 1);
        for (int s = 0; s < 3; ++s) {
            WorkbenchV2ScriptShot shot;
            // Gives 1000 to 1002 in the first episode and 1010 to 1012 in the second, so ids stay
            // unique across episodes and can be matched after a shot has moved.
            shot.shotId = 1000 + e * 10 + s;
            shot.shotNo = s + 1;
            shot.sceneId = 21;
            shot.peopleIds = {11, 12};
            shot.propIds = {31};
            shot.camera = QStringLiteral("推镜");
            // The one text of a shot that is built per call. Camera and dialogue are literals with
            // the same address in each read, so sharing is measured on this field.
            shot.visual = QStringLiteral("画面 %1").arg(shot.shotId);
            shot.dialogue = QStringLiteral("台词");
            shot.durationSeconds = 2.5;
            shot.contentVersion = 1;
            episode.shots.append(shot);
        }
        detail.scriptData.episodes.append(episode);
    }
    return detail;
}

// Puts copy 9 in place as the current one and then folds version 1 into it with the function under
// test. The starting records are thus exactly what a read gives them, and a later difference comes
// from the change a test makes.
WorkbenchState foldState() {
    WorkbenchState state;
    state.projectId = 4;
    WorkbenchV2ScriptCopySummary copy;
    copy.scriptCopyId = 9;
    copy.scriptVersion = 1;
    copy.current = true;
    WorkbenchStateChanges changes;
    changes.scriptCopies = QList<WorkbenchV2ScriptCopySummary>{copy};
    changes.currentScriptCopyId = 9;
    return foldScriptCopyWrite(state.copyWith(changes), foldDetail(1), {});
}

// How many of `now` are records of `before` (the same texts), matched by id.
template <class T> int sharedRecords(const QList<T>& now, const QList<T>& before, const QString T::*text) {
    // Comparing constData() asks whether both strings use the same buffer, which implicit sharing
    // gives only to copies of one string; equal content in a fresh buffer does not count. The
    // member passed in has to be a text built per read, such as an asset's name.
    int shared = 0;
    for (const T& record : now)
        for (const T& held : before)
            if (record.id == held.id && (record.*text).constData() == (held.*text).constData())
                ++shared;
    return shared;
}

// Looks through all held episodes and not just the one at the same place, so a shot that was moved
// with its texts shared would be counted too.
int sharedShotRecords(const QList<WorkbenchV2ScriptEpisode>& now, const QList<WorkbenchV2ScriptEpisode>& before) {
    int shared = 0;
    for (const WorkbenchV2ScriptEpisode& episode : now)
        for (const WorkbenchV2ScriptShot& shot : episode.shots)
            for (const WorkbenchV2ScriptEpisode& heldEpisode : before)
                for (const WorkbenchV2ScriptShot& held : heldEpisode.shots)
                    if (shot.shotId == held.shotId && shot.visual.constData() == held.visual.constData())
                        ++shared;
    return shared;
}

} // namespace

// Each row takes a state at version 1 and a read at version 2 that differs in one point, then
// checks two things: the folded content equals a fresh conversion, and the number of records still
// sharing the state's texts is as expected.
class ScriptCopyWriteFoldTest : public QObject {
    Q_OBJECT

private slots:
    void aReReadSharesWhatTheWriteDidNotChange_data() {
        QTest::addColumn<QString>("change");
        // The counts are out of 3 people, 6 storyboards and 6 shots. A record that had to be made
        // again lowers its count by one.
        QTest::addColumn<int>("sharedPeople");
        QTest::addColumn<int>("sharedStoryboards");
        QTest::addColumn<int>("sharedShots");
        // Even the new version leaves all texts shared: the people get version 2 but keep their
        // name buffers.
        QTest::newRow("only the version") << "version" << 3 << 6 << 6;
        // One of six shots differs, so its storyboard and its shot record are made again: 5 and 5,
        // with the people untouched.
        QTest::newRow("one shot's picture") << "visual" << 3 << 5 << 5;
        QTest::newRow("one person renamed") << "renamed" << 2 << 6 << 6;
        // Two of three people remain and both are shared, although each now sits one place further
        // up: records are matched by id, not by position.
        QTest::newRow("a person deleted, the others moved up") << "deleted" << 2 << 6 << 6;
        QTest::newRow("the people in another order") << "reordered" << 3 << 6 << 6;
        // The moved shot keeps its id and content, yet it and its storyboard are made again, hence
        // 5 and 5.
        QTest::newRow("a shot moved to the other episode") << "shot moved" << 3 << 5 << 5;
        // Each field a read gives an asset or a shot, changed alone, is read when it is compared with the state's
        // record.
        for (const char* field : {"mainImageUrl", "thumbnailUrl", "mainImageId", "selectedVideoReferenceImageId",
                                  "generationStatus", "assetVersion", "voiceId", "description"})
            QTest::addRow("a person's %s", field) << QString::fromLatin1(field) << 2 << 6 << 6;
        for (const char* field : {"shotNo", "camera", "dialogue", "voiceRole", "durationSeconds", "contentVersion",
                                  "sceneId", "peopleIds", "propIds"})
            QTest::addRow("a shot's %s", field) << QString::fromLatin1(field) << 3 << 5 << 5;
        // A field no storyboard shows leaves the storyboard the state's own.
        for (const char* field : {"voiceLanguage", "composition", "soundEffect"})
            QTest::addRow("a shot's %s", field) << QString::fromLatin1(field) << 3 << 6 << 5;
        // Records the state holds otherwise than a read gives them are made again from the read.
        QTest::newRow("a person the state changed since") << "state person" << 2 << 6 << 6;
        // The state's storyboard is the odd one here, not the read: one storyboard is made again,
        // while the six shot records still match.
        QTest::newRow("a storyboard the state changed since") << "state storyboard" << 3 << 5 << 6;
        // The ids of people and shots are the same in the other copy, but a record may be taken
        // over only within one copy, so nothing is shared.
        QTest::newRow("another copy") << "other copy" << 0 << 0 << 0;
    }
    // Applies the row's change to the read, or to the state for the "state" rows, folds the read
    // in and checks first the content and then the sharing. "version" has no branch below because
    // foldDetail(2) already differs in just that.
    void aReReadSharesWhatTheWriteDidNotChange() {
        QFETCH(QString, change);
        QFETCH(int, sharedPeople);
        QFETCH(int, sharedStoryboards);
        QFETCH(int, sharedShots);
        WorkbenchState state = foldState();
        WorkbenchV2ScriptCopyDetail detail = foldDetail(2);
        // References into the detail, so the branches below edit the very read that is folded in
        // and converted for comparison.
        QList<WorkbenchV2ScriptAsset>& people = detail.scriptData.people;
        QList<WorkbenchV2ScriptEpisode>& episodes = detail.scriptData.episodes;
        if (change == "visual") {
            episodes[1].shots[2].visual = QStringLiteral("改过的画面");
        } else if (change == "renamed") {
            people[1].name = QStringLiteral("林远");
        } else if (change == "deleted") {
            // Only the list loses person 11; the shots still name that id, so their records stay
            // equal and shared.
            people.removeAt(0);
        } else if (change == "reordered") {
            // Swaps the first and the last person, so a match by position would fail for two of
            // three.
            std::swap(people[0], people[2]);
        } else if (change == "shot moved") {
            // Shot 1010 leaves the second episode, giving four shots in the first and two in the
            // second.
            episodes[0].shots.append(episodes[1].shots.takeFirst());
        } else if (change == "mainImageUrl") {
            people[1].mainImageUrl = QStringLiteral("https://img.example/12-b.png");
        } else if (change == "thumbnailUrl") {
            people[1].thumbnailUrl = QStringLiteral("https://img.example/12-b-thumb.png");
        } else if (change == "mainImageId") {
            people[1].mainImageId = 7;
        } else if (change == "selectedVideoReferenceImageId") {
            people[1].selectedVideoReferenceImageId = 8;
        } else if (change == "generationStatus") {
            people[1].generationStatus = QStringLiteral("generating");
        } else if (change == "assetVersion") {
            people[0].assetVersion = 2;
        } else if (change == "voiceId") {
            people[2].voiceId = 77;
        } else if (change == "description") {
            people[2].description = QStringLiteral("码头的船工");
        } else if (change == "shotNo") {
            episodes[0].shots[1].shotNo = 9;
        } else if (change == "camera") {
            episodes[0].shots[1].camera = QStringLiteral("摇镜");
        } else if (change == "dialogue") {
            episodes[0].shots[1].dialogue = QStringLiteral("新的台词");
        } else if (change == "voiceRole") {
            episodes[0].shots[1].voiceRole = QStringLiteral("旁白");
        } else if (change == "durationSeconds") {
            episodes[0].shots[1].durationSeconds = 3.5;
        } else if (change == "contentVersion") {
            episodes[0].shots[1].contentVersion = 2;
        } else if (change == "sceneId") {
            episodes[0].shots[1].sceneId = 22;
        } else if (change == "peopleIds") {
            // As many people as before: the ids themselves are compared, not only their count.
            episodes[1].shots[0].peopleIds = {11, 13};
        } else if (change == "propIds") {
            // Again one id for one id, so that the length of the list cannot give the change away.
            episodes[1].shots[0].propIds = {32};
        } else if (change == "voiceLanguage") {
            // This and the next two fields change the shot's record but not its storyboard, which
            // is why their rows expect 6 storyboards and 5 shots.
            episodes[0].shots[0].voiceLanguage = QStringLiteral("粤语");
        } else if (change == "composition") {
            episodes[0].shots[0].composition = QStringLiteral("近景");
        } else if (change == "soundEffect") {
            episodes[0].shots[0].soundEffect = QStringLiteral("雨声");
        } else if (change == "state person") {
            // Written to the state and not to the read. The fold has to give way to the read, so
            // this text must be gone from the folded person.
            state.characters[2].promptText = QStringLiteral("本地写的提示词");
        } else if (change == "state storyboard") {
            // A cover the read does not give: the first storyboard has to come out as the fresh
            // conversion makes it, without this address.
            state.storyboards[0].coverUrl = QStringLiteral("https://img.example/cover.png");
        } else if (change == "other copy") {
            // The state holds copy 9, so the read is now of another one. The names and pictures
            // get an extra mark as well, so a record wrongly kept from the state would also differ
            // in content from the fresh conversion.
            detail.scriptCopy.scriptCopyId = 10;
            for (WorkbenchV2ScriptAsset& person : people)
                person.name += QStringLiteral("'");
            for (WorkbenchV2ScriptEpisode& episode : episodes)
                for (WorkbenchV2ScriptShot& shot : episode.shots)
                    shot.visual += QStringLiteral("'");
        }
        // The state is passed in and stays readable afterwards, which the pointer comparisons
        // below need: its buffers have to be alive when they are compared.
        const WorkbenchState folded = foldScriptCopyWrite(state, detail, QStringLiteral("分镜已保存"));

        // What a read converted afresh gives.
        const ScriptCopyAssetGroups fresh = groupScriptCopyAssets(detail);
        // Content comes first: sharing is worth nothing if a kept record differs from what the
        // read says. A field left out of the comparison with the state's record would show up here
        // as an old value.
        QCOMPARE(folded.characters, fresh.characters);
        QCOMPARE(folded.scenes, fresh.scenes);
        QCOMPARE(folded.props, fresh.props);
        QCOMPARE(folded.storyboards, storyboardsFromScriptCopy(detail));
        QCOMPARE(folded.episodes, detail.scriptData.episodes);
        QCOMPARE(folded.scriptVersion, std::optional<qint64>(2));
        QCOMPARE(folded.notice, QStringLiteral("分镜已保存"));
        // A person whose texts are shared must still carry the new script version, not the 1 it
        // was first folded with.
        for (const WorkbenchV2Asset& person : folded.characters)
            QCOMPARE(person.scriptVersion, std::optional<qint64>(2));

        // Measured on the name, even where another field changed: a person made again takes the
        // read's strings, so its unchanged name has a new address too.
        QCOMPARE(sharedRecords(folded.characters, state.characters, &WorkbenchV2Asset::name), sharedPeople);
        // A storyboard made anew takes its shot's texts too: its title is its own.
        QCOMPARE(sharedRecords(folded.storyboards, state.storyboards, &WorkbenchV2Storyboard::title),
                 sharedStoryboards);
        // The episodes are counted apart from the storyboards because the two can differ: a
        // changed sound effect gives 5 shots but 6 storyboards.
        QCOMPARE(sharedShotRecords(folded.episodes, state.episodes), sharedShots);
        // Nothing of the shots changed: the lists are the state's own.
        if (change == "version") {
            // Equal pointers mean the whole list was kept, not just its records. constData() is
            // needed, as data() on a non-const list that is shared would detach it and change the
            // address. The people's list is not checked this way because its records take the new
            // version.
            QVERIFY(folded.storyboards.constData() == state.storyboards.constData());
            QVERIFY(folded.episodes.constData() == state.episodes.constData());
        }
    }

    // A copy loaded as the current one takes the state's records the same way.
    void aLoadedCopySharesTheStatesRecords() {
        const WorkbenchState state = foldState();
        ScriptCopyWorkspace workspace;
        workspace.detail = foldDetail(2);
        // Changes scene 22 alone, so one of the two scenes can still be shared and 21 is the one
        // expected.
        workspace.detail.scriptData.scenes[1].description = QStringLiteral("雨夜的码头");
        // The last argument is the id of the copy, the same 9 that the state already has as its
        // current one.
        const WorkbenchState loaded = applyScriptCopyWorkspace(state, workspace, 9);
        QCOMPARE(loaded.scenes, groupScriptCopyAssets(workspace.detail).scenes);
        QCOMPARE(loaded.storyboards, storyboardsFromScriptCopy(workspace.detail));
        // Scene 22 is made again as a whole, so its name no longer shares a buffer although only
        // the description changed.
        QCOMPARE(sharedRecords(loaded.scenes, state.scenes, &WorkbenchV2Asset::name), 1);
        QCOMPARE(sharedRecords(loaded.characters, state.characters, &WorkbenchV2Asset::name), 3);
        // A scene's description does not reach the storyboards, so their list is kept whole even
        // though a scene changed.
        QVERIFY(loaded.storyboards.constData() == state.storyboards.constData());
    }
};

MZ_TEST(ScriptCopyWriteFoldTest)
#include "ScriptCopyWriteFoldTest.moc"
