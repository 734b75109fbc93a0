/*
 * Finds the mention query under the caret, detects an inserted "@", and works out the rectangle of
 * the candidate list, each from its arguments alone.
 */
#include "features/workbench/widgets/mention/MentionTrigger.h"

#include <QRegularExpression>

namespace mz {

std::optional<MentionTrigger> findMentionTrigger(const MentionTextValue& value,
                                                 const QList<PositionedSegment>& positioned) {
    if (!value.collapsed() || value.selectionStart() < 0)
        return std::nullopt;
    const int caret = value.extent;
    if (caret <= 0 || caret > value.text.size())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("(^|[^@])@([^\\s@]*)\\z"));
    const QRegularExpressionMatch match = pattern.match(value.text.left(caret));
    if (!match.hasMatch())
        return std::nullopt;
    // The match may include the character before the "@", so group 1's length is added: in "hi
    // @bo" with the caret at 6 the match starts at 2 and at is 3.
    const int at = int(match.capturedStart(0) + match.capturedLength(1));
    bool inText = false;
    for (const PositionedSegment& segment : positioned) {
        if (segment.isText() && segment.start <= at && at < segment.end) {
            inText = true;
            break;
        }
    }
    if (!inText)
        return std::nullopt;
    return MentionTrigger{at, caret, match.captured(2)};
}

bool isAtSignInsertion(const QString& oldText, const QString& newText) {
    qsizetype prefix = 0;
    const qsizetype shorter = qMin(oldText.size(), newText.size());
    while (prefix < shorter && oldText[prefix] == newText[prefix])
        ++prefix;
    qsizetype oldEnd = oldText.size();
    qsizetype newEnd = newText.size();
    // The common suffix never runs into the prefix, so "@" grown to "@@" leaves [1, 2) as
    // inserted.
    while (oldEnd > prefix && newEnd > prefix && oldText[oldEnd - 1] == newText[newEnd - 1]) {
        --oldEnd;
        --newEnd;
    }
    if (newEnd <= prefix)
        return false;
    return QStringView(newText).mid(prefix, newEnd - prefix).contains(QLatin1Char('@'));
}

QRectF mentionListGeometry(const MentionListPlacement& o, qreal caretX, qreal caretTop, qreal caretBottom,
                           qreal overlayWidth, qreal overlayHeight) {
    qreal top = caretBottom + o.caretGap;
    // Without room below, the list goes above the caret, but no higher than the overlay's top.
    if (top + o.listMaxHeight > overlayHeight)
        top = qMax(qreal(0), caretTop - o.listMaxHeight - o.caretGap);
    // Room for minWidth limits left: with the defaults, overlayWidth 400 and caretX 300, left is
    // 172 and width 220.
    const qreal left = qMin(qMax(caretX, o.edgeMargin), qMax(o.edgeMargin, overlayWidth - o.minWidth - o.edgeMargin));
    const qreal width = qBound(o.minWidth, overlayWidth - left - o.edgeMargin, o.maxWidth);
    return QRectF(left, top, width, o.listMaxHeight);
}

} // namespace mz
