/*
 * Converts between time points and ISO 8601 text. The parser walks one cursor, pos, through the
 * text: the small readers check a piece and advance the cursor past it, and the first piece that
 * does not fit ends the parse with nullopt. Range checks come after the whole text has been read,
 * and the zone offset is taken off last.
 */
#include "UtcTime.h"

namespace mz {

namespace {

QString padded(long long value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Reads exactly `count` digits at `pos`.
std::optional<int> digits(QStringView text, qsizetype& pos, int count) {
    // Checked before any indexing; on failure pos stays where it was, since it moves only after
    // all digits have passed.
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    return value;
}

bool expect(QStringView text, qsizetype& pos, char c) {
    if (pos >= text.size() || text[pos] != QLatin1Char(c))
        return false;
    ++pos;
    return true;
}

} // namespace

QString formatUtcIso8601(TimePoint time) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day is never negative even before 1970: one
    // second before the epoch gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> clock{time - day};
    const long long micros = clock.subseconds().count();
    QString text = padded(static_cast<int>(date.year()), 4) + QLatin1Char('-') +
                   padded(static_cast<unsigned>(date.month()), 2) + QLatin1Char('-') +
                   padded(static_cast<unsigned>(date.day()), 2) + QLatin1Char('T') + padded(clock.hours().count(), 2) +
                   QLatin1Char(':') + padded(clock.minutes().count(), 2) + QLatin1Char(':') +
                   padded(clock.seconds().count(), 2) + QLatin1Char('.');
    // 120000 microseconds print as "120", while 120450 print as "120450"; the zero padding keeps
    // 5000 as "005".
    text += micros % 1000 == 0 ? padded(micros / 1000, 3) : padded(micros, 6);
    text += QLatin1Char('Z');
    return text;
}

std::optional<TimePoint> parseUtcIso8601(QStringView text) {
    using namespace std::chrono;
    qsizetype pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-'))
        return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-'))
        return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d || !expect(text, pos, 'T'))
        return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ':'))
        return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ':'))
        return std::nullopt;
    const auto s = digits(text, pos, 2);
    if (!s)
        return std::nullopt;

    long long micros = 0;
    if (pos < text.size() && text[pos] == QLatin1Char('.')) {
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) {
            // Digits after the sixth are counted but not added, so ".1234567" yields 123456
            // without rounding.
            if (count < 6)
                micros = micros * 10 + (text[pos].unicode() - '0');
            ++count;
            ++pos;
        }
        if (count == 0 || count > 9)
            return std::nullopt;
        // Scales a short fraction up to microseconds: ".12" is read as 12 and multiplied by ten
        // four times, giving 120000.
        for (int i = count; i < 6; ++i)
            micros *= 10;
    }

    minutes offset{0};
    if (pos >= text.size())
        return std::nullopt; // no zone: refused
    if (text[pos] == QLatin1Char('Z')) {
        ++pos;
    } else if (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')) {
        const bool negative = text[pos] == QLatin1Char('-');
        ++pos;
        const auto oh = digits(text, pos, 2);
        if (!oh || !expect(text, pos, ':'))
            return std::nullopt;
        const auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours(*oh) + minutes(*om);
        // The sign covers hours and minutes together, so "-05:30" becomes -330 minutes.
        if (negative)
            offset = -offset;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // ok() refuses dates such as 30 February before they are converted to a day count. A seconds
    // field of 60 is refused too, so leap seconds do not parse.
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const TimePoint local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + microseconds(micros);
    // The text holds local time, ahead of UTC by the offset: 08:30 at "+02:00" gives 06:30 UTC.
    return local - offset;
}

} // namespace mz
