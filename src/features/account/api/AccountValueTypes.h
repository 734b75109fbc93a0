#pragma once

#include "features/account/api/AuthState.h"
#include "features/account/settings/AccountCancellationController.h"
#include "features/account/settings/AppSettings.h"
#include "features/account/signin/SmsLoginFormController.h"

#include <QtQml/qqml.h>

namespace mz {

// The account's state gadgets as QML value types, so that views can name them (`property authState state`).
struct AuthStateValueType {
    Q_GADGET
    QML_FOREIGN(mz::AuthState)
    QML_VALUE_TYPE(authState)
};

struct AppSettingsValueType {
    Q_GADGET
    QML_FOREIGN(mz::AppSettings)
    QML_VALUE_TYPE(appSettings)
};

struct SmsLoginFormStateValueType {
    Q_GADGET
    QML_FOREIGN(mz::SmsLoginFormState)
    QML_VALUE_TYPE(smsLoginFormState)
};

struct AccountCancellationStateValueType {
    Q_GADGET
    QML_FOREIGN(mz::AccountCancellationState)
    QML_VALUE_TYPE(accountCancellationState)
};

} // namespace mz
