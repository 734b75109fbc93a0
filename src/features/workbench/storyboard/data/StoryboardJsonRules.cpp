/*
 * Reads loosely typed JSON under fixed rules, so that a missing member or a wrong type becomes a
 * plain value instead of an exception. `member` and `orElse` pick a value by reference; the number
 * and text readers copy it out and answer 0, an empty text or none for input they refuse.
 */
#include "features/workbench/storyboard/data/StoryboardJsonRules.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace mz::storyboardjson {

const Json& member(const Json& object, const char* key) {
    // Static because a reference to it is returned. A found member refers into `object`, which
    // must outlive the result.
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

const Json& orElse(const Json& first, const Json& second) {
    return first.is_null() ? second : first;
}

qint64 integerRule(const Json& value) {
    // Tested first, since unsigned numbers also pass `is_number_integer`: 9223372036854775808 read
    // as qint64 would turn negative, while here it gives 0.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        return number >= 1 && number <= quint64(std::numeric_limits<qint64>::max()) ? qint64(number) : 0;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<qint64>();
        return number >= 1 ? number : 0;
    }
    return 0;
}

QString textRule(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>()).trimmed() : QString();
}

QString printed(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    // The service's value is never printed whole (it may be huge or nested without end): only its kind.
    if (value.is_structured())
        return value.is_array() ? QStringLiteral("an array") : QStringLiteral("an object");
    return QString::fromStdString(value.dump());
}

std::optional<qint64> integerText(const QString& text) {
    // The longest value that fits, -9223372036854775808, has 20 characters.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    const bool negative = text.front() == QLatin1Char('-');
    if (negative && text.size() == 1)
        return std::nullopt;
    // Parsed here rather than through the locale's number reading: a reference key is read for every mention.
    quint64 magnitude = 0;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Checked before multiplying, because unsigned overflow would wrap silently into a wrong
        // but plausible number.
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The negative range reaches one further, so 9223372036854775808 is accepted only with a minus
    // sign.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

} // namespace mz::storyboardjson
