/*
 * Keeps two renderings of one mention document in step: the caller's plain text, and the chip text
 * the input edits, where a placeholder follows each name. Plain text enters through rebuild(),
 * which detects mentions with the token map and creates a new model; edits and insertions then act
 * on that model. After each of these `m_value` is copied back from the model, which has the last
 * word on text and selection.
 */
#include "features/workbench/widgets/mention/AssetMentionController.h"

#include <QSet>

namespace mz {

AssetMentionController::AssetMentionController(const QVariantList& tokenMaps, int plainBase, int plainExtent,
                                               const QString& plainText)
    : m_tokens(readMentionTokens(tokenMaps)) {
    rebuild(plainBase, plainExtent, plainText);
}

// The token held under the mention's key decides the name; the segment's own snapshot serves only
// when no token is found.
QString AssetMentionController::nameOf(const MentionSegment& mention) const {
    const MentionToken* token = m_tokens.find(mentionRefKeyOfSegment(mention));
    return token ? token->nameSnapshot : mention.nameSnapshot;
}

QString AssetMentionController::imageUrlOf(const MentionSegment& mention) const {
    const MentionToken* token = m_tokens.find(mentionRefKeyOfSegment(mention));
    return token ? token->imageUrl : QString();
}

void AssetMentionController::rebuild(int plainBase, int plainExtent, const QString& plainText) {
    StoryboardPromptDocument document = detectTextMentions(plainText, m_tokens);
    const MentionNameResolver chip = [this](const MentionSegment& mention) {
        return nameOf(mention) + kMentionPlaceholder;
    };
    const QString chipText = renderPromptDocument(document, chip);
    MentionTextValue value;
    value.text = chipText;
    // If either end is negative there is no usable selection, and the caret goes to the end of the
    // chip text.
    if (plainBase < 0 || plainExtent < 0) {
        value.base = value.extent = int(chipText.size());
    } else {
        // Chip text is longer by one placeholder per mention, so a caret at plain offset 6 after
        // one mention stands at chip offset 7.
        value.base = plainOffsetToChipOffset(chipText, plainBase);
        value.extent = plainOffsetToChipOffset(chipText, plainExtent);
    }
    // The document is moved into the new model, so the chip text has to be rendered before this.
    m_model.emplace(std::move(document), chip, value);
    m_value = m_model->value();
}

const MentionTextValue& AssetMentionController::applyEditedValue(const MentionTextValue& edited) {
    m_value = edited;
    m_model->applyValue(edited);
    m_value = m_model->value();
    return m_value;
}

QString AssetMentionController::plainText() const {
    return m_model->render([this](const MentionSegment& mention) { return nameOf(mention); });
}

MentionTextValue AssetMentionController::plainValue() const {
    MentionTextValue plain;
    plain.text = plainText();
    if (m_value.selectionStart() < 0) {
        plain.base = plain.extent = int(plain.text.size());
        return plain;
    }
    // These offsets belong to the chip text, so they are converted against `m_value.text`, not the
    // plain text built above.
    plain.base = chipOffsetToPlainOffset(m_value.text, m_value.base);
    plain.extent = chipOffsetToPlainOffset(m_value.text, m_value.extent);
    plain.downstream = m_value.downstream;
    plain.directional = m_value.directional;
    return plain;
}

QVariantList AssetMentionController::tokensJson() const {
    QVariantList out;
    QSet<QString> seen;
    for (const MentionSegment& mention : m_model->document().mentions()) {
        const QString key = mentionRefKeyOfSegment(mention);
        // An asset mentioned twice yields one token, at the place of its first mention. Mentions
        // without a held token add nothing.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (const MentionToken* token = m_tokens.find(key))
            out.append(token->toJson());
    }
    return out;
}

void AssetMentionController::insertToken(const MentionToken& token, int start, int end) {
    // Stored first, so that the name resolver finds the token when the mention is rendered.
    m_tokens.put(token);
    // The range to replace reaches the model as a selection, with any input method composition
    // cleared.
    MentionTextValue ranged = m_value;
    ranged.base = start;
    ranged.extent = end;
    ranged.composingStart = ranged.composingEnd = -1;
    m_model->applyValue(ranged);
    QSet<QString> used;
    for (const MentionSegment& mention : m_model->document().mentions())
        used.insert(mention.mentionId);
    const QString prefix = QStringLiteral("shared:") + token.refKey() + QLatin1Char(':');
    QString id = prefix + QString::number(m_counter++);
    // Existing ids may already use a number: if the one ending in 0 is taken, the next try ends in
    // 1. The counter keeps rising across insertions.
    while (used.contains(id))
        id = prefix + QString::number(m_counter++);
    m_model->insertMention(mentionForToken(token, id));
    m_value = m_model->value();
}

void AssetMentionController::resyncFromPlain(const QVariantList& tokenMaps, int plainBase, int plainExtent,
                                             const QString& plainText) {
    MentionTokenMap fresh = readMentionTokens(tokenMaps);
    MentionTokenMap merged;
    // The caller's new maps decide which tokens remain, but one that arrives without an image
    // keeps the image already held under its key.
    for (MentionToken token : fresh.tokens()) {
        if (token.imageUrl.isEmpty()) {
            if (const MentionToken* held = m_tokens.find(token.refKey()); held && !held->imageUrl.isEmpty())
                token.imageUrl = held->imageUrl;
        }
        merged.put(token);
    }
    // The tokens must be replaced before the rebuild, which detects mentions and resolves names
    // with them.
    m_tokens = merged;
    rebuild(plainBase, plainExtent, plainText);
}

} // namespace mz
