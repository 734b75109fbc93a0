#pragma once

#include "core/result/JsonFwd.h"

#include <QObject>
#include <QString>

namespace mz {

// The app's own preferences, stored under "app_settings" as {"language": <text>}.
struct AppSettings {
    Q_GADGET
    Q_PROPERTY(QString language MEMBER language)

public:
    QString language = QStringLiteral("en");

    bool operator==(const AppSettings&) const = default;
    QString toString() const;

    // "language" as text when it is text, a number or a boolean in its text form, else the default.
    static AppSettings fromJson(const Json& object);
};

} // namespace mz
