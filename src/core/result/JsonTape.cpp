/*
 * Reads values out of a parsed tape, a flat list of nodes in which a container is followed by its
 * descendants. A TapeValue is just a tape pointer and a node index, so the Tape object must stay
 * alive and in place while its values are used. Look-up and iteration both step with
 * Tape::after(), which jumps over a whole nested container at once. toJson() builds on the same
 * iterators and typed getters to copy a subtree into a library value.
 */
#include "JsonTape.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>

namespace mz::json {

namespace {

// What the library throws for a value asked as a kind it is not; readers ask only after checking the kind.
[[noreturn]] void tapeWrongKind() {
    throw std::domain_error("JSON value of another kind");
}

} // namespace

// Stricter than the numeric getters: a number is refused here, while those accept a boolean as 0
// or 1.
template <> bool TapeValue::get<bool>() const {
    if (!is_boolean())
        tapeWrongKind();
    return kind() == Kind::trueValue;
}

namespace {

template <class T> T tapeNumber(const tape::Node& node) {
    switch (node.kind) {
    case tape::Kind::unsignedInteger:
        return static_cast<T>(node.first);
    case tape::Kind::integer: {
        std::int64_t value = 0;
        // The node holds the signed value's bit pattern in an unsigned field, so the bits are
        // copied back rather than converted; the same goes for the double below.
        std::memcpy(&value, &node.first, sizeof value);
        return static_cast<T>(value);
    }
    case tape::Kind::real: {
        double value = 0;
        std::memcpy(&value, &node.first, sizeof value);
        // Read as an integer type, a real loses its fraction: 2.9 gives 2.
        return static_cast<T>(value);
    }
    case tape::Kind::falseValue:
    case tape::Kind::trueValue:
        return static_cast<T>(node.kind == tape::Kind::trueValue);
    default:
        tapeWrongKind();
    }
}

} // namespace

template <> std::int64_t TapeValue::get<std::int64_t>() const {
    // A default-made value, such as field() returns for a missing key, has no tape to index.
    if (!m_tape)
        tapeWrongKind();
    return tapeNumber<std::int64_t>(m_tape->m_nodes[m_at]);
}

template <> std::uint64_t TapeValue::get<std::uint64_t>() const {
    if (!m_tape)
        tapeWrongKind();
    return tapeNumber<std::uint64_t>(m_tape->m_nodes[m_at]);
}

template <> double TapeValue::get<double>() const {
    if (!m_tape)
        tapeWrongKind();
    return tapeNumber<double>(m_tape->m_nodes[m_at]);
}

std::string_view TapeValue::text() const {
    if (!is_string())
        return {};
    return m_tape->textOf(m_tape->m_nodes[m_at]);
}

std::string_view TapeValue::source() const {
    if (!is_structured())
        return {};
    return m_tape->sourceOf(m_tape->m_nodes[m_at]);
}

std::size_t TapeValue::size() const {
    return is_structured() ? m_tape->m_nodes[m_at].count : 0;
}

TapeValue TapeValue::field(std::string_view key) const {
    if (!is_object())
        return {};
    // For {"a":[1,2],"b":3} the nodes are 0 object, 1 key a, 2 list, 3 and 4 its items, 5 key b, 6
    // the 3. The object's `first` is 7, and after(2) gives 5, the next key.
    const tape::Node& object = m_tape->m_nodes[m_at];
    const std::uint32_t end = std::uint32_t(object.first);
    const auto named = [this, key](std::uint32_t at) {
        const tape::Node& name = m_tape->m_nodes[at];
        // Comparing lengths first avoids reading the bytes of most non-matching keys.
        return name.second == key.size() && m_tape->textOf(name) == key;
    };
    if (object.repeats) {
        // A repeated key's last value is the one the library keeps.
        TapeValue found;
        // The scan runs to the end even after a match, because a later member of the same name
        // must win.
        for (std::uint32_t at = m_at + 1; at < end; at = m_tape->after(at + 1))
            if (named(at))
                found = TapeValue(m_tape, at + 1);
        return found;
    }
    // Keys are unique here, so the search may start anywhere: readers mostly ask for the members in their order, so
    // it starts after the member the last look-up in this object found, and wraps around.
    Tape::Hint& hint = m_tape->m_hint;
    // The hint counts only if it was left by this same object and is not past its last member;
    // otherwise the search starts at the first key.
    const std::uint32_t start = hint.object == m_at && hint.member < end ? hint.member : m_at + 1;
    const auto found = [&](std::uint32_t at) {
        // Remembers the member after the match, so reading fields in document order finds each at
        // the first comparison.
        hint = Tape::Hint{m_at, m_tape->after(at + 1)};
        return TapeValue(m_tape, at + 1);
    };
    for (std::uint32_t at = start; at < end; at = m_tape->after(at + 1))
        if (named(at))
            return found(at);
    // Covers the members before the starting point; together the two loops visit each key once
    // before giving up.
    for (std::uint32_t at = m_at + 1; at < start; at = m_tape->after(at + 1))
        if (named(at))
            return found(at);
    return {};
}

TapeValue::Iterator& TapeValue::Iterator::operator++() {
    // In an object m_at rests on a key, so the step goes past the value at m_at + 1; in a list
    // m_at is the item itself.
    m_at = m_tape->after(m_object ? m_at + 1 : m_at);
    return *this;
}

TapeValue TapeValue::Iterator::operator*() const {
    return TapeValue(m_tape, m_object ? m_at + 1 : m_at);
}

std::string_view TapeValue::Iterator::key() const {
    return m_object ? m_tape->textOf(m_tape->m_nodes[m_at]) : std::string_view();
}

TapeValue::Iterator TapeValue::begin() const {
    // begin() and end() both give index 0 here, so a loop over a scalar or null runs zero times.
    if (!is_structured())
        return Iterator(m_tape, 0, false);
    return Iterator(m_tape, m_at + 1, is_object());
}

TapeValue::Iterator TapeValue::end() const {
    if (!is_structured())
        return Iterator(m_tape, 0, false);
    return Iterator(m_tape, std::uint32_t(m_tape->m_nodes[m_at].first), is_object());
}

Json TapeValue::toJson() const {
    switch (kind()) {
    case Kind::null:
        return Json(nullptr);
    case Kind::falseValue:
    case Kind::trueValue:
        return Json(kind() == Kind::trueValue);
    case Kind::integer:
        return Json(get<std::int64_t>());
    case Kind::unsignedInteger:
        return Json(get<std::uint64_t>());
    case Kind::real:
        return Json(get<double>());
    case Kind::string:
        return Json(std::string(text()));
    case Kind::array: {
        Json value(Json::value_t::array);
        value.get_ptr<Json::array_t*>()->reserve(size());
        for (const TapeValue item : *this)
            value.push_back(item.toJson());
        return value;
    }
    case Kind::object:
        break;
    }
    // Only objects get this far; the other kinds have returned from the switch.
    Json value(Json::value_t::object);
    // A repeated key keeps its first place and takes the last value, as the library's parse has it.
    for (Iterator member = begin(); member != end(); ++member)
        value[std::string(member.key())] = (*member).toJson();
    return value;
}

} // namespace mz::json
