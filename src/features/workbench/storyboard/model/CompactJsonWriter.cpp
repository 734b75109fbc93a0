#include "features/workbench/storyboard/model/CompactJsonWriter.h"

#include <QCryptographicHash>

#include <charconv>

namespace mz {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    out.append("\\u", 2);
    out.append(hexDigits[(unit >> 12) & 0xF]);
    out.append(hexDigits[(unit >> 8) & 0xF]);
    out.append(hexDigits[(unit >> 4) & 0xF]);
    out.append(hexDigits[unit & 0xF]);
}

void appendUtf8(QByteArray& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.append(char(codePoint));
    } else if (codePoint < 0x800) {
        out.append(char(0xC0 | (codePoint >> 6)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.append(char(0xE0 | (codePoint >> 12)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        out.append(char(0xF0 | (codePoint >> 18)));
        out.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        out.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (codePoint & 0x3F)));
    }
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
    m_out.reserve(m_out.size() + text.size() + 2);
    m_out.append('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        switch (unit) {
        case u'"':
            m_out.append("\\\"", 2);
            continue;
        case u'\\':
            m_out.append("\\\\", 2);
            continue;
        case u'\b':
            m_out.append("\\b", 2);
            continue;
        case u'\t':
            m_out.append("\\t", 2);
            continue;
        case u'\n':
            m_out.append("\\n", 2);
            continue;
        case u'\f':
            m_out.append("\\f", 2);
            continue;
        case u'\r':
            m_out.append("\\r", 2);
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            appendUnicodeEscape(m_out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(m_out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUnicodeEscape(m_out, unit);
        } else {
            appendUtf8(m_out, unit);
        }
    }
    m_out.append('"');
}

QString sha256Hex(const QByteArray& bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(bytes);
    // Written straight into the text: no byte array for the digest or its hex form.
    const QByteArrayView digest = hash.resultView();
    QString hex(digest.size() * 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(hex.data());
    for (const char byte : digest) {
        *out++ = char16_t(hexDigits[(uchar(byte) >> 4) & 0xF]);
        *out++ = char16_t(hexDigits[uchar(byte) & 0xF]);
    }
    return hex;
}

} // namespace mz
