#pragma once

#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace mz {

// The "@" and the letters typed after it under the caret of the mention field: start is the "@", end the caret.
struct MentionTrigger {
    int start = 0;
    int end = 0;
    QString query;

    bool operator==(const MentionTrigger&) const = default;
};

// The trigger of a collapsed caret behind "@" and letters (no white space, no second "@") when that "@" lies in
// plain text; a mention's own "@" never triggers.
std::optional<MentionTrigger> findMentionTrigger(const MentionTextValue& value,
                                                 const QList<PositionedSegment>& positioned);
// Whether the part that `newText` inserted into `oldText` holds an "@".
bool isAtSignInsertion(const QString& oldText, const QString& newText);

// Where a mention editor's floating candidate list sits in the overlay for a caret rectangle in overlay
// coordinates: below the caret, above it when there is no room below, kept inside the overlay's edges.
struct MentionListPlacement {
    qreal listMaxHeight = 320;
    qreal caretGap = 4;
    qreal minWidth = 220;
    qreal maxWidth = 320;
    qreal edgeMargin = 8;
};
QRectF mentionListGeometry(const MentionListPlacement& placement, qreal caretX, qreal caretTop, qreal caretBottom,
                           qreal overlayWidth, qreal overlayHeight);

} // namespace mz
