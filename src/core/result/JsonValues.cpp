#include "JsonValues.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace mz::json {

namespace {

// The library's own DOM builder, with a depth check in front of every object and list it opens; refusing one
// stops the parse at once.
class DepthLimitedSax {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    DepthLimitedSax(Json& result, std::size_t maxDepth) : m_dom(result, false), m_maxDepth(maxDepth) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_dom.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }
    bool key(Json::string_t& value) { return m_dom.key(value); }
    bool start_object(std::size_t size) { return open() && m_dom.start_object(size); }
    bool end_object() {
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t size) { return open() && m_dom.start_array(size); }
    bool end_array() {
        --m_depth;
        return m_dom.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        m_failed = true;
        return m_dom.parse_error(position, token, error);
    }

    bool failed() const { return m_failed || m_dom.is_errored(); }

private:
    bool open() {
        if (++m_depth > m_maxDepth) {
            m_failed = true;
            return false;
        }
        return true;
    }

    Dom m_dom;
    std::size_t m_maxDepth;
    std::size_t m_depth = 0;
    bool m_failed = false;
};

bool scalarEqual(const Json& a, const Json& b) {
    // Json's == compares numbers of different kinds by value and everything else by type and value.
    return a == b;
}

} // namespace

std::optional<Json> parse(std::string_view text, std::size_t maxDepth) {
    Json result;
    DepthLimitedSax sax(result, maxDepth);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception&) {
        // The library reports what it can through parse_error; anything else thrown is a refusal as well.
        return std::nullopt;
    }
    if (!ok || sax.failed() || result.is_discarded())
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
