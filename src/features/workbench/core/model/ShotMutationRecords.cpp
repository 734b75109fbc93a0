/*
 * Turns the JSON reply of a shot write into a ShotMutationResult and checks lists of ids. Reading
 * stops with an exception at the first bad field, so a caller gets a full result or none. Both
 * list fields of the reply go through readPositiveIdList, which accepts empty lists and repeated
 * ids; checkUniquePositiveIds refuses both.
 */
#include "ShotMutationRecords.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QSet>

namespace mz {

QList<qint64> readPositiveIdList(const Json& list, const QString& path) {
    QList<qint64> ids;
    ids.reserve(static_cast<qsizetype>(list.size()));
    qsizetype index = 0;
    for (const Json& element : list) {
        // The type is tested first, because get on a string would throw the JSON library's own
        // error. For [5, 0] the failure names index 1, and 3.0 is refused as a float.
        if (!element.is_number_integer() || element.get<qint64>() < 1)
            throw InvalidResponseFailure(path + QStringLiteral("[%1] is invalid").arg(index));
        ids.append(element.get<qint64>());
        ++index;
    }
    return ids;
}

ShotMutationResult readShotMutationResult(const Json& data, const QString& label) {
    ShotMutationResult result;
    const Json& shotValue = jsonField(data, "shot");
    std::optional<Json> shot;
    if (!shotValue.is_null())
        shot = requireObjectField(data, "shot", label);
    result.scriptVersion = requirePositiveIntField(data, "scriptVersion", label);
    const Json affected = requireListField(data, "affectedEpisodeIds", label);
    result.affectedEpisodeIds = readPositiveIdList(affected, label + QStringLiteral(".affectedEpisodeIds"));
    // The shot's own fields come after the version and the episode ids, so a fault in those is
    // reported first.
    if (shot) {
        result.shotId = requirePositiveIntField(*shot, "shotId", label);
        result.shotNo = requirePositiveIntField(*shot, "shotNo", label);
    }
    if (data.contains("deletedCount"))
        result.deletedCount = requireNonNegativeIntField(data, "deletedCount", label);
    if (data.contains("shotOrder")) {
        const Json order = requireListField(data, "shotOrder", label);
        result.shotOrder = readPositiveIdList(order, label + QStringLiteral(".shotOrder"));
    }
    return result;
}

void checkUniquePositiveIds(const QList<qint64>& ids, const QString& name) {
    QSet<qint64> seen;
    bool valid = !ids.isEmpty();
    for (qint64 id : ids) {
        if (!valid)
            break;
        // Tested before the insert, or each id would count as its own duplicate: 4, 7, 4 fails at
        // the second 4.
        valid = id >= 1 && !seen.contains(id);
        seen.insert(id);
    }
    if (!valid)
        throw ArgumentError(QStringLiteral("must contain unique positive identifiers"), name);
}

} // namespace mz
