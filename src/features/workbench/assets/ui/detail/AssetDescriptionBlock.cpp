/*
 * Builds the labelled text of an asset's description block and reads single values back out of it.
 * The writer trims each field and leaves out blank ones, so it puts down no label without a value,
 * then joins the lines with newlines. The reader looks for the same label and full-width colon, so
 * both sides depend on the one colon constant.
 */
#include "AssetDescriptionBlock.h"

#include <QRegularExpression>
#include <QStringList>

namespace mz {

namespace {

const QChar assetDescriptionColon(0xFF1A);

void assetDescriptionAddLine(QStringList& lines, const QString& label, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        lines << label + assetDescriptionColon + trimmed;
}

bool assetDescriptionIsNumber(const QString& id) {
    bool ok = false;
    id.toLongLong(&ok);
    return ok;
}

} // namespace

QString assetDescriptionLabel(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::prop:
        return assetDescriptionLabels::propDescription;
    case WorkbenchAssetKind::character:
        return assetDescriptionLabels::characterDescription;
    case WorkbenchAssetKind::scene:
        break;
    }
    return assetDescriptionLabels::sceneDescription;
}

std::optional<QString> readAssetDescriptionLine(const QString& text, const QString& label) {
    const QString prefix = label + assetDescriptionColon;
    // A value ends at its line break, so text on the following lines is not part of the answer.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(prefix))
            continue;
        const QString value = line.mid(prefix.size()).trimmed();
        // The first line with the label decides: a blank value ends the search even when a later
        // line repeats the label with text.
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

QString stripNestedPromptLabels(const QString& prompt) {
    // The label counts at the start of the text or of a line, and the capture runs over newlines
    // to the end. Whatever stands before the label is dropped: "a\n提示词：b" gives "b".
    static const QRegularExpression nested(QStringLiteral("(?:^|\\n)提示词[：:](.*)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QString current = prompt.trimmed();
    for (int round = 0; round < 5; ++round) {
        const QRegularExpressionMatch match = nested.match(current);
        if (!match.hasMatch())
            break;
        const QString value = match.captured(1).trimmed();
        // A label with nothing behind it stays in the text, so stripping does not turn a prompt
        // into an empty one.
        if (value.isEmpty() || value == current)
            break;
        current = value;
    }
    return current;
}

QString composeAssetDescriptionBlock(const WorkbenchV2Asset& asset) {
    const bool scene = asset.kind == WorkbenchAssetKind::scene;
    const QString prompt = scene ? stripNestedPromptLabels(asset.promptText) : asset.promptText.trimmed();
    // An id that is not a number gets the bare prompt when the kind's other fields are blank. With
    // only the prompt "x", id "tmp" gives "x" and id "12" gives "提示词：x".
    if (!assetDescriptionIsNumber(asset.id)) {
        const bool promptAlone = [&] {
            switch (asset.kind) {
            case WorkbenchAssetKind::prop:
                return asset.description.trimmed().isEmpty() && asset.category.trimmed().isEmpty();
            case WorkbenchAssetKind::character:
                return asset.description.trimmed().isEmpty();
            case WorkbenchAssetKind::scene:
                break;
            }
            return asset.atmosphere.trimmed().isEmpty();
        }();
        if (promptAlone)
            return prompt;
    }
    QStringList lines;
    assetDescriptionAddLine(lines, assetDescriptionLabel(asset.kind), asset.description);
    if (asset.kind == WorkbenchAssetKind::prop)
        assetDescriptionAddLine(lines, assetDescriptionLabels::propCategory, asset.category);
    if (scene)
        assetDescriptionAddLine(lines, assetDescriptionLabels::sceneAtmosphere, asset.atmosphere);
    assetDescriptionAddLine(lines, assetDescriptionLabels::prompt, prompt);
    if (lines.isEmpty())
        return prompt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace mz
