#include "features/workbench/storyboard/model/CompactJsonWriter.h"

#include <QCryptographicHash>

#include <charconv>

namespace mz {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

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

void CompactJsonWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_filled.isEmpty()) {
        if (m_filled.back())
            m_out.append(',');
        m_filled.back() = true;
    }
}

CompactJsonWriter& CompactJsonWriter::beginObject() {
    beforeValue();
    m_out.append('{');
    m_filled.append(false);
    return *this;
}

CompactJsonWriter& CompactJsonWriter::endObject() {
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
    m_out.resize(start + maxJsonStringBytes(text.size()));
    char* const begin = m_out.data() + start;
    m_out.truncate(start + (writeJsonString(begin, text) - begin));
}

char* writeJsonString(char* out, QStringView text) {
    const qsizetype n = text.size();
    *out++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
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

QString sha256Hex(const QByteArray& bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return sha256Hex(hash, bytes);
}

QString sha256Hex(QCryptographicHash& sha256, QByteArrayView bytes) {
    sha256.reset();
    sha256.addData(bytes);
    // Written straight into the text: no byte array for the digest or its hex form.
    const QByteArrayView digest = sha256.resultView();
    QString hex(digest.size() * 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(hex.data());
    for (const char byte : digest) {
        *out++ = char16_t(hexDigits[(uchar(byte) >> 4) & 0xF]);
        *out++ = char16_t(hexDigits[uchar(byte) & 0xF]);
    }
    return hex;
}

} // namespace mz
