/*
 * Checks the service's reply envelope, an object with an integer code, a string message and an
 * object data, and gives out the data or throws. One template holds the rules for JSON documents
 * and for tapes; the public overloads differ only in how they take the data out and how they keep
 * it for an exception. Code 0 is success, code 1 with a business code is a business failure, and
 * the rest is reported as an invalid response.
 */
#include "ApiEnvelope.h"

#include "FieldReaders.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace mz {

namespace {
// The two integer kinds are read apart because an unsigned value can exceed qint64:
// 9223372036854775808 would turn negative in the cast, so it gives no id. Zero, negative numbers
// and non-integers such as 5.0 or "5" give none either.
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
QString envelopeText(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

QString envelopeText(json::TapeValue value) {
    return QString::fromUtf8(value.text().data(), qsizetype(value.text().size()));
}

// Whether an integer is `number`, whichever kind of integer it was read as.
template <class Value> bool envelopeCodeIs(const Value& code, std::int64_t number) {
    // Reading the code in its own kind avoids a narrowing conversion: a large unsigned code cannot
    // wrap round to 0 or 1.
    return code.is_number_unsigned() ? code.template get<std::uint64_t>() == std::uint64_t(number)
                                     : code.template get<std::int64_t>() == number;
}

// Reads the envelope in place; `take` gives the data object out (a copy, a move from a body the caller gave up, or
// its place on a tape); a business failure keeps its data as a document.
template <class Value, class Take, class Keep>
auto unwrap(const Value& envelope, const QString& label, Take take, Keep keep) {
    if (!envelope.is_object())
        throw InvalidResponseFailure(label + QStringLiteral(" returned a non-object envelope"));
    // decltype(auto) keeps whatever jsonField returns for the value type, so a reference into a
    // document is not turned into a copy.
    decltype(auto) code = jsonField(envelope, "code");
    decltype(auto) message = jsonField(envelope, "message");
    decltype(auto) data = jsonField(envelope, "data");
    if (!code.is_number_integer() || !message.is_string() || !data.is_object()) {
        throw InvalidResponseFailure(label + QStringLiteral(" returned invalid envelope fields"));
    }
    // Success is decided before the business code is looked at, so a businessCode inside the data
    // of a successful reply is just data.
    if (envelopeCodeIs(code, 0))
        return take();
    const bool businessFailure = envelopeCodeIs(code, 1);
    decltype(auto) businessCode = jsonField(data, "businessCode");
    if (businessFailure && businessCode.is_string()) {
        // Copied out before take() runs, since take() may move away the data object that holds
        // this text. Blank text does not count as a code, but a code with blanks around it is
        // passed on untrimmed.
        const QString text = envelopeText(businessCode);
        if (!text.trimmed().isEmpty()) {
            QString messageText = envelopeText(message);
            throw WorkbenchV2BusinessException(label, text, std::move(messageText), keep(take()));
        }
    }
    throw InvalidResponseFailure(label + QStringLiteral(" returned invalid business failure"));
}

Json keptAsIs(Json&& data) {
    return std::move(data);
}

} // namespace

Json unwrapApiEnvelope(const Json& body, const QString& label) {
    return unwrap(
        body, label, [&body]() -> Json { return body.at("data"); }, keptAsIs);
}

// The data is moved out of the caller's body on success and on a business failure; when the
// envelope is invalid nothing is taken and the body stays whole.
Json unwrapApiEnvelope(Json&& body, const QString& label) {
    return unwrap(
        body, label, [&body]() -> Json { return std::move(body.at("data")); }, keptAsIs);
}

// On success the result is a place on the tape and no document is built. Only a business failure
// converts the data, so that the exception carries a document of its own.
json::TapeValue unwrapApiEnvelope(json::TapeValue body, const QString& label) {
    return unwrap(
        body, label, [&body]() { return body.field("data"); }, [](json::TapeValue data) { return data.toJson(); });
}

} // namespace mz
