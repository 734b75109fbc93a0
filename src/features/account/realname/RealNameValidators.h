#pragma once

#include <QString>

#include <optional>

namespace mz {

// Field validators of the real-name form: the error text, or empty when valid. Both trim first.
QString validateRealName(const QString& value);
QString validateIdCardNumber(const QString& value);

namespace realNameTexts {
inline const QString boundElsewhere = QStringLiteral("该身份证号已绑定其他账号");
inline const QString unavailable = QStringLiteral("认证服务暂不可用，请稍后再试");
} // namespace realNameTexts

// What the dialog says when a submission did not verify: "该身份证号已绑定其他账号" when the message says the number
// is bound elsewhere, else the message itself (the service's refusal or the notifier's own text), and
// "认证服务暂不可用，请稍后再试" when there is none.
QString realNameSubmitFailureText(const std::optional<QString>& message);

} // namespace mz
