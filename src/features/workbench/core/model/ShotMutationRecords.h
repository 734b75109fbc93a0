#pragma once

// The reply of the five shot writes of a script copy and the id-list rules they share.
#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// Read strictly so that a malformed reply fails the write; the client itself uses only the script version.
struct ShotMutationResult {
    qint64 scriptVersion = 0;
    QList<qint64> affectedEpisodeIds;
    // Only with a "shot" object.
    std::optional<qint64> shotId;
    std::optional<qint64> shotNo;
    // Only when the reply has the key.
    std::optional<qint64> deletedCount;
    // Empty when the reply has no such key.
    QList<qint64> shotOrder;

    bool operator==(const ShotMutationResult&) const = default;
};

// The envelope's data of a shot write, `label` being the request's ("shot update", ...): field failures read
// "<label> returned invalid <kind> field <name>", a bad list element "<label>.affectedEpisodeIds[<i>] is invalid".
ShotMutationResult readShotMutationResult(const Json& data, const QString& label);
// Every element an integer of at least 1, else InvalidResponseFailure "<path>[<index>] is invalid".
QList<qint64> readPositiveIdList(const Json& list, const QString& path);
// Not empty, every id at least 1, none twice; else ArgumentError `name` "must contain unique positive identifiers".
void checkUniquePositiveIds(const QList<qint64>& ids, const QString& name);

} // namespace mz
