/*
 * Reads the prompt segments of a storyboard from JSON into a prompt document of text and mention
 * segments. Each element is first scanned once into pointers to its known members, then its type
 * decides whether it becomes text or a mention, and the list is handed to the document. The
 * pointers borrow from the JSON, which must stay unchanged during the read. A malformed element
 * throws and ends the whole read, so no partly read document is returned. Callers that read many
 * storyboards can pass one table of id texts through all the calls.
 */
#include "features/workbench/storyboard/data/PromptDocumentReader.h"

#include "features/workbench/storyboard/data/StoryboardJsonRules.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <string_view>

namespace mz {

using namespace storyboardjson;

namespace {

// Whether the key is that name, the name's length known when compiled.
template <size_t N> bool isKey(const std::string& key, const char (&name)[N]) {
    // N counts the closing zero of the literal: for "text" it is 5 and 4 bytes are compared. The
    // size test comes first, so memcmp does not read past a shorter key.
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// The members of a segment object the reader uses, found in one pass (a repeated member counts as its first); a
// missing one is null.
struct SegmentMembers {
    // The element must be an object, which the caller checks first; get_ref throws otherwise. The
    // element must also outlive this struct, which holds pointers into it.
    explicit SegmentMembers(const Json& element) {
        static const Json none;
        // All slots start at one shared null value. Its address marks a slot as still free, so a
        // member sent as an explicit null takes its slot and a later repeat does not replace it.
        type = kind = text = origin = assetId = sourceAssetId = canonicalRefKey = useAsReferenceImage = &none;
        for (const auto& [key, value] : element.get_ref<const Json::object_t&>()) {
            const auto take = [&value](const Json*& slot) {
                if (slot == &none)
                    slot = &value;
            };
            if (isKey(key, "type"))
                take(type);
            else if (isKey(key, "kind"))
                take(kind);
            else if (isKey(key, "text"))
                take(text);
            else if (isKey(key, "origin"))
                take(origin);
            else if (isKey(key, "assetId"))
                take(assetId);
            else if (isKey(key, "sourceAssetId"))
                take(sourceAssetId);
            else if (isKey(key, "canonicalRefKey"))
                take(canonicalRefKey);
            else if (isKey(key, "useAsReferenceImage"))
                take(useAsReferenceImage);
        }
    }

    // The pointers are dereferenced without a check: each points either into the element or to the
    // shared null, and is not a null pointer itself.
    const Json* type;
    const Json* kind;
    const Json* text;
    const Json* origin;
    const Json* assetId;
    const Json* sourceAssetId;
    const Json* canonicalRefKey;
    const Json* useAsReferenceImage;
};

// A missing text is null here and therefore throws too; an empty string is accepted.
QString segmentText(const SegmentMembers& element) {
    const Json& text = *element.text;
    if (!text.is_string())
        throw FormatException(QStringLiteral("Prompt segment text must be a string"));
    return QString::fromStdString(text.get_ref<const std::string&>());
}

// Compared by length first, the literal's length known when compiled.
template <size_t N> bool isText(const Json& value, const char (&text)[N]) {
    // get_ptr gives a null pointer for anything but a string, so a number or a null compares as
    // unequal and does not throw.
    const std::string* const string = value.get_ptr<const std::string*>();
    return string && string->size() == N - 1 && std::memcmp(string->data(), text, N - 1) == 0;
}

// Lenient, unlike the asset kind: a missing or unknown origin counts as system generated.
MentionOrigin originOf(const Json& value) {
    if (isText(value, "asset_library") || isText(value, "user_inserted") || isText(value, "userInserted"))
        return MentionOrigin::userInserted;
    return MentionOrigin::systemGenerated;
}

// Two spellings give a character. A missing kind throws like an unknown one, since a mention
// cannot do without it.
WorkbenchAssetKind assetKindOf(const Json& value) {
    if (isText(value, "person") || isText(value, "character"))
        return WorkbenchAssetKind::character;
    if (isText(value, "scene"))
        return WorkbenchAssetKind::scene;
    if (isText(value, "prop"))
        return WorkbenchAssetKind::prop;
    throw FormatException(QStringLiteral("Unknown backend asset kind: ") + printed(value));
}

// A positive integer as decimal text, or a non-blank text trimmed.
std::optional<QString> normalisedScriptAssetId(const Json& value, ScriptAssetIdTexts* ids) {
    // With a table the text is shared between mentions of the same asset; without one each mention
    // makes its own.
    if (const qint64 number = integerRule(value); number >= 1)
        return ids ? ids->text(number) : QString::number(number);
    if (value.is_string()) {
        const QString text = textRule(value);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// A positive integer, given as a number or as integer text.
std::optional<qint64> positiveSourceId(const Json& value) {
    // 12 and "12" both give 12. A fraction type such as 12.0 is neither an integer nor a string in
    // the JSON library and gives nullopt.
    if (value.is_number_integer()) {
        const qint64 number = integerRule(value);
        return number >= 1 ? std::optional<qint64>(number) : std::nullopt;
    }
    if (value.is_string()) {
        const auto number = integerText(textRule(value));
        if (number && *number >= 1)
            return number;
    }
    return std::nullopt;
}

// "remote:<storyboard id>:<index>", made in one allocation.
QString remoteMentionId(qint64 storyboardId, qsizetype index) {
    // A qint64 takes at most 20 characters with its sign, so the first 24 hold the id, and at
    // least 27 remain after the colon for the index. Neither to_chars call can run out of room.
    char digits[48];
    char* end = std::to_chars(digits, digits + 24, storyboardId).ptr;
    *end++ = ':';
    end = std::to_chars(end, digits + sizeof digits, qint64(index)).ptr;
    constexpr QLatin1StringView prefix("remote:");
    // The characters start uninitialised, so the two loops must fill the exact length. For
    // storyboard 42 and index 3 the buffer holds "42:3", and 7 + 4 = 11 characters make
    // "remote:42:3".
    QString id(prefix.size() + (end - digits), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(id.data());
    for (const char c : prefix)
        *out++ = char16_t(c);
    for (const char* c = digits; c != end; ++c)
        *out++ = char16_t(*c);
    return id;
}

MentionSegment readMention(const SegmentMembers& element, QString mentionId, ScriptAssetIdTexts* ids) {
    MentionSegment mention;
    mention.mentionId = std::move(mentionId);
    mention.origin = originOf(*element.origin);
    mention.assetType = assetKindOf(*element.kind);
    const Json& assetId = *element.assetId;
    const Json& sourceAssetId = *element.sourceAssetId;
    // Decides which of the two ids gets filled; a mention does not receive both. A user-inserted
    // mention is personal, and so is one that has a source id but no asset id: a null assetId with
    // sourceAssetId 7 gives source id 7 whatever the origin says.
    const bool personal =
        mention.origin == MentionOrigin::userInserted || (assetId.is_null() && !sourceAssetId.is_null());
    if (!personal && !assetId.is_null())
        mention.scriptAssetId = normalisedScriptAssetId(assetId, ids);
    // A personal mention may carry its id under `assetId` alone, hence the fallback.
    if (personal)
        mention.sourceAssetId = positiveSourceId(orElse(sourceAssetId, assetId));
    // Also reached when an id was sent but could not be used, such as a blank text.
    if (!mention.scriptAssetId && !mention.sourceAssetId)
        throw FormatException(QStringLiteral("Backend asset segment must contain an asset id"));
    mention.nameSnapshot = segmentText(element);
    // Removes a single sign: "@Lamp" becomes "Lamp", "@@Lamp" becomes "@Lamp".
    if (mention.nameSnapshot.startsWith(QLatin1Char('@')))
        mention.nameSnapshot.remove(0, 1);
    // This key and the flag below are optional: a value of another type is ignored and the field
    // keeps its default.
    if (const Json& key = *element.canonicalRefKey; key.is_string())
        mention.canonicalRefKey = QString::fromStdString(key.get_ref<const std::string&>());
    if (const Json& flag = *element.useAsReferenceImage; flag.is_boolean())
        mention.useAsReferenceImage = flag.get<bool>();
    mention.textState = MentionTextState::visible;
    return mention;
}

StoryboardPromptDocument readSegments(const Json& value, qint64 storyboardId, ScriptAssetIdTexts* ids) {
    if (!value.is_array() || value.empty())
        return StoryboardPromptDocument();
    QList<PromptSegment> segments;
    segments.reserve(qsizetype(value.size()));
    qsizetype index = 0;
    for (const Json& element : value) {
        if (!element.is_object())
            throw FormatException(QStringLiteral("V2 storyboard prompt segment must be an object"));
        // Counts text elements as well, so an id tells the place in the list as sent: in a text
        // followed by a mention, the mention has index 1.
        const qsizetype position = index++;
        const SegmentMembers members(element);
        // An element without a type is judged by its kind, which is enough for a text segment.
        const Json& type = orElse(*members.type, *members.kind);
        if (isText(type, "text"))
            segments.emplaceBack(std::in_place_type<TextSegment>, segmentText(members));
        else if (isText(type, "asset") || isText(type, "mention"))
            segments.emplaceBack(std::in_place_type<MentionSegment>,
                                 readMention(members, remoteMentionId(storyboardId, position), ids));
        else
            throw FormatException(QStringLiteral("Unknown backend prompt segment type: ") + printed(type));
    }
    return StoryboardPromptDocument(std::move(segments));
}

} // namespace

QString ScriptAssetIdTexts::text(qint64 id) {
    // The index operator inserts a null text for an id not met before, and isNull tells that from
    // a stored one, since a number's text is not null. The returned QString shares its data with
    // the stored one.
    QString& text = m_texts[id];
    if (text.isNull())
        text = QString::number(id);
    return text;
}

StoryboardPromptDocument readPromptDocument(const Json& value, qint64 storyboardId) {
    return readSegments(value, storyboardId, nullptr);
}

StoryboardPromptDocument readPromptDocument(const Json& value, qint64 storyboardId, ScriptAssetIdTexts& ids) {
    return readSegments(value, storyboardId, &ids);
}

} // namespace mz
