#pragma once

#include <QString>

namespace mz {

// The segment without surrounding white space; ArgumentError "must not be blank" (argument "segment") when nothing
// is left.
QString requireNonBlankSegment(const QString& segment);

// An id made fit to stand as exactly one path segment: trimmed, not blank, not "." or "..", and percent-encoded
// except for unreserved characters, so that no id can reach another path. Throws ArgumentError otherwise.
QString pathSegment(const QString& id);
QString pathSegment(qint64 id);

} // namespace mz
