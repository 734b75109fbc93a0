/*
 * Holds the JSON decoder and its tape against nlohmann's strict parser: they must accept the same
 * texts and give the same values, except that an unpaired surrogate escape reads as U+FFFD and
 * nesting is limited. Fixed rows cover known edges, while TextMaker makes and damages random texts
 * whose expected reading comes from libraryRead. difference and lookUpDifference then say where
 * two values part. Other slots check equality by content, the cost of wide objects and data moved
 * out of responses. Parses on a thread share scratch room, so in some slots the order of the calls
 * is part of the test.
 */
#include "support/TestSupport.h"

#include "ScopeAllocationCount.h"

#include "core/network/ApiEnvelope.h"
#include "core/network/ApiResult.h"
#include "core/result/HttpError.h"
#include "core/result/JsonTape.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace mz;
using namespace Qt::StringLiterals;

namespace {

// Writes the openers and then as many closers: nested(3) is [[[]]], three containers deep with the
// innermost empty.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

// For texts known to be valid: Json::parse throws on a bad one, so this is no way to test a
// refusal.
Json parsed(const char* text) {
    return Json::parse(text);
}

// The reading the decoder must match: the library's strict parser over the text with every unpaired surrogate escape
// first turned into \ufffd (an escape of the same length), and the depth limit applied to the text.
std::string withPairedSurrogates(std::string_view text) {
    // Reads one six-byte unicode escape at the given place and gives its 16-bit unit, or nothing
    // when the form or a digit is wrong.
    const auto unitAt = [text](std::size_t at) -> std::optional<unsigned> {
        // The length is checked before any byte is read. The look-ahead for a second half can ask
        // for a place right at the end of the text, and this turns it away.
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
            return std::nullopt;
        unsigned unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const char c = text[i];
            // Setting bit 0x20 maps A to F onto a to f, so one range covers both cases.
            if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')))
                return std::nullopt;
            // Only digits and hex letters get this far, and digits come before letters in ASCII,
            // so comparing with '9' is enough to tell them apart. For F, the lower-case f minus a
            // is 5, plus 10 gives 15.
            unit = unit * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return unit;
    };
    const auto low = [](unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    const auto high = [](unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    // The scan reads the original and the replacements go into this copy. An escape and its
    // replacement are both six bytes long, so the same index fits both.
    std::string mended(text);
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Outside a text only a quote matters, as it opens one; inside, a quote that was not
        // skipped as part of an escape closes it. Backslashes outside texts stay as they are, for
        // the library to refuse.
        if (!inString || text[i] == '"') {
            inString = !inString ? text[i] == '"' : false;
            continue;
        }
        if (text[i] != '\\')
            continue;
        const std::optional<unsigned> unit = unitAt(i);
        // A short or broken escape: the character after the backslash is skipped too. An escaped
        // quote then does not end the text, and in two backslashes followed by ud83d the second
        // does not start a unicode escape.
        if (!unit) {
            ++i;
            continue;
        }
        // A high half directly followed by a low one is a valid pair of twelve bytes: the index
        // moves on 11 and the loop adds the last. After two high halves and a low one, the first
        // is replaced alone, and the second is looked at afresh and found to be paired.
        if (high(*unit)) {
            const std::optional<unsigned> next = unitAt(i + 6);
            if (next && low(*next)) {
                i += 11;
                continue;
            }
        }
        if (high(*unit) || low(*unit))
            mended.replace(i, 6, "\\ufffd");
        i += 5;
    }
    return mended;
}

// Gives the expected reading, or nothing when the library refuses the text or it opens more than
// maxDepth containers inside one another.
std::optional<Json> libraryRead(std::string_view text, std::size_t maxDepth) {
    const std::string mended = withPairedSurrogates(text);
    // The depth of the text, not of the value: a repeated key can replace a deep value with a flat one.
    std::size_t deepest = 0;
    // The library calls this with the number of containers already open, 0 for the outermost, so
    // adding 1 makes [] one deep. Returning true keeps every value; false would drop it from the
    // result.
    const auto opened = [&deepest](int depth, nlohmann::detail::parse_event_t event, Json&) {
        if (event == nlohmann::detail::parse_event_t::object_start ||
            event == nlohmann::detail::parse_event_t::array_start)
            deepest = std::max(deepest, std::size_t(depth) + 1);
        return true;
    };
    // The last argument turns exceptions off: a refused text gives a discarded value, which the
    // next line tests for.
    Json value = Json::parse(mended.begin(), mended.end(), opened, false);
    if (value.is_discarded() || deepest > maxDepth)
        return std::nullopt;
    return value;
}

// Declared ahead because lookUpDifference hands its scalars to it.
std::string difference(const Json& a, const Json& b);

// Why a tape's value differs from the library's when every member is found by its key (a repeated key gives the
// value the library keeps), or empty when it does not.
std::string lookUpDifference(json::TapeValue value, const Json& expected) {
    if (expected.is_object()) {
        // The tape's object may be larger than the library's but not smaller: the library merges
        // repeated keys, so the sizes need not be equal.
        if (!value.is_object() || value.size() < expected.size())
            return "not the object " + expected.dump();
        for (auto member = expected.begin(); member != expected.end(); ++member) {
            // Each level adds its key in front of the reason, so a difference deep inside reads as
            // a path of keys. A key that the tape does not find comes back as null and shows up as
            // a difference in kind from a number or a text.
            const std::string why = lookUpDifference(value.field(member.key()), member.value());
            if (!why.empty())
                return "at " + member.key() + ": " + why;
        }
        return {};
    }
    // A list has nothing to merge, so here the sizes must be equal. The tape's iterator and the
    // index i then move through both lists in step.
    if (expected.is_array()) {
        if (!value.is_array() || value.size() != expected.size())
            return "not the list " + expected.dump();
        std::size_t i = 0;
        for (const json::TapeValue item : value) {
            const std::string why = lookUpDifference(item, expected[i++]);
            if (!why.empty())
                return why;
        }
        return {};
    }
    // Scalars are compared as Json values, so the kind of a number and the bits of a real count
    // here as well.
    return difference(value.toJson(), expected);
}

// Why two values differ in anything a reader could tell apart (kind of number, sign of zero, bits of a real, member
// order), or empty when they do not.
std::string difference(const Json& a, const Json& b) {
    // Pairs still to be compared wait on this list instead of in recursive calls, so deeply nested
    // values do not use up the call stack. The pointers stay valid because neither value is
    // changed meanwhile.
    std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // The kind comes first because the library's own == takes 1 and 1.0 as equal, and a signed
        // and an unsigned 7 as well.
        if (x->type() != y->type())
            return "kinds " + std::string(x->type_name()) + " and " + y->type_name() + ": " + x->dump() + " / " +
                   y->dump();
        if (x->is_number_float()) {
            const double u = x->get<double>();
            const double v = y->get<double>();
            // The bits are compared because == takes 0.0 and -0.0 as equal.
            if (std::memcmp(&u, &v, sizeof u) != 0)
                return "reals " + x->dump() + " / " + y->dump();
        } else if (x->is_object()) {
            if (x->size() != y->size())
                return "object sizes " + x->dump() + " / " + y->dump();
            // With equal sizes one end test serves both iterators. The keys are compared place by
            // place, so the same members in another order count as a difference, unlike in
            // json::equal.
            for (auto xi = x->begin(), yi = y->begin(); xi != x->end(); ++xi, ++yi) {
                if (xi.key() != yi.key())
                    return "keys " + Json(xi.key()).dump() + " / " + Json(yi.key()).dump();
                pending.emplace_back(&*xi, &*yi);
            }
        } else if (x->is_array()) {
            if (x->size() != y->size())
                return "list sizes " + x->dump() + " / " + y->dump();
            for (std::size_t i = 0; i < x->size(); ++i)
                pending.emplace_back(&(*x)[i], &(*y)[i]);
        } else if (*x != *y) {
            return "values " + x->dump() + " / " + y->dump();
        }
    }
    return {};
}

// A text's bytes written so that every one of them can be read back from a test log.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without the cast a byte from 0x80 up could be negative where char is signed: it would be
        // printed as FFFFFFC3 and not as C3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Four characters and the closing zero fit with room to spare.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// Random JSON-like texts that lean on the places a reader gets wrong: numbers at the edges of their kinds, every
// escape, surrogate halves paired and alone, UTF-8 of every width, whitespace of every kind, deep nesting, repeated
// keys, and now and then a byte order mark or a zero byte with something after it.
class TextMaker {
public:
    // The engine's sequence is fixed by the C++ standard and no library distribution is used, so a
    // seed gives the same texts in each run.
    explicit TextMaker(std::uint64_t seed) : m_random(seed) {}

    // n must not be 0, as it is the divisor. The slight bias of the remainder does not matter for
    // test texts.
    std::size_t below(std::size_t n) { return std::size_t(m_random() % n); }
    // True about once in oneIn draws, so chance(40) is rare and chance(2) is a coin toss.
    bool chance(std::size_t oneIn) { return below(oneIn) == 0; }
    // Taking the array by reference lets the compiler find its length, so a table can grow without
    // a count to keep in step.
    template <class T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

    // Puts together an optional byte order mark, space, one value, more space and, now and then, a
    // tail that starts with a zero byte. The result is not always acceptable: numbers may be too
    // large, the nesting may pass the limit and the tail may hold more text.
    std::string document() {
        std::string out;
        // The mark goes before the first space because it is one only at the very start of a text.
        if (chance(40))
            out += "\xEF\xBB\xBF";
        space(out);
        if (chance(30)) {
            // Around the depth limit, of lists and objects mixed.
            const std::size_t depth = jsonDepthLimit - 3 + below(6);
            std::string closers;
            for (std::size_t i = 0; i < depth; ++i) {
                if (chance(2)) {
                    out += "{\"k\":";
                    closers += '}';
                } else {
                    out += '[';
                    closers += ']';
                }
            }
            value(out, 3);
            // The closers were collected in the order of the openers and are added backwards, so
            // the innermost container closes first.
            out.append(closers.rbegin(), closers.rend());
        } else {
            value(out, 0);
        }
        space(out);
        // The lengths have to be given: a std::string made from the bare literal would stop at the
        // zero byte and add nothing.
        if (chance(40))
            out += chance(2) ? std::string("\0", 1) : std::string("\0 x", 3);
        return out;
    }

    // A copy with one byte changed, added or taken away, the new byte one that matters to a reader more often than not.
    std::string mutated(const std::string& text) {
        // Bytes with a role in JSON's grammar or in UTF-8, so that a single change is likely to
        // alter how the text is read.
        static const char telling[] = {'"',    '\\',   '0',    '9',    'e',    'E',    '-',    '+',    '.',
                                       ',',    ':',    '[',    ']',    '{',    '}',    ' ',    'u',    'n',
                                       't',    'f',    '\x80', '\xBF', '\xC0', '\xC2', '\xE0', '\xED', '\xEF',
                                       '\xF0', '\xF4', '\xF5', '\xFF', '\x01', '\x1F', '\x7F', '\0'};
        // Broken UTF-8 of the kinds the named rows further down list, such as overlong forms,
        // encoded surrogates and cut sequences, together with two unfinished unicode escapes.
        static const char* const badSequences[] = {"\xED\xA0\x80",
                                                   "\xED\xBF\xBF",
                                                   "\xC0\xAF",
                                                   "\xC1\xBF",
                                                   "\xE0\x80\xAF",
                                                   "\xE0\x9F\xBF",
                                                   "\xF0\x8F\xBF\xBF",
                                                   "\xF4\x90\x80\x80",
                                                   "\xF5\x80\x80\x80",
                                                   "\xC2",
                                                   "\xE4\xB8",
                                                   "\xF0\x9F\x98",
                                                   "\x80",
                                                   "\\u12",
                                                   "\\ud83d\\u"};
        std::string out = text;
        // One time in three the byte is any of the 256, otherwise one from the table.
        const char byte = chance(3) ? char(below(256)) : pick(telling);
        // The place may be one past the last byte. That is fine for an insertion, while the cases
        // that change or remove a byte test for it first and then leave the text as it was. This
        // also covers an empty text.
        const std::size_t at = below(out.size() + 1);
        switch (below(5)) {
        case 0:
            if (at < out.size())
                out[at] = byte;
            break;
        case 1:
            out.insert(out.begin() + std::ptrdiff_t(at), byte);
            break;
        case 2:
            if (at < out.size())
                out.erase(at, 1);
            break;
        case 3:
            // Flips one of the eight bits, which gives a near neighbour: a quote, 0x22, with its
            // lowest bit flipped becomes 0x23.
            if (at < out.size())
                out[at] = char(out[at] ^ (1 << below(8)));
            break;
        default:
            out.insert(at, pick(badSequences));
            break;
        }
        return out;
    }

private:
    void space(std::string& out) {
        // Three of the eight choices are empty, so many gaps have no space at all. The others use
        // only the four characters that JSON counts as whitespace.
        static const char* const spaces[] = {"", "", "", " ", "\t", "\n", "\r\n", " \t \n\r "};
        out += pick(spaces);
    }

    // Appends one random value and calls itself for the contents of lists and objects. Beyond
    // depth 4 only the first four kinds can be drawn, which are scalars, so the recursion ends:
    // from depth 0 at most five containers nest.
    void value(std::string& out, int depth) {
        const std::size_t kind = depth > 4 ? below(4) : below(7);
        switch (kind) {
        case 0:
            out += pick({"null", "true", "false"});
            break;
        case 1:
            integer(out);
            break;
        case 2:
            real(out);
            break;
        case 3:
            text(out);
            break;
        case 4:
        case 5: {
            const bool object = kind == 4;
            out += object ? '{' : '[';
            // A quarter of the containers are empty. Of the rest, one in ten has up to 24 entries
            // and the others up to 5, so wide ones turn up as well.
            const std::size_t count = chance(4) ? 0 : 1 + below(chance(10) ? 24 : 5);
            // Holds the raw text of each key made for this object, quotes and escapes included, so
            // that one can be written again unchanged.
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < count; ++i) {
                if (i)
                    out += ',';
                space(out);
                if (object) {
                    // From the second member on, about one key in six repeats an earlier one,
                    // which exercises the rule that the last value wins.
                    if (!keys.empty() && chance(6)) {
                        out += keys[below(keys.size())];
                    } else {
                        std::string key;
                        text(key);
                        keys.push_back(key);
                        out += key;
                    }
                    space(out);
                    out += ':';
                    space(out);
                }
                value(out, depth + 1);
                space(out);
            }
            // The loop wrote nothing for an empty container, so the space between its brackets is
            // added here.
            if (count == 0)
                space(out);
            out += object ? '}' : ']';
            break;
        }
        // The seventh draw gives a text again, so texts are twice as likely as any other single
        // kind while containers are still allowed.
        default:
            text(out);
            break;
        }
    }

    // For choices written in place. The list ends with the call, but the literals it points to
    // last for the whole run, so the pointer may be returned.
    const char* pick(std::initializer_list<const char*> items) { return items.begin()[below(items.size())]; }

    // With leadingZero false the first digit is 1 to 9, since JSON allows no further digits after
    // a leading zero in the whole part. Fractions and exponents may start with 0.
    void digits(std::string& out, std::size_t count, bool leadingZero = true) {
        for (std::size_t i = 0; i < count; ++i)
            out += char('0' + ((i == 0 && !leadingZero) ? 1 + below(9) : below(10)));
    }

    void integer(std::string& out) {
        // Values on both sides of the 64-bit ranges: 9223372036854775807 is the last signed one,
        // 9223372036854775808 needs the unsigned kind, and 18446744073709551616 fits neither and
        // is read as a real.
        static const char* const edges[] = {"0",
                                            "-0",
                                            "1",
                                            "-1",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775807",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "-18446744073709551615",
                                            "99999999999999999999",
                                            "100000000000000000000",
                                            "4294967296",
                                            "-2147483649"};
        if (chance(2)) {
            out += pick(edges);
            return;
        }
        if (chance(3))
            out += '-';
        // One time in three up to 22 digits are drawn, more than the 20 of the largest unsigned
        // value, so some of these overflow too. The rest have up to 6.
        digits(out, 1 + below(chance(3) ? 22 : 6), false);
    }

    void real(std::string& out) {
        // Texts where rounding decides the result: 1.7976931348623158e308 still rounds to the
        // largest double, while 1.7976931348623159e308 goes past it and is refused. With a huge
        // exponent, 0 stays zero, 1 overflows and a negative exponent gives zero.
        static const char* const edges[] = {"-0.0",
                                            "0.0",
                                            "-0e0",
                                            "4.9e-324",
                                            "5e-324",
                                            "2.4703282292062328e-324",
                                            "2.4703282292062327e-324",
                                            "2.2250738585072011e-308",
                                            "2.2250738585072014e-308",
                                            "1.7976931348623157e308",
                                            "1.7976931348623158e308",
                                            "1.7976931348623159e308",
                                            "-1.7976931348623159e308",
                                            "1e308",
                                            "1e309",
                                            "-1e309",
                                            "1e-400",
                                            "-1e-400",
                                            "0e99999999999999999999",
                                            "1e99999999999999999999",
                                            "1e-99999999999999999999",
                                            "0.000000000000000000001e-310",
                                            "100000000000000000000000e-345",
                                            "9007199254740993",
                                            "9007199254740993.0",
                                            "0.1",
                                            "1E+2",
                                            "1e-0"};
        if (chance(2)) {
            out += pick(edges);
            return;
        }
        if (chance(3))
            out += '-';
        // A zero whole part stands alone, as 0 followed by more digits is not a JSON number.
        if (chance(3))
            out += '0';
        else
            digits(out, 1 + below(chance(4) ? 25 : 4), false);
        // Two in three get a fraction and half get an exponent. When neither is drawn, the text is
        // a plain integer and is read as one.
        if (chance(3) == false) {
            out += '.';
            digits(out, 1 + below(chance(4) ? 20 : 4));
        }
        if (chance(2)) {
            out += chance(2) ? 'e' : 'E';
            if (chance(2))
                out += chance(2) ? '+' : '-';
            // Up to four digits reach 9999, far outside a double's range, so both overflow and
            // underflow to zero come up.
            digits(out, 1 + below(4));
        }
    }

    void text(std::string& out) {
        // Each piece is whole in itself: a character, an escape or a group of surrogate escapes.
        // Joined texts are therefore valid UTF-8 until mutated() damages them. Lone halves are
        // among the pieces and can pair up by chance when a high one lands right before a low one.
        static const char* const pieces[] = {"a",
                                             "Z",
                                             " ",
                                             "~",
                                             "\x7F",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\b",
                                             "\\f",
                                             "\\n",
                                             "\\r",
                                             "\\t",
                                             "\\u0000",
                                             "\\u001f",
                                             "\\u0041",
                                             "\\u00e9",
                                             "\\u4E2D",
                                             "\\uffff",
                                             "\\uFFFD",
                                             "\\ud83d\\ude00",
                                             "\\uD800\\uDC00",
                                             "\\udbff\\udfff",
                                             "\\ud83d",
                                             "\\ude00",
                                             "\\ud800\\u0041",
                                             "\\udc00\\ud800",
                                             "\xC2\x80",
                                             "\xC3\xA9",
                                             "\xDF\xBF",
                                             "\xE0\xA0\x80",
                                             "\xE4\xB8\xAD",
                                             "\xED\x9F\xBF",
                                             "\xEE\x80\x80",
                                             "\xEF\xBF\xBF",
                                             "\xF0\x90\x80\x80",
                                             "\xF0\x9F\x98\x80",
                                             "\xF4\x8F\xBF\xBF",
                                             "墨舟",
                                             "雨夜"};
        out += '"';
        // A fifth of the texts are empty. Of the others, one in eight has up to 40 pieces and the
        // rest up to 6.
        const std::size_t count = chance(5) ? 0 : 1 + below(chance(8) ? 40 : 6);
        for (std::size_t i = 0; i < count; ++i) {
            if (chance(4)) {
                // A run of plain letters, the common case.
                for (std::size_t n = 1 + below(12); n > 0; --n)
                    out += char('a' + below(26));
            } else {
                out += pick(pieces);
            }
        }
        out += '"';
    }

    // Each draw moves this one generator on, so adding or removing a draw anywhere changes the
    // texts that follow.
    std::mt19937_64 m_random;
};
} // namespace

class JsonValuesTest : public QObject {
    Q_OBJECT

private slots:
    void equality_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("keys in another order") << R"({"a":1,"b":{"x":[1,2],"y":null}})"
                                               << R"({"b":{"y":null,"x":[1,2]},"a":1})" << true;
        // Here numbers are equal by value, whatever their kind. The difference function above is
        // stricter and tells the two apart.
        QTest::newRow("integer and real") << R"({"n":1})"
                                          << R"({"n":1.0})" << true;
        QTest::newRow("list order matters") << "[1,2]"
                                            << "[2,1]" << false;
        QTest::newRow("a key more") << R"({"a":1})"
                                    << R"({"a":1,"b":2})" << false;
        QTest::newRow("same size, other key") << R"({"a":1,"b":2})"
                                              << R"({"a":1,"c":2})" << false;
        QTest::newRow("deep difference") << R"({"a":{"b":{"c":[{"d":1}]}}})"
                                         << R"({"a":{"b":{"c":[{"d":2}]}}})" << false;
        QTest::newRow("text and number") << R"({"a":"1"})"
                                         << R"({"a":1})" << false;
        // Both are empty, so only the kind can tell them apart.
        QTest::newRow("object and list") << "{}"
                                         << "[]" << false;
    }
    void equality() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const Json x = Json::parse(a.toStdString());
        const Json y = Json::parse(b.toStdString());
        // Compared both ways round: a comparison that looked up only the left side's keys would
        // miss the extra b in the row with a key more.
        QCOMPARE(json::equal(x, y), equal);
        QCOMPARE(json::equal(y, x), equal);
    }

    // Records holding JSON compare it by content: the same data with its keys in another order is the same result.
    void apiResultsCompareTheirDataByContent() {
        const ApiResult a = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"id":7,"name":"墨"}})"));
        const ApiResult b = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"name":"墨","id":7}})"));
        // Has another id, so an == that ignored the data would not pass.
        const ApiResult c = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"name":"墨","id":8}})"));
        QVERIFY(a == b);
        QVERIFY(!(a == c));
    }

    void parseRefusesWhatNestsTooDeeply_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Read only for accepted texts; the 0 in the refused rows is a filler.
        QTest::addColumn<int>("depth");
        const int limit = int(jsonDepthLimit);
        // The limit itself is still accepted, and one level more is the first to be refused.
        QTest::newRow("lists at the limit") << QByteArray::fromStdString(nested(jsonDepthLimit)) << true << limit;
        QTest::newRow("lists past the limit") << QByteArray::fromStdString(nested(jsonDepthLimit + 1)) << false << 0;
        // Each round opens one object, and the innermost holds the scalar 1, which adds no depth.
        // Wrapping the result once more gives the smallest refused text.
        std::string objects;
        for (std::size_t i = 0; i < jsonDepthLimit; ++i)
            objects += R"({"a":)";
        objects += "1" + std::string(jsonDepthLimit, '}');
        QTest::newRow("objects at the limit") << QByteArray::fromStdString(objects) << true << limit;
        QTest::newRow("objects past the limit") << QByteArray::fromStdString(R"({"a":)" + objects + "}") << false << 0;
        QTest::newRow("10,000 deep") << QByteArray::fromStdString(nested(10'000)) << false << 0;
        // Nothing closes here, so a parser that called itself for each opener would go 10,000
        // calls deep before it met the end.
        QTest::newRow("10,000 deep, unclosed") << QByteArray(10'000, '[') << false << 0;
        QTest::newRow("not JSON") << QByteArray("{oops") << false << 0;
        QTest::newRow("trailing text") << QByteArray("{} x") << false << 0;
        // A scalar opens no container, so its depth is 0.
        QTest::newRow("a scalar") << QByteArray("2.0") << true << 0;
    }
    void parseRefusesWhatNestsTooDeeply() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(int, depth);
        const std::optional<Json> value = json::parse(std::string_view(text.constData(), std::size_t(text.size())));
        QCOMPARE(value.has_value(), accepted);
        if (value)
            QCOMPARE(json::depth(*value), std::size_t(depth));
    }

    // A reply is parsed on the UI thread: an object of many members must cost about as much as a list of the same
    // values (the thread's processor time of each, side by side).
    void aWideObjectParsesInLinearTime() {
        constexpr int members = 40000;
        std::string object = "{";
        std::string list = "[";
        for (int i = 0; i < members; ++i) {
            // The object's member and the list's item at the same place have the same value, so
            // the two texts differ only in the keys and the time between them is the cost of the
            // keys.
            const std::string value = "{\"assetId\":" + std::to_string(i + 1) + "}";
            object += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + value;
            list += (i ? "," : "") + value;
        }
        object += "}";
        list += "]";
        const qint64 start = test::threadCpuMs();
        const std::optional<Json> listed = json::parse(list);
        const qint64 middle = test::threadCpuMs();
        const std::optional<Json> value = json::parse(object);
        const qint64 listTime = middle - start;
        // The bound below is four times the list's time plus 300 ms, the fixed part leaving room
        // for a coarse clock and small times: a list of 50 ms allows the object 500 ms.
        const qint64 objectTime = test::threadCpuMs() - middle;
        QVERIFY(listed && value);
        QCOMPARE(value->size(), std::size_t(members));
        // The first and last keys show that the order of the text is kept, and the one in the
        // middle that lookup works: key 20000 holds 20001, because the ids start at 1.
        QCOMPARE(value->begin().key(), std::string("0"));
        QCOMPARE(std::prev(value->end()).key(), std::to_string(members - 1));
        QCOMPARE(value->at(std::to_string(members / 2)).at("assetId").get<int>(), members / 2 + 1);
        // A member-by-member search takes a hundred times the list's time here; one pass about as long as the list.
        QVERIFY2(objectTime <= 4 * listTime + 300,
                 qPrintable(QStringLiteral("object %1 ms, list %2 ms").arg(objectTime).arg(listTime)));
    }

    void repeatedKeysKeepTheFirstPlaceAndTheLastValue_data() {
        // The same rule is checked with few and with many members, so it must not depend on the
        // size of the object.
        QTest::addColumn<int>("members");
        QTest::newRow("a small object") << 3;
        QTest::newRow("a wide object") << 40;
    }
    void repeatedKeysKeepTheFirstPlaceAndTheLastValue() {
        QFETCH(int, members);
        // With 3 members the text is {"k":1,"m0":0,"m1":1,"m2":2,"k":2,"z":3}. The k stays in
        // front and takes the value 2, which leaves five different keys, members + 2.
        std::string text = "{\"k\":1";
        for (int i = 0; i < members; ++i)
            text += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
        text += ",\"k\":2,\"z\":3}";
        const std::optional<json::Tape> tape = json::Tape::parse(text);
        QVERIFY(tape);
        // Lookup by key on the tape has to give the last value too, and the conversion below has
        // to merge the two k members as the library does.
        QCOMPARE(tape->root().field("k").get<std::int64_t>(), 2);
        QCOMPARE(tape->root().toJson().dump(), Json::parse(text).dump());
        const std::optional<Json> value = json::parse(text);
        QVERIFY(value);
        QCOMPARE(value->size(), std::size_t(members + 2));
        QCOMPARE(value->begin().key(), std::string("k"));
        QCOMPARE(value->at("k").get<int>(), 2);
        QCOMPARE(std::prev(value->end()).key(), std::string("z"));
        QCOMPARE(value->dump(), Json::parse(text).dump());
    }

    // The decoder reads exactly what the library's strict parser reads, to the same value: the kind of every number,
    // the bytes of every text, the order of every member; and refuses what it refuses.
    void parseReadsWhatTheLibraryReads_data() {
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, QByteArray text) { QTest::newRow(name) << text; };
        row("an object of every kind",
            R"( {"s":"墨舟","i":-7,"u":7,"f":2.5,"e":1E3,"t":true,"n":null,"l":[1,[2,{}],[]]} )");
        row("a bare scalar", "2");
        row("a bare text", R"("a")");
        row("spaces of every kind", " \t\r\n[ 1 ,\t2 ]\n");
        row("escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u4e2d\\ud83d\\ude00\\u0000\"]");
        row("texts of every width", "[\"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x7F\"]");
        row("a byte order mark", "\xEF\xBB\xBF{\"a\":1}");
        row("integers at their edges", "[9223372036854775807,-9223372036854775808,18446744073709551615]");
        // Integers outside both 64-bit ranges are not refused: the library reads them as reals,
        // and the kind is compared as well as the value.
        row("integers past them", "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]");
        row("numbers of every shape", "[0,-0,0.0,-0.5,1e5,1E+5,1e-5,12.75e-2,4.9e-324,1.7976931348623157e308]");
        // Numbers too small for a double become zero and are accepted, with their sign kept, while
        // the ones too large further down are refused.
        row("a number too small to show", "[1e-400,-1e-400,0.000001e-330]");
        row("a repeated key", R"({"a":1,"b":2,"a":3})");
        row("empty containers", R"({"a":{},"b":[],"c":[{}]})");
        // No value at all is a refusal and is not read as null.
        row("empty", "");
        row("only spaces", "  ");
        row("a number too large", "[1e400]");
        row("a negative number too large", "-1e999");
        row("a leading zero", "01");
        row("a lone minus", "-");
        row("a point without digits", "1.");
        row("an exponent without digits", "1e+");
        row("a leading plus", "+1");
        row("a trailing comma in a list", "[1,]");
        row("a trailing comma in an object", R"({"a":1,})");
        row("a missing colon", R"({"a" 1})");
        row("a key that is no text", "{1:2}");
        row("an unclosed list", "[1,2");
        row("an unclosed object", R"({"a":1)");
        row("an unclosed text", "[\"abc");
        row("a closer of the other kind", "[1}");
        row("two values", "1 2");
        row("text after the value", R"({"a":1}x)");
        row("a control character in a text", "[\"a\x01\"]");
        row("a raw new line in a text", "[\"a\nb\"]");
        row("an unknown escape", "[\"\\x\"]");
        row("a short unicode escape", "[\"\\u12\"]");
        row("a broken byte sequence", "[\"\xC3\x28\"]");
        row("an overlong encoding", "[\"\xC0\xAF\"]");
        row("an encoded surrogate", "[\"\xED\xA0\x80\"]");
        row("a code point past the last", "[\"\xF4\x90\x80\x80\"]");
        row("a cut sequence", "[\"\xE4\xB8\"]");
        row("a three-byte sequence with a bad middle byte", "[\"\xE4\x28\xAD\"]");
        row("a three-byte sequence with a bad last byte", "[\"\xE4\xB8\x28\"]");
        row("a three-byte sequence ending in a lead byte", "[\"\xEF\xBF\xC3\xA9\"]");
        row("an overlong three-byte encoding", "[\"\xE0\x80\xAF\"]");
        row("three-byte sequences back to back", "[\"\xE1\x80\x80\xEC\xBF\xBF\xEE\x80\x80\xEF\xBF\xBD\"]");
        row("a byte outside a text", "[1]\xC3\xA9");
        row("a half byte order mark", "\xEF\xBB{}");
        row("a misspelt literal", "[tru]");
        row("a literal cut short", "nul");
        // The length is given because QByteArray would otherwise stop at the zero byte and the row
        // would test plain [1].
        row("a zero byte after the value", QByteArray("[1]\0", 4));
        row("a zero byte before more", QByteArray("[1] \0x", 6));
        row("a zero byte inside a list", QByteArray("[1,\0]", 5));
        row("a zero byte in a text", QByteArray("[\"a\0\"]", 6));
        row("a unicode escape cut by the end", "\"\\u12");
        row("a surrogate pair cut by the end", "\"\\ud83d\\ude0");
        row("a byte sequence cut by the end", "\"\xF0\x9F\x98");
        row("a three-byte sequence cut by the end", "\"\xE4\xB8");
        row("a point before any digit", ".5");
        row("an exponent cut by the end", "1e");
        row("the first integer past the signed ones", "9223372036854775808");
    }
    void parseReadsWhatTheLibraryReads() {
        QFETCH(QByteArray, text);
        // The length comes from the array and not from a closing zero, so zero bytes belong to the
        // text that is read.
        const std::string_view view(text.constData(), std::size_t(text.size()));
        std::optional<Json> expected;
        // Here the library reads the text as it stands, and its exception leaves expected empty,
        // meaning refused. A complete but unpaired surrogate escape therefore has no place in
        // these rows: the library refuses it and the decoder does not.
        try {
            expected = Json::parse(view);
        } catch (const Json::exception&) {
        }
        const std::optional<Json> value = json::parse(view);
        QCOMPARE(bool(value), bool(expected));
        // The tape accepts the same texts, to the same values.
        const std::optional<json::Tape> tape = json::Tape::parse(view);
        QCOMPARE(bool(tape), bool(expected));
        // Refused by all three readers, so there is no value left to compare.
        if (!value)
            return;
        QCOMPARE(difference(tape->root().toJson(), *expected), std::string());
        // The dump tells 2 from 2.0 and keeps member order; the types of the numbers are compared as well.
        QCOMPARE(value->dump(), expected->dump());
        // Walks both values in pairs without recursion. The dumps were equal, or the slot would
        // have ended, so the containers match in size.
        std::vector<std::pair<const Json*, const Json*>> pending{{&*value, &*expected}};
        while (!pending.empty()) {
            const auto [x, y] = pending.back();
            pending.pop_back();
            QCOMPARE(int(x->type()), int(y->type()));
            if (x->is_number_float())
                QCOMPARE(std::signbit(x->get<double>()), std::signbit(y->get<double>()));
            if (x->is_structured()) {
                // One end test is enough for both iterators because the sizes are the same.
                auto yi = y->begin();
                for (auto xi = x->begin(); xi != x->end(); ++xi, ++yi)
                    pending.emplace_back(&*xi, &*yi);
            }
        }
    }

    // Generated texts and damaged copies of them (cut at every byte for some, a byte changed, added or taken away for
    // all) are read by the decoder exactly as the library reads them, refused or to the same value; texts are read
    // one after another on this thread, so anything a refused one left behind shows in the next.
    void parseAgreesWithTheLibraryOnGeneratedTexts() {
        // The fixed seed makes each run read the same texts, so a disagreement can be seen again.
        TextMaker maker(20261219);
        std::size_t checked = 0;
        std::size_t accepted = 0;
        std::size_t refused = 0;
        std::vector<std::string> disagreements;
        // Reads one text with the library, the decoder and the tape, and notes the first
        // disagreement. Whether the text is accepted is settled before any value is compared,
        // because expected may only be dereferenced when the library accepted it.
        const auto check = [&](const std::string& text, std::size_t maxDepth) {
            ++checked;
            const std::optional<Json> expected = libraryRead(text, maxDepth);
            const std::optional<Json> value = json::parse(text, maxDepth);
            const std::optional<json::Tape> tape = json::Tape::parse(text, maxDepth);
            std::string why;
            if (bool(value) != bool(expected))
                why = value ? "the decoder accepts what the library refuses"
                            : "the decoder refuses what the library accepts";
            else if (bool(tape) != bool(expected))
                why = tape ? "the tape accepts what the library refuses" : "the tape refuses what the library accepts";
            else if (value)
                why = difference(*value, *expected);
            // An empty reason here means that the tape and the library agreed on accepting, so a
            // tape implies an expected value.
            if (why.empty() && tape)
                why = difference(tape->root().toJson(), *expected);
            // Conversion to Json and lookup by key are separate ways to read a tape, so both are
            // compared.
            if (why.empty() && tape)
                why = lookUpDifference(tape->root(), *expected);
            (value ? accepted : refused) += 1;
            // Eight examples are enough to see a pattern; more would only fill the log.
            if (!why.empty() && disagreements.size() < 8)
                disagreements.push_back(why + " (depth limit " + std::to_string(maxDepth) + "): \"" + shown(text) +
                                        "\"");
        };
        // Each of the 2,400 documents is read once whole and in three damaged copies, 9,600
        // readings before the cuts are added.
        for (int i = 0; i < 2400; ++i) {
            const std::string text = maker.document();
            // One document in eight gets a limit of 0 to 3, so that ordinary texts meet it too.
            // With 0 only scalars are accepted.
            const std::size_t maxDepth = maker.chance(8) ? maker.below(4) : jsonDepthLimit;
            check(text, maxDepth);
            // Each copy is made from the undamaged text, so it carries a single change.
            for (int m = 0; m < 3; ++m)
                check(maker.mutated(text), maxDepth);
            // Every thirtieth document, when short, is also read at each shorter length from empty
            // up to one byte less than whole. The bound of 400 keeps this from taking most of the
            // time, as a text of n bytes costs n readings of up to n bytes.
            if (i % 30 == 0 && text.size() < 400)
                for (std::size_t cut = 0; cut < text.size(); ++cut)
                    check(text.substr(0, cut), maxDepth);
        }
        // The disagreements are logged first because the check below ends the slot and shows only
        // the first of them.
        for (const std::string& line : disagreements)
            qWarning("%s", line.c_str());
        QVERIFY2(disagreements.empty(),
                 qPrintable(QString::fromStdString(disagreements.empty() ? "" : disagreements[0])));
        // Both sides are exercised, or agreeing would prove nothing.
        QVERIFY2(accepted > checked / 5 && refused > checked / 5,
                 qPrintable(QStringLiteral("%1 accepted, %2 refused of %3").arg(accepted).arg(refused).arg(checked)));
    }

    // A tape answers a reader as the parsed value does: kinds, numbers as each kind, texts with their escapes
    // decoded, members by key (a missing one is null), items in order.
    void aTapeAnswersAsTheParsedValue() {
        // The raw string keeps the backslash, so the n after it is a JSON escape that the tape has
        // to decode.
        const std::string text = R"({"s":"墨\n舟","plain":"ab","i":-7,"u":7,"f":2.5,"t":true,"n":null,)"
                                 R"("l":[1,{"k":"v"},[]],"o":{}})";
        const std::optional<json::Tape> tape = json::Tape::parse(text);
        QVERIFY(tape);
        const json::TapeValue root = tape->root();
        QVERIFY(root.is_object());
        QCOMPARE(root.size(), std::size_t(9));
        QCOMPARE(root.field("s").text(), std::string_view("墨\n舟"));
        QCOMPARE(root.field("plain").text(), std::string_view("ab"));
        // Seven with a minus is a signed integer and without one an unsigned integer, as in the
        // library.
        QVERIFY(root.field("i").is_number_integer() && !root.field("i").is_number_unsigned());
        QCOMPARE(root.field("i").get<std::int64_t>(), std::int64_t(-7));
        QVERIFY(root.field("u").is_number_unsigned());
        // get converts between the kinds of number: the unsigned 7 is asked for as a double.
        QCOMPARE(root.field("u").get<double>(), 7.0);
        QVERIFY(root.field("f").is_number_float() && !root.field("f").is_number_integer());
        QCOMPARE(root.field("f").get<double>(), 2.5);
        QVERIFY(root.field("t").is_boolean() && root.field("t").get<bool>());
        QVERIFY(root.field("n").is_null() && root.field("missing").is_null());
        // Looking up a member in a text gives null, as a missing key does, so lookups can be
        // chained without testing each step.
        QVERIFY(root.field("s").field("s").is_null());
        const json::TapeValue list = root.field("l");
        QCOMPARE(list.size(), std::size_t(3));
        std::vector<std::string> kinds;
        // Only objects and lists are told apart here; what remains is called a number, which fits
        // the first item.
        for (const json::TapeValue item : list)
            kinds.push_back(item.is_object() ? "object" : item.is_array() ? "list" : "number");
        QCOMPARE(kinds, (std::vector<std::string>{"number", "object", "list"}));
        std::vector<std::string_view> keys;
        for (auto member = root.begin(); member != root.end(); ++member)
            keys.push_back(member.key());
        QCOMPARE(keys.front(), std::string_view("s"));
        QCOMPARE(keys.back(), std::string_view("o"));
        QCOMPARE(keys.size(), std::size_t(9));
        QVERIFY(root.field("o").is_object() && root.field("o").size() == 0);
        QCOMPARE(root.toJson().dump(), Json::parse(text).dump());
        // Members asked for in any order, missing ones and other objects between, are found as in order.
        const Json parsedText = Json::parse(text);
        // The second item of the list, {"k":"v"}, is the other object looked into between the
        // lookups on the root.
        const json::TapeValue inner = *++list.begin();
        // The keys go backwards, repeat and miss, with a lookup in the inner object each time. A
        // tape that remembered where the last lookup ended and started from there would show a
        // stale place here.
        for (const char* key : {"o", "s", "missing", "l", "l", "f", "i", "u", "plain", "t", "n", "s", "o"}) {
            const std::string expected = parsedText.contains(key) ? parsedText.at(key).dump() : std::string("null");
            QCOMPARE(root.field(key).toJson().dump(), expected);
            QCOMPARE(inner.field("k").text(), std::string_view("v"));
        }
    }

    // An object's or list's source is its text from bracket to bracket, wherever it stands; a scalar has none.
    void aContainerKnowsItsSourceText() {
        const std::string text = "\xEF\xBB\xBF [ {\"a\" : [1, \"x\\\"]\"] } , [] ,{\"b\":{}}]  ";
        const std::optional<json::Tape> tape = json::Tape::parse(text);
        QVERIFY(tape);
        const json::TapeValue root = tape->root();
        // The byte order mark takes three bytes and a blank one, so the list starts at 4. With the
        // two blanks at the end, six bytes lie outside the brackets.
        QCOMPARE(root.source(), std::string_view(text).substr(4, text.size() - 6));
        std::vector<std::string_view> items;
        for (const json::TapeValue item : root)
            items.push_back(item.source());
        // The first item holds an escaped quote and then a closing bracket inside a text, where a
        // plain search for brackets would stop too early. Blanks within an item are kept as
        // written, and those around it are left out.
        QCOMPARE(items, (std::vector<std::string_view>{"{\"a\" : [1, \"x\\\"]\"] }", "[]", "{\"b\":{}}"}));
        const json::TapeValue list = (*root.begin()).field("a");
        QCOMPARE(list.source(), std::string_view("[1, \"x\\\"]\"]"));
        // A scalar and a missing member have no brackets, so both give an empty view.
        QCOMPARE((*list.begin()).source(), std::string_view());
        QCOMPARE(root.field("missing").source(), std::string_view());
    }

    // Texts parsed one after another share the parser's scratch room: what a refused one left open is not found in
    // the next.
    void aRefusedTextLeavesNothingForTheNext() {
        // This text ends with five containers still open. The next one is refused for its depth,
        // with as many open as the limit allows.
        QVERIFY(!json::parse(R"({"a":[1,2,{"b":[3,{"c":4)"));
        QVERIFY(!json::parse(nested(jsonDepthLimit + 1)));
        // A container left over from the refused texts would show here as a wrong parent or an
        // extra item, so the dump must equal the text.
        const std::optional<Json> value = json::parse(R"({"d":[5,{"e":[6]}],"f":{}})");
        QVERIFY(value);
        QCOMPARE(value->dump(), std::string(R"({"d":[5,{"e":[6]}],"f":{}})"));
    }

    // A text whose reading fails to allocate, at whichever allocation, is refused and leaves the scratch room as empty
    // as a refused text does: the next text reads as itself.
    void aTextCutOffByFullMemoryLeavesNothingForTheNext() {
        // The long text inside does not fit the small buffer that a std::string commonly has of
        // its own, so storing it takes an allocation that can fail too.
        const std::string text = R"({"a":[1,"some text that is not short",{"b":[2,3]}],"c":{"d":[4]},"e":[[5]]})";
        const std::string next = R"([[6],{"f":[7,{"g":8}]},[9],{"h":{"i":[10]}}])";
        bool finished = false;
        // Lets one more allocation succeed in each round until the whole text is read, so that
        // each allocation of the parse is the failing one once. The bound of 1,000 only keeps the
        // loop from running forever.
        for (int allowed = 0; !finished && allowed < 1000; ++allowed) {
            test::failAllocationAfter(allowed);
            const std::optional<Json> value = json::parse(text);
            // Switched off before anything is compared, because dump() and the checks allocate as
            // well.
            test::stopFailingAllocations();
            finished = value.has_value();
            if (value)
                QCOMPARE(value->dump(), text);
            // Read right after the failure on the same thread, so an entry left in the scratch
            // room would spoil this value.
            const std::optional<Json> after = json::parse(next);
            QVERIFY2(after && after->dump() == next,
                     qPrintable(QStringLiteral("after failing at allocation %1: %2")
                                    .arg(allowed)
                                    .arg(QString::fromStdString(after ? after->dump() : "refused"))));
            // The same for a tape, whose open containers wait in room of its own.
            test::failAllocationAfter(allowed);
            const std::optional<json::Tape> tape = json::Tape::parse(text);
            test::stopFailingAllocations();
            // The tape may need another number of allocations than the value, and the loop ends by
            // the value alone. A tape is therefore not required here, but one that comes must be
            // right.
            if (tape)
                QCOMPARE(tape->root().toJson().dump(), text);
            const std::optional<json::Tape> tapeAfter = json::Tape::parse(next);
            QVERIFY(tapeAfter);
            QCOMPARE(tapeAfter->root().toJson().dump(), next);
        }
        // Shows that the loop ended with a complete reading and did not just run out of rounds.
        QVERIFY(finished);
    }

    // The n after the title shows that the rest of the object is still read when a text holds half
    // a pair.
    void unpairedSurrogateEscapesCostOnlyTheirOwnText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("a high half at the end") << QByteArray(R"({"title":"雨\ud83d","n":1})") << u"雨\uFFFD"_s;
        QTest::newRow("a low half alone") << QByteArray(R"({"title":"\ude00夜","n":1})") << u"\uFFFD夜"_s;
        QTest::newRow("a high half before text") << QByteArray(R"({"title":"\ud83dx","n":1})") << u"\uFFFDx"_s;
        // The first high half is followed by another high half and is replaced alone; the second
        // pairs with the low half to give U+1F600.
        QTest::newRow("two high halves") << QByteArray(R"({"title":"\ud83d\ud83d\ude00","n":1})")
                                         << u"\uFFFD\U0001F600"_s;
        QTest::newRow("a pair stays") << QByteArray(R"({"title":"\ud83d\ude00","n":1})") << u"\U0001F600"_s;
        // Two backslashes are one escaped backslash, so ud83d after it is plain text and stays as
        // it is.
        QTest::newRow("an escaped reverse solidus") << QByteArray(R"({"title":"\\ud83d","n":1})") << u"\\ud83d"_s;
        // A lone half in a key does not make the decoder refuse the object or change its
        // neighbours.
        QTest::newRow("in a key") << QByteArray(R"({"title":"a","\udc00":0,"n":1})") << u"a"_s;
    }
    void unpairedSurrogateEscapesCostOnlyTheirOwnText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, title);
        const std::optional<Json> value = json::parse(std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(value->at("title").get<std::string>()), title);
        QCOMPARE(value->at("n").get<int>(), 1);
    }

    // The readers hand the data on without copying it when the caller gives the response up.
    void aResponseGivenUpHasItsDataMovedOut() {
        HttpResponse response;
        response.statusCode = 200;
        response.body = std::make_shared<Json>(parsed(R"({"code":0,"message":"ok","data":{"list":[1,2,3]}})"));
        // Moving a Json list hands over its storage, so the address of an element outlasts a move
        // but not a copy. It has to be taken before the response is given up.
        const Json* first = &response.body->at("data").at("list")[0];
        const Json data = requireApiResultObject(std::move(response), QStringLiteral("L"));
        // Moved, not copied: the elements are the very ones the body held.
        QCOMPARE(&data.at("list")[0], first);

        // A response still shared keeps its body and gives a copy.
        HttpResponse shared;
        shared.statusCode = 200;
        shared.body = std::make_shared<Json>(parsed(R"({"code":0,"message":"ok","data":{"a":1}})"));
        // A second owner of the body: although the other response is given up below, emptying the
        // body would take the data away from this one.
        const HttpResponse keep = shared;
        const Json copy = requireApiResultObject(std::move(shared), QStringLiteral("L"));
        QVERIFY(keep.json()["data"] == copy);

        // The envelope is given up as well, and only the value under data comes back, without code
        // and message.
        Json envelope = parsed(R"({"code":0,"message":"","data":{"a":[1]}})");
        const Json payload = unwrapApiEnvelope(std::move(envelope), QStringLiteral("E"));
        QVERIFY(payload == parsed(R"({"a":[1]})"));
    }
};

// Stands after the class, as does the moc output below it, which needs the complete class because
// Q_OBJECT is used in a .cpp.
MZ_TEST(JsonValuesTest)
#include "JsonValuesTest.moc"
