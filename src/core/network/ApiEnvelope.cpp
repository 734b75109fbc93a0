#include "ApiEnvelope.h"

#include "FieldReaders.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace mz {

namespace {
std::optional<qint64> positiveStyleId(const Json& data) {
    const Json& value = jsonField(data, "styleId");
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number == 0 || number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    const auto number = value.get<std::int64_t>();
    return number > 0 ? std::optional<qint64>(number) : std::nullopt;
}
} // namespace

WorkbenchBusinessFailure::WorkbenchBusinessFailure(QString code, QString message, std::optional<qint64> styleId)
    : Exception(std::move(message)), m_code(std::move(code)), m_styleId(styleId) {}

QString WorkbenchBusinessFailure::toString() const {
    return QStringLiteral("WorkbenchBusinessFailure(") + m_code + QStringLiteral(", ") + message() +
           QStringLiteral(")");
}

WorkbenchV2BusinessException::WorkbenchV2BusinessException(QString label, QString businessCode, QString message,
                                                           Json data)
    : WorkbenchBusinessFailure(std::move(businessCode), std::move(message), positiveStyleId(data)),
      m_label(std::move(label)), m_data(std::make_shared<const Json>(std::move(data))) {}

QString WorkbenchV2BusinessException::toString() const {
    return QStringLiteral("WorkbenchV2BusinessException(") + m_label + QStringLiteral(", ") + code() +
           QStringLiteral(", ") + message() + QStringLiteral(")");
}

namespace {

// Reads the envelope in place; `take` gives the data object out (a copy, or a move from a body the caller gave up).
template <class Take> Json unwrap(const Json& envelope, const QString& label, Take take) {
    if (!envelope.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    const Json& code = jsonField(envelope, "code");
    const Json& message = jsonField(envelope, "message");
    const Json& data = jsonField(envelope, "data");
    if (!code.is_number_integer() || !message.is_string() || !data.is_object()) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    }
    if (code == 0)
        return take();
    const bool businessFailure = code == 1;
    const Json& businessCode = jsonField(data, "businessCode");
    if (businessFailure && businessCode.is_string()) {
        const QString text = QString::fromStdString(businessCode.get<std::string>());
        if (!text.trimmed().isEmpty()) {
            QString messageText = QString::fromStdString(message.get<std::string>());
            throw WorkbenchV2BusinessException(label, text, std::move(messageText), take());
        }
    }
    throw InvalidResponseFailure(label + QStringLiteral(" returned invalid business failure"));
}

} // namespace

Json unwrapApiEnvelope(const Json& body, const QString& label) {
    return unwrap(body, label, [&body]() -> Json { return body.at("data"); });
}

Json unwrapApiEnvelope(Json&& body, const QString& label) {
    return unwrap(body, label, [&body]() -> Json { return std::move(body.at("data")); });
}

} // namespace mz
