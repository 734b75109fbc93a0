// The stored dialogue of a storyboard: parsing its text, replacing one line's text, the lines a detail asks for,
// the payload and the subtitle text.
#include "support/TestSupport.h"

#include "features/workbench/storyboard/ui/voice/DialogueLines.h"

using namespace mz;


namespace {
// The entry ids run from "e1" in the order of the texts, and the storyboard id is "7". Two texts
// give the entries e1 and e2, so the length of the list decides whether stored lines are in step.
StoryboardDialogueDetail dialogueLinesTestDetail(const QStringList& texts) {
    StoryboardDialogueDetail detail;
    detail.storyboardId = QStringLiteral("7");
    for (int i = 0; i < texts.size(); ++i)
        detail.entries.append({QStringLiteral("e%1").arg(i + 1), texts.at(i)});
    return detail;
}
} // namespace

// Most checks compare payload text, because that shows the keys, their order and the null values
// together.
class DialogueLinesTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("payload");
        // Rows that expect an error leave the payload out. Its null default matches what value_or
        // gives when toPayload returns nothing.
        const auto row = [](const char* name, std::optional<QString> text, const QString& error, int count,
                            const QString& payload = QString()) {
            QTest::newRow(name) << text << error << count << payload;
        };
        row("absent", std::nullopt, dialogueLineTexts::empty, 0);
        row("blank", QStringLiteral(" \n\t "), dialogueLineTexts::empty, 0);
        // An empty list is a valid dialogue, unlike blank text: it has no error and still writes
        // "[]".
        row("empty list", QStringLiteral("[]"), QString(), 0, QStringLiteral("[]"));
        row("object, not a list", QStringLiteral(R"({"line": "a"})"), dialogueLineTexts::malformed, 0);
        row("not JSON", QStringLiteral("[{"), dialogueLineTexts::malformed, 0);
        row("trailing text", QStringLiteral(R"([{"line": "a"}] x)"), dialogueLineTexts::malformed, 0);
        // One bad element rejects the whole list. The good first line "a" is dropped too, so the
        // count is 0, not 1.
        row("element not an object", QStringLiteral(R"([{"line": "a"}, "b"])"), dialogueLineTexts::malformed, 0);
        row("missing line", QStringLiteral(R"([{"line": "a"}, {"voice": 2}])"), dialogueLineTexts::missingLine, 0);
        // The key "line" has to be present, but its value may be null, and the payload writes that
        // null back instead of an empty string.
        row("null line counts", QStringLiteral(R"([{"line": null}])"), QString(), 1,
            QStringLiteral(R"([{"line":null}])"));
        // The payload is compact JSON: the spaces after colons and commas go, while role, line and
        // n stay in the order they were read, not sorted.
        row("keys kept in order", QStringLiteral(R"([{"role": "林", "line": "走吧", "n": 2}])"), QString(), 1,
            QStringLiteral(R"([{"role":"林","line":"走吧","n":2}])"));
    }
    void parses() {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, error);
        QFETCH(int, count);
        QFETCH(QString, payload);
        const DialogueLines lines = parseDialogueLines(text);
        QCOMPARE(lines.error.value_or(QString()), error);
        QCOMPARE(lines.lines.size(), count);
        QCOMPARE(lines.toPayload().value_or(QString()), payload);
        // In the error rows the count is 0 and so is the number of lines, yet the result has to be
        // false: an error alone puts the lines out of step.
        QCOMPARE(lines.isInStepWith(count), error.isEmpty());
    }

    void replacesOneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("payload");
        // Only the first line carries the extra key "v", so the rows can tell a changed text from
        // a rebuilt object.
        const QString three = QStringLiteral(R"([{"line": "一", "v": 1}, {"line": "二"}, {"line": "三"}])");
        QTest::newRow("middle") << three << 1 << QStringLiteral(R"([{"line":"一","v":1},{"line":"新"},{"line":"三"}])");
        QTest::newRow("first keeps keys")
            << three << 0 << QStringLiteral(R"([{"line":"新","v":1},{"line":"二"},{"line":"三"}])");
        // An index outside the list, 5 of 3 here or -1 below, changes nothing and is no error. The
        // payload still holds the three lines.
        QTest::newRow("index 5 of 3") << three << 5
                                      << QStringLiteral(R"([{"line":"一","v":1},{"line":"二"},{"line":"三"}])");
        QTest::newRow("negative") << three << -1
                                  << QStringLiteral(R"([{"line":"一","v":1},{"line":"二"},{"line":"三"}])");
        QTest::newRow("error stays") << QStringLiteral("{}") << 0 << QString();
    }
    void replacesOneLine() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QString, payload);
        const DialogueLines before = parseDialogueLines(text);
        const DialogueLines after = before.withLineText(index, QStringLiteral("新"));
        QCOMPARE(after.toPayload().value_or(QString()), payload);
        QCOMPARE(after.error, before.error);
        // The original is never changed.
        QCOMPARE(before, parseDialogueLines(text));
    }

    void linesForADetail() {
        // The key "k" and the texts 甲 and 乙 differ from the entries "a" and "b", so equality below
        // proves that nothing was taken from the detail.
        const DialogueLines two = parseDialogueLines(QStringLiteral(R"([{"line": "甲", "k": 1}, {"line": "乙"}])"));
        // In step: kept as they are.
        QCOMPARE(dialogueLinesFor(two, dialogueLinesTestDetail({QStringLiteral("a"), QStringLiteral("b")})), two);
        // Out of step, or an error: built from the entries.
        const DialogueLines built = dialogueLinesFor(two, dialogueLinesTestDetail({QStringLiteral("a")}));
        // One entry against two stored lines: the stored texts and the key "k" are dropped
        // together, and the single line holds just the entry's text.
        QCOMPARE(built.toPayload().value_or(QString()), QStringLiteral(R"([{"line":"a"}])"));
        const DialogueLines fromError =
            dialogueLinesFor(parseDialogueLines(std::nullopt), dialogueLinesTestDetail({QStringLiteral("x")}));
        QCOMPARE(fromError.toPayload().value_or(QString()), QStringLiteral(R"([{"line":"x"}])"));
        // No detail: no entries.
        QCOMPARE(dialogueLinesFor(two, std::nullopt).lines.size(), 0);
        // A missing detail clears the error as well as the lines, so a caller sees an empty
        // dialogue, not a failed one.
        QVERIFY(!dialogueLinesFor(two, std::nullopt).error);
    }

    void subtitleText() {
        QCOMPARE(dialogueSubtitleText(std::nullopt), QString());
        // The empty second entry is skipped before joining, so one line break stands between 一 and
        // 三, not two.
        QCOMPARE(dialogueSubtitleText(dialogueLinesTestDetail({QStringLiteral("一"), QString(), QStringLiteral("三")})),
                 QStringLiteral("一\n三"));
    }
};

MZ_TEST(DialogueLinesTest)
#include "DialogueLinesTest.moc"
