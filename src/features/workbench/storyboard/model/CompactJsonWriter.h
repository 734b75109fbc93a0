#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace mz {

// Writes JSON compactly, in the order it is given, straight from UTF-16 text: no white space; quotation mark and
// reverse solidus escaped; control characters below U+0020 as \b, \t, \n, \f, \r or \u00xx; an unpaired surrogate
// as \uxxxx (lowercase hex); every other character as its UTF-8 bytes. The storyboard hashes are taken over these
// bytes, so a text that no UTF-8 encoder could carry (a lone surrogate) still hashes as itself.
class CompactJsonWriter {
public:
    CompactJsonWriter& beginObject();
    CompactJsonWriter& endObject();
    CompactJsonWriter& beginArray();
    CompactJsonWriter& endArray();
    // The next value is this member's.
    CompactJsonWriter& key(QStringView name);
    CompactJsonWriter& string(QStringView text);
    CompactJsonWriter& integer(qint64 value);
    CompactJsonWriter& boolean(bool value);
    CompactJsonWriter& null();

    // Room for this many bytes, so a writer of a known size grows once.
    void reserve(qsizetype size) { m_out.reserve(size); }
    const QByteArray& bytes() const { return m_out; }

private:
    void beforeValue();
    void writeString(QStringView text);

    QByteArray m_out;
    // One entry per open container: whether it already holds an element.
    QVarLengthArray<bool, 16> m_filled;
    bool m_afterKey = false;
};

// The most bytes a text takes as a JSON string: six a unit (as \u00xx) and the quotation marks.
constexpr qsizetype maxJsonStringBytes(qsizetype units) {
    return 6 * units + 2;
}
// Writes the text as the writer writes a string, at `out` (room for maxJsonStringBytes), and returns its end.
char* writeJsonString(char* out, QStringView text);

// SHA-256 of the bytes as 64 lowercase hexadecimal characters.
QString sha256Hex(QByteArrayView bytes);

} // namespace mz
