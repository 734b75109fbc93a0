// The storyboard prompt editor over a real workbench controller: the draft made after the first frame, every edit
// committed into the draft (prompt and linked assets), the candidate choice and its undo, reference removal, the
// keyboard of the list and panel, the reference stack's geometry and preview timers, the generate bar's face.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"

using namespace mz;
using namespace mz::test;

namespace {

// U+FFFC, the object replacement character. A mention appears in the input's text as "@", its name
// and this one slot character, so "@林" with its slot is 3 units long. Losing any part of that run
// is how the editor notices that a mention was deleted.
const QString kSlot = QString(QChar(0xFFFC));

WorkbenchV2Asset promptEditorAsset(const QString& id, const QString& name, WorkbenchAssetKind kind) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.name = name;
    asset.kind = kind;
    asset.mainImageUrl = QStringLiteral("https://img.test/") + id + QStringLiteral(".png");
    return asset;
}

// The snapshot 旧名 differs on purpose from the configured name 林, so the text shows which of the
// two was used. For asset "5" the reference key is "script_copy_asset:5:", with a closing colon.
MentionSegment promptEditorMention(const QString& id, const QString& assetId, MentionOrigin origin) {
    MentionSegment m;
    m.mentionId = id;
    m.scriptAssetId = assetId;
    m.assetType = WorkbenchAssetKind::character;
    m.origin = origin;
    m.nameSnapshot = QStringLiteral("旧名");
    m.canonicalRefKey = QStringLiteral("script_copy_asset:") + assetId + QLatin1Char(':');
    return m;
}

// A personal mention has a source asset id and no script asset id. Its reference key has two
// colons, "personal::44", while the editor's reference list names the same asset "personal:44".
MentionSegment promptEditorPersonal(const QString& id, qint64 sourceAssetId) {
    MentionSegment m;
    m.mentionId = id;
    m.sourceAssetId = sourceAssetId;
    m.origin = MentionOrigin::userInserted;
    m.nameSnapshot = QStringLiteral("收藏");
    m.canonicalRefKey = QStringLiteral("personal::") + QString::number(sourceAssetId);
    return m;
}

WorkbenchV2Storyboard promptEditorStoryboard(const QString& id, QList<PromptSegment> segments) {
    WorkbenchV2Storyboard s;
    s.id = id;
    s.shotNo = 3;
    s.contentVersion = 2;
    s.promptDocument = StoryboardPromptDocument(std::move(segments));
    return s;
}

MentionCandidate promptEditorCandidate(qint64 assetId, const QString& name) {
    MentionCandidate c;
    c.source = StoryboardPromptAssetCandidateSource::scriptCopy;
    c.assetId = assetId;
    c.kind = WorkbenchAssetKind::character;
    c.name = name;
    c.imageUrl = QStringLiteral("https://img.test/c.png");
    return c;
}

// A scope with manual time, scripted candidate pages and a hydrated controller of project 7.
struct PromptEditorScope {
    // The overrides capture this and read the members when a provider runs, not when the scope is
    // built. A test can therefore fill personal or catalogue later. While they are empty, the
    // providers answer with an AsyncValue that has no data.
    PromptEditorScope()
        : scope{{personalAssetsByIdProvider.overrideWith([this](Ref&, const PersonalAssetWatchKey&) {
                     return personal ? asyncData(*personal) : AsyncValue<PersonalAssetsById>{};
                 }),
                 timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
                 clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
                 workbenchModelOptionsProvider.overrideWith(
                     [this](Ref&) { return catalogue ? asyncData(*catalogue) : AsyncValue<WorkbenchModelOptions>{}; }),
                 promptAssetCandidatesProvider.overrideWith([this](Ref&, const PromptAssetCandidatesKey& key) {
                     // The keys are recorded in the order asked, so a test can check the keyword,
                     // source and script copy of the last request. The answer ignores the key: the
                     // same two candidates come back for any keyword.
                     asked.append(key);
                     MentionCandidatePages pages;
                     pages.scriptCopy.items = {promptEditorCandidate(5, QStringLiteral("林")),
                                               promptEditorCandidate(6, QStringLiteral("渔夫"))};
                     return asyncData(pages);
                 })}} {
        WorkbenchController& c = controller();
        c.beginSessionGeneration();
        c.resetProjectionStore();
        WorkbenchState state = c.state();
        // The same 7 is the key of controller() and the project of promptEditorInputs, so the
        // editor, the controller and the state agree on one project.
        state.projectId = 7;
        c.publish(state);
    }
    WorkbenchController& controller() { return *scope.read(workbenchControllerProvider(7)); }
    // Returns a copy, so a draft read before an edit does not change with it. The state is held in
    // a local because the iterator points into it until the value is copied out.
    std::optional<StoryboardShotDraft> draft(const QString& id) {
        const WorkbenchState state = controller().state();
        const auto found = state.storyboardDrafts.constFind(id);
        return found == state.storyboardDrafts.cend() ? std::nullopt : std::optional(*found);
    }

    ManualClock clock;
    QList<PromptAssetCandidatesKey> asked;
    // The personal assets the watch answers (loading while none).
    std::optional<PersonalAssetsById> personal;
    // The model catalogue (loading while none).
    std::optional<WorkbenchModelOptions> catalogue;
    // Declared last, so it is built after the clock and the answers its overrides point to, and
    // destroyed before them.
    Scope scope;
};

// The target and the shown storyboard are the same shot. Assets 5 and 8 are configured. The
// candidate 6 and the character 9 used by some tests are not, which matters wherever an id has to
// be resolved to an asset.
PromptEditorInputs
promptEditorInputs(const WorkbenchV2Storyboard& storyboard,
                   StoryboardPromptWorkspaceLayout layout = StoryboardPromptWorkspaceLayout::workspace) {
    PromptEditorInputs inputs;
    inputs.projectId = 7;
    inputs.scriptCopyId = 3;
    inputs.targetStoryboard = storyboard;
    inputs.storyboard = storyboard;
    inputs.assets = {promptEditorAsset(QStringLiteral("5"), QStringLiteral("林"), WorkbenchAssetKind::character),
                     promptEditorAsset(QStringLiteral("8"), QStringLiteral("港口"), WorkbenchAssetKind::scene)};
    inputs.layout = layout;
    return inputs;
}

// A handled event may post another, as when a draft is made and the editor then reacts to it, so
// one round is not enough. The manual clock does not move here, so its timers do not run.
void promptEditorSettle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Types `typed` at the caret.
void promptEditorType(PromptEditorController& editor, const QString& typed) {
    // One edit is sent for each character, as a keyboard would, so the mention trigger sees "@"
    // before "@林". Text and caret are read again each time because the editor may have changed
    // them in answer to the last edit.
    for (const QChar c : typed) {
        const QString text = editor.text();
        const int caret = editor.cursorPosition();
        const QString next = text.left(caret) + c + text.mid(caret);
        editor.edited(next, caret + 1, caret + 1, caret + 1);
    }
    promptEditorSettle();
}

} // namespace

// The tests send the editor the text the input would hold after an edit, then compare the editor's
// text with the draft in the controller's state. Those two have to agree after every edit. A fresh
// editor needs promptEditorSettle before it has a document.
class PromptEditorControllerTest : public QObject {
    Q_OBJECT

private slots:
    void bootstrapsTheDraftAfterTheFrameAndShowsIt() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"),
            {TextSegment{QStringLiteral("雨夜，")},
             promptEditorMention(QStringLiteral("m1"), QStringLiteral("5"), MentionOrigin::systemGenerated)});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        // The constructor itself must not write to the state. The draft appears only once the
        // event loop has run.
        QVERIFY(!s.draft(QStringLiteral("31")));
        QVERIFY(!editor.hasDocument());
        promptEditorSettle();
        QVERIFY(s.draft(QStringLiteral("31")));
        QVERIFY(editor.hasDocument());
        // The configured asset's current name, not the snapshot; the caret at the end.
        QCOMPARE(editor.text(), QStringLiteral("雨夜，@林") + kSlot);
        // The text is 6 units long: 雨夜， is 3, "@林" is 2 and the slot is 1.
        QCOMPARE(editor.cursorPosition(), int(editor.text().size()));
        // Shot number 3 is padded to two digits.
        QCOMPARE(editor.headerTitle(), QStringLiteral("分镜03"));
        QCOMPARE(editor.chips()->count(), 1);

        // The project's drafts dropped while the shot stays open: its draft is made again, and edits land in it.
        WorkbenchState state = s.controller().state();
        state.storyboardDrafts.clear();
        s.controller().publish(state);
        promptEditorSettle();
        QVERIFY(s.draft(QStringLiteral("31")));
        promptEditorType(editor, QStringLiteral("走"));
        // Checking the composed prompt of the stored draft, not the editor's text, proves that the
        // edit went into the new draft and not into the one that was dropped.
        QVERIFY(composeFinalPrompt(s.draft(QStringLiteral("31"))->promptDocument()).endsWith(QStringLiteral("走")));
    }

    // Each edit lands in the draft: its prompt and the linked script-copy assets of that prompt.
    void editsCommitPromptAndLinkedIds_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("linked");
        // A plain literal streamed into a row is stored as a QString, which is why it fits the
        // QString column "edit".
        QTest::newRow("typed at the end") << "type" << QStringLiteral("雨夜，@林") + kSlot + QStringLiteral("走来")
                                          << QStringList{QStringLiteral("5")};
        QTest::newRow("delete across the chip") << "deleteChip" << QStringLiteral("雨夜，") << QStringList{};
        QTest::newRow("backspace into the chip") << "backspace" << QStringLiteral("雨夜，") << QStringList{};
    }
    void editsCommitPromptAndLinkedIds() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QStringList, linked);
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"),
            {TextSegment{QStringLiteral("雨夜，")},
             promptEditorMention(QStringLiteral("m1"), QStringLiteral("5"), MentionOrigin::systemGenerated)});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        // Taken after the draft exists, so the comparison below measures the edit and not the
        // making of the draft.
        const qint64 revision = s.draft(QStringLiteral("31"))->draftRevision();
        const QString before = editor.text();
        if (edit == QLatin1String("type")) {
            promptEditorType(editor, QStringLiteral("走来"));
        } else if (edit == QLatin1String("deleteChip")) {
            // A selection from inside the text over the chip's "@".
            const QString next = before.left(3) + before.mid(5);
            // The text before is 雨夜，@林 and the slot, 6 units. Keeping the first 3 and what follows
            // the fifth leaves 雨夜， and a lone slot. The mention has lost its label, so the editor
            // drops the slot as well and unlinks asset 5.
            editor.edited(next, 3, 3, 3);
        } else {
            // One code unit removed from the end: the U+FFFC of the chip.
            editor.edited(before.left(before.size() - 1), int(before.size()) - 1, int(before.size()) - 1,
                          int(before.size()) - 1);
        }
        promptEditorSettle();
        QCOMPARE(editor.text(), text);
        const StoryboardShotDraft draft = *s.draft(QStringLiteral("31"));
        QCOMPARE(draft.promptDocument(), editor.document());
        // The linked ids are a set with no fixed order, so they are sorted before being compared
        // with a list.
        QStringList ids = draft.linkedAssetIds().values();
        ids.sort();
        QCOMPARE(ids, linked);
        // The revision is compared with "greater", not with a number, because typing 走来 makes two
        // edits while the deletions make one.
        QVERIFY(draft.draftRevision() > revision);
        // A caret move changes nothing in the draft.
        const qint64 now = draft.draftRevision();
        editor.edited(editor.text(), 0, 0, 0);
        QCOMPARE(s.draft(QStringLiteral("31"))->draftRevision(), now);
    }

    void choosingACandidateMentionsItAndUndoRemovesIt() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot =
            promptEditorStoryboard(QStringLiteral("31"), {TextSegment{QStringLiteral("看")}});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        // The text is now 看@林. The "@" opens the list and what follows it up to the caret is the
        // query, so the "@" itself is not part of it.
        promptEditorType(editor, QStringLiteral("@林"));
        QVERIFY(editor.listShown());
        QCOMPARE(editor.query(), QStringLiteral("林"));
        // The candidates arrive through the event loop, so this waits for them instead of reading
        // the count once.
        QTRY_COMPARE(editor.candidateCount(), 2);
        QCOMPARE(s.asked.last().keyword, QStringLiteral("林"));
        QCOMPARE(s.asked.last().source, std::optional(StoryboardPromptAssetCandidateSource::scriptCopy));
        QCOMPARE(s.asked.last().kind, std::optional(WorkbenchAssetKind::character));
        // 看@林 without a slot is what the input's own undo would bring back. It is kept for the
        // last step of this test.
        const QString beforeChoice = editor.text();

        int focus = 0;
        connect(&editor, &PromptEditorController::focusRequested, this, [&focus] { ++focus; });
        // Return takes the highlighted candidate, which is the first one, asset 5. The key counts
        // as handled, so the input does not add a line break.
        QVERIFY(editor.keyPressed(Qt::Key_Return));
        QVERIFY(!editor.listShown());
        QCOMPARE(focus, 1);
        // The typed "@林" is replaced by the mention, not followed by it. The visible letters stay
        // the same and the text grows by just the slot, from 3 to 4 units.
        QCOMPARE(editor.text(), QStringLiteral("看@林") + kSlot);
        QVERIFY(editor.referencesActive());
        StoryboardShotDraft draft = *s.draft(QStringLiteral("31"));
        QCOMPARE(draft.linkedAssetIds(), QSet<QString>{QStringLiteral("5")});
        const QList<MentionSegment> mentions = draft.promptDocument().mentions();
        QCOMPARE(mentions.size(), 1);
        // The id is made of "user", the storyboard id and a running number. The number keeps two
        // mentions of one asset apart, as the second choice below shows with "user:31:1".
        QCOMPARE(mentions[0].mentionId, QStringLiteral("user:31:0"));
        // The origin is systemGenerated although the id starts with "user". This matters for
        // removal, which goes by the origin for script-copy assets and not by the id.
        QCOMPARE(mentions[0].origin, MentionOrigin::systemGenerated);
        QCOMPARE(mentions[0].canonicalRefKey, QStringLiteral("script_copy_asset:5:"));
        QCOMPARE(editor.referenceCount(), 1);

        // The same candidate again: the next number.
        promptEditorType(editor, QStringLiteral("@林"));
        QTRY_COMPARE(editor.candidateCount(), 2);
        editor.chooseIndex(0);
        QCOMPARE(s.draft(QStringLiteral("31"))->promptDocument().mentions().last().mentionId,
                 QStringLiteral("user:31:1"));

        // Undo of the last choice: the input's text loses the chip's slot, so the mention goes whole.
        const QString afterFirst = QStringLiteral("看@林") + kSlot;
        // This is the text from before the second choice: 4 units up to the first slot, then "@林"
        // without one, with the caret at 6. The editor must not leave that "@林" behind as plain
        // text, so its text ends up 4 units long again.
        editor.edited(afterFirst + QStringLiteral("@林"), int(afterFirst.size()) + 2, int(afterFirst.size()) + 2,
                      int(afterFirst.size()) + 2);
        promptEditorSettle();
        draft = *s.draft(QStringLiteral("31"));
        QCOMPARE(draft.promptDocument().mentions().size(), 1);
        QCOMPARE(editor.text(), afterFirst);
        // Undo of the first choice as well: no mention, no linked asset.
        editor.edited(beforeChoice, int(beforeChoice.size()), int(beforeChoice.size()), int(beforeChoice.size()));
        // The text sent was 看@林 with no slot left, so the first mention goes too and just 看
        // remains. Its asset is unlinked and its reference disappears in the same edit.
        promptEditorSettle();
        draft = *s.draft(QStringLiteral("31"));
        QVERIFY(draft.promptDocument().mentions().isEmpty());
        QVERIFY(draft.linkedAssetIds().isEmpty());
        QCOMPARE(editor.text(), QStringLiteral("看"));
        QCOMPARE(editor.referenceCount(), 0);
    }

    // A personal mention shows its snapshot until the record arrives, then the current name; the caret stays put.
    void personalNamesArriveLater() {
        // No personal assets are set yet, so the watch has no data and the editor has to fall back
        // on the mention's snapshot.
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"), {promptEditorPersonal(QStringLiteral("p"), 44), TextSegment{QStringLiteral("走来")}});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        QCOMPARE(editor.text(), QStringLiteral("@收藏") + kSlot + QStringLiteral("走来"));
        // Puts the caret at 5 of 6: "@收藏" is 3 units, the slot 1 and 走 1. The new name is one unit
        // longer, so the caret has to become 6 to stay at the same place in the text.
        editor.edited(editor.text(), 5, 5, 5);
        PersonalAsset asset;
        asset.sourceAssetId = 44;
        asset.name = QStringLiteral("老船长");
        asset.imageUrl = QStringLiteral("https://img.test/44.png");
        // The library's one picture is its thumbnail too, as its reader gives it.
        asset.thumbnailUrl = asset.imageUrl;
        s.personal = PersonalAssetsById{{44, asset}};
        // Setting the member informs nobody. The invalidation makes the provider run its override
        // again and pass the new record to the editor.
        s.scope.invalidate(personalAssetsByIdProvider);
        promptEditorSettle();
        QCOMPARE(editor.text(), QStringLiteral("@老船长") + kSlot + QStringLiteral("走来"));
        // Still between "走" and "来".
        QCOMPARE(editor.cursorPosition(), 6);
        QCOMPARE(editor.referenceAssets().size(), 1);
        QCOMPARE(editor.referenceAssets().first().id, QStringLiteral("personal:44"));
        // The value at index 2 of a chip's row is the picture, so the chip gets it along with the
        // new name.
        QCOMPARE(editor.chips()->rows().first().values.at(2).toString(), QStringLiteral("https://img.test/44.png"));
    }

    // keyPressed returns whether the editor used the key. A false result leaves the key to the
    // input or the dialog, so the return values matter here as much as the state.
    void keyboardOfListAndPanel() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(QStringLiteral("31"), {});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        editor.toggleExpanded();
        promptEditorType(editor, QStringLiteral("@"));
        QTRY_COMPARE(editor.candidateCount(), 2);
        // The highlight starts at 0 and wraps: Up from the first of two goes to 1, and Down from
        // the last goes back to 0.
        QVERIFY(editor.keyPressed(Qt::Key_Up));
        QCOMPARE(editor.highlightedIndex(), 1);
        QVERIFY(editor.keyPressed(Qt::Key_Down));
        QCOMPARE(editor.highlightedIndex(), 0);
        // A letter is passed on even with the list open, otherwise the query could not be typed.
        QVERIFY(!editor.keyPressed(Qt::Key_A));
        // Escape closes the list only; with the trigger still shown the panel stays expanded.
        QVERIFY(editor.keyPressed(Qt::Key_Escape));
        QVERIFY(!editor.listShown());
        // The "@" is still in the text, so this second Escape is neither used nor allowed to
        // collapse the panel.
        QVERIFY(!editor.keyPressed(Qt::Key_Escape));
        QVERIFY(editor.expanded());
        // Without a trigger, Escape collapses the panel, then passes on (the dialog closes).
        editor.edited(QString(), 0, 0, 0);
        QVERIFY(editor.keyPressed(Qt::Key_Escape));
        QVERIFY(!editor.expanded());
        QVERIFY(!editor.keyPressed(Qt::Key_Escape));
    }

    void addReferenceOpensTheCandidatesAtTheCaret() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot =
            promptEditorStoryboard(QStringLiteral("31"), {TextSegment{QStringLiteral("海边")}});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        // Moves the caret between 海 and 边. Opening the picker there has to work without an "@" in
        // the text.
        editor.edited(editor.text(), 1, 1, 1);
        editor.openPickerAtCaret();
        QVERIFY(editor.listShown());
        QTRY_COMPARE(editor.candidateCount(), 2);
        editor.chooseIndex(1);
        // Nothing was typed, so nothing is replaced: the mention goes in at the caret, between the
        // two characters. Asset 6 is not among the configured assets, so its name comes from the
        // candidate.
        QCOMPARE(editor.text(), QStringLiteral("海@渔夫") + kSlot + QStringLiteral("边"));
        QCOMPARE(s.draft(QStringLiteral("31"))->linkedAssetIds(), QSet<QString>{QStringLiteral("6")});

        // Opened again, then the caret moves on by typing: the list closes rather than insert where the caret was.
        editor.openPickerAtCaret();
        QTRY_COMPARE(editor.candidateCount(), 2);
        const QString before = editor.text();
        promptEditorType(editor, QStringLiteral("浪"));
        QVERIFY(!editor.listShown());
        // With the list closed, choosing an index does nothing. The text has grown by one unit,
        // the typed 浪, and the document still has its single mention.
        editor.chooseIndex(0);
        QCOMPARE(editor.text().size(), before.size() + 1);
        QCOMPARE(editor.document().mentions().size(), 1);
    }

    void removingReferences() {
        PromptEditorScope s;
        // Mentions a and b name the same script asset but differ in origin, while c and d are two
        // personal mentions of asset 44. That covers both removal rules used below.
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"),
            {promptEditorMention(QStringLiteral("a"), QStringLiteral("5"), MentionOrigin::systemGenerated),
             TextSegment{QStringLiteral("和")},
             promptEditorMention(QStringLiteral("b"), QStringLiteral("5"), MentionOrigin::userInserted),
             promptEditorPersonal(QStringLiteral("c"), 44), TextSegment{QStringLiteral("在")},
             promptEditorPersonal(QStringLiteral("d"), 44)});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        StoryboardShotDraft draft = *s.draft(QStringLiteral("31"));
        StoryboardShotDraftChanges cast;
        // Asset 5 now stands in the draft as a character, as the scene and in two mentions.
        // Character 9 is there to show that removing 5 leaves the others.
        cast.characters = QStringList{QStringLiteral("5"), QStringLiteral("9")};
        cast.scene = std::optional<QString>(QStringLiteral("5"));
        saveStoryboardDraft(s.controller(), QStringLiteral("31"), draft.copyWith(cast));
        promptEditorSettle();
        // Asset 5 is listed once despite its several uses. Character 9 is not listed, as the
        // inputs configure no such asset.
        QStringList ids;
        for (const WorkbenchV2Asset& asset : editor.referenceAssets())
            ids << asset.id;
        // The personal asset is neither loaded nor chosen here: nothing resolves it.
        QCOMPARE(ids, QStringList{QStringLiteral("5")});

        editor.removeReference(QStringLiteral("5"));
        draft = *s.draft(QStringLiteral("31"));
        QCOMPARE(draft.scene(), std::optional<QString>());
        QCOMPARE(draft.characters(), QStringList{QStringLiteral("9")});
        // The mention b of asset 5 stays in the prompt, but the asset is no longer linked: a
        // mention the user inserted does not hold the link after a removal.
        QVERIFY(!draft.linkedAssetIds().contains(QStringLiteral("5")));
        QStringList left;
        for (const MentionSegment& m : draft.promptDocument().mentions())
            left << m.mentionId;
        // Only the system-generated mention of the asset goes.
        QCOMPARE(left, (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

        // For a personal asset the origin does not protect the mention: c and d are both
        // user-inserted and both go. It also works while the asset's record has not been loaded.
        editor.removeReference(QStringLiteral("personal:44"));
        draft = *s.draft(QStringLiteral("31"));
        left.clear();
        for (const MentionSegment& m : draft.promptDocument().mentions())
            left << m.mentionId;
        QCOMPARE(left, QStringList{QStringLiteral("b")});
        // The removals went straight to the draft, so the editor's own document has to have
        // followed without another round of events.
        QCOMPARE(editor.document(), draft.promptDocument());
    }

    void anotherStoryboardResetsPanelAndStack() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard a =
            promptEditorStoryboard(QStringLiteral("31"), {TextSegment{QStringLiteral("甲")}});
        const WorkbenchV2Storyboard b =
            promptEditorStoryboard(QStringLiteral("32"), {TextSegment{QStringLiteral("乙")}});
        PromptEditorController editor(s.scope, promptEditorInputs(a));
        promptEditorSettle();
        editor.toggleExpanded();
        editor.activateReferences();
        QVERIFY(editor.expanded() && editor.referencesActive());
        // A different storyboard id resets the panel and the stack inside this call. The new text
        // is checked after the event loop has run, because the draft of shot 32 has to be made
        // first.
        editor.setInputs(promptEditorInputs(b));
        QVERIFY(!editor.expanded());
        QVERIFY(!editor.referencesActive());
        promptEditorSettle();
        QCOMPARE(editor.text(), QStringLiteral("乙"));
    }

    // Another script copy (or project) forgets the triggers, closes the list and empties the loader; the same
    // storyboard keeps its document, panel and stack.
    void anotherCopyResetsTheCandidates() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot =
            promptEditorStoryboard(QStringLiteral("31"), {TextSegment{QStringLiteral("甲")}});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        editor.toggleExpanded();
        editor.activateReferences();
        promptEditorType(editor, QStringLiteral("@"));
        // Waits until the list is filled, so the checks after the change of copy show that
        // something was cleared.
        QTRY_COMPARE(editor.candidateCount(), 2);
        QVERIFY(editor.loader()->filter().has_value());
        PromptEditorInputs other = promptEditorInputs(shot);
        other.scriptCopyId = 4;
        editor.setInputs(other);
        // These checks come directly after setInputs, with no events in between: candidates of the
        // old copy must not be selectable for even a moment.
        QVERIFY(!editor.listShown());
        QCOMPARE(editor.candidateCount(), 0);
        QVERIFY(!editor.displayedTrigger());
        QVERIFY(!editor.loader()->filter());
        QVERIFY(editor.loader()->scriptCopyPage().items.isEmpty());
        QVERIFY(editor.expanded() && editor.referencesActive());
        // The "@" stays in the text as a plain character. Its trigger has been forgotten, so it
        // does not open the list again by itself.
        QCOMPARE(editor.text(), QStringLiteral("甲@"));
        // The next "@" asks the new copy.
        promptEditorType(editor, QStringLiteral("@"));
        QTRY_COMPARE(editor.candidateCount(), 2);
        QCOMPARE(s.asked.last().scriptCopyId, std::optional<qint64>(4));
    }

    void referenceStackGeometry_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("spread");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QPointF>("trigger");
        QTest::addColumn<QSizeF>("triggerSize");
        QTest::newRow("none") << 0 << false << 400.0 << 40.0 << 0 << QPointF(0, 0) << QSizeF(40, 40);
        // Spread, the trigger takes a 70 wide place, its own 64 and a gap of 6. Without references
        // that place is the whole width.
        QTest::newRow("none, pointed at") << 0 << true << 400.0 << 70.0 << 0 << QPointF(0, 0) << QSizeF(64, 78);
        // Stacked, the width is the trigger's left edge plus its size: 58 + 40 = 98.
        QTest::newRow("one stacked") << 1 << false << 400.0 << 98.0 << 1 << QPointF(58, 45) << QSizeF(40, 40);
        // At most five tiles are shown. Those after the first add 4 each to the width: 98 + 4 * 4
        // = 114.
        QTest::newRow("seven stacked") << 7 << false << 400.0 << 114.0 << 5 << QPointF(58, 45) << QSizeF(40, 40);
        // Five tiles and the trigger take six places of 70, which makes 420.
        QTest::newRow("seven spread") << 7 << true << 500.0 << 420.0 << 5 << QPointF(0, 0) << QSizeF(64, 78);
        QTest::newRow("spread, capped") << 7 << true << 300.0 << 300.0 << 5 << QPointF(0, 0) << QSizeF(64, 78);
        // The width is cut to the space available but never below the 40 of the trigger. Three
        // stacked tiles would want 98 + 2 * 4 = 106, and 10 is available, so the result is 40.
        QTest::newRow("narrow floor") << 3 << false << 10.0 << 40.0 << 3 << QPointF(58, 45) << QSizeF(40, 40);
    }
    void referenceStackGeometry() {
        QFETCH(int, count);
        QFETCH(bool, spread);
        QFETCH(qreal, available);
        QFETCH(qreal, width);
        QFETCH(int, tiles);
        QFETCH(QPointF, trigger);
        QFETCH(QSizeF, triggerSize);
        // The mz:: is needed: this test method has the same name and would hide the free function.
        const ReferenceStackGeometry g = mz::referenceStackGeometry(count, spread, available);
        QCOMPARE(g.width, width);
        // The height is fixed at 91, the height of the front tile, so the bar does not jump when
        // the stack spreads.
        QCOMPARE(g.height, 91.0);
        QCOMPARE(g.tiles.size(), tiles);
        QCOMPARE(g.triggerPosition, trigger);
        QCOMPARE(g.triggerSize, triggerSize);
        for (int i = 0; i < g.tiles.size(); ++i) {
            const ReferenceTileGeometry& t = g.tiles[i];
            // Places are not squeezed to fit. In the capped row the fifth tile still starts at 70
            // * 4 + 70 = 350, beyond the width of 300.
            if (spread) {
                QCOMPARE(t.position, QPointF(70 * i + 70, 0));
                QCOMPARE(t.size, QSizeF(64, 78));
                QCOMPARE(t.rotation, 0.0);
            } else {
                // Tiles behind the first move 4 to the right and shrink by 6 by 7, and the odd
                // ones sit 6 lower. Tile 1 is at (4, 6) with 70 by 84 and so ends at 90, inside
                // the height of 91.
                QCOMPARE(t.position, QPointF(4 * i, i % 2 ? 6 : 0));
                QCOMPARE(t.size, QSizeF(76 - 6 * i, 91 - 7 * i));
                QCOMPARE(t.rotation, i % 2 ? 0.014 : -0.014);
            }
        }
    }

    // Collapsed, the height is the available space up to 216. The expanded numbers fit the
    // available space less 132, kept between the collapsed height and 520: 480 - 132 = 348, while
    // 900 - 132 = 768 becomes 520.
    void promptHeights_data() {
        QTest::addColumn<qreal>("available");
        QTest::addColumn<qreal>("collapsed");
        QTest::addColumn<qreal>("expanded");
        QTest::newRow("short") << 150.0 << 150.0 << 150.0;
        QTest::newRow("at 216") << 216.0 << 216.0 << 216.0;
        QTest::newRow("room for 348") << 480.0 << 216.0 << 348.0;
        QTest::newRow("tall") << 900.0 << 216.0 << 520.0;
    }
    void promptHeights() {
        QFETCH(qreal, available);
        QFETCH(qreal, collapsed);
        QFETCH(qreal, expanded);
        QCOMPARE(collapsedPromptHeight(available), collapsed);
        QCOMPARE(expandedPromptHeight(available), expanded);
    }

    void previewTimers() {
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"),
            {promptEditorMention(QStringLiteral("a"), QStringLiteral("5"), MentionOrigin::systemGenerated)});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        const QString id = QStringLiteral("5");
        // Entering a tile opens its preview at once and spreads the stack. Only closing is
        // delayed.
        editor.tileEntered(id);
        QVERIFY(editor.isPreviewShown(id));
        QVERIFY(editor.referencesActive());
        // Out of the tile and into its preview within 150 ms: both stay.
        editor.tileExited(id);
        s.clock.advance(std::chrono::milliseconds(100));
        editor.tileEntered(id);
        // 300 ms have passed since the exit, twice the delay, so the second enter must have
        // cancelled the pending close and not just postponed it.
        s.clock.advance(std::chrono::milliseconds(200));
        QVERIFY(editor.isPreviewShown(id));
        QVERIFY(editor.referencesActive());
        // Away: the preview and the spread go after 150 ms.
        editor.tileExited(id);
        // Stops 1 ms before the limit, so the two checks around the next step fix the delay at
        // exactly 150 ms.
        s.clock.advance(std::chrono::milliseconds(149));
        QVERIFY(editor.isPreviewShown(id));
        s.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!editor.isPreviewShown(id));
        QVERIFY(!editor.referencesActive());
        // Pinned, it stays while the stack returns to stacked.
        editor.tileTapped(id);
        QVERIFY(editor.isPinned(id) && editor.isPreviewShown(id));
        editor.tileExited(id);
        editor.deactivateReferences();
        // Well past the delay, so nothing is still pending: the pin alone keeps the preview open,
        // and it does not keep the stack spread.
        s.clock.advance(std::chrono::milliseconds(300));
        QVERIFY(editor.isPreviewShown(id));
        QVERIFY(!editor.referencesActive());
        // Remove from the pinned preview: closed, unpinned, removed through the editor.
        editor.closeAndRemove(id);
        QVERIFY(!editor.isPinned(id));
        QCOMPARE(editor.referenceCount(), 0);
        // closeAndRemove takes the mention out of the draft as well. A preview that only closed
        // itself would leave the asset in the prompt.
        QVERIFY(s.draft(QStringLiteral("31"))->promptDocument().mentions().isEmpty());
    }

    // The pointer's regions may hear one move in either order: the stack ("S+", "S-"), the tile or its preview
    // ("T+", "T-"), a tap ("tap"); after the steps and 200 ms, is the preview open and the stack spread?
    void pointerOrderAroundATile_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("previewShown");
        QTest::addColumn<bool>("spread");
        const auto steps = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
        // The rows follow one count: the preview is open if there were more "T+" than "T-" or the
        // tile is pinned, and the stack is spread if there were more "T+" than "T-". Here it is 2
        // against 1, so both stay although "S-" came after the first exit.
        QTest::newRow("into the preview, exits first") << steps("S+ T+ T- S- T+") << true << true;
        QTest::newRow("into the preview, its enter first") << steps("S+ T+ T+ S- T-") << true << true;
        // Two enters and two exits. A plain on/off flag would have closed at the first "T-" of the
        // row above as well, so the regions have to be counted.
        QTest::newRow("into the preview and away") << steps("S+ T+ T+ S- T- T-") << false << false;
        QTest::newRow("back from the preview") << steps("S+ T+ T+ S- T- S+ T+ T-") << true << true;
        QTest::newRow("pinned, away, stack first") << steps("S+ T+ tap S- T-") << true << false;
        QTest::newRow("pinned, away, tile first") << steps("S+ T+ tap T- S-") << true << false;
        // The counts are even again after the way through the preview, so the stack closes up and
        // only the pin holds the preview.
        QTest::newRow("pinned, through the preview") << steps("S+ T+ tap T+ S- T- T-") << true << false;
        QTest::newRow("unpinned, away") << steps("S+ T+ T- S-") << false << false;
    }
    void pointerOrderAroundATile() {
        QFETCH(QStringList, steps);
        QFETCH(bool, previewShown);
        QFETCH(bool, spread);
        PromptEditorScope s;
        const WorkbenchV2Storyboard shot = promptEditorStoryboard(
            QStringLiteral("31"),
            {promptEditorMention(QStringLiteral("a"), QStringLiteral("5"), MentionOrigin::systemGenerated)});
        PromptEditorController editor(s.scope, promptEditorInputs(shot));
        promptEditorSettle();
        const QString id = QStringLiteral("5");
        // The clock stands still during the steps, so they all fall within the closing delay and
        // only their order matters. A step that is none of the four signs is taken as a tap.
        for (const QString& step : std::as_const(steps)) {
            if (step == QLatin1String("S+"))
                editor.activateReferences();
            else if (step == QLatin1String("S-"))
                editor.deactivateReferences();
            else if (step == QLatin1String("T+"))
                editor.tileEntered(id);
            else if (step == QLatin1String("T-"))
                editor.tileExited(id);
            else
                editor.tileTapped(id);
        }
        s.clock.advance(std::chrono::milliseconds(200));
        QCOMPARE(editor.isPreviewShown(id), previewShown);
        QCOMPARE(editor.referencesActive(), spread);
    }

    // The generate bar's video settings: the shot's own config editor (compact), the project's without a storyboard,
    // a new one for another storyboard; a change goes into the shot's draft.
    void generateBarVideoSettings() {
        PromptEditorScope s;
        WorkbenchModelOption model;
        model.modelId = 2;
        model.aspectRatios = {QStringLiteral("16:9")};
        model.qualities = {QStringLiteral("1080p")};
        // Two durations but one ratio and one quality, so the duration is the one setting that can
        // be changed. The default is 5, and the 10 chosen later stands out from it.
        model.durations = {5, 10};
        model.defaultDuration = 5;
        // The catalogue is filled before the editor exists, so the settings have data when the
        // editor first asks for them.
        s.catalogue.emplace();
        s.catalogue->videoModels = {model};
        WorkbenchState state = s.controller().state();
        WorkbenchProjectContext context;
        context.videoModelId = 2;
        context.videoRatio = QStringLiteral("16:9");
        context.videoResolution = QStringLiteral("1080p");
        context.videoDuration = 5;
        state.projectContext = context;
        s.controller().publish(state);

        PromptEditorInputs none = promptEditorInputs(promptEditorStoryboard(QStringLiteral("31"), {}));
        // Both storyboards have to go: the inputs carry the target and the shown one separately.
        none.storyboard.reset();
        none.targetStoryboard.reset();
        PromptEditorController editor(s.scope, none);
        promptEditorSettle();
        QVERIFY(editor.videoConfig());
        QCOMPARE(editor.videoConfig()->layout(), QStringLiteral("compact"));
        // No shot edited: the project's own settings, read-only.
        QCOMPARE(editor.videoConfig()->viewName(), QStringLiteral("controls"));
        QCOMPARE(editor.videoConfig()->current().fitted.videoModelId, qint64(2));
        QCOMPARE(editor.videoConfig()->current().fitted.videoDuration, 5);
        // The controls are visible but disabled, as there is no shot draft a change could be
        // written to.
        QVERIFY(!editor.videoConfig()->controls()->isEnabled());

        editor.setInputs(promptEditorInputs(promptEditorStoryboard(QStringLiteral("31"), {})));
        promptEditorSettle();
        StoryboardVideoConfigEditorModel* config = editor.videoConfig();
        QCOMPARE(config->viewName(), QStringLiteral("controls"));
        QCOMPARE(config->current().fitted.videoDuration, 5);
        VideoSettingsSelection selection;
        selection.videoModelId = 2;
        selection.videoRatio = QStringLiteral("16:9");
        selection.videoResolution = QStringLiteral("1080p");
        selection.videoDuration = 10;
        // The change is written to the draft within this call. No events are processed before the
        // next check reads it.
        config->change(selection);
        QCOMPARE(s.draft(QStringLiteral("31"))->videoDuration(), std::optional<qint64>(10));
        QCOMPARE(config->current().fitted.videoDuration, 10);

        editor.setInputs(promptEditorInputs(promptEditorStoryboard(QStringLiteral("32"), {})));
        promptEditorSettle();
        // Only the two pointers are compared. The old model is not used again after the storyboard
        // has changed.
        QVERIFY(editor.videoConfig() != config);
        // Shot 32 starts from the project's duration of 5. The 10 belongs to the draft of shot 31
        // and must not carry over.
        QCOMPARE(editor.videoConfig()->current().fitted.videoDuration, 5);
    }

    void generateBarFace_data() {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("quoteLoading");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QString>("tooltip");
        // Busy comes before the price: the known "12" gives way to "…" while the bar spins.
        QTest::newRow("busy") << true << true << "12" << false << "…" << true << "生视频";
        // Without a price the text is "--" both here and in the last row. The spinner tells a
        // quote on its way from no quote at all.
        QTest::newRow("quote loading") << false << true << "" << true << "--" << true << "生视频";
        QTest::newRow("priced") << false << true << "12" << false << "12" << false << "生视频";
        QTest::newRow("no action") << false << false << "" << false << "--" << false << "请先选择分镜";
    }
    void generateBarFace() {
        QFETCH(bool, busy);
        QFETCH(bool, hasAction);
        QFETCH(QString, price);
        QFETCH(bool, quoteLoading);
        QFETCH(QString, text);
        QFETCH(bool, spinning);
        QFETCH(QString, tooltip);
        // The action's label is passed only when there is an action. Without one it is empty, and
        // the tooltip asks for a shot to be selected instead.
        const ShotGenerateBarFace face = shotGenerateBarFace(
            busy, hasAction, hasAction ? QStringLiteral("生视频") : QString(), price, quoteLoading, true);
        QCOMPARE(face.priceText, text);
        QCOMPARE(face.spinning, spinning);
        QCOMPARE(face.tooltip, tooltip);
        // Only busy dims the bar. The rows with a loading quote and without an action stay
        // undimmed.
        QCOMPARE(face.dimmed, busy);
    }
};

MZ_TEST(PromptEditorControllerTest)
#include "PromptEditorControllerTest.moc"
