#include "JsonValues.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mz::json {

namespace {

// Builds the value itself instead of through the library's DOM builder: that one adds each object member through
// the ordered map's operator[], a search over every member so far, so an object of n members costs n² (a reply map
// of 20 000 entries took seconds). Members are appended in their order; a repeated key (the last one wins, in the
// place of the first, as the library does) is found by a scan while the object is small and through a hash index
// after. The depth is checked in front of every object and list it opens; refusing one stops the parse at once.
class LinearDomSax {
public:
    LinearDomSax(Json& result, std::size_t maxDepth) : m_result(result), m_maxDepth(maxDepth) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)) != nullptr; }
    bool string(Json::string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        Frame& frame = m_stack.back();
        Members& members = membersOf(*frame.node);
        m_slot = &members[frame.slotOf(members, name)].second;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        m_failed = true;
        return false;
    }

    bool failed() const { return m_failed; }

private:
    using Members = Json::object_t::Container;
    // Below this many members a scan finds a repeated key faster than a hash index would.
    static constexpr std::size_t scanLimit = 16;

    static Members& membersOf(Json& object) { return *object.get_ptr<Json::object_t*>(); }

    struct Frame {
        Json* node = nullptr;
        std::unordered_map<std::string, std::size_t> index;

        std::size_t slotOf(Members& members, Json::string_t& name) {
            if (members.size() < scanLimit) {
                for (std::size_t i = 0; i < members.size(); ++i)
                    if (members[i].first == name)
                        return i;
            } else {
                if (index.empty())
                    for (std::size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].first, i);
                if (const auto found = index.find(name); found != index.end())
                    return found->second;
                index.emplace(name, members.size());
            }
            members.emplace_back(std::move(name), Json());
            return members.size() - 1;
        }
    };

    Json* put(Json&& value) {
        if (m_stack.empty()) {
            m_result = std::move(value);
            return &m_result;
        }
        Json& parent = *m_stack.back().node;
        if (parent.is_array()) {
            parent.get_ptr<Json::array_t*>()->push_back(std::move(value));
            return &parent.get_ptr<Json::array_t*>()->back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }

    bool open(Json&& container) {
        if (m_stack.size() >= m_maxDepth) {
            m_failed = true;
            return false;
        }
        Json* node = put(std::move(container));
        m_stack.push_back(Frame{node, {}});
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_result;
    std::size_t m_maxDepth;
    // The open objects and lists, innermost last. A parent never grows while a child is open, so the pointers hold.
    std::vector<Frame> m_stack;
    Json* m_slot = nullptr;
    bool m_failed = false;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 code unit of the escape \uXXXX starting at `at` (the backslash), when there is one.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!isHex(text[i]))
            return std::nullopt;
        const char c = text[i];
        unit = unit * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A text escape of an unpaired surrogate (a service that cuts a text between the halves of an emoji sends one)
// would make the whole text unreadable; each becomes the replacement character U+FFFD, an escape of the same
// length, so one bad string costs only itself. Empty when there is nothing to mend; one pass either way.
std::optional<std::string> withPairedSurrogates(std::string_view text) {
    std::optional<std::string> mended;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        const std::optional<unsigned> unit = escapedUnit(text, i);
        if (!unit) {
            ++i; // the escaped character, whatever it is
            continue;
        }
        bool unpaired = isLowSurrogate(*unit);
        if (isHighSurrogate(*unit)) {
            const std::optional<unsigned> next = escapedUnit(text, i + 6);
            if (next && isLowSurrogate(*next)) {
                i += 11;
                continue;
            }
            unpaired = true;
        }
        if (unpaired) {
            if (!mended)
                mended.emplace(text);
            mended->replace(i, 6, "\\ufffd");
        }
        i += 5;
    }
    return mended;
}

bool scalarEqual(const Json& a, const Json& b) {
    // Json's == compares numbers of different kinds by value and everything else by type and value.
    return a == b;
}

} // namespace

std::optional<Json> parse(std::string_view text, std::size_t maxDepth) {
    Json result;
    LinearDomSax sax(result, maxDepth);
    const std::optional<std::string> mended = withPairedSurrogates(text);
    if (mended)
        text = *mended;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        // The library reports what it can through parse_error; anything else thrown is a refusal as well.
        return std::nullopt;
    }
    if (!ok || sax.failed())
        return std::nullopt;
    return result;
}

std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, level + 1);
        for (const auto& child : *node) {
            if (child.is_structured())
                pending.emplace_back(&child, level + 1);
        }
    }
    return deepest;
}

bool equal(const Json& a, const Json& b) {
    std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x == y)
            continue;
        if (x->is_object()) {
            if (!y->is_object() || x->size() != y->size())
                return false;
            // Same order is the common case and costs one pass; otherwise look each key up.
            auto yi = y->begin();
            for (auto xi = x->begin(); xi != x->end(); ++xi) {
                const Json* other = nullptr;
                if (yi != y->end() && yi.key() == xi.key()) {
                    other = &*yi;
                    ++yi;
                } else {
                    yi = y->end();
                    const auto found = y->find(xi.key());
                    if (found == y->end())
                        return false;
                    other = &*found;
                }
                pending.emplace_back(&*xi, other);
            }
        } else if (x->is_array()) {
            if (!y->is_array() || x->size() != y->size())
                return false;
            for (std::size_t i = 0; i < x->size(); ++i)
                pending.emplace_back(&(*x)[i], &(*y)[i]);
        } else if (y->is_structured() || !scalarEqual(*x, *y)) {
            return false;
        }
    }
    return true;
}

} // namespace mz::json
