#pragma once

#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QSyntaxHighlighter>

class QTextDocument;

namespace mz {

// How a mention is drawn in a field's text: its "@" + name [start, end - 1) bold in the accent colour, then a
// 16 px inline image in place of the U+FFFC at end - 1.
struct MentionInlineSpan {
    int start = 0;
    int end = 0;
    QString mentionId;
    const MentionSegment* mention = nullptr;

    int imageOffset() const { return end - 1; }
    bool operator==(const MentionInlineSpan& other) const {
        return start == other.start && end == other.end && mentionId == other.mentionId;
    }
};

inline constexpr int mentionInlineImageSize = 16;
inline const QColor mentionInlineColor = QColor(0x82, 0xE6, 0xCA);

// The spans of the mention entries of a layout, in order; plain entries keep the field's own style.
QList<MentionInlineSpan> mentionInlineSpans(const QList<PositionedSegment>& positioned);

// Draws the spans over an input's document: the name bold in #82E6CA, the U+FFFC slot transparent and wide
// enough for the image the view lays over it (3 px before, 1 px after).
class MentionChipHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    void setSpans(QList<MentionInlineSpan> spans);

protected:
    void highlightBlock(const QString& text) override;

private:
    QList<MentionInlineSpan> m_spans;
};

} // namespace mz
