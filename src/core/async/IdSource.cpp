/*
 * Makes random UUIDs from the system generator, and replays scripted ids for tests.
 */
#include "IdSource.h"

#include <QRandomGenerator>

#include <array>

namespace mz {

IdSource::~IdSource() = default;

QString generateUuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    // Cuts each 32-bit word into four bytes, lowest first: byte 6 is words[1] shifted right by 16.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    // Only the high bits are fixed, the rest stay random: 0xab becomes 0x4b here, and 0xff becomes
    // 0xbf below.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.append(QLatin1Char('-'));
        text.append(QLatin1Char(digits[bytes[i] >> 4]));
        text.append(QLatin1Char(digits[bytes[i] & 0x0f]));
    }
    return text;
}

QString ScriptedIdSource::nextId() {
    // Counts scripted ids too: with two given, the third call has index 2 and answers "id-3".
    const int index = m_issued++;
    if (index < m_ids.size())
        return m_ids.at(index);
    return QStringLiteral("id-%1").arg(index + 1);
}

} // namespace mz
