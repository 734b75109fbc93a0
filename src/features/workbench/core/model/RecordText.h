/*
 * Builds the one-line text of a record from its parts: value() turns a field's content into text,
 * field() puts the name before it, and record() joins the fields inside the type's parentheses.
 * Texts go in unescaped, so the result is for reading, not for parsing back.
 */
#pragma once

// Helpers for the text forms of records: "Type(field: value, ...)".
#include <QString>
#include <QStringList>

#include <optional>

namespace mz::recordtext {

inline QString value(const QString& text) {
    return text;
}
inline QString value(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
template <class T>
requires std::is_arithmetic_v<T> QString value(T number) {
    return QString::number(number);
}
// A set enum goes to its free toString, a type with a toString member to that, and anything else
// back to value(), so an optional holding 5 prints as 5.
template <class T> QString value(const std::optional<T>& v) {
    if (!v)
        return QStringLiteral("null");
    if constexpr (std::is_enum_v<T>) {
        return toString(*v);
    } else if constexpr (requires { v->toString(); }) {
        return v->toString();
    } else {
        return value(*v);
    }
}

inline QString record(const char* type, const QStringList& fields) {
    return QLatin1String(type) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

inline QString field(const char* name, const QString& text) {
    return QLatin1String(name) + QStringLiteral(": ") + text;
}

} // namespace mz::recordtext
