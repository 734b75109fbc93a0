/*
 * Reads the settings from a JSON record, starting from the defaults.
 */
#include "features/account/settings/AppSettings.h"

#include "core/network/FieldReaders.h"

#include <nlohmann/json.hpp>

namespace mz {

QString AppSettings::toString() const {
    return QStringLiteral("AppSettings(language: %1)").arg(language);
}

AppSettings AppSettings::fromJson(const Json& object) {
    AppSettings settings;
    if (!object.is_object())
        return settings;
    // {"language": 5} gives "5"; a null or an object keeps "en".
    if (const auto language = coerceString(jsonField(object, "language")))
        settings.language = *language;
    return settings;
}

} // namespace mz
