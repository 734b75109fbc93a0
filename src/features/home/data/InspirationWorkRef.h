#pragma once

#include <QString>

#include <optional>

namespace mz {

// The two families of published works: the service's own and the users'.
enum class InspirationSource { official, userPublish };

QString toString(InspirationSource source);
// "platform_upload" and "user_publish"; any other text is no source.
std::optional<InspirationSource> inspirationSourceOfType(const QString& sourceType);

// Which endpoint family serves a work. An official and a user work may share a numeric id, so the id alone never
// names a work: its text form ("official:7", "user:7") does.
struct InspirationWorkRef {
    InspirationSource source = InspirationSource::userPublish;
    qint64 id = 0;

    // "official:<id>" or "user:<id>".
    QString toString() const;
    // The text form as the service sends it in "workKey"; anything but exactly two parts, a known prefix and a
    // positive decimal id is none.
    static std::optional<InspirationWorkRef> parse(const QString& text);

    bool operator==(const InspirationWorkRef&) const = default;
};

// True when `text` is the plain decimal text of a positive integer (no sign, leading zero or blank).
bool isPlainPositiveDecimal(const QString& text);

} // namespace mz
