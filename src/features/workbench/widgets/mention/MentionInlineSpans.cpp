#include "features/workbench/widgets/mention/MentionInlineSpans.h"

#include <QTextCursor>
#include <QTextDocument>

namespace mz {

QList<MentionInlineSpan> mentionInlineSpans(const QList<PositionedSegment>& positioned) {
    QList<MentionInlineSpan> spans;
    for (const PositionedSegment& segment : positioned) {
        const MentionSegment* mention = segment.mention();
        if (!mention || segment.end <= segment.start)
            continue;
        spans.append({segment.start, segment.end, mention->mentionId, mention});
    }
    return spans;
}

void MentionChipHighlighter::setSpans(QList<MentionInlineSpan> spans) {
    // The input draws no text fragment that holds an object replacement character (U+FFFC, a chip's slot): each
    // slot gets a fragment of its own, or the whole line around it would stay blank.
    QTextDocument* doc = document();
    if (doc) {
        for (const MentionInlineSpan& span : std::as_const(spans)) {
            if (span.end >= doc->characterCount())
                continue;
            QTextCursor cursor(doc);
            cursor.setPosition(span.imageOffset());
            cursor.setPosition(span.end, QTextCursor::KeepAnchor);
            QTextCharFormat slot;
            slot.setProperty(QTextFormat::UserProperty + 1, true);
            cursor.mergeCharFormat(slot);
        }
    }
    if (spans == m_spans)
        return;
    m_spans = std::move(spans);
    rehighlight();
}

void MentionChipHighlighter::highlightBlock(const QString& text) {
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    QTextCharFormat name;
    name.setFontWeight(800);
    name.setForeground(mentionInlineColor);
    QTextCharFormat slot;
    slot.setForeground(Qt::transparent);
    slot.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    slot.setFontLetterSpacing(mentionInlineImageSize + 4);
    for (const MentionInlineSpan& span : std::as_const(m_spans)) {
        const int from = qMax(span.start, blockStart);
        const int to = qMin(span.imageOffset(), blockEnd);
        if (from < to)
            setFormat(from - blockStart, to - from, name);
        const int placeholder = span.imageOffset();
        if (placeholder >= blockStart && placeholder < blockEnd)
            setFormat(placeholder - blockStart, 1, slot);
    }
}

} // namespace mz
