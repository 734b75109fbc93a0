#pragma once

#include "features/workbench/core/model/MentionTokens.h"
#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <QVariantList>

#include <optional>

namespace mz {

// The text the mention field's input edits: the chip rendering of a mention document (each mention "@" + name +
// U+FFFC) over the caller's plain text and token maps.
class AssetMentionController {
public:
    // Plain text and a plain selection (base, extent) from the caller.
    AssetMentionController(const QVariantList& tokenMaps, int plainBase, int plainExtent, const QString& plainText);
    // The resolvers refer to this object.
    AssetMentionController(const AssetMentionController&) = delete;
    AssetMentionController& operator=(const AssetMentionController&) = delete;

    // The input's current value (chip text).
    const MentionTextValue& value() const { return m_value; }
    const MentionTextModel& model() const { return *m_model; }
    const MentionTokenMap& tokens() const { return m_tokens; }
    int insertionCounter() const { return m_counter; }

    // The user's edit; answers the value the input must show (a touched mention goes whole).
    const MentionTextValue& applyEditedValue(const MentionTextValue& edited);
    // The plain rendering and selection.
    MentionTextValue plainValue() const;
    QString plainText() const;
    // The tokens still mentioned, in document order, as token maps.
    QVariantList tokensJson() const;
    // Replaces [start, end) (the "@" and the typed letters) by a mention of `token`.
    void insertToken(const MentionToken& token, int start, int end);
    // The caller's plain text replaced ours: new tokens, document and model (the insertion counter stays).
    void resyncFromPlain(const QVariantList& tokenMaps, int plainBase, int plainExtent, const QString& plainText);
    // The image of the token under a mention's reference key, or empty.
    QString imageUrlOf(const MentionSegment& mention) const;

private:
    void rebuild(int plainBase, int plainExtent, const QString& plainText);
    QString nameOf(const MentionSegment& mention) const;

    MentionTokenMap m_tokens;
    std::optional<MentionTextModel> m_model;
    MentionTextValue m_value;
    int m_counter = 0;
};

} // namespace mz
