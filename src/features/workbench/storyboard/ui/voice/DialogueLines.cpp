/*
 * Reads a shot's stored dialogue JSON into line objects, changes them by copy and writes them back
 * as JSON text. Failure is a value: a result with an error has no lines, ignores edits and yields
 * no payload. Before submitting, dialogueLinesFor compares the lines with the delivered dialogue
 * and rebuilds them when the counts differ.
 */
#include "DialogueLines.h"

#include <QStringList>

namespace mz {

DialogueLines DialogueLines::withLineText(qsizetype index, const QString& text) const {
    if (error || index < 0 || index >= lines.size())
        return *this;
    DialogueLines next;
    next.lines = lines;
    // Writing through the index detaches the shared list, so the original value keeps its old
    // text.
    next.lines[index]["line"] = text.toStdString();
    return next;
}

std::optional<QString> DialogueLines::toPayload() const {
    if (error)
        return std::nullopt;
    // Starting from an explicit array makes an empty list come out as "[]" and not "null".
    Json list = Json::array();
    for (const Json& line : lines)
        list.push_back(line);
    return QString::fromStdString(list.dump());
}

DialogueLines parseDialogueLines(const std::optional<QString>& text) {
    const auto failed = [](const QString& why) {
        DialogueLines lines;
        lines.error = why;
        return lines;
    };
    if (!text || text->trimmed().isEmpty())
        return failed(dialogueLineTexts::empty);
    // With exceptions turned off, bad JSON comes back as a discarded value.
    const Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return failed(dialogueLineTexts::malformed);
    DialogueLines lines;
    for (const Json& element : value) {
        if (!element.is_object())
            return failed(dialogueLineTexts::malformed);
        lines.lines.append(element);
    }
    // Runs after the type check of all elements, so [{}, 3] is reported as malformed and not as
    // missing a line.
    for (const Json& line : lines.lines) {
        if (!line.contains("line"))
            return failed(dialogueLineTexts::missingLine);
    }
    return lines;
}

DialogueLines dialogueLinesFor(const DialogueLines& lines, const std::optional<StoryboardDialogueDetail>& detail) {
    const qsizetype count = detail ? detail->entries.size() : 0;
    // Lines with an error are never in step, so they are replaced too. Rebuilt lines hold only
    // "line"; other keys and edits are lost.
    if (lines.isInStepWith(count))
        return lines;
    DialogueLines built;
    if (detail) {
        for (const StoryboardDialogueEntry& entry : detail->entries)
            built.lines.append(Json{{"line", entry.line.toStdString()}});
    }
    return built;
}

QString dialogueSubtitleText(const std::optional<StoryboardDialogueDetail>& detail) {
    if (!detail)
        return QString();
    QStringList texts;
    for (const StoryboardDialogueEntry& entry : detail->entries) {
        if (!entry.line.isEmpty())
            texts.append(entry.line);
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace mz
