#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mz {

// U+FFFC: the slot of a mention's inline image in the chip rendering.
inline constexpr QChar kMentionPlaceholder = QChar(0xFFFC);

// An input's text with its selection (base, extent) and composing range; offsets in UTF-16 code units. A
// composing range of (-1, -1) is none.
struct MentionTextValue {
    QString text;
    int base = 0;
    int extent = 0;
    bool downstream = true;
    bool directional = false;
    int composingStart = -1;
    int composingEnd = -1;

    int selectionStart() const { return qMin(base, extent); }
    int selectionEnd() const { return qMax(base, extent); }
    bool collapsed() const { return base == extent; }
    bool hasComposing() const { return composingStart >= 0 && composingEnd >= 0; }
    static MentionTextValue caretAt(QString text, int offset);

    bool operator==(const MentionTextValue&) const = default;
};

// One segment of the document and its range [start, end) in the rendered text.
struct PositionedSegment {
    int index = 0;
    PromptSegment segment;
    int start = 0;
    int end = 0;

    bool isText() const { return std::holds_alternative<TextSegment>(segment); }
    const MentionSegment* mention() const { return std::get_if<MentionSegment>(&segment); }
    bool operator==(const PositionedSegment&) const = default;
};

// What changed between two texts: old [oldStart, oldEnd) became insertedText at [newStart, newEnd).
struct TextChange {
    int oldStart = 0;
    int oldEnd = 0;
    int newStart = 0;
    int newEnd = 0;
    QString insertedText;

    bool operator==(const TextChange&) const = default;
};

using MentionNameResolver = std::function<QString(const MentionSegment&)>;

QString renderPromptDocument(const StoryboardPromptDocument& document, const MentionNameResolver& resolver);
QList<PositionedSegment> positionSegments(const StoryboardPromptDocument& document,
                                          const MentionNameResolver& resolver);
MentionTextValue sanitizeTextValue(const MentionTextValue& value);
// 0, the end of each grapheme cluster, ..., text length.
QList<int> graphemeBoundaries(const QString& text);
bool isGraphemeBoundary(const QString& text, int offset);
std::optional<TextChange> graphemeTextChange(const MentionTextValue& oldValue, const MentionTextValue& newValue);
int chipOffsetToPlainOffset(const QString& chipText, int offset);
int plainOffsetToChipOffset(const QString& chipText, int plainOffset);

// The prompt document behind a free-text input: every edit of the rendered text becomes a new document in which a
// mention is one unit (an edit that touches it removes it whole; text typed next to it never joins it).
class MentionTextModel {
public:
    // Throws ArgumentError("value") when the initial value's text is not the rendered document.
    MentionTextModel(StoryboardPromptDocument document, MentionNameResolver resolver,
                     std::optional<MentionTextValue> initialValue = std::nullopt);

    const StoryboardPromptDocument& document() const { return m_document; }
    const MentionTextValue& value() const { return m_value; }
    const QList<PositionedSegment>& positionedSegments() const { return m_positioned; }
    QString render(const MentionNameResolver& resolver) const { return renderPromptDocument(m_document, resolver); }

    void applyValue(const MentionTextValue& edited);
    // Replaces the selection (widened over the mentions it touches) by `mention`; the caret goes after it.
    void insertMention(const MentionSegment& mention);
    // Renders again after a name changed, keeping caret and selection where they were.
    void refreshNames();

private:
    struct Range {
        int start = 0;
        int end = 0;
    };
    Range widenOverMentions(int a, int d) const;
    StoryboardPromptDocument spliceSegments(Range range, const QList<PromptSegment>& replacement) const;
    void take(StoryboardPromptDocument document, MentionTextValue value);

    StoryboardPromptDocument m_document;
    MentionNameResolver m_resolver;
    MentionTextValue m_value;
    QList<PositionedSegment> m_positioned;
};

} // namespace mz
