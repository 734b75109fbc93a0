/*
 * Reads voice and emotion entries from JSON and builds a picker's option from a voice. An entry
 * passes the shared head check first and then has its own fields read one by one. The first defect
 * throws with the entry's label in front, so a half-filled value is not returned. Gender and age
 * are stored as code text and become words only when the option's label is built.
 */
#include "CreationCatalogRecords.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <limits>

namespace mz {

namespace {

// Declared noreturn so that helpers can end in a call to it without a return value, as
// creationCatalogCode does.
[[noreturn]] void creationCatalogFail(const char* label, const QString& ending) {
    throw InvalidResponseFailure(QLatin1String(label) + ending);
}

// Gives none for whatever is not a whole number in the qint64 range, including 3.0, which JSON
// parsing stores as a floating-point value, and "3".
std::optional<qint64> creationCatalogInteger(const Json& value) {
    // The unsigned test must come first: the parser stores non-negative integers as unsigned, and
    // is_number_integer is true for those as well.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775808 is one above the limit, and the cast below would turn it into a
        // negative number.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Callers check is_string first, since get_ref throws the JSON library's own error on another
// type, not an InvalidResponseFailure. Passing the size keeps text after an embedded zero
// character.
QString creationCatalogText(const Json& value) {
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The checks every catalog entry starts with: an object, a positive id, a name with something besides blanks.
void creationCatalogHead(const Json& value, const char* label, qint64& id, QString& name) {
    if (!value.is_object())
        creationCatalogFail(label, QStringLiteral(" must be an object"));
    const auto number = creationCatalogInteger(jsonField(value, "id"));
    if (!number || *number < 1)
        creationCatalogFail(label, QStringLiteral(" id must be a positive integer"));
    id = *number;
    const Json& nameValue = jsonField(value, "name");
    if (!nameValue.is_string())
        creationCatalogFail(label, QStringLiteral(" name must be a string"));
    name = creationCatalogText(nameValue);
    // Trimmed for the test alone: a name of three blanks fails, while " A " is stored with its
    // blanks.
    if (name.trimmed().isEmpty())
        creationCatalogFail(label, QStringLiteral(" name must not be empty"));
}

QString creationCatalogString(const Json& value, const char* label, const char* key) {
    const Json& field = jsonField(value, key);
    if (!field.is_string())
        creationCatalogFail(label, QLatin1Char(' ') + QLatin1String(key) + QStringLiteral(" must be a string"));
    return creationCatalogText(field);
}

// Accepts both forms of a code and stores one: 2 and "2" both become "2", so the lookups further
// down compare texts only. A boolean or a fraction is refused.
QString creationCatalogCode(const Json& value, const char* label, const char* key) {
    const Json& field = jsonField(value, key);
    if (field.is_string())
        return creationCatalogText(field);
    if (const auto number = creationCatalogInteger(field))
        return QString::number(*number);
    creationCatalogFail(label, QLatin1Char(' ') + QLatin1String(key) + QStringLiteral(" must be a string or integer"));
}

qint64 creationCatalogSort(const Json& value, const char* label) {
    const auto number = creationCatalogInteger(jsonField(value, "sort"));
    // Zero is allowed here, unlike for an id.
    if (!number || *number < 0)
        creationCatalogFail(label, QStringLiteral(" sort must be a non-negative integer"));
    return *number;
}

} // namespace

Voice readVoice(const Json& value) {
    const char* label = "Voice";
    Voice voice;
    // Must run before the other readers, as it establishes that the value is an object.
    creationCatalogHead(value, label, voice.id, voice.name);
    voice.avatarUrl = creationCatalogString(value, label, "avatar_url");
    voice.gender = creationCatalogCode(value, label, "gender");
    voice.age = creationCatalogCode(value, label, "age");
    voice.audioUrl = creationCatalogString(value, label, "audio_url");
    voice.sort = creationCatalogSort(value, label);
    return voice;
}

Emotion readEmotion(const Json& value) {
    const char* label = "Emotion";
    Emotion emotion;
    creationCatalogHead(value, label, emotion.id, emotion.name);
    emotion.prompt = creationCatalogString(value, label, "prompt");
    emotion.sort = creationCatalogSort(value, label);
    return emotion;
}

QList<Voice> readVoices(const Json& list) {
    QList<Voice> voices;
    voices.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list)
        voices.append(readVoice(item));
    return voices;
}

QList<Emotion> readEmotions(const Json& list) {
    QList<Emotion> emotions;
    emotions.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list)
        emotions.append(readEmotion(item));
    return emotions;
}

QString voiceGenderText(const QString& gender) {
    if (gender == QLatin1String("1"))
        return QStringLiteral("男");
    if (gender == QLatin1String("2"))
        return QStringLiteral("女");
    return gender;
}

QString voiceAgeBand(const QString& age) {
    static const QStringList bands = {QStringLiteral("少年"), QStringLiteral("青年"), QStringLiteral("成年"),
                                      QStringLiteral("中年"), QStringLiteral("老年")};
    bool ok = false;
    // A word such as "adult" leaves ok false and is returned as it came.
    const int code = age.toInt(&ok);
    // Exact codes only: " 3" or "03" stay as sent.
    if (ok && code >= 1 && code <= 5 && age == QString::number(code))
        return bands[code - 1];
    return age;
}

// The sort value is not carried into the option, so ordering by it has to happen on the voices
// beforehand.
VoiceOption voiceOptionOf(const Voice& voice) {
    QStringList parts;
    // Dropping empty parts before the join avoids a stray slash: "2" and "3" give "女/成年", an empty
    // gender with "3" gives "成年", and two empty codes give an empty label.
    for (const QString& part : {voiceGenderText(voice.gender), voiceAgeBand(voice.age)})
        if (!part.isEmpty())
            parts << part;
    return VoiceOption{QString::number(voice.id), voice.name, parts.join(QLatin1Char('/')), voice.avatarUrl,
                       voice.audioUrl};
}

} // namespace mz
