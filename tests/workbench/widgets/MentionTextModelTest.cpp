/*
 * Checks how edits of plain text are carried over to a prompt document whose mentions are chips,
 * shown as "@name" plus one placeholder character. An edit reaches the model as a complete new
 * text and selection; the model works out the change from its current value, drops a chip the
 * change cuts into, and answers with a matching document, text and caret. The helpers around it
 * are tested apart from the model: grapheme-aware diffs, clean-up of selections, offset conversion
 * and the search for an "@" being typed. Offsets are QString positions, so an emoji takes several.
 */
#include "support/TestSupport.h"

#include "MentionTestSupport.h"
#include "core/result/Exceptions.h"
#include "features/workbench/widgets/mention/MentionTrigger.h"

using namespace mz;
using namespace mz::test;

namespace {

// Marks a real chip in the texts below; "@Lin" without it is ordinary text.
const QString chip = QString(kMentionPlaceholder);

// "A " + @Lin chip + " walks": chip text "A @Lin\uFFFC walks", the mention at [2, 7).
MentionTextModel linModel() {
    return MentionTextModel(
        StoryboardPromptDocument({TextSegment{"A "}, scriptMention("m1", 1, "Lin"), TextSegment{" walks"}}), chipName);
}

// Base is the fixed end and extent the moving one. Equal values make a caret.
MentionTextValue selection(const QString& text, int base, int extent) {
    MentionTextValue value = MentionTextValue::caretAt(text, extent);
    value.base = base;
    return value;
}

} // namespace

class MentionTextModelTest : public QObject {
    Q_OBJECT

private slots:
    void construction() {
        const MentionTextModel model = linModel();
        QCOMPARE(model.value().text, "A @Lin" + chip + " walks");
        // With no initial value given, the caret starts at the end of the text.
        QCOMPARE(model.value().extent, model.value().text.size());
        QVERIFY(model.value().collapsed());
        QCOMPARE(model.positionedSegments().size(), 3);
        QCOMPARE(model.positionedSegments()[1].start, 2);
        QCOMPARE(model.positionedSegments()[1].end, 7);
        try {
            // The document renders as "x", so an initial value holding "y" would leave text and
            // segments out of step from the start; the constructor has to throw.
            MentionTextModel wrong(StoryboardPromptDocument({TextSegment{"x"}}), chipName,
                                   MentionTextValue::caretAt("y", 0));
            QFAIL("accepted a foreign text");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QString("value"));
            QCOMPARE(error.message(), QString("The initial text must equal the rendered prompt document."));
        }
    }

    // Each edit is the input's new text and selection; the model answers its document, text and caret.
    void edits_data() {
        QTest::addColumn<QString>("newText");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("oldBase");
        QTest::addColumn<int>("oldExtent");
        QTest::addColumn<QString>("segments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        // 13 characters: 2 before the chip, 5 in it and 6 after it.
        const QString full = "A @Lin" + chip + " walks";
        // Only the placeholder at 6 is gone from the new text, but it lies in the chip's range [2,
        // 7), so the name goes too. Both spaces around the chip stay and the caret falls back to
        // 2.
        QTest::newRow("backspace after the chip removes it whole") << "A @Lin walks" << 6 << 6 << 7 << 7 << "t:A  walks"
                                                                   << "A  walks" << 2;
        QTest::newRow("forward delete at the chip start")
            << "A Lin" + chip + " walks" << 2 << 2 << 2 << 2 << "t:A  walks"
            << "A  walks" << 2;
        // The "x" goes in at 4, between "L" and "i". It survives and takes the chip's place, which
        // puts the caret at 2 + 1 = 3.
        QTest::newRow("a letter inside the name") << "A @Lxin" + chip + " walks" << 5 << 5 << 4 << 4 << "t:A x walks"
                                                  << "A x walks" << 3;
        // Inserting exactly at the chip's start (2) or, in the next row, at its end (7) removes
        // none of its characters, so these edges count as outside the chip.
        QTest::newRow("typing before the chip keeps it")
            << "A x@Lin" + chip + " walks" << 3 << 3 << 2 << 2 << "t:A x|m:Lin|t: walks"
            << "A x@Lin" + chip + " walks" << 3;
        QTest::newRow("typing after the chip keeps it")
            << "A @Lin" + chip + "x walks" << 8 << 8 << 7 << 7 << "t:A |m:Lin|t:x walks"
            << "A @Lin" + chip + "x walks" << 8;
        // "y" replaces [1, 4), that is " @L". The range grows to the chip's end at 7, so the "in"
        // and the placeholder still present in the new text are dropped as well.
        QTest::newRow("replacing half a chip and text") << "Ayin" + chip + " walks" << 2 << 2 << 1 << 4 << "t:Ay walks"
                                                        << "Ay walks" << 2;
        // The pasted "@Lin" has no placeholder and stays text; pasting a name does not make a
        // mention.
        QTest::newRow("pasting over everything")
            << "新的 @Lin 文本" << 10 << 10 << 0 << int(full.size()) << "t:新的 @Lin 文本"
            << "新的 @Lin 文本" << 10;
        QTest::newRow("a caret move only") << full << 1 << 1 << 13 << 13 << "t:A |m:Lin|t: walks" << full << 1;
    }

    void edits() {
        QFETCH(QString, newText);
        QFETCH(int, base);
        QFETCH(int, extent);
        QFETCH(int, oldBase);
        QFETCH(int, oldExtent);
        MentionTextModel model = linModel();
        // Sets the selection from before the edit. The text is unchanged, so the document is too;
        // the next call is the edit under test.
        model.applyValue(selection(model.value().text, oldBase, oldExtent));
        model.applyValue(selection(newText, base, extent));
        QTEST(describe(model.document()), "segments");
        QTEST(model.value().text, "text");
        QTEST(model.value().extent, "caret");
        QCOMPARE(model.value().base, model.value().extent);
    }

    void insertMentionReplacesTheSelection() {
        MentionTextModel model(StoryboardPromptDocument({TextSegment{"hi @Li"}}), chipName);
        // Selects the typed "@Li" at [3, 6), which the chip then replaces, "@" included. The caret
        // ends behind the chip, at 3 + 5 = 8, and no empty text segment follows it.
        model.applyValue(selection("hi @Li", 3, 6));
        model.insertMention(scriptMention("m2", 2, "Lin"));
        QCOMPARE(describe(model.document()), QString("t:hi |m:Lin"));
        QCOMPARE(model.value().text, "hi @Lin" + chip);
        QCOMPARE(model.value().extent, 8);
    }

    void emojiDeletionCoversTheCluster() {
        // Three emoji of two units each, held together by two joiners: 8 units that the user sees
        // as one character.
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        const QString text = "a" + family + "b";
        MentionTextModel model(StoryboardPromptDocument({TextSegment{text}}), chipName);
        const MentionTextValue before = selection(text, 1 + family.size(), 1 + family.size());
        model.applyValue(before);
        const std::optional<TextChange> change = graphemeTextChange(before, selection("ab", 1, 1));
        QVERIFY(change);
        QCOMPARE(change->oldStart, 1);
        // The whole cluster from 1 to 9 goes, not just its last emoji.
        QCOMPARE(change->oldEnd, 1 + int(family.size()));
        // A diff that could split the cluster still ends on cluster boundaries.
        const std::optional<TextChange> general =
            graphemeTextChange(selection(text, 0, 0), selection("a" + family.left(2) + "b", 0, 0));
        QVERIFY(general);
        QVERIFY(isGraphemeBoundary(text, general->oldStart));
        QVERIFY(isGraphemeBoundary(text, general->oldEnd));
    }

    void sanitizing_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("composingStart");
        QTest::addColumn<int>("composingEnd");
        QTest::addColumn<int>("wantBase");
        QTest::addColumn<int>("wantExtent");
        QTest::addColumn<bool>("composing");
        QTest::newRow("valid") << 1 << 2 << 0 << 3 << 1 << 2 << true;
        // One bad end discards the whole selection: the 2 is valid, yet both ends move to the end
        // of the text, 3. Limiting each end by itself would leave a selection from 0 to 2.
        QTest::newRow("negative") << -1 << 2 << -1 << -1 << 3 << 3 << false;
        // Selection and composing range are judged separately, so the valid range 0 to 1 survives
        // a bad extent; the next row shows the reverse.
        QTest::newRow("beyond") << 0 << 9 << 0 << 1 << 3 << 3 << true;
        QTest::newRow("bad composing") << 1 << 1 << 2 << 9 << 1 << 1 << false;
    }

    void sanitizing() {
        MentionTextValue value = selection("abc", 0, 0);
        QFETCH(int, base);
        QFETCH(int, extent);
        QFETCH(int, composingStart);
        QFETCH(int, composingEnd);
        value.base = base;
        value.extent = extent;
        value.composingStart = composingStart;
        value.composingEnd = composingEnd;
        const MentionTextValue out = sanitizeTextValue(value);
        QTEST(out.base, "wantBase");
        QTEST(out.extent, "wantExtent");
        QTEST(out.hasComposing(), "composing");
    }

    void offsets_data() {
        QTest::addColumn<int>("chipOffset");
        QTest::addColumn<int>("plainOffset");
        QTest::addColumn<int>("backToChip");
        // "A @Lin\uFFFC walks": plain "A @Lin walks".
        QTest::newRow("start") << 0 << 0 << 0;
        QTest::newRow("inside the name") << 4 << 4 << 4;
        // Chip offsets 6 and 7 both become plain 6, since the plain text lacks the placeholder.
        // The way back has to pick one and takes 7, behind the chip, so this row does not return
        // to where it began.
        QTest::newRow("before the placeholder") << 6 << 6 << 7;
        QTest::newRow("after the placeholder") << 7 << 6 << 7;
        QTest::newRow("end") << 13 << 12 << 13;
        QTest::newRow("negative") << -3 << 0 << 0;
        // Offsets outside the text are limited to its ends: 40 becomes 12 in the plain text, which
        // leads back to 13.
        QTest::newRow("beyond") << 40 << 12 << 13;
    }

    void offsets() {
        const QString text = "A @Lin" + chip + " walks";
        QFETCH(int, chipOffset);
        QFETCH(int, plainOffset);
        QCOMPARE(chipOffsetToPlainOffset(text, chipOffset), plainOffset);
        QTEST(plainOffsetToChipOffset(text, plainOffset), "backToChip");
    }

    void refreshNamesKeepsTheCaretInItsSegment() {
        QString name = "Lin";
        // Captures the name by reference, so the assignment below changes what the resolver
        // answers at the next refresh.
        const MentionNameResolver resolver = [&name](const MentionSegment&) { return name + kMentionPlaceholder; };
        MentionTextModel model(StoryboardPromptDocument({scriptMention("m1", 1, "Lin"), TextSegment{" walks far"}}),
                               resolver);
        model.applyValue(selection(model.value().text, 8, 8));
        name = "Lindsey";
        model.refreshNames();
        QCOMPARE(model.value().text, "@Lindsey" + chip + " walks far");
        // The caret was 3 characters into " walks far" (8 - 5). The new chip is 9 long, so keeping
        // that distance gives 9 + 3 = 12.
        QCOMPARE(model.value().extent, 12);
    }

    void triggers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("query");
        QTest::newRow("bare @ at the start") << "@" << 1 << true << 0 << "";
        QTest::newRow("letters") << "hi @li" << 6 << true << 3 << "li";
        // The query stops at the caret: "l", not "lin".
        QTest::newRow("caret inside the query") << "hi @lin" << 5 << true << 3 << "l";
        QTest::newRow("space ends it") << "@li x" << 5 << false << 0 << "";
        QTest::newRow("newline ends it") << "@li\n" << 4 << false << 0 << "";
        QTest::newRow("double @") << "@@li" << 4 << false << 0 << "";
        QTest::newRow("caret at 0") << "@li" << 0 << false << 0 << "";
        // A letter right before the "@" does not prevent a trigger.
        QTest::newRow("email-like counts") << "a@b" << 3 << true << 1 << "b";
        // The "@" at 1 belongs to the chip at [1, 6), and a caret inside it must not start a new
        // mention.
        QTest::newRow("a chip's own @") << "x@Lin" + chip << 3 << false << 0 << "";
    }

    void triggers() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(bool, found);
        StoryboardPromptDocument document({TextSegment{text}});
        // A text segment with the same characters would have no mention range, so this row needs a
        // real one. It renders to the same text, which keeps the caret offset valid.
        if (text.endsWith(chip))
            document = StoryboardPromptDocument({TextSegment{"x"}, scriptMention("m", 1, "Lin")});
        const MentionTextModel model(document, chipName);
        const std::optional<MentionTrigger> trigger =
            findMentionTrigger(MentionTextValue::caretAt(text, caret), model.positionedSegments());
        QCOMPARE(trigger.has_value(), found);
        // Without a trigger, the start and query columns are mere fillers.
        if (!found)
            return;
        QTEST(trigger->start, "start");
        QCOMPARE(trigger->end, caret);
        QTEST(trigger->query, "query");
    }

    void triggerNeedsACollapsedCaret() {
        const MentionTextModel model(StoryboardPromptDocument({TextSegment{"@li"}}), chipName);
        // Part of the query is selected here, so there is no single caret position to complete at.
        QVERIFY(!findMentionTrigger(selection("@li", 1, 3), model.positionedSegments()));
    }

    void atSignInsertion_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("inserted");
        QTest::newRow("typed @") << "hi "
                                 << "hi @" << true;
        // An "@" in the text is not enough; it has to be in the inserted part, which here is just
        // "i".
        QTest::newRow("letter after an existing @") << "hi @l"
                                                    << "hi @li" << false;
        QTest::newRow("pasted with @") << "ab"
                                       << "a x@y b" << true;
        QTest::newRow("deletion") << "a@b"
                                  << "ab" << false;
        QTest::newRow("same") << "@a"
                              << "@a" << false;
        // Start and end of the two texts match on the same "@". It may be counted once only, so
        // that one "@" is left over as inserted.
        QTest::newRow("@ repeated at the seam") << "@"
                                                << "@@" << true;
    }

    void atSignInsertion() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QTEST(isAtSignInsertion(before, after), "inserted");
    }
};

MZ_TEST(MentionTextModelTest)
#include "MentionTextModelTest.moc"
