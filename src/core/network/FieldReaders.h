#pragma once

#include "core/result/JsonFwd.h"
#include "core/result/JsonTape.h"

#include <QString>

#include <optional>
#include <string_view>

namespace mz {

// Strict typed reads of one field of a JSON object. Each returns the value or throws InvalidResponseFailure with
// "<context> returned invalid <kind> field <name>". A missing key and a null value are the same. An integer is a
// JSON integer: 1.0, 1.5 and "1" are not integers; a boolean is true or false only. Returned objects and lists are
// copies: nothing done to them reaches the reply.
QString requireStringField(const Json& object, std::string_view field, const QString& context);
QString optionalStringField(const Json& object, std::string_view field, const QString& context);
std::optional<QString> nullableStringField(const Json& object, std::string_view field, const QString& context);
qint64 requirePositiveIntField(const Json& object, std::string_view field, const QString& context);
std::optional<qint64> optionalPositiveIntField(const Json& object, std::string_view field, const QString& context);
qint64 requireNonNegativeIntField(const Json& object, std::string_view field, const QString& context);
bool requireBoolField(const Json& object, std::string_view field, const QString& context);
// The same reads of a field of a tape's object, with the same failures.
QString requireStringField(json::TapeValue object, std::string_view field, const QString& context);
QString optionalStringField(json::TapeValue object, std::string_view field, const QString& context);
std::optional<QString> nullableStringField(json::TapeValue object, std::string_view field, const QString& context);
qint64 requirePositiveIntField(json::TapeValue object, std::string_view field, const QString& context);
std::optional<qint64> optionalPositiveIntField(json::TapeValue object, std::string_view field, const QString& context);
qint64 requireNonNegativeIntField(json::TapeValue object, std::string_view field, const QString& context);
bool requireBoolField(json::TapeValue object, std::string_view field, const QString& context);
Json requireObjectField(const Json& object, std::string_view field, const QString& context);
Json requireListField(const Json& object, std::string_view field, const QString& context);

// Lenient reads for fields whose type the service varies; they never fail.
// An integer as is, a real number cut towards zero, a text holding an integer (blanks around, a sign, or 0x and
// hexadecimal digits); otherwise none.
std::optional<qint64> coerceInt(const Json& value);
qint64 coerceIntOr(const Json& value, qint64 fallback = 0);
// A string as is, a number or boolean as its text; otherwise none.
std::optional<QString> coerceString(const Json& value);
QString coerceStringOr(const Json& value, const QString& fallback = {});

// A copy of a JSON object; InvalidResponseFailure with exactly `failureMessage` when the value is not one.
Json requireJsonObject(const Json& value, const QString& failureMessage);

// A copy of a JSON object, or an empty object for anything else.
Json asJsonMap(const Json& value);

// The value of a field of an object (null when missing or when `object` is not an object).
const Json& jsonField(const Json& object, std::string_view field);
json::TapeValue jsonField(json::TapeValue object, std::string_view field);

} // namespace mz
