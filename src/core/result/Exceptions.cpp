/*
 * Turns exceptions into text: the constructor fixes the UTF-8 bytes that what() hands out, derived
 * types add a prefix in toString(), and describeException() reaches those overrides through
 * virtual dispatch.
 */
#include "Exceptions.h"

namespace mz {

// m_what is converted from m_message because the parameter has been moved from by then; this
// relies on m_message being declared first.
Exception::Exception(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return m_what.constData(); }

QString Exception::toString() const { return m_message; }

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message(); }

ArgumentError::ArgumentError(QString message, QString name, QVariant invalidValue)
    : Exception(std::move(message)), m_name(std::move(name)), m_invalidValue(std::move(invalidValue)) {}

QString ArgumentError::toString() const {
    QString text = QStringLiteral("Invalid argument(s)");
    if (!m_name.isEmpty()) text += QStringLiteral(" (%1)").arg(m_name);
    text += QStringLiteral(": ") + message();
    // A default QVariant is invalid and is left out; message "too small", name "limit" and value
    // -1 give "Invalid argument(s) (limit): too small: -1".
    if (m_invalidValue.isValid()) text += QStringLiteral(": ") + m_invalidValue.toString();
    return text;
}

QString UnsupportedError::toString() const { return QStringLiteral("Unsupported operation: ") + message(); }

QString FormatException::toString() const { return QStringLiteral("FormatException: ") + message(); }

QString TimeoutException::toString() const { return QStringLiteral("TimeoutException: ") + message(); }

QString describeException(std::exception_ptr error) {
    if (!error) return QStringLiteral("no error");
    // Exception has to be caught before its base std::exception, or the type's prefix would be
    // lost.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace mz
