/*
 * Turns token maps of loose QVariant values into MentionToken records, and plain prompt text back
 * into a document of text and mention segments. readMentionTokens checks each map and collects the
 * results in a MentionTokenMap, and detectTextMentions then searches the text for the collected
 * names. The key built by mentionRefKey is the identity used throughout: the map replaces and
 * finds tokens by it, and generated mention ids contain it. The map's order matters as well,
 * because detection uses it to break ties.
 */
#include "features/workbench/core/model/MentionTokens.h"

#include <cmath>

namespace mz {

namespace {

// An integer of at least 1 (a whole double from QML counts); anything else is absent.
std::optional<qint64> positiveId(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qint64 id = value.toLongLong();
        return id >= 1 ? std::optional<qint64>(id) : std::nullopt;
    }
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The bound stays just under 2^53, so the cast is exact: 3.0 gives 3, while 2.5, 0.0 and
        // infinity give nothing.
        if (std::isfinite(number) && number >= 1 && std::floor(number) == number && number < 9.0e15)
            return qint64(number);
        return std::nullopt;
    }
    // Text is not parsed, so an id that arrives as the string "12" counts as absent.
    default:
        return std::nullopt;
    }
}

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

WorkbenchAssetKind assetTypeOfKind(const QString& kind) {
    if (kind == QStringLiteral("scene"))
        return WorkbenchAssetKind::scene;
    if (kind == QStringLiteral("prop"))
        return WorkbenchAssetKind::prop;
    // "person" ends up here, and so does an empty or unknown kind.
    return WorkbenchAssetKind::character;
}

} // namespace

QString mentionRefKey(std::optional<qint64> assetId, std::optional<qint64> sourceAssetId) {
    // The other id has to be absent, not merely zero: 7 alone gives "scriptCopy:7", but 7 together
    // with a sourceAssetId of 0 gives the empty key.
    if (assetId && *assetId >= 1 && !sourceAssetId)
        return QStringLiteral("scriptCopy:") + QString::number(*assetId);
    if (sourceAssetId && *sourceAssetId >= 1 && !assetId)
        return QStringLiteral("personalLibrary:") + QString::number(*sourceAssetId);
    return {};
}

QString mentionRefKeyOfSegment(const MentionSegment& mention) {
    std::optional<qint64> assetId;
    if (mention.scriptAssetId) {
        bool ok = false;
        const qint64 parsed = mention.scriptAssetId->toLongLong(&ok, 10);
        // An id that is not a decimal number is treated as absent, so the key then rests on
        // sourceAssetId alone: "abc" with source 5 gives "personalLibrary:5".
        if (ok)
            assetId = parsed;
    }
    return mentionRefKey(assetId, mention.sourceAssetId);
}

// Unlike mentionRefKey this checks neither sign nor exclusivity, and assetId wins when both are
// set. readMentionTokens calls it only after the reference key has proved the ids valid.
QString tokenCanonicalRefKeyFallback(std::optional<qint64> assetId, std::optional<qint64> sourceAssetId) {
    if (!assetId)
        return QStringLiteral("personal::") + (sourceAssetId ? QString::number(*sourceAssetId) : QString());
    return QStringLiteral("script_copy_asset:") + QString::number(*assetId) + QLatin1Char(':');
}

QString MentionToken::refKey() const {
    return mentionRefKey(assetId, sourceAssetId);
}

QVariantMap MentionToken::toJson() const {
    // QVariantMap sorts its keys; the order of the wire form is fixed where it is turned into JSON.
    QVariantMap map;
    if (assetId)
        map.insert(QStringLiteral("assetId"), *assetId);
    if (sourceAssetId)
        map.insert(QStringLiteral("sourceAssetId"), *sourceAssetId);
    map.insert(QStringLiteral("kind"), kind);
    map.insert(QStringLiteral("nameSnapshot"), nameSnapshot);
    map.insert(QStringLiteral("canonicalRefKey"), canonicalRefKey);
    return map;
}

// The key is not checked here: tokens with an empty key would share one entry that find never
// returns, so callers drop such tokens first, as readMentionTokens does.
void MentionTokenMap::put(const MentionToken& token) {
    const QString key = token.refKey();
    for (MentionToken& held : m_tokens) {
        if (held.refKey() == key) {
            held = token;
            return;
        }
    }
    m_tokens.append(token);
}

// The pointer leads into the map's own list, so it must not be kept across a later put or beyond
// the map's life.
const MentionToken* MentionTokenMap::find(const QString& refKey) const {
    if (refKey.isEmpty())
        return nullptr;
    for (const MentionToken& token : m_tokens) {
        if (token.refKey() == refKey)
            return &token;
    }
    return nullptr;
}

MentionTokenMap readMentionTokens(const QVariantList& maps) {
    MentionTokenMap out;
    for (const QVariant& entry : maps) {
        const QVariantMap map = entry.toMap();
        MentionToken token;
        token.assetId = positiveId(map.value(QStringLiteral("assetId")));
        token.sourceAssetId = positiveId(map.value(QStringLiteral("sourceAssetId")));
        // A present "nameSnapshot" wins even when its value is unusable; "name" is read only when
        // that key is missing.
        const QVariant name = map.contains(QStringLiteral("nameSnapshot")) ? map.value(QStringLiteral("nameSnapshot"))
                                                                           : map.value(QStringLiteral("name"));
        // An entry that is not a map arrives here as an empty one and is dropped by the same test.
        if (token.refKey().isEmpty() || !isText(name) || name.toString().isEmpty())
            continue;
        token.nameSnapshot = name.toString();
        const QVariant canonical = map.value(QStringLiteral("canonicalRefKey"));
        token.canonicalRefKey = isText(canonical) && !canonical.toString().isEmpty()
                                    ? canonical.toString()
                                    : tokenCanonicalRefKeyFallback(token.assetId, token.sourceAssetId);
        const QVariant kind = map.value(QStringLiteral("kind"));
        token.kind = isText(kind) ? kind.toString() : QStringLiteral("person");
        const QVariant image = map.value(QStringLiteral("imageUrl"));
        token.imageUrl = isText(image) ? image.toString().trimmed() : QString();
        // When two entries share a key, the later one supplies the value and the earlier one the
        // position.
        out.put(token);
    }
    return out;
}

// An entry that is not a map becomes an empty map, so the result keeps the length of the input,
// whereas mentionMapsFromView leaves such entries out.
QVariantList copyTokenMaps(const QVariantList& maps) {
    QVariantList out;
    out.reserve(maps.size());
    for (const QVariant& entry : maps)
        out.append(QVariantMap(entry.toMap()));
    return out;
}

QList<QVariantMap> mentionMapsFromView(const QVariantList& maps) {
    QList<QVariantMap> out;
    out.reserve(maps.size());
    for (const QVariant& entry : maps) {
        if (!entry.canConvert<QVariantMap>())
            continue;
        QVariantMap map = entry.toMap();
        // Only the top-level values are converted; numbers inside nested lists or maps keep their
        // type.
        for (auto it = map.begin(); it != map.end(); ++it) {
            switch (it->typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
                // The engine keeps small numbers as 32-bit integers: ids are 64-bit all the same.
                *it = QVariant::fromValue(it->toLongLong());
                break;
            case QMetaType::Double: {
                const double number = it->toDouble();
                // Beyond 2^53 a double no longer names one integer.
                if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e15)
                    *it = QVariant::fromValue(qint64(number));
                break;
            }
            default:
                break;
            }
        }
        out.append(map);
    }
    return out;
}

MentionSegment mentionForToken(const MentionToken& token, const QString& mentionId) {
    MentionSegment mention;
    mention.mentionId = mentionId;
    if (token.assetId)
        mention.scriptAssetId = QString::number(*token.assetId);
    mention.sourceAssetId = token.sourceAssetId;
    mention.assetType = assetTypeOfKind(token.kind);
    // The origin follows from which id is set: a personal-library token counts as inserted by the
    // user, a script-copy token as generated by the system.
    mention.origin = token.sourceAssetId ? MentionOrigin::userInserted : MentionOrigin::systemGenerated;
    mention.textState = MentionTextState::visible;
    mention.nameSnapshot = token.nameSnapshot;
    mention.canonicalRefKey = token.canonicalRefKey;
    mention.useAsReferenceImage = true;
    return mention;
}

// Scans from left to right, and each pass takes one mention and moves the cursor past it. With
// tokens Ann and Anna, "hi @Anna @Ann" finds both names at 3; Anna ends at 8 and Ann at 7, so Anna
// wins. The next pass starts at 8 and finds Ann at 9, giving "hi ", Anna, " ", Ann. Matching is
// case-sensitive and needs no word boundary after the name.
StoryboardPromptDocument detectTextMentions(const QString& text, const MentionTokenMap& tokens) {
    if (text.isEmpty())
        return StoryboardPromptDocument();
    QList<const MentionToken*> named;
    // A token without a name would search for a bare "@" and claim each one in the text, so it is
    // left out.
    for (const MentionToken& token : tokens.tokens()) {
        if (!token.nameSnapshot.isEmpty())
            named.append(&token);
    }
    if (named.isEmpty())
        return StoryboardPromptDocument({TextSegment{text}});

    QList<PromptSegment> segments;
    qsizetype cursor = 0;
    int n = 0;
    while (cursor < text.size()) {
        const MentionToken* best = nullptr;
        qsizetype bestStart = -1;
        qsizetype bestEnd = -1;
        for (const MentionToken* token : std::as_const(named)) {
            const QString needle = QLatin1Char('@') + token->nameSnapshot;
            const qsizetype start = text.indexOf(needle, cursor);
            if (start < 0)
                continue;
            const qsizetype end = start + needle.size();
            // Earliest start wins; at the same start the longer name; at a tie the earlier token.
            if (!best || start < bestStart || (start == bestStart && end > bestEnd)) {
                best = token;
                bestStart = start;
                bestEnd = end;
            }
        }
        if (!best)
            break;
        // Text is added only when there is some, so adjacent mentions have no empty segment
        // between them.
        if (bestStart > cursor)
            segments.append(TextSegment{text.mid(cursor, bestStart - cursor)});
        // The running number keeps ids distinct when one asset is mentioned twice:
        // "shared:scriptCopy:7:0", then "shared:scriptCopy:7:1". It counts mentions of all tokens
        // together, so an id depends on the mentions before it.
        segments.append(
            mentionForToken(*best, QStringLiteral("shared:") + best->refKey() + QLatin1Char(':') + QString::number(n)));
        ++n;
        cursor = bestEnd;
    }
    if (cursor < text.size())
        segments.append(TextSegment{text.mid(cursor)});
    return StoryboardPromptDocument(std::move(segments));
}

} // namespace mz
