#pragma once

#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace mz {

// One spoken line of a shot's dialogue data: its id (used in row keys) and its text.
struct StoryboardDialogueEntry {
    QString id;
    QString line;
    bool operator==(const StoryboardDialogueEntry&) const = default;
};

// The dialogue data of one shot, as a dialogue source delivers it.
struct StoryboardDialogueDetail {
    QString storyboardId;
    QList<StoryboardDialogueEntry> entries;
    bool operator==(const StoryboardDialogueDetail&) const = default;
};

// The editable dialogue of a storyboard: the line objects (each holds "line"; other keys are kept as they came) or
// why the stored text was not usable.
struct DialogueLines {
    QList<Json> lines;
    std::optional<QString> error;

    // No error and exactly `count` lines.
    bool isInStepWith(qsizetype count) const { return !error && lines.size() == count; }
    // Copies with "line" of the line at `index` set to `text`; the same value for an error or an index out of range.
    DialogueLines withLineText(qsizetype index, const QString& text) const;
    // The JSON text of the lines; none while there is an error.
    std::optional<QString> toPayload() const;
    bool operator==(const DialogueLines&) const = default;
};

namespace dialogueLineTexts {
inline const QString empty = QStringLiteral("台词数据为空");
inline const QString malformed = QStringLiteral("台词数据格式异常");
inline const QString missingLine = QStringLiteral("台词数据缺少内容字段");
} // namespace dialogueLineTexts

// Reads a storyboard's stored "dialogue" text; never throws.
DialogueLines parseDialogueLines(const std::optional<QString>& text);

// The lines to submit for `detail`: `lines` unchanged while they are in step with its entries, else one object per
// entry ({"line": its text}); no detail counts as no entries.
DialogueLines dialogueLinesFor(const DialogueLines& lines, const std::optional<StoryboardDialogueDetail>& detail);

// The non-empty entry texts joined by line feeds; "" without a detail.
QString dialogueSubtitleText(const std::optional<StoryboardDialogueDetail>& detail);

} // namespace mz
