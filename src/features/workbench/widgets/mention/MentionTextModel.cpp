/*
 * Keeps a prompt document of text and mention segments in step with the plain text a user edits,
 * where a mention reads as "@" and its name. An edit arrives as a whole new text value; it is
 * compared with the previous value to find the one replaced range, that range is widened over the
 * mentions it cuts into, and the segments are spliced and rendered again. Document, value and
 * segment positions change together, since the next edit is measured against them. Offsets count
 * QString units, and ranges exclude their end.
 */
#include "features/workbench/widgets/mention/MentionTextModel.h"

#include "core/result/Exceptions.h"

#include <QTextBoundaryFinder>

namespace mz {

namespace {

// Rendering and positioning both go through here, so the text and the segment offsets agree as
// long as the resolver answers the same. A missing resolver or an empty answer falls back to the
// name stored in the mention.
QString mentionTextModelRenderedMention(const MentionSegment& mention, const MentionNameResolver& resolver) {
    const QString name = resolver ? resolver(mention) : QString();
    return QLatin1Char('@') + (name.isEmpty() ? mention.nameSnapshot : name);
}

// An absent composing range has a start of -1 and fails the first test; an empty range, with start
// equal to end, is accepted.
bool mentionTextModelComposingValidFor(const MentionTextValue& value) {
    return value.composingStart >= 0 && value.composingStart <= value.composingEnd &&
           value.composingEnd <= value.text.size();
}

QString mentionTextModelReplaced(const QString& text, int start, int end, const QString& insert) {
    return text.left(start) + insert + text.mid(end);
}

// Empty texts go; neighbouring texts join; mentions pass unchanged.
QList<PromptSegment> mentionTextModelMergeTextSegments(const QList<PromptSegment>& segments) {
    QList<PromptSegment> out;
    for (const PromptSegment& segment : segments) {
        if (const auto* text = std::get_if<TextSegment>(&segment)) {
            if (text->text.isEmpty())
                continue;
            // When a mention between "a" and "b" is deleted, two texts become neighbours; they are
            // joined to a single "ab".
            if (!out.isEmpty()) {
                if (auto* last = std::get_if<TextSegment>(&out.last())) {
                    last->text += text->text;
                    continue;
                }
            }
        }
        out.append(segment);
    }
    return out;
}

// Grapheme boundary tests on one text: the text's break analysis runs once, however many offsets are asked.
class MentionTextBoundaries {
public:
    // Only a reference to the text is kept, so the text must outlive this object. The break
    // analysis starts with the first offset that lies strictly inside the text.
    explicit MentionTextBoundaries(const QString& text) : m_text(text) {}
    bool at(int offset) {
        if (offset < 0 || offset > m_text.size())
            return false;
        if (offset == 0 || offset == m_text.size())
            return true;
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
        m_finder->setPosition(offset);
        return m_finder->isAtBoundary();
    }

private:
    const QString& m_text;
    std::optional<QTextBoundaryFinder> m_finder;
};

// Whether `newText` is `oldText` with [start, end) replaced by `insert`, without building that text.
bool mentionTextReplaces(const QString& oldText, int start, int end, QStringView insert, const QString& newText) {
    // The length test comes first because it is cheap, and because with equal lengths the three
    // comparisons below cover both texts completely.
    if (newText.size() != oldText.size() - (end - start) + insert.size())
        return false;
    const QStringView n(newText);
    const QStringView o(oldText);
    return n.left(start) == o.left(start) && n.mid(start, insert.size()) == insert &&
           n.mid(start + insert.size()) == o.mid(end);
}

// The deletion around a collapsed caret, when that is what happened.
std::optional<TextChange> mentionTextModelDeletionChange(const MentionTextValue& oldValue,
                                                         const MentionTextValue& newValue) {
    // The caret tells which of several equal characters went. When "aaa" with the caret at 1
    // becomes "aa" with the caret at 0, the range is [0, 1), while a plain comparison would report
    // the last "a". Inside or beside a mention that difference decides what is removed.
    if (!oldValue.collapsed() || !newValue.collapsed())
        return std::nullopt;
    const int k = int(oldValue.text.size() - newValue.text.size());
    if (k <= 0)
        return std::nullopt;
    const int e = oldValue.extent;
    const int f = newValue.extent;
    // A caret that moved back by exactly the number of removed units means a backspace: "abcd" at
    // 3 to "abd" at 2 gives [2, 3). A caret that stayed means a forward delete, and the range
    // starts at the caret.
    int end = 0;
    if (f < e && e - f == k)
        end = e;
    else if (f == e)
        end = f + k;
    else
        return std::nullopt;
    if (f < 0 || end > oldValue.text.size())
        return std::nullopt;
    if (!mentionTextReplaces(oldValue.text, f, end, QStringView(), newValue.text))
        return std::nullopt;
    MentionTextBoundaries oldBoundaries(oldValue.text);
    MentionTextBoundaries newBoundaries(newValue.text);
    // A cut through the middle of a grapheme is refused, which leaves the edit to the later
    // strategies of graphemeTextChange.
    if (!oldBoundaries.at(f) || !oldBoundaries.at(end) || !newBoundaries.at(f))
        return std::nullopt;
    return TextChange{f, end, f, f, QString()};
}

// The old range [a, d) replaced by what now stands there, when that explains the new text.
std::optional<TextChange> mentionTextModelReplacementChange(const QString& oldText, const QString& newText, int a,
                                                            int d) {
    if (a < 0 || d < 0 || a > oldText.size() || d > oldText.size() || a > d)
        return std::nullopt;
    // The inserted length is the growth of the text plus the size of the replaced range. When [1,
    // 3) of "abcd" is replaced and the text becomes "aXYZd", that is 5 - 4 + 2 = 3, so the new
    // range is [1, 4). A negative result means that more vanished than the range held, so this
    // range cannot explain the edit.
    const int inserted = int(newText.size() - oldText.size()) + (d - a);
    if (inserted < 0)
        return std::nullopt;
    const int newEnd = a + inserted;
    if (newEnd > newText.size())
        return std::nullopt;
    const QStringView insert = QStringView(newText).mid(a, inserted);
    if (!mentionTextReplaces(oldText, a, d, insert, newText))
        return std::nullopt;
    MentionTextBoundaries oldBoundaries(oldText);
    MentionTextBoundaries newBoundaries(newText);
    if (!oldBoundaries.at(a) || !oldBoundaries.at(d) || !newBoundaries.at(a) || !newBoundaries.at(newEnd))
        return std::nullopt;
    return TextChange{a, d, a, newEnd, insert.toString()};
}

// The last resort compares whole grapheme clusters from both ends, so the reported range does not
// split one.
TextChange mentionTextModelDiffChange(const QString& oldText, const QString& newText) {
    const QList<int> ob = graphemeBoundaries(oldText);
    const QList<int> nb = graphemeBoundaries(newText);
    const int oldCount = int(ob.size()) - 1;
    const int newCount = int(nb.size()) - 1;
    const auto cluster = [](const QString& text, const QList<int>& b, int i) {
        return QStringView(text).mid(b[i], b[i + 1] - b[i]);
    };
    int p = 0;
    while (p < qMin(oldCount, newCount) && cluster(oldText, ob, p) == cluster(newText, nb, p))
        ++p;
    // The suffix may only use clusters the prefix has left over, or the two would overlap. For
    // "aa" to "aaa" the prefix takes 2, no old cluster remains for the suffix, and the change is
    // an insertion of "a" at 2.
    int s = 0;
    while (s < oldCount - p && s < newCount - p &&
           cluster(oldText, ob, oldCount - 1 - s) == cluster(newText, nb, newCount - 1 - s))
        ++s;
    TextChange change;
    change.oldStart = ob[p];
    change.oldEnd = ob[oldCount - s];
    change.newStart = nb[p];
    change.newEnd = nb[newCount - s];
    change.insertedText = newText.mid(change.newStart, change.newEnd - change.newStart);
    // The splice that follows trusts these offsets, so the change must reproduce the new text
    // exactly; otherwise this throws before the document is touched.
    if (mentionTextModelReplaced(oldText, change.oldStart, change.oldEnd, change.insertedText) != newText)
        throw StateError(QStringLiteral("Computed grapheme change does not reconstruct new text."));
    return change;
}

} // namespace

MentionTextValue MentionTextValue::caretAt(QString text, int offset) {
    MentionTextValue value;
    value.text = std::move(text);
    value.base = offset;
    value.extent = offset;
    return value;
}

QString renderPromptDocument(const StoryboardPromptDocument& document, const MentionNameResolver& resolver) {
    QString out;
    for (const PromptSegment& segment : document.segments()) {
        if (const auto* text = std::get_if<TextSegment>(&segment))
            out += text->text;
        else
            out += mentionTextModelRenderedMention(std::get<MentionSegment>(segment), resolver);
    }
    return out;
}

// Segments lie end to end: each starts where the one before it ended. The text "Hi " followed by a
// mention of Ann gives [0, 3) and [3, 7), the "@" included.
QList<PositionedSegment> positionSegments(const StoryboardPromptDocument& document,
                                          const MentionNameResolver& resolver) {
    QList<PositionedSegment> out;
    int offset = 0;
    int index = 0;
    for (const PromptSegment& segment : document.segments()) {
        const int length =
            std::holds_alternative<TextSegment>(segment)
                ? int(std::get<TextSegment>(segment).text.size())
                : int(mentionTextModelRenderedMention(std::get<MentionSegment>(segment), resolver).size());
        out.append(PositionedSegment{index++, segment, offset, offset + length});
        offset += length;
    }
    return out;
}

MentionTextValue sanitizeTextValue(const MentionTextValue& value) {
    MentionTextValue out = value;
    const int length = int(value.text.size());
    // One bad end discards the whole selection: in a text of length 5, base 2 with extent 9
    // becomes a caret at 5. The composing range is judged separately below and may survive.
    if (value.selectionStart() < 0 || value.base > length || value.extent > length) {
        out.base = length;
        out.extent = length;
        out.downstream = true;
        out.directional = false;
    }
    if (!mentionTextModelComposingValidFor(out)) {
        out.composingStart = -1;
        out.composingEnd = -1;
    }
    return out;
}

// The result starts with 0 and, for a text that is not empty, ends with its length, so the number
// of clusters is the size minus one. Empty text gives just {0}.
QList<int> graphemeBoundaries(const QString& text) {
    QList<int> out{0};
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int previous = 0;
    while (previous < text.size()) {
        finder.setPosition(previous);
        const qsizetype next = finder.toNextBoundary();
        // The finder answers -1 when it finds no further boundary; without this test the loop
        // would not end.
        if (next <= previous)
            throw StateError(QStringLiteral("CharacterBoundary did not advance."));
        out.append(int(next));
        previous = int(next);
    }
    return out;
}

// Sets up a new finder for each inner offset, which suits single questions; MentionTextBoundaries
// serves several offsets of one text.
bool isGraphemeBoundary(const QString& text, int offset) {
    if (offset < 0 || offset > text.size())
        return false;
    if (offset == 0 || offset == text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    return finder.isAtBoundary();
}

// Tries the explanations that know where the user was before the one that only compares texts.
// Typing "a" at 1 in "aa" is found as an insertion at 1 through the collapsed selection, where the
// comparison would say 2. No result means equal texts, so at most the selection or composing range
// differs.
std::optional<TextChange> graphemeTextChange(const MentionTextValue& oldValue, const MentionTextValue& newValue) {
    if (oldValue.text == newValue.text)
        return std::nullopt;
    if (auto deletion = mentionTextModelDeletionChange(oldValue, newValue))
        return deletion;
    if (auto selection = mentionTextModelReplacementChange(oldValue.text, newValue.text, oldValue.selectionStart(),
                                                           oldValue.selectionEnd()))
        return selection;
    // An input method can rewrite its composing range while the selection is just a caret. If the
    // composing "ni" at [0, 2) becomes one other character with the caret behind it, neither the
    // deletion nor the selection test fits, but this range does.
    if (oldValue.hasComposing()) {
        if (auto composing = mentionTextModelReplacementChange(oldValue.text, newValue.text, oldValue.composingStart,
                                                               oldValue.composingEnd))
            return composing;
    }
    return mentionTextModelDiffChange(oldValue.text, newValue.text);
}

// Counts the units before the offset that are not placeholders. With P for the placeholder, offset
// 5 in "@AnnPx" becomes 4. Offsets outside the text are clamped.
int chipOffsetToPlainOffset(const QString& chipText, int offset) {
    const int end = qMin(qMax(offset, 0), int(chipText.size()));
    int count = 0;
    for (int i = 0; i < end; ++i) {
        if (chipText[i] != kMentionPlaceholder)
            ++count;
    }
    return count;
}

int plainOffsetToChipOffset(const QString& chipText, int plainOffset) {
    const int plainLength = chipOffsetToPlainOffset(chipText, int(chipText.size()));
    const int target = qBound(0, plainOffset, plainLength);
    int passed = 0;
    int i = 0;
    while (i < chipText.size() && passed < target) {
        if (chipText[i] != kMentionPlaceholder)
            ++passed;
        ++i;
    }
    // A caret at the end of a name belongs behind the image, not between the two: in "@AnnPx",
    // with P for the placeholder, plain offset 4 becomes 5. Because of this step, a chip offset
    // right before a placeholder does not survive the round trip.
    while (i < chipText.size() && chipText[i] == kMentionPlaceholder)
        ++i;
    return i;
}

MentionTextModel::MentionTextModel(StoryboardPromptDocument document, MentionNameResolver resolver,
                                   std::optional<MentionTextValue> initialValue)
    : m_document(std::move(document)), m_resolver(std::move(resolver)) {
    const QString text = renderPromptDocument(m_document, m_resolver);
    // Edits are computed against the current value, so a starting text that differs from the
    // rendered document would shift every later splice; it is rejected by an exception.
    if (initialValue && initialValue->text != text)
        throw ArgumentError(QStringLiteral("The initial text must equal the rendered prompt document."),
                            QStringLiteral("value"));
    m_value = sanitizeTextValue(initialValue ? *initialValue : MentionTextValue::caretAt(text, int(text.size())));
    m_positioned = positionSegments(m_document, m_resolver);
}

// The value's text must be the rendering of this document. The positions are computed last, from
// the document just stored.
void MentionTextModel::take(StoryboardPromptDocument document, MentionTextValue value) {
    m_document = std::move(document);
    m_value = sanitizeTextValue(value);
    m_positioned = positionSegments(m_document, m_resolver);
}

// A mention is removed whole or not at all. For one at [3, 7), deleting [6, 7) widens to [3, 7),
// and so does an insertion at 5; an insertion at 3 or 7 touches only its edge and leaves it alone.
// Mentions do not overlap, so testing against the unwidened range in one pass is enough.
MentionTextModel::Range MentionTextModel::widenOverMentions(int a, int d) const {
    Range range{a, d};
    for (const PositionedSegment& segment : m_positioned) {
        if (!segment.mention() || segment.start == segment.end)
            continue;
        const int m = segment.start;
        const int q = segment.end;
        const bool counts = a == d ? (m < a && a < q) : (a < q && m < d);
        if (counts) {
            range.start = qMin(range.start, m);
            range.end = qMax(range.end, q);
        }
    }
    return range;
}

// Expects a range from widenOverMentions. A mention that overlaps the range is dropped entirely,
// so with a narrower range the caller's offsets would no longer match the result.
StoryboardPromptDocument MentionTextModel::spliceSegments(Range range, const QList<PromptSegment>& replacement) const {
    const int a = range.start;
    const int d = range.end;
    QList<PromptSegment> before;
    QList<PromptSegment> after;
    for (const PositionedSegment& segment : m_positioned) {
        if (const auto* text = std::get_if<TextSegment>(&segment.segment)) {
            const int l = segment.start;
            const int g = segment.end;
            // A text segment can feed both sides: "hello" at [0, 5) with the range [1, 3) leaves
            // "h" before and "lo" after. An insertion point inside it splits it, and the merge at
            // the end joins the parts with the inserted text.
            if (l < qMin(g, a))
                before.append(TextSegment{text->text.left(qMin(g, a) - l)});
            if (qMax(l, d) < g)
                after.append(TextSegment{text->text.mid(qMax(l, d) - l)});
            continue;
        }
        const int m = segment.start;
        const int q = segment.end;
        if (m == q) {
            (a < m ? after : before).append(segment.segment);
        } else if (q <= a) {
            before.append(segment.segment);
        } else if (m >= d) {
            after.append(segment.segment);
        }
    }
    return StoryboardPromptDocument(mentionTextModelMergeTextSegments(before + replacement + after));
}

void MentionTextModel::applyValue(const MentionTextValue& edited) {
    const MentionTextValue v = sanitizeTextValue(edited);
    const std::optional<TextChange> change = graphemeTextChange(m_value, v);
    if (!change) {
        // With equal text only the selection or composing range can have moved, so document and
        // positions stay valid.
        m_value = v;
        return;
    }
    const Range range = widenOverMentions(change->oldStart, change->oldEnd);
    QList<PromptSegment> replacement;
    if (!change->insertedText.isEmpty())
        replacement.append(TextSegment{change->insertedText});
    StoryboardPromptDocument document = spliceSegments(range, replacement);
    const QString text = renderPromptDocument(document, m_resolver);
    MentionTextValue next = v;
    next.text = text;
    // The texts differ when the edit cut into a mention, because its remaining characters went
    // too. The offsets of the edited value then have to be moved to the shorter text.
    if (text != v.text) {
        const int inserted = int(change->insertedText.size());
        // Take "Hi @Ann ok" with a backspace at 7: the edited text is "Hi @An ok", the widened
        // range [3, 7) and the new text "Hi  ok". The caret at 6 is not past the change and is
        // capped to 3. Offset 8 goes back to 9 in the old text, 2 past the range, and so ends at
        // 5.
        const auto remap = [&](int x) {
            if (x < 0)
                return x;
            if (x <= change->newStart)
                return qMin(x, range.start);
            if (x < change->newEnd)
                return x + range.start - change->newStart;
            const int y = change->oldEnd + (x - change->newEnd);
            // An offset that falls in the removed rest of a mention goes to the end of the
            // inserted text.
            return y > range.end ? range.start + inserted + (y - range.end) : range.start + inserted;
        };
        next.base = remap(v.base);
        next.extent = remap(v.extent);
        next.composingStart = remap(v.composingStart);
        next.composingEnd = remap(v.composingEnd);
        if (next.composingStart < 0 || next.composingEnd < 0) {
            next.composingStart = -1;
            next.composingEnd = -1;
        }
    }
    take(std::move(document), next);
}

// Replaces the selection, together with any mention it cuts into, and puts the caret right behind
// the new one. Inserted at 3 with the name Ann, the caret comes to 7.
void MentionTextModel::insertMention(const MentionSegment& mention) {
    const Range range = widenOverMentions(m_value.selectionStart(), m_value.selectionEnd());
    StoryboardPromptDocument document = spliceSegments(range, {mention});
    const QString text = renderPromptDocument(document, m_resolver);
    const int caret = range.start + int(mentionTextModelRenderedMention(mention, m_resolver).size());
    take(std::move(document), MentionTextValue::caretAt(text, caret));
}

// Renders the same document again after names may have changed, and carries selection and
// composing range over. The segments are the same in both lists, so equal indexes belong together.
void MentionTextModel::refreshNames() {
    const QList<PositionedSegment> oldPositioned = m_positioned;
    const MentionTextValue oldValue = m_value;
    const QString text = renderPromptDocument(m_document, m_resolver);
    const QList<PositionedSegment> newPositioned = positionSegments(m_document, m_resolver);
    const auto map = [&](int x) {
        if (x < 0)
            return x;
        for (int i = 0; i < oldPositioned.size(); ++i) {
            const PositionedSegment& before = oldPositioned[i];
            // Picks the first segment that ends at or after the offset, so an offset on a border
            // sticks to the end of the segment before it.
            if (before.end < x)
                continue;
            const PositionedSegment& now = newPositioned[i];
            if (x == before.end)
                return now.end;
            const bool renamed =
                oldValue.text.mid(before.start, before.end - before.start) != text.mid(now.start, now.end - now.start);
            // Inside a renamed mention the old distance means nothing, so the offset goes to the
            // nearer edge, and to the end on a tie. If [3, 7) becomes [3, 10), offset 4 goes to 3
            // and offset 5 to 10.
            if (before.mention() && renamed && before.start < x)
                return x - before.start < before.end - x ? now.start : now.end;
            // Elsewhere the offset moves along with its segment: 8 in a text moved from [7, 10) to
            // [10, 13) becomes 11.
            return qBound(now.start, x + now.start - before.start, now.end);
        }
        return int(text.size());
    };
    MentionTextValue next = oldValue;
    next.text = text;
    if (oldValue.selectionStart() >= 0) {
        next.base = map(oldValue.base);
        next.extent = map(oldValue.extent);
    }
    if (oldValue.hasComposing()) {
        next.composingStart = map(oldValue.composingStart);
        next.composingEnd = map(oldValue.composingEnd);
    }
    m_value = sanitizeTextValue(next);
    m_positioned = newPositioned;
}

} // namespace mz
