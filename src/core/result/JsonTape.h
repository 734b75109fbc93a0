#pragma once

#include "JsonFwd.h"
#include "JsonValues.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mz::json {

class Tape;

namespace tape {
enum class Kind : std::uint8_t { null, falseValue, trueValue, integer, unsignedInteger, real, string, object, array };
// One value of a tape. A text: where its bytes are (in the source, or among the decoded ones); a number: its bits; a
// container: the index of the node after its last descendant, and where its text is in the source (its start in the
// low 32 bits of `second`, its length in the high ones; 0 for a source over 4 GB). An object's members are each a
// key's node followed by the value's.
struct Node {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint32_t count = 0;
    Kind kind = Kind::null;
    // A text: its bytes are among the decoded ones.
    bool decoded = false;
    // An object: a key may appear more than once (its last value is the one kept), so a look-up reads every member.
    bool repeats = false;
};
} // namespace tape

// One value of a tape. It answers what a reader asks of a parsed value with the names the JSON library uses, so a
// reader written once reads either; a missing field is a null value.
class TapeValue {
public:
    TapeValue() = default;

    bool is_null() const { return kind() == Kind::null; }
    bool is_boolean() const { return kind() == Kind::falseValue || kind() == Kind::trueValue; }
    bool is_number() const {
        return kind() == Kind::integer || kind() == Kind::unsignedInteger || kind() == Kind::real;
    }
    bool is_number_integer() const { return kind() == Kind::integer || kind() == Kind::unsignedInteger; }
    bool is_number_unsigned() const { return kind() == Kind::unsignedInteger; }
    bool is_number_float() const { return kind() == Kind::real; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_object() const { return kind() == Kind::object; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_structured() const { return is_object() || is_array(); }

    // A number or boolean as T (bool, std::int64_t, std::uint64_t, double), converted as the library converts it.
    template <class T> T get() const;
    // The bytes of a text (empty for anything else).
    std::string_view text() const;
    // An object's or list's text as it stands in the source, brackets included: two values whose sources are equal
    // read alike. Empty for anything else, and for a source over 4 GB.
    std::string_view source() const;

    // The items of a list or the members of an object; 0 for anything else.
    std::size_t size() const;
    // The value of the member `key` (the last one of that name, as the library keeps it); null when there is none.
    TapeValue field(std::string_view key) const;

    // The items of a list, or the values of an object's members, in order.
    class Iterator {
    public:
        TapeValue operator*() const;
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }
        // The member's key, when iterating an object.
        std::string_view key() const;

    private:
        friend class TapeValue;
        Iterator(const Tape* tape, std::uint32_t at, bool object) : m_tape(tape), m_at(at), m_object(object) {}
        const Tape* m_tape = nullptr;
        std::uint32_t m_at = 0;
        bool m_object = false;
    };
    Iterator begin() const;
    Iterator end() const;

    // The value built as the library's value, the same a parse of its text gives.
    Json toJson() const;

private:
    friend class Tape;
    using Kind = tape::Kind;
    TapeValue(const Tape* tape, std::uint32_t at) : m_tape(tape), m_at(at) {}
    inline Kind kind() const;

    const Tape* m_tape = nullptr;
    std::uint32_t m_at = 0;
};

template <> bool TapeValue::get<bool>() const;
template <> std::int64_t TapeValue::get<std::int64_t>() const;
template <> std::uint64_t TapeValue::get<std::uint64_t>() const;
template <> double TapeValue::get<double>() const;

// A JSON text read into one flat list of values that points into the text: nothing is allocated per value, and
// nothing is left to free but the list. It reads the text it was parsed from, which must outlive it, and is read on
// one thread at a time. What it accepts,
// and the value each text becomes, are exactly json::parse's.
class Tape {
public:
    // None when json::parse refuses the text.
    static std::optional<Tape> parse(std::string_view text, std::size_t maxDepth = jsonDepthLimit);

    TapeValue root() const { return TapeValue(this, 0); }

private:
    friend class TapeValue;
    Tape() = default;
    std::string_view sourceOf(const tape::Node& node) const {
        return std::string_view(m_source.data() + std::uint32_t(node.second), std::size_t(node.second >> 32));
    }
    std::string_view textOf(const tape::Node& node) const {
        const std::string_view from = node.decoded ? std::string_view(m_decoded) : m_source;
        return std::string_view(from.data() + node.first, std::size_t(node.second));
    }
    // The index of the node after the value at `at` and everything in it.
    std::uint32_t after(std::uint32_t at) const {
        const tape::Node& node = m_nodes[at];
        return node.kind == tape::Kind::object || node.kind == tape::Kind::array ? std::uint32_t(node.first) : at + 1;
    }

    // Where the last look-up of a member found it: the object, and the member after the one found. A tape is read on
    // one thread at a time.
    struct Hint {
        std::uint32_t object = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t member = 0;
    };

    std::string_view m_source;
    std::vector<tape::Node> m_nodes;
    mutable Hint m_hint;
    // Texts with escapes, decoded.
    std::string m_decoded;
};

inline TapeValue::Kind TapeValue::kind() const {
    return m_tape ? m_tape->m_nodes[m_at].kind : Kind::null;
}

} // namespace mz::json
