// The local draft of a shot: its change record, the prompt a new draft starts with, and how drafts are made and
// stored in the workbench state.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/result/Exceptions.h"

using namespace mz;
using namespace mz::test;

namespace {

using Fields = QSet<StoryboardDraftField>;

// The record already holds props and the revision is already 3, so a test can tell adding to the
// record from replacing it, and raising the revision from restarting it.
StoryboardShotDraft baseDraft() {
    StoryboardShotDraftFields fields;
    fields.title = QStringLiteral("镜头1");
    fields.scene = QStringLiteral("3");
    fields.characters = {QStringLiteral("4")};
    fields.props = {QStringLiteral("9")};
    fields.durationMs = 5000;
    fields.linkedAssetIds = {QStringLiteral("3"), QStringLiteral("4")};
    fields.changedFields = {StoryboardDraftField::props};
    fields.draftRevision = 3;
    return StoryboardShotDraft(fields);
}

WorkbenchV2Asset asset(const QString& id, WorkbenchAssetKind kind) {
    WorkbenchV2Asset a;
    a.id = id;
    a.kind = kind;
    return a;
}

// The segment count is checked first, so an empty or split document gives a marker that fails the
// comparison with readable text instead of an out-of-range read. std::get throws if the single
// segment is not text.
QString composedText(const WorkbenchV2Storyboard& storyboard) {
    const StoryboardPromptDocument document = composeShotPrompt(storyboard);
    return document.segments().size() == 1 ? std::get<TextSegment>(document.segments()[0]).text
                                           : QStringLiteral("<not one text>");
}

// Both ids are optional because a mention may carry one without the other; the last test depends
// on that difference.
MentionSegment mention(const QString& id, std::optional<QString> scriptAssetId, std::optional<qint64> sourceAssetId) {
    MentionSegment m;
    m.mentionId = id;
    m.scriptAssetId = scriptAssetId;
    m.sourceAssetId = sourceAssetId;
    return m;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and supplies the
// rows its namesake fetches, so column names and types must match the QFETCH lines.
class StoryboardShotDraftTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is applied to baseDraft(), and the second column lists the groups that row should
    // add to the record.
    void copyWithRecordsWhatChanged_data() {
        QTest::addColumn<StoryboardShotDraftChanges>("changes");
        QTest::addColumn<Fields>("recorded");
        // Every value here is set but equals the one in baseDraft(), so a change counts by
        // comparing values, not by being present. Clearing the model id changes nothing as the
        // draft has none, and the linked ids form a set, so their order is irrelevant.
        StoryboardShotDraftChanges same;
        same.title = QStringLiteral("镜头1");
        same.scene = std::optional<QString>(QStringLiteral("3"));
        same.characters = QStringList{QStringLiteral("4")};
        same.videoModelId = cleared<qint64>();
        same.linkedAssetIds = QSet<QString>{QStringLiteral("4"), QStringLiteral("3")};
        QTest::newRow("equal values") << same << Fields{};
        StoryboardShotDraftChanges title;
        title.title = QStringLiteral("新标题");
        QTest::newRow("title") << title << Fields{StoryboardDraftField::title};
        StoryboardShotDraftChanges ratio;
        ratio.videoRatio = QStringLiteral("9:16");
        QTest::newRow("ratio from absent") << ratio << Fields{StoryboardDraftField::videoConfig};
        // Model and duration are recorded under the same group, so two altered settings leave one
        // entry.
        StoryboardShotDraftChanges settings;
        settings.videoModelId = qint64(2);
        settings.videoDuration = qint64(5);
        QTest::newRow("two settings, one group") << settings << Fields{StoryboardDraftField::videoConfig};
        StoryboardShotDraftChanges noScene;
        // An explicit clear differs from a scene left out of the changes: the draft's scene "3"
        // becomes absent, and that is recorded.
        noScene.scene = cleared<QString>();
        QTest::newRow("scene set to absent") << noScene << Fields{StoryboardDraftField::scene};
        StoryboardShotDraftChanges order;
        order.characters = QStringList{QStringLiteral("4"), QStringLiteral("5")};
        // An empty list is a real new value that removes "9"; it does not mean "leave the props
        // alone".
        order.props = QStringList{};
        QTest::newRow("lists") << order << Fields{StoryboardDraftField::characters, StoryboardDraftField::props};
        StoryboardShotDraftChanges linked;
        linked.linkedAssetIds = QSet<QString>{QStringLiteral("3")};
        QTest::newRow("linked assets") << linked << Fields{StoryboardDraftField::linkedAssets};
        StoryboardShotDraftChanges prompt;
        prompt.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("x")}});
        QTest::newRow("prompt") << prompt << Fields{StoryboardDraftField::promptDocument};
    }
    void copyWithRecordsWhatChanged() {
        QFETCH(StoryboardShotDraftChanges, changes);
        QFETCH(Fields, recorded);
        const StoryboardShotDraft draft = baseDraft();
        const StoryboardShotDraft next = draft.copyWith(changes);
        // An empty expected set stands for a copy that changed nothing: it must equal the source
        // in full, with the revision still at 3.
        if (recorded.isEmpty()) {
            QCOMPARE(next, draft);
            QCOMPARE(next.draftRevision(), 3);
            return;
        }
        // The sum of two sets is their union: props, recorded before the call, must survive next
        // to the new groups.
        QCOMPARE(next.changedFields(), recorded + Fields{StoryboardDraftField::props});
        // One raise per call, however many groups changed.
        QCOMPARE(next.draftRevision(), 4);
        // No row sets the shot's length or the base version, so both must carry over. The length
        // is separate from the videoDuration setting, which one row does change.
        QCOMPARE(next.durationMs(), draft.durationMs());
        QCOMPARE(next.baseStoryboardContentVersion(), draft.baseStoryboardContentVersion());
    }

    // The rows pin the order of the checks. Each leaves the later counts negative too, so with 0,
    // -1, -1 the error must name the base version and not the revision. Zero is accepted.
    void theConstructorRefusesNegativeCounts_data() {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("revision");
        QTest::addColumn<QString>("name");
        QTest::newRow("duration first") << qint64(-1) << qint64(-1) << qint64(-1) << "durationMs";
        QTest::newRow("base version") << qint64(0) << qint64(-1) << qint64(-1) << "baseStoryboardContentVersion";
        QTest::newRow("revision") << qint64(0) << qint64(0) << qint64(-1) << "draftRevision";
    }
    void theConstructorRefusesNegativeCounts() {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, base);
        QFETCH(qint64, revision);
        QFETCH(QString, name);
        StoryboardShotDraftFields fields;
        fields.durationMs = durationMs;
        fields.baseStoryboardContentVersion = base;
        fields.draftRevision = revision;
        try {
            StoryboardShotDraft draft(fields);
            QFAIL("expected an argument error");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), name);
            QCOMPARE(error.message(), QStringLiteral("must not be negative"));
        }
    }

    void composeShotPrompt_data() {
        QTest::addColumn<WorkbenchV2Storyboard>("storyboard");
        QTest::addColumn<QString>("text");
        // The description appears twice, as the lead and as the picture line, and is trimmed both
        // times. A camera of blanks gives no line. The duration is left at its default, which
        // comes out as 15s.
        WorkbenchV2Storyboard six;
        six.shotNo = 4;
        six.visualDescription = QStringLiteral(" A ");
        six.dialogue = QStringLiteral(" B ");
        six.camera = QStringLiteral("  ");
        QTest::newRow("six lines, no camera")
            << six << QStringLiteral("A\n\n【镜头4】\n画面：A\n旁白用中文说：B\n时长：15s");
        // With no description there is neither a lead paragraph nor a picture line, so the text
        // starts at the shot header. 2600 ms is 2.6 s and rounds to 3s.
        WorkbenchV2Storyboard camera;
        camera.camera = QStringLiteral("推");
        camera.durationMs = 2600;
        QTest::newRow("camera and duration") << camera << QStringLiteral("【镜头0】\n运镜：推\n时长：3s");
        WorkbenchV2Storyboard half;
        half.durationMs = 2500;
        QTest::newRow("half rounds up") << half << QStringLiteral("【镜头0】\n时长：3s");
        // A final prompt replaces the whole composed text, even though this copy still has the
        // description and dialogue of the first row. It is trimmed as well.
        WorkbenchV2Storyboard prompt = six;
        prompt.finalPrompt = QStringLiteral("  成稿  ");
        QTest::newRow("final prompt") << prompt << QStringLiteral("成稿");
    }
    void composeShotPrompt() {
        QFETCH(WorkbenchV2Storyboard, storyboard);
        QFETCH(QString, text);
        QCOMPARE(composedText(storyboard), text);
    }

    void aStoredDocumentIsKept() {
        WorkbenchV2Storyboard storyboard;
        storyboard.finalPrompt = QStringLiteral("ignored");
        storyboard.promptDocument = StoryboardPromptDocument({TextSegment{QStringLiteral("own")}});
        // The namespace is spelled out because the test slot of the same name hides the free
        // function inside this class. A stored document wins over the final prompt.
        QCOMPARE(mz::composeShotPrompt(storyboard), storyboard.promptDocument);
    }

    void theInitialDraftIsMadeOnce() {
        WorkbenchState state;
        state.scenes = {asset(QStringLiteral("3"), WorkbenchAssetKind::scene),
                        asset(QStringLiteral("8"), WorkbenchAssetKind::scene)};
        state.characters = {asset(QStringLiteral("5"), WorkbenchAssetKind::character),
                            asset(QStringLiteral("4"), WorkbenchAssetKind::character)};
        WorkbenchV2Storyboard storyboard;
        storyboard.id = QStringLiteral(" 31 ");
        storyboard.title = QStringLiteral("雨夜");
        storyboard.camera = QStringLiteral("推");
        storyboard.dialogue = QStringLiteral("你好");
        storyboard.rawDialogue = QStringLiteral(" 你好 ");
        storyboard.durationMs = 2600;
        storyboard.videoModelId = 11;
        storyboard.contentVersion = 6;
        // The keys mix kinds and list 8 before 3. Each is matched against the state's assets: 4 is
        // a character, 8 and 3 are scenes, and 99 matches nothing.
        storyboard.linkedAssetKeys = {QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("3"),
                                      QStringLiteral("99")};

        const WorkbenchState once = buildInitialStoryboardDraft(state, storyboard);
        // The id " 31 " is trimmed before it becomes the key.
        QCOMPARE(once.storyboardDrafts.keys(), QStringList{QStringLiteral("31")});
        const StoryboardShotDraft draft = once.storyboardDrafts.value(QStringLiteral("31"));
        QCOMPARE(draft.title(), QStringLiteral("雨夜"));
        // The state's order decides: scene 3 comes before 8 there.
        QCOMPARE(draft.scene(), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(draft.characters(), QStringList{QStringLiteral("4")});
        QVERIFY(draft.props().isEmpty());
        // The raw dialogue is preferred over the plain one and keeps its outer spaces.
        QCOMPARE(draft.dialogue(), QStringLiteral(" 你好 "));
        QCOMPARE(draft.videoModelId(), std::optional<qint64>(11));
        QCOMPARE(draft.videoDuration(), std::optional<qint64>(3));
        QVERIFY(!draft.videoRatio());
        // All four keys are kept, including 99, which found no asset, and 8, which was not chosen
        // as the scene.
        QCOMPARE(draft.linkedAssetIds().size(), 4);
        // The base version is the storyboard's content version when the draft was made. The
        // draft's own revision starts at 0 with an empty record.
        QCOMPARE(draft.baseStoryboardContentVersion(), 6);
        QVERIFY(draft.changedFields().isEmpty());
        QCOMPARE(draft.draftRevision(), 0);

        const WorkbenchState twice = buildInitialStoryboardDraft(once, storyboard);
        // Sharing is stricter than equality: it shows that an existing draft leaves the container
        // unwritten, not merely rewritten with the same values.
        QVERIFY(twice.storyboardDrafts.isSharedWith(once.storyboardDrafts));

        // A length of 0 gives no video duration at all, rather than a duration of 0.
        storyboard.durationMs = 0;
        storyboard.id = QStringLiteral("32");
        const StoryboardShotDraft zero =
            buildInitialStoryboardDraft(state, storyboard).storyboardDrafts.value(QStringLiteral("32"));
        QVERIFY(!zero.videoDuration());
    }

    void anEmptyIdMakesNoDraft() {
        WorkbenchV2Storyboard storyboard;
        // Blanks alone count as empty because the id is trimmed before the check.
        storyboard.id = QStringLiteral("  ");
        try {
            buildInitialStoryboardDraft(WorkbenchState(), storyboard);
            QFAIL("expected an argument error");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("shotId"));
            QCOMPARE(error.message(), QStringLiteral("must not be empty"));
        }
    }

    void putKeepsTheStateForAnEqualDraft() {
        const WorkbenchState state = putStoryboardDraft(WorkbenchState(), QStringLiteral("31"), baseDraft());
        // " 31" trims to the key already stored, and the equal draft leaves the container shared.
        QVERIFY(putStoryboardDraft(state, QStringLiteral(" 31"), baseDraft())
                    .storyboardDrafts.isSharedWith(state.storyboardDrafts));
        StoryboardShotDraftChanges title;
        title.title = QStringLiteral("新");
        const WorkbenchState changed = putStoryboardDraft(state, QStringLiteral("31"), baseDraft().copyWith(title));
        QCOMPARE(changed.storyboardDrafts.value(QStringLiteral("31")).title(), QStringLiteral("新"));
        // Putting a draft returns a new state; the one passed in keeps its old title.
        QCOMPARE(state.storyboardDrafts.value(QStringLiteral("31")).title(), QStringLiteral("镜头1"));
    }

    void saveAndEnsurePublishOnlyChanges() {
        WorkbenchController controller{7, WorkbenchControllerServices{}};
        controller.beginSessionGeneration();
        controller.resetProjectionStore();
        int published = 0;
        // Connected after the set-up calls, so anything they publish is not counted. Sender and
        // receiver are on one thread, so the count is current as soon as a call returns.
        connect(&controller, &WorkbenchController::projectionPublished, this, [&] { ++published; });
        WorkbenchV2Storyboard storyboard;
        storyboard.id = QStringLiteral("31");
        storyboard.title = QStringLiteral("镜头1");

        const StoryboardShotDraft ensured = ensureStoryboardDraft(controller, storyboard);
        QCOMPARE(published, 1);
        QCOMPARE(controller.state().storyboardDrafts.value(QStringLiteral("31")), ensured);
        // The second call finds the stored draft and returns it, so nothing is published.
        QCOMPARE(ensureStoryboardDraft(controller, storyboard), ensured);
        QCOMPARE(published, 1);

        StoryboardShotDraftChanges title;
        title.title = QStringLiteral("新");
        saveStoryboardDraft(controller, QStringLiteral("31"), ensured.copyWith(title));
        QCOMPARE(published, 2);
        // The raise from 0 to 1 comes from copyWith; saving stores the revision as given.
        QCOMPARE(controller.state().storyboardDrafts.value(QStringLiteral("31")).draftRevision(), 1);
        // Copying from the same source again gives the same title and revision 1, equal to what is
        // stored, so this save is silent.
        saveStoryboardDraft(controller, QStringLiteral("31"), ensured.copyWith(title));
        QCOMPARE(published, 2);
    }

    void mentionedSourceAssetIds() {
        // A mention with only a script asset id adds nothing to the source ids.
        const StoryboardPromptDocument scriptOnly({mention(QStringLiteral("a"), QStringLiteral("3"), std::nullopt)});
        QVERIFY(scriptOnly.mentionedSourceAssetIds().isEmpty());
        const StoryboardPromptDocument mixed(
            {mention(QStringLiteral("a"), QStringLiteral("3"), std::nullopt), TextSegment{QStringLiteral("x")},
             mention(QStringLiteral("b"), std::nullopt, 5), mention(QStringLiteral("c"), std::nullopt, 5),
             mention(QStringLiteral("d"), std::nullopt, 6)});
        QCOMPARE(mixed.mentionedSourceAssetIds(), (QSet<qint64>{5, 6}));
        // Removal goes by source asset id and takes every match: both mentions of 5 go, leaving
        // the script mention, the text and the mention of 6, so five segments become three. The
        // original document is unchanged, which lets the next line start from it again.
        QCOMPARE(mixed.removeMention(5).mentionedSourceAssetIds(), QSet<qint64>{6});
        QCOMPARE(mixed.removeMention(5).segments().size(), 3);
    }
};

MZ_TEST(StoryboardShotDraftTest)
#include "StoryboardShotDraftTest.moc"
