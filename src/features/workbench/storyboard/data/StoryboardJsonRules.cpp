#include "features/workbench/storyboard/data/StoryboardJsonRules.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace mz::storyboardjson {

const Json& member(const Json& object, const char* key) {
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
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-') && text.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace mz::storyboardjson
