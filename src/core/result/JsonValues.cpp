#include "JsonValues.h"

#include "JsonTape.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mz::json {

namespace {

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

// What a byte inside a text asks of the reader: nothing (ASCII), a stop (the closing quote, an escape or a control
// byte), or a check of the UTF-8 sequence it leads; lead3 leads three bytes whose second may be any continuation byte
// (not E0, which excludes overlong forms, nor ED, which excludes surrogates).
enum class ByteClass : unsigned char { plain, stop, lead3, other };

constexpr std::array<ByteClass, 256> byteClassTable() {
    std::array<ByteClass, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c < 0x20 || c == '"' || c == '\\')
            table[c] = ByteClass::stop;
        else if (c < 0x80)
            table[c] = ByteClass::plain;
        else if (c >= 0xE1 && c <= 0xEF && c != 0xED)
            table[c] = ByteClass::lead3;
        else
            table[c] = ByteClass::other;
    }
    return table;
}

constexpr std::array<ByteClass, 256> byteClasses = byteClassTable();

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The lexical half both readers share: spaces, literals, numbers and texts, accepted as the library's strict parser
// accepts them.
class JsonLexer {
protected:
    explicit JsonLexer(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // Steps over a leading byte order mark; false when the text starts with a part of one only.
    bool skipByteOrderMark() {
        if (m_end - m_at >= 3 && std::string_view(m_at, 3) == "\xEF\xBB\xBF")
            m_at += 3;
        else if (m_at != m_end && static_cast<unsigned char>(*m_at) == 0xEF)
            return false;
        return true;
    }

    // After the value: nothing but spaces, up to the end or a zero byte (which ends the text where the next token
    // would start, as it does for the library).
    bool atEndOfText() {
        skipSpace();
        return m_at == m_end || *m_at == '\0';
    }

    std::string_view rest(const char* from) const { return std::string_view(from, std::size_t(m_end - from)); }

    void skipSpace() {
        const char* p = m_at;
        const char* const end = m_end;
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        m_at = p;
    }

    bool literal(std::string_view word) {
        if (std::size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    std::optional<Json> number() {
        const char* start = m_at;
        const char* p = m_at;
        const bool negative = p != m_end && *p == '-';
        if (negative)
            ++p;
        if (p == m_end || *p < '0' || *p > '9')
            return std::nullopt;
        if (*p == '0')
            ++p;
        else
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
        bool integral = true;
        if (p != m_end && *p == '.') {
            integral = false;
            ++p;
            if (p == m_end || *p < '0' || *p > '9')
                return std::nullopt;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (p == m_end || *p < '0' || *p > '9')
                return std::nullopt;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
        }
        m_at = p;
        if (integral) {
            if (negative) {
                Json::number_integer_t value = 0;
                const auto [end, error] = std::from_chars(start, p, value);
                if (error == std::errc() && end == p)
                    return Json(value);
            } else {
                Json::number_unsigned_t value = 0;
                const auto [end, error] = std::from_chars(start, p, value);
                if (error == std::errc() && end == p)
                    return Json(value);
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p, value);
        if (error == std::errc() && end == p)
            return Json(value);
        if (error != std::errc::result_out_of_range || !belowZero(start, p))
            return std::nullopt;
        // Too small to show reads as zero, as the library has it; too large is refused.
        return Json(negative ? -0.0 : 0.0);
    }

    // Whether the number in [start, end) (well formed, not zero) is out of range for being too small: its first
    // significant digit sits after the decimal point once its exponent is applied.
    static bool belowZero(const char* start, const char* end) {
        const char* p = *start == '-' ? start + 1 : start;
        long long beforePoint = 0;
        long long zerosAfterPoint = 0;
        bool pastPoint = false;
        bool significant = false;
        for (; p != end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                pastPoint = true;
                continue;
            }
            significant = significant || *p != '0';
            if (!pastPoint && significant)
                ++beforePoint;
            if (pastPoint && !significant)
                ++zerosAfterPoint;
        }
        long long exponent = 0;
        bool negativeExponent = false;
        if (p != end) {
            ++p;
            if (*p == '+' || *p == '-')
                negativeExponent = *p++ == '-';
            for (; p != end; ++p)
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
        }
        const long long lead = beforePoint > 0 ? beforePoint : -zerosAfterPoint;
        return lead + (negativeExponent ? -exponent : exponent) < 0;
    }

    static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    }

    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence of two or more bytes at `p`, or 0.
    std::size_t sequenceLength(const char* p) const {
        const auto at = [p](int i) { return static_cast<unsigned char>(p[i]); };
        const std::ptrdiff_t left = m_end - p;
        const unsigned char lead = at(0);
        if (lead >= 0xC2 && lead <= 0xDF)
            return left >= 2 && continuation(at(1)) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return left >= 3 && continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return left >= 4 && continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
        }
        return 0;
    }

    // Steps over plain bytes from `p` sixteen at a time while the run goes on (a URL, an id, a key): the first byte
    // that may not be plain, or where fewer than sixteen are left.
    static const char* pastPlainBytes(const char* p, const char* end) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i reverseSolidus = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Compared as signed, the bytes of 0x80 and more are negative: below a space with the control bytes.
            const __m128i stops =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, reverseSolidus)),
                             _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(stops);
            if (mask != 0)
                return p + __builtin_ctz(unsigned(mask));
            p += 16;
        }
#else
        (void)end;
#endif
        return p;
    }

    // The end of the run of text from `p` up to the next quote, escape or control byte (or the end), its UTF-8
    // checked on the way; null, with the cursor on the bad byte, when a sequence is malformed.
    const char* plainRun(const char* p) {
        // The cursor is kept in a local: a byte read through a char pointer could alias the member, which would make
        // the loop store and reload it for every byte.
        const char* const end = m_end;
        while (p != end) {
            const ByteClass kind = byteClasses[static_cast<unsigned char>(*p)];
            if (kind == ByteClass::plain) {
                p = pastPlainBytes(p + 1, end);
                continue;
            }
            if (kind == ByteClass::stop)
                break;
            // Most of a Chinese text: a three-byte sequence whose lead allows any two continuation bytes.
            if (kind == ByteClass::lead3 && end - p >= 3 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80 &&
                (static_cast<unsigned char>(p[2]) & 0xC0) == 0x80) {
                p += 3;
                continue;
            }
            const std::size_t length = sequenceLength(p);
            if (length == 0) {
                m_at = p;
                return nullptr;
            }
            p += length;
        }
        return p;
    }

    // The text at the cursor (its opening quote) into `out`.
    bool readString(std::string& out) {
        ++m_at;
        for (;;) {
            // The run up to the next quote, escape or control byte, its UTF-8 checked on the way, is copied at once:
            // a text without escapes becomes its string in one allocation.
            const char* run = m_at;
            const char* p = plainRun(run);
            if (!p)
                return false;
            m_at = p;
            out.append(run, std::size_t(m_at - run));
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (!readEscape(out))
                return false;
        }
    }

    bool readEscape(std::string& out) {
        if (m_end - m_at < 2)
            return false;
        const char kind = m_at[1];
        m_at += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out += kind;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        const std::optional<unsigned> unit = escapedUnit(rest(m_at - 2), 0);
        if (!unit)
            return false;
        m_at += 4;
        // Half of a pair alone (a service that cuts a text between the halves of an emoji sends one) would make the
        // whole reply unreadable: it becomes the replacement character, so one bad text costs only itself.
        constexpr unsigned replacement = 0xFFFD;
        if (isLowSurrogate(*unit)) {
            appendUtf8(out, replacement);
            return true;
        }
        if (!isHighSurrogate(*unit)) {
            appendUtf8(out, *unit);
            return true;
        }
        const std::optional<unsigned> low = escapedUnit(rest(m_at), 0);
        if (!low || !isLowSurrogate(*low)) {
            appendUtf8(out, replacement);
            return true;
        }
        m_at += 6;
        appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        return true;
    }

    const char* m_at;
    const char* m_end;
};

// Reads a whole text into the value in one pass over its bytes, accepting what the library's strict parser accepts
// (a leading byte order mark, RFC 8259 with UTF-8 checked inside texts, integers that fit kept exact, others as
// doubles, non-finite numbers refused), but for half of a surrogate pair escaped alone, which is mended. The library's
// own parser went through a character adapter that copied every byte twice and added each object member through the
// ordered map's operator[], a search over every member so far (n² for an object of n members). Here members and items
// gather in a scratch list per depth, reused for every container at that depth, and each container is built once at its
// close at its final size. A repeated key (the last one wins, in the place of the first, as the library does) is found
// by a scan while the object is small and through a hash index after. The depth is checked in front of every object and
// list it opens.
class LinearParser : JsonLexer {
    struct Frame;

public:
    LinearParser(std::string_view text, std::size_t maxDepth)
        : JsonLexer(text), m_maxDepth(maxDepth), m_frames(scratchFrames()) {}

    // Leaves the scratch lists empty for the next text, and gives back what a very large one grew them to.
    ~LinearParser() {
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            Frame& frame = m_frames[i];
            if (i < m_depth) {
                frame.members.clear();
                frame.items.clear();
                frame.index.clear();
                frame.seen = 0;
            }
            if (frame.members.capacity() > keptRoom)
                std::vector<Member>().swap(frame.members);
            if (frame.items.capacity() > keptRoom)
                std::vector<Json>().swap(frame.items);
            // Emptying a hash index keeps its buckets.
            if (frame.index.bucket_count() > keptRoom)
                std::unordered_map<std::string, std::size_t>().swap(frame.index);
        }
    }
    LinearParser(const LinearParser&) = delete;
    LinearParser& operator=(const LinearParser&) = delete;

    std::optional<Json> run() {
        if (!skipByteOrderMark())
            return std::nullopt;
        std::optional<Json> value = document();
        if (!value || !atEndOfText())
            return std::nullopt;
        return value;
    }

private:
    using Member = std::pair<std::string, Json>;
    // Below this many members a scan finds a repeated key faster than a hash index would.
    static constexpr std::size_t scanLimit = 16;
    // The scratch room a depth keeps between texts.
    static constexpr std::size_t keptRoom = 4096;

    struct Frame {
        bool object = false;
        std::vector<Member> members;
        std::vector<Json> items;
        std::unordered_map<std::string, std::size_t> index;
        // A bit per key signature seen among the members while they are scanned: a key whose bit is clear is new
        // without comparing it to each of them.
        std::uint64_t seen = 0;
        // The member the value being read belongs to.
        std::size_t slot = 0;

        static std::uint64_t signature(const std::string& name) {
            const std::size_t size = name.size();
            const unsigned mix =
                size == 0 ? 0u : unsigned(static_cast<unsigned char>(name[size - 1])) * 7u + unsigned(size);
            return std::uint64_t(1) << (mix & 63u);
        }

        // Where `name` goes among the members gathered so far: a new place, or the place of the same key.
        std::size_t slotOf(std::string&& name) {
            const std::size_t count = members.size();
            if (count < scanLimit) {
                const std::uint64_t bit = signature(name);
                if (seen & bit) {
                    for (std::size_t i = 0; i < count; ++i)
                        if (members[i].first == name)
                            return i;
                }
                seen |= bit;
            } else {
                if (index.empty())
                    for (std::size_t i = 0; i < count; ++i)
                        index.emplace(members[i].first, i);
                if (const auto found = index.find(name); found != index.end())
                    return found->second;
                index.emplace(name, count);
            }
            members.emplace_back(std::move(name), Json());
            return count;
        }
    };

    // The frames every parse on this thread reuses (one parse runs at a time on a thread: nothing in it calls out).
    static std::vector<Frame>& scratchFrames() {
        thread_local std::vector<Frame> frames;
        return frames;
    }

    // A scalar at the cursor, or none when the text is not one.
    std::optional<Json> scalar() {
        switch (*m_at) {
        case '"': {
            std::string text;
            if (!readString(text))
                return std::nullopt;
            return Json(std::move(text));
        }
        case 't':
            return literal("true") ? std::optional<Json>(Json(true)) : std::nullopt;
        case 'f':
            return literal("false") ? std::optional<Json>(Json(false)) : std::nullopt;
        case 'n':
            return literal("null") ? std::optional<Json>(Json(nullptr)) : std::nullopt;
        default:
            return number();
        }
    }

    // Opens the object or list at the cursor as the frame of the next depth.
    bool open() {
        if (m_depth >= m_maxDepth)
            return false;
        if (m_frames.size() == m_depth)
            m_frames.emplace_back();
        Frame& frame = m_frames[m_depth++];
        frame.object = *m_at == '{';
        ++m_at;
        return true;
    }

    // The innermost container as a value, built at its final size; its frame keeps its room for the next one. The
    // frame counts as open until it is emptied, so one whose container could not be allocated is emptied on the way out
    // instead of handing its members to the next text.
    Json close() {
        Frame& frame = m_frames[m_depth - 1];
        if (!frame.object) {
            Json value(Json::value_t::array);
            auto& items = *value.get_ptr<Json::array_t*>();
            items.reserve(frame.items.size());
            std::move(frame.items.begin(), frame.items.end(), std::back_inserter(items));
            frame.items.clear();
            --m_depth;
            return value;
        }
        Json value(Json::value_t::object);
        auto& members = *value.get_ptr<Json::object_t*>();
        members.reserve(frame.members.size());
        for (Member& member : frame.members)
            members.emplace_back(std::move(member.first), std::move(member.second));
        frame.members.clear();
        frame.seen = 0;
        if (!frame.index.empty())
            frame.index.clear();
        --m_depth;
        return value;
    }

    // After a value at the innermost depth: a comma and the next member's key, or the container's end.
    enum class Next { more, closed, fault };
    Next afterValue() {
        skipSpace();
        if (m_at == m_end)
            return Next::fault;
        const Frame& frame = m_frames[m_depth - 1];
        if (*m_at == ',') {
            ++m_at;
            return frame.object ? (memberKey() ? Next::more : Next::fault) : Next::more;
        }
        if (*m_at == (frame.object ? '}' : ']')) {
            ++m_at;
            return Next::closed;
        }
        return Next::fault;
    }

    // A key and its colon, into the innermost object's place for it.
    bool memberKey() {
        skipSpace();
        if (m_at == m_end || *m_at != '"')
            return false;
        std::string name;
        if (!readString(name))
            return false;
        skipSpace();
        if (m_at == m_end || *m_at != ':')
            return false;
        ++m_at;
        Frame& frame = m_frames[m_depth - 1];
        frame.slot = frame.slotOf(std::move(name));
        return true;
    }

    // Hands a finished value to the container it is in.
    void place(Json&& value) {
        Frame& frame = m_frames[m_depth - 1];
        if (frame.object)
            frame.members[frame.slot].second = std::move(value);
        else
            frame.items.push_back(std::move(value));
    }

    std::optional<Json> document() {
        for (;;) {
            skipSpace();
            if (m_at == m_end)
                return std::nullopt;
            std::optional<Json> value;
            if (*m_at == '{' || *m_at == '[') {
                const bool object = *m_at == '{';
                if (!open())
                    return std::nullopt;
                skipSpace();
                if (m_at != m_end && *m_at == (object ? '}' : ']')) {
                    ++m_at;
                    value = close();
                } else if (object && !memberKey()) {
                    return std::nullopt;
                } else {
                    continue;
                }
            } else {
                value = scalar();
                if (!value)
                    return std::nullopt;
            }
            // Hand the value up through every container it closes.
            for (;;) {
                if (m_depth == 0)
                    return value;
                place(std::move(*value));
                const Next next = afterValue();
                if (next == Next::fault)
                    return std::nullopt;
                if (next == Next::more)
                    break;
                value = close();
            }
        }
    }

    std::size_t m_maxDepth;
    // The open containers are the first m_depth frames, innermost last; deeper ones wait, emptied, for reuse.
    std::vector<Frame>& m_frames;
    std::size_t m_depth = 0;
};

// Reads a whole text into a tape with the lexer and the grammar of LinearParser: the same texts are accepted, to the
// same values. Containers open on a stack of node indices; each is closed by noting where its descendants end.
class TapeBuilder : JsonLexer {
public:
    TapeBuilder(std::string_view text, std::size_t maxDepth, std::vector<tape::Node>& nodes, std::string& decoded)
        : JsonLexer(text), m_source(text.data()),
          m_packsSpans(text.size() <= std::numeric_limits<std::uint32_t>::max()), m_maxDepth(maxDepth), m_nodes(nodes),
          m_decoded(decoded) {
        // Most replies hold about a value per ten bytes.
        m_nodes.reserve(text.size() / 8 + 4);
    }

    // Gives back what a very deep text grew the scratch room to.
    ~TapeBuilder() {
        if (m_open.capacity() > 4096)
            std::vector<Open>().swap(m_open);
    }
    TapeBuilder(const TapeBuilder&) = delete;
    TapeBuilder& operator=(const TapeBuilder&) = delete;

    bool run() { return skipByteOrderMark() && document() && atEndOfText(); }

private:
    using Kind = tape::Kind;

    std::uint32_t push(Kind kind) {
        if (m_nodes.size() >= std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        tape::Node& node = m_nodes.emplace_back();
        node.kind = kind;
        return std::uint32_t(m_nodes.size() - 1);
    }

    // The text at the cursor as a node: its bytes in the source when it has no escape, decoded beside it otherwise.
    bool text() {
        const char* start = m_at + 1;
        const char* stop = plainRun(start);
        if (!stop)
            return false;
        tape::Node& node = m_nodes[push(Kind::string)];
        if (stop != m_end && *stop == '"') {
            node.first = std::uint64_t(start - m_source);
            node.second = std::uint64_t(stop - start);
            m_at = stop + 1;
            return true;
        }
        const std::size_t offset = m_decoded.size();
        if (!readString(m_decoded))
            return false;
        node.first = offset;
        node.second = m_decoded.size() - offset;
        node.decoded = true;
        return true;
    }

    bool scalar() {
        switch (*m_at) {
        case '"':
            return text();
        case 't':
            return literal("true") && (push(Kind::trueValue), true);
        case 'f':
            return literal("false") && (push(Kind::falseValue), true);
        case 'n':
            return literal("null") && (push(Kind::null), true);
        default:
            break;
        }
        const std::optional<Json> value = number();
        if (!value)
            return false;
        tape::Node& node = m_nodes[push(value->is_number_float()      ? Kind::real
                                        : value->is_number_unsigned() ? Kind::unsignedInteger
                                                                      : Kind::integer)];
        if (value->is_number_float()) {
            const double real = value->get<double>();
            std::memcpy(&node.first, &real, sizeof real);
        } else if (value->is_number_unsigned()) {
            node.first = value->get<std::uint64_t>();
        } else {
            const std::int64_t integer = value->get<std::int64_t>();
            std::memcpy(&node.first, &integer, sizeof integer);
        }
        return true;
    }

    bool memberKey() {
        skipSpace();
        if (m_at == m_end || *m_at != '"' || !text())
            return false;
        noteKey();
        skipSpace();
        if (m_at == m_end || *m_at != ':')
            return false;
        ++m_at;
        return true;
    }

    // Marks the innermost object when the key just read may repeat an earlier one. A small object's keys are told
    // apart by a bit per key signature, compared only when the bits meet; a wide one is marked without looking.
    void noteKey() {
        Open& open = m_open.back();
        tape::Node& object = m_nodes[open.index];
        if (object.repeats)
            return;
        if (object.count >= scanLimit) {
            object.repeats = true;
            return;
        }
        const tape::Node& key = m_nodes.back();
        const std::string_view name = textOf(key);
        const unsigned mix =
            name.empty() ? 0u : unsigned(static_cast<unsigned char>(name.back())) * 7u + unsigned(name.size());
        const std::uint64_t bit = std::uint64_t(1) << (mix & 63u);
        if (open.seen & bit) {
            std::uint32_t at = open.index + 1;
            for (std::uint32_t member = 0; member < object.count; ++member) {
                if (textOf(m_nodes[at]) == name) {
                    object.repeats = true;
                    return;
                }
                at = after(at + 1);
            }
        }
        open.seen |= bit;
    }

    std::string_view textOf(const tape::Node& node) const {
        return node.decoded ? std::string_view(m_decoded).substr(node.first, node.second)
                            : std::string_view(m_source + node.first, node.second);
    }

    std::uint32_t after(std::uint32_t at) const {
        const tape::Node& node = m_nodes[at];
        return node.kind == Kind::object || node.kind == Kind::array ? std::uint32_t(node.first) : at + 1;
    }

    // A container's node keeps where its text starts (at its opening) and how long it is (at its close), packed in
    // `second` while the source is short enough for both to fit 32 bits; otherwise it stays 0.
    void open(bool object) {
        const std::uint32_t at = push(object ? Kind::object : Kind::array);
        if (m_packsSpans)
            m_nodes[at].second = std::uint64_t(m_at - m_source);
        m_open.push_back(Open{at, 0});
    }

    void close() {
        tape::Node& node = m_nodes[m_open.back().index];
        node.first = m_nodes.size();
        if (m_packsSpans)
            node.second |= (std::uint64_t(m_at - m_source) - node.second) << 32;
        m_open.pop_back();
    }

    bool document() {
        for (;;) {
            skipSpace();
            if (m_at == m_end)
                return false;
            if (*m_at == '{' || *m_at == '[') {
                const bool object = *m_at == '{';
                if (m_open.size() >= m_maxDepth)
                    return false;
                open(object);
                ++m_at;
                skipSpace();
                if (m_at != m_end && *m_at == (object ? '}' : ']')) {
                    ++m_at;
                    close();
                } else if (object && !memberKey()) {
                    return false;
                } else {
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // The value ends; so do the containers it closes.
            for (;;) {
                if (m_open.empty())
                    return true;
                tape::Node& container = m_nodes[m_open.back().index];
                ++container.count;
                skipSpace();
                if (m_at == m_end)
                    return false;
                const bool object = container.kind == Kind::object;
                if (*m_at == ',') {
                    ++m_at;
                    if (object && !memberKey())
                        return false;
                    break;
                }
                if (*m_at != (object ? '}' : ']'))
                    return false;
                ++m_at;
                close();
            }
        }
    }

    // Below this many members an object's keys are compared for repeats.
    static constexpr std::uint32_t scanLimit = 16;

    // An open container: its node, and for an object the signatures of its keys so far.
    struct Open {
        std::uint32_t index;
        std::uint64_t seen;
    };

    const char* m_source;
    bool m_packsSpans;
    std::size_t m_maxDepth;
    std::vector<tape::Node>& m_nodes;
    std::string& m_decoded;
    // The containers open now, innermost last, in room every parse on this thread reuses (a reply of a few hundred
    // bytes is read with the one allocation of its tape).
    std::vector<Open>& m_open = openScratch();

    static std::vector<Open>& openScratch() {
        thread_local std::vector<Open> open;
        // What a refused text left open is not the next one's.
        open.clear();
        return open;
    }
};

bool scalarEqual(const Json& a, const Json& b) {
    // Json's == compares numbers of different kinds by value and everything else by type and value.
    return a == b;
}

} // namespace

std::optional<Json> parse(std::string_view text, std::size_t maxDepth) {
    try {
        return LinearParser(text, maxDepth).run();
    } catch (const std::bad_alloc&) {
        // A text too large for memory is refused like any other that cannot be read.
        return std::nullopt;
    }
}

std::optional<Tape> Tape::parse(std::string_view text, std::size_t maxDepth) {
    try {
        Tape tape;
        tape.m_source = text;
        if (!TapeBuilder(text, maxDepth, tape.m_nodes, tape.m_decoded).run())
            return std::nullopt;
        return tape;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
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
