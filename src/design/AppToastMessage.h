#pragma once

#include "DesignEnums.h"

#include <QString>

namespace mz {

// One toast's tone and text. Two messages are the same toast exactly when their keys are equal.
struct AppToastMessage {
    AppFeedbackTone tone = AppFeedbackTone::info;
    QString message;

    QString key() const { return memberName(tone) + QLatin1Char(':') + message; }
    bool operator==(const AppToastMessage&) const = default;
    QString toString() const {
        return QStringLiteral("AppToastMessage(tone: %1, message: %2)").arg(mz::toString(tone), message);
    }
};

} // namespace mz
