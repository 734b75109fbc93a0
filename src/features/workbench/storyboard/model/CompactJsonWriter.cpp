/*
 * Writes compact JSON into one growing byte buffer and digests byte runs with SHA-256. Values,
 * keys and opening brackets go through a shared step that decides on the comma, using a stack with
 * one flag per open container and a marker for a key still waiting for its value. Strings are
 * escaped by a free function that works on a raw output pointer, so it also serves callers with
 * their own buffer. The nesting is not checked: the caller must pair begin with end and follow
 * each key with a value.
 */
#include "features/workbench/storyboard/model/CompactJsonWriter.h"

#include <QtEndian>

#include <array>
#include <charconv>
#include <cstring>

namespace mz {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

constexpr std::array<quint32, 64> sha256RoundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the callers
// use 2 to 25.
constexpr quint32 rotateRight(quint32 x, int n) {
    return (x >> n) | (x << (32 - n));
}

// One 64-byte block into the state (FIPS 180-4, 6.2.2).
void sha256Block(std::array<quint32, 8>& state, const uchar* block) {
    std::array<quint32, 64> w;
    for (int i = 0; i < 16; ++i)
        w[i] = qFromBigEndian<quint32>(block + 4 * i);
    // Each word is built from words 2, 7, 15 and 16 places earlier, so the loop must run upwards.
    // The sums wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        const quint32 s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const quint32 s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The binding is a copy, so the old state is still intact for the additions at the end.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        const quint32 t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                           sha256RoundConstants[i] + w[i];
        const quint32 t2 =
            (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift goes from h down to a so that each variable takes its neighbour's old value; e
        // must read d before d is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<quint32, 8> worked{a, b, c, d, e, f, g, h};
    // Adding to the old state, rather than replacing it, is what makes each block's result depend
    // on the blocks before it.
    for (int i = 0; i < 8; ++i)
        state[i] += worked[i];
}

// SHA-256 of bytes in memory, their blocks digested where they lie: QCryptographicHash copies what it is fed into its
// block a byte at a time, a fifth of what the three blocks of a storyboard's reference list cost through it.
std::array<uchar, 32> sha256(QByteArrayView bytes) {
    std::array<quint32, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype left = bytes.size();
    for (; left >= 64; left -= 64, data += 64)
        sha256Block(state, data);
    // The rest, the 0x80 byte, zeros and the length in bits: one block, or two when the length no longer fits.
    std::array<uchar, 128> tail{};
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (left > 0)
        std::memcpy(tail.data(), data, size_t(left));
    tail[size_t(left)] = 0x80;
    // With 55 bytes left, the marker and the 8 length bytes make exactly 64; with 56 they would
    // need 65, so a second block is used.
    const size_t tailSize = left < 56 ? 64 : 128;
    // The length is that of the whole input, not of the tail, and fills the last 8 bytes of the
    // final block.
    qToBigEndian<quint64>(quint64(bytes.size()) * 8, tail.data() + tailSize - 8);
    sha256Block(state, tail.data());
    if (tailSize == 128)
        sha256Block(state, tail.data() + 64);
    std::array<uchar, 32> digest;
    for (int i = 0; i < 8; ++i)
        qToBigEndian<quint32>(state[i], digest.data() + 4 * i);
    return digest;
}

char* writeUnicodeEscape(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    *out++ = hexDigits[(unit >> 12) & 0xF];
    *out++ = hexDigits[(unit >> 8) & 0xF];
    *out++ = hexDigits[(unit >> 4) & 0xF];
    *out++ = hexDigits[unit & 0xF];
    return out;
}

char* writeEscape(char* out, char letter) {
    *out++ = '\\';
    *out++ = letter;
    return out;
}

// Writes one to four bytes without a bounds check: U+20AC becomes E2 82 AC. A lone surrogate must
// be caught before the call, as it would be encoded here like any other three-byte character.
char* writeUtf8(char* out, char32_t codePoint) {
    if (codePoint < 0x80) {
        *out++ = char(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = char(0xC0 | (codePoint >> 6));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xE0 | (codePoint >> 12));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = char(0xF0 | (codePoint >> 18));
        *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

} // namespace

// For {"a":1,"b":2} the first key finds the flag false and sets it, the value 1 only clears the
// key marker, and the second key finds the flag true and writes the comma.
void CompactJsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // With no container open there is nothing to separate, so a top-level value gets no comma.
    if (!m_filled.isEmpty()) {
        if (m_filled.back())
            m_out.append(',');
        m_filled.back() = true;
    }
}

CompactJsonWriter& CompactJsonWriter::beginObject() {
    // Runs before the push, so that the comma and the flag belong to the parent and not to the new
    // object.
    beforeValue();
    m_out.append('{');
    m_filled.append(false);
    return *this;
}

CompactJsonWriter& CompactJsonWriter::endObject() {
    // Needs an open container. The parent's flag was already set when this one began, so nothing
    // is left to update.
    m_filled.removeLast();
    m_out.append('}');
    return *this;
}

CompactJsonWriter& CompactJsonWriter::beginArray() {
    beforeValue();
    m_out.append('[');
    m_filled.append(false);
    return *this;
}

CompactJsonWriter& CompactJsonWriter::endArray() {
    m_filled.removeLast();
    m_out.append(']');
    return *this;
}

CompactJsonWriter& CompactJsonWriter::key(QStringView name) {
    // A key takes the comma in place of its value, which is then written without one.
    beforeValue();
    writeString(name);
    m_out.append(':');
    m_afterKey = true;
    return *this;
}

CompactJsonWriter& CompactJsonWriter::string(QStringView text) {
    beforeValue();
    writeString(text);
    return *this;
}

CompactJsonWriter& CompactJsonWriter::integer(qint64 value) {
    beforeValue();
    // The longest qint64, the lowest negative one, takes 20 characters with its sign, so the
    // conversion cannot run out of room. to_chars writes no terminator, hence the explicit length.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end - digits);
    return *this;
}

CompactJsonWriter& CompactJsonWriter::boolean(bool value) {
    beforeValue();
    m_out.append(value ? QByteArrayView("true") : QByteArrayView("false"));
    return *this;
}

CompactJsonWriter& CompactJsonWriter::null() {
    beforeValue();
    m_out.append("null", 4);
    return *this;
}

void CompactJsonWriter::writeString(QStringView text) {
    // Written in place into room for the longest form, then cut to what was written.
    const qsizetype start = m_out.size();
    // A text of 3 units gets room for 20 bytes; "abc" fills 5 of them and the rest is cut off. The
    // pointer is taken after the resize because growing can move the buffer.
    m_out.resize(start + maxJsonStringBytes(text.size()));
    char* const begin = m_out.data() + start;
    m_out.truncate(start + (writeJsonString(begin, text) - begin));
}

char* writeJsonString(char* out, QStringView text) {
    const qsizetype n = text.size();
    *out++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        // Each continue goes on with the next unit of the loop, so just the units without a short
        // escape reach the code after the switch.
        switch (unit) {
        case u'"':
            out = writeEscape(out, '"');
            continue;
        case u'\\':
            out = writeEscape(out, '\\');
            continue;
        case u'\b':
            out = writeEscape(out, 'b');
            continue;
        case u'\t':
            out = writeEscape(out, 't');
            continue;
        case u'\n':
            out = writeEscape(out, 'n');
            continue;
        case u'\f':
            out = writeEscape(out, 'f');
            continue;
        case u'\r':
            out = writeEscape(out, 'r');
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            out = writeUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // Two units become one four-byte character: D83D DE00 gives F0 9F 98 80. The extra
            // step keeps the low half from being seen again as unpaired.
            out = writeUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out = writeUnicodeEscape(out, unit);
        } else {
            out = writeUtf8(out, unit);
        }
    }
    *out++ = '"';
    return out;
}

QString sha256Hex(QByteArrayView bytes) {
    const std::array<uchar, 32> digest = sha256(bytes);
    // Written straight into the text: no byte array for the digest or its hex form.
    QString hex(qsizetype(digest.size()) * 2, Qt::Uninitialized);
    // The text starts uninitialized, so the loop must fill all 64 characters: two for each of the
    // 32 digest bytes, high half first.
    char16_t* out = reinterpret_cast<char16_t*>(hex.data());
    for (const uchar byte : digest) {
        *out++ = char16_t(hexDigits[byte >> 4]);
        *out++ = char16_t(hexDigits[byte & 0xF]);
    }
    return hex;
}

} // namespace mz
