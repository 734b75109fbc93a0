#include "features/workbench/widgets/mention/MentionInlineSpans.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

namespace mz {

namespace {

constexpr int mentionSlotObjectType = QTextFormat::UserObject + 17;

// The U+FFFC of a chip as an inline object of the image's width (3 px before, 16, 1 after): the view lays the
// image over it, so it draws nothing itself.
class MentionSlotObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override {
        return QSizeF(3 + mentionInlineImageSize + 1, 12);
    }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

void mentionSlotsRegister(QTextDocument* document) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    if (!layout || layout->handlerForObject(mentionSlotObjectType))
        return;
    layout->registerHandler(mentionSlotObjectType, new MentionSlotObject(document));
}

} // namespace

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
        mentionSlotsRegister(doc);
        // Text typed or set next to a slot takes the slot's format with it (the input's cursor keeps the format of
        // the character before it): everything but the slots themselves goes back to plain text.
        QSet<int> slotOffsets;
        for (const MentionInlineSpan& span : std::as_const(spans))
            slotOffsets.insert(span.imageOffset());
        // Formats are only written where they are wrong: any write is a change of the document, which the input
        // reports as an edit, and an edit sets the spans again.
        QSet<int> inPlace;
        QList<std::pair<int, int>> stray;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().objectType() != mentionSlotObjectType)
                    continue;
                if (fragment.length() == 1 && slotOffsets.contains(fragment.position())) {
                    inPlace.insert(fragment.position());
                    continue;
                }
                stray.append({fragment.position(), fragment.position() + fragment.length()});
            }
        }
        for (const auto& [from, to] : std::as_const(stray)) {
            QTextCursor cursor(doc);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.setCharFormat(QTextCharFormat());
        }
        for (const MentionInlineSpan& span : std::as_const(spans)) {
            if (span.end >= doc->characterCount() || inPlace.contains(span.imageOffset()))
                continue;
            QTextCursor cursor(doc);
            cursor.setPosition(span.imageOffset());
            cursor.setPosition(span.end, QTextCursor::KeepAnchor);
            QTextCharFormat slot;
            // Each slot its own fragment: two slots side by side would otherwise merge into one and look stray.
            slot.setProperty(QTextFormat::UserProperty + 1, span.imageOffset());
            slot.setObjectType(mentionSlotObjectType);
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

#include "MentionInlineSpans.moc"
