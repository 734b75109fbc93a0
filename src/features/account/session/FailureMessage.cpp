/*
 * Chooses the text shown for a failed action, and turns a refusing reply envelope into a
 * BusinessFailure.
 */
#include "features/account/session/FailureMessage.h"

#include "core/network/FieldReaders.h"

#include <nlohmann/json.hpp>

namespace mz {

QString shownFailureMessage(const AppFailure& failure) {
    const QString message = failure.message().trimmed();
    if (failure.is<BusinessFailure>() && !message.isEmpty())
        return message;
    return failure.userMessage();
}

void throwExplainedRefusal(const Json& body) {
    if (!body.is_object())
        return;
    const Json& code = jsonField(body, "code");
    const Json& message = jsonField(body, "message");
    // A code sent as a string or a fraction is no refusal here; code 40101 with message " Locked "
    // throws "40101" and "Locked".
    if (!code.is_number_integer() || code.get<long long>() == 0 || !message.is_string())
        return;
    const QString text = QString::fromStdString(message.get<std::string>()).trimmed();
    if (text.isEmpty())
        return;
    throw BusinessFailure(QString::number(code.get<long long>()), text);
}

} // namespace mz
