/*
 * Reads typed values out of JSON objects, strictly or leniently. The strict readers look a field
 * up with jsonField and throw InvalidResponseFailure, naming the context and the field, when its
 * kind or range is wrong. Those offered for both a Json and a tape value forward to one shared
 * template, so both sources follow the same rules. The coerce functions convert what they can and
 * otherwise give none or the caller's fallback. Texts read from a tape pass through a small table
 * kept per thread.
 */
#include "FieldReaders.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mz {

namespace {

// Being noreturn, it lets the readers go on after their check as if the value were valid. With
// context "Quote" and field "ready" the boolean reader's message is "Quote returned invalid
// boolean field ready".
[[noreturn]] void invalidField(const QString& context, const char* middle, std::string_view field) {
    throw InvalidResponseFailure(context + QLatin1String(middle) +
                                 QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())));
}

// A JSON integer that fits a signed 64-bit number (larger ones are not integers anywhere else either).
template <class Value> std::optional<qint64> jsonInteger(const Value& value) {
    // The unsigned case has to come first: nlohmann's is_number_integer is also true for unsigned
    // numbers, and reading one above the signed maximum as int64 would turn it negative.
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.template get<std::int64_t>();
    return std::nullopt;
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The value must already be known to be a string; get_ref throws nlohmann's type error for any
// other kind.
QString fieldTextOf(const Json& value) {
    return toQString(value.get_ref<const std::string&>());
}

// Short texts repeat across the records of a reply (kinds, states, languages, roles): the last short text read at
// each of a few hundred places is kept, and a repeat shares its string instead of making another.
class FieldShortTexts {
public:
    // Returns the text as a QString, reusing the stored one when the same short text was the last
    // to use its place. Empty texts and those over 16 bytes bypass the table.
    QString of(std::string_view text) {
        if (text.empty() || text.size() > maxSize)
            return toQString(text);
        Entry& entry = m_entries[placeOf(text)];
        // Size and bytes are both compared, so two texts that hash to one place merely replace
        // each other and never return the wrong string.
        if (entry.size != text.size() || std::memcmp(entry.bytes, text.data(), text.size()) != 0) {
            entry.size = static_cast<unsigned char>(text.size());
            std::memcpy(entry.bytes, text.data(), text.size());
            entry.value = toQString(text);
        }
        // QString shares its buffer between copies, so a hit costs no new allocation, and a caller
        // that changes its copy detaches from the one stored here.
        return entry.value;
    }

private:
    // Also the size of an entry's byte buffer, so the limit checked in of() keeps the memcpy
    // within bounds; it must also fit the unsigned char that holds the size.
    static constexpr std::size_t maxSize = 16;
    static constexpr std::size_t places = 256;
    struct Entry {
        unsigned char size = 0;
        char bytes[maxSize] = {};
        QString value;
    };
    static std::size_t placeOf(std::string_view text) {
        // Mixes in each byte with an exclusive or and a multiplication. With 256 places only the
        // low eight bits choose the place, so the upper half is folded into the lower one first.
        std::uint64_t hash = 14695981039346656037ULL;
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        return std::size_t(hash ^ (hash >> 32)) % places;
    }
    std::array<Entry, places> m_entries;
};

QString fieldTextOf(json::TapeValue value) {
    // One table per thread needs no lock; its strings stay until they are replaced or the thread
    // ends.
    thread_local FieldShortTexts shortTexts;
    return shortTexts.of(value.text());
}

// The templates below serve Json and tape values alike; the overloads of jsonField and fieldTextOf
// choose the right access. In a Json an absent field reads as null and therefore fails here as a
// wrong type does.
template <class Value> QString fieldRequireString(const Value& object, std::string_view field, const QString& context) {
    const auto& value = jsonField(object, field);
    if (!value.is_string())
        invalidField(context, " returned invalid string field ", field);
    return fieldTextOf(value);
}

template <class Value>
QString fieldOptionalString(const Value& object, std::string_view field, const QString& context) {
    const auto& value = jsonField(object, field);
    // Only null, which for a Json includes an absent field, becomes empty text; a number or a
    // boolean still throws.
    if (value.is_null())
        return QString(QLatin1String(""));
    if (!value.is_string())
        invalidField(context, " returned invalid optional string field ", field);
    return fieldTextOf(value);
}

template <class Value>
std::optional<QString> fieldNullableString(const Value& object, std::string_view field, const QString& context) {
    const auto& value = jsonField(object, field);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        invalidField(context, " returned invalid nullable string field ", field);
    return fieldTextOf(value);
}

template <class Value>
qint64 fieldRequirePositiveInt(const Value& object, std::string_view field, const QString& context) {
    const auto number = jsonInteger(jsonField(object, field));
    // Zero fails as well as negatives. In a Json, 5.0 is a floating-point number and is refused
    // too, since nothing is coerced here.
    if (!number || *number <= 0)
        invalidField(context, " returned invalid positive integer field ", field);
    return *number;
}

template <class Value>
std::optional<qint64> fieldOptionalPositiveInt(const Value& object, std::string_view field, const QString& context) {
    const auto& value = jsonField(object, field);
    // Null is the only way to say "no value": 0 or a negative number throws instead of giving
    // none.
    if (value.is_null())
        return std::nullopt;
    const auto number = jsonInteger(value);
    if (!number || *number <= 0)
        invalidField(context, " returned invalid optional positive integer field ", field);
    return number;
}

template <class Value>
qint64 fieldRequireNonNegativeInt(const Value& object, std::string_view field, const QString& context) {
    const auto number = jsonInteger(jsonField(object, field));
    // Zero passes here, unlike in the positive readers; a missing or null field still throws.
    if (!number || *number < 0)
        invalidField(context, " returned invalid non-negative integer field ", field);
    return *number;
}

template <class Value> bool fieldRequireBool(const Value& object, std::string_view field, const QString& context) {
    const auto& value = jsonField(object, field);
    if (!value.is_boolean())
        invalidField(context, " returned invalid boolean field ", field);
    return value.template get<bool>();
}

// Reads a whole text as a decimal or 0x-prefixed integer with an optional sign, or gives none. For
// " -0x1F " it trims, notes and removes the minus, strips "0x" for base 16, reads "1F" as 31 and
// returns -31.
std::optional<qint64> parseInteger(const QString& text) {
    QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')) {
        negative = digits.front() == QLatin1Char('-');
        digits.remove(0, 1);
    }
    int base = 10;
    // At least one character must follow the prefix: a bare "0x" stays decimal and is refused at
    // its "x".
    if (digits.size() > 2 && digits[0] == QLatin1Char('0') &&
        (digits[1] == QLatin1Char('x') || digits[1] == QLatin1Char('X'))) {
        base = 16;
        digits.remove(0, 2);
    }
    // Catches a text that was only a sign.
    if (digits.isEmpty())
        return std::nullopt;
    // Each character is checked before the conversion, so a second sign or prefix, as in "--5" or
    // "0x0x5", is refused whatever toULongLong itself would accept.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    // The magnitude is read unsigned because that of the smallest qint64 does not fit a qint64; ok
    // is false when even 64 unsigned bits are too few.
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The negative range reaches one further: "-9223372036854775808" is accepted, while the same
    // digits without the minus give none.
    const qulonglong limit = static_cast<qulonglong>(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    // The smallest value is returned directly, because its magnitude cannot be negated as a
    // qint64.
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    return static_cast<qint64>(magnitude);
}

} // namespace

// The result is a reference into the object, or to a static null when the field is absent or the
// value is no object, so callers may chain look-ups without checks. It must not outlive the
// object, which rules out passing a temporary and keeping the result.
const Json& jsonField(const Json& object, std::string_view field) {
    static const Json null;
    if (!object.is_object())
        return null;
    // The members kept in order are searched one by one anyway; comparing the view spares a key text per look-up.
    for (const auto& [key, value] : *object.get_ptr<const Json::object_t*>())
        if (key == field)
            return value;
    return null;
}

json::TapeValue jsonField(json::TapeValue object, std::string_view field) {
    return object.field(field);
}

QString requireStringField(const Json& object, std::string_view field, const QString& context) {
    return fieldRequireString(object, field, context);
}
QString requireStringField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldRequireString(object, field, context);
}

QString optionalStringField(const Json& object, std::string_view field, const QString& context) {
    return fieldOptionalString(object, field, context);
}
QString optionalStringField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldOptionalString(object, field, context);
}

std::optional<QString> nullableStringField(const Json& object, std::string_view field, const QString& context) {
    return fieldNullableString(object, field, context);
}
std::optional<QString> nullableStringField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldNullableString(object, field, context);
}

qint64 requirePositiveIntField(const Json& object, std::string_view field, const QString& context) {
    return fieldRequirePositiveInt(object, field, context);
}
qint64 requirePositiveIntField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldRequirePositiveInt(object, field, context);
}

std::optional<qint64> optionalPositiveIntField(const Json& object, std::string_view field, const QString& context) {
    return fieldOptionalPositiveInt(object, field, context);
}
std::optional<qint64> optionalPositiveIntField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldOptionalPositiveInt(object, field, context);
}

qint64 requireNonNegativeIntField(const Json& object, std::string_view field, const QString& context) {
    return fieldRequireNonNegativeInt(object, field, context);
}
qint64 requireNonNegativeIntField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldRequireNonNegativeInt(object, field, context);
}

bool requireBoolField(const Json& object, std::string_view field, const QString& context) {
    return fieldRequireBool(object, field, context);
}
bool requireBoolField(json::TapeValue object, std::string_view field, const QString& context) {
    return fieldRequireBool(object, field, context);
}

// Returns a copy of the whole object, so the result stays valid after the reply is gone; null and
// absent fields throw.
Json requireObjectField(const Json& object, std::string_view field, const QString& context) {
    const Json& value = jsonField(object, field);
    if (!value.is_object())
        invalidField(context, " returned invalid object field ", field);
    return value;
}

Json requireListField(const Json& object, std::string_view field, const QString& context) {
    const Json& value = jsonField(object, field);
    if (!value.is_array())
        invalidField(context, " returned invalid list field ", field);
    return value;
}

// Accepts integers, floating-point numbers and integer texts. Numbers out of range are clamped to
// the nearest qint64, whereas a text out of range gives none.
std::optional<qint64> coerceInt(const Json& value) {
    if (auto number = jsonInteger(value))
        return number;
    // An unsigned number gets this far only when jsonInteger found it too large, so the maximum is
    // the nearest value.
    if (value.is_number_unsigned())
        return std::numeric_limits<qint64>::max();
    if (value.is_number_float()) {
        // Truncation goes towards zero, so 2.9 gives 2 and -2.9 gives -2; infinities and NaN are
        // turned away next.
        const double real = std::trunc(value.get<double>());
        if (!std::isfinite(real))
            return std::nullopt;
        // As a double this literal rounds up to 2^63, the first value that no longer fits, so >=
        // keeps the cast below within range.
        if (real >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (real <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(real);
    }
    // The text must be an integer as a whole: "12" gives 12, but "1.5" gives none and is not
    // truncated.
    if (value.is_string())
        return parseInteger(fieldTextOf(value));
    return std::nullopt;
}

// The fallback stands in only for values that cannot be converted; a number out of range gives its
// clamped value instead.
qint64 coerceIntOr(const Json& value, qint64 fallback) {
    return coerceInt(value).value_or(fallback);
}

std::optional<QString> coerceString(const Json& value) {
    if (value.is_string())
        return fieldTextOf(value);
    // dump() writes the JSON spelling, so true becomes "true" and 5 becomes "5". Null, lists and
    // objects give none.
    if (value.is_number() || value.is_boolean())
        return toQString(value.dump());
    return std::nullopt;
}

QString coerceStringOr(const Json& value, const QString& fallback) {
    return coerceString(value).value_or(fallback);
}

// The caller words the whole failure message here, as there is no field name to add.
Json requireJsonObject(const Json& value, const QString& failureMessage) {
    if (!value.is_object())
        throw InvalidResponseFailure(failureMessage);
    return value;
}

// The lenient counterpart of requireJsonObject: null, a list or a plain value becomes an empty
// object instead of an exception.
Json asJsonMap(const Json& value) {
    return value.is_object() ? value : Json::object();
}

} // namespace mz
