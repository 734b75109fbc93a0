/*
 * Checks the real-name form's fields before submission and picks the text shown when a submission
 * fails. Trimming applies to the check alone: the caller's string keeps its outer spaces.
 */
#include "features/account/realname/RealNameValidators.h"

namespace mz {

namespace {
constexpr int realNameValidatorsIdCardLength = 18;
constexpr int minimumNameLength = 2;
} // namespace

QString validateRealName(const QString& value) {
    const QString name = value.trimmed();
    if (name.isEmpty())
        return QStringLiteral("请输入姓名");
    if (name.size() < minimumNameLength)
        return QStringLiteral("姓名需至少 2 个字符");
    return {};
}

QString validateIdCardNumber(const QString& value) {
    const QString idCard = value.trimmed();
    if (idCard.isEmpty())
        return QStringLiteral("请输入身份证号");
    // Length alone decides here: 17 characters are refused, 18 with a space at each end pass.
    if (idCard.size() != realNameValidatorsIdCardLength)
        return QStringLiteral("请输入正确的身份证号（18 位）");
    return {};
}

QString realNameSubmitFailureText(const std::optional<QString>& message) {
    // A missing message and one of blanks only are treated alike from here on.
    const QString text = message.value_or(QString()).trimmed();
    if (text.contains(QStringLiteral("已被")) || text.contains(QStringLiteral("已绑定")))
        return realNameTexts::boundElsewhere;
    if (text.isEmpty())
        return realNameTexts::unavailable;
    return text;
}

} // namespace mz
