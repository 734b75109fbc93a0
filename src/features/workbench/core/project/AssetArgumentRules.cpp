/*
 * Checks the arguments of asset requests, one rule to a function, and throws on the first value
 * that breaks it. Values pass through unchanged except the client mutation id, which comes back
 * trimmed, so callers should go on with the returned text.
 */
#include "AssetArgumentRules.h"

#include "core/result/Exceptions.h"

#include <QStringList>

namespace mz {

void requireNonBlank(const QString& text, const QString& name) {
    // Whitespace alone counts as blank, and the error carries the text as given, untrimmed.
    if (text.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), name, text);
}

void validateCopyScope(qint64 projectId, qint64 scriptCopyId, std::optional<qint64> assetId) {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
    // An absent id is accepted, but a given one gets the same check as the other two, so 0 does
    // not stand for "no asset".
    if (assetId)
        requirePositiveId(*assetId, QStringLiteral("assetId"));
}

QString validateClientMutationId(const QString& clientMutationId) {
    requireNonBlank(clientMutationId, QStringLiteral("clientMutationId"));
    // Trimming precedes the count, so 64 letters with a space on each side pass.
    const QString trimmed = clientMutationId.trimmed();
    // The limit counts characters; a character outside the basic plane is two UTF-16 units.
    if (trimmed.toUcs4().size() > 64)
        throw ArgumentError(QStringLiteral("must not exceed 64 characters"), QStringLiteral("clientMutationId"),
                            clientMutationId);
    return trimmed;
}

void validateSlotType(const QString& slotType) {
    // Matched exactly: "main" passes, "Main" does not.
    static const QStringList supported = {QStringLiteral("main"),      QStringLiteral("three_view"),
                                          QStringLiteral("six_view"),  QStringLiteral("nine_view"),
                                          QStringLiteral("long_shot"), QStringLiteral("medium_shot"),
                                          QStringLiteral("close_shot")};
    if (!supported.contains(slotType))
        throw ArgumentError(QStringLiteral("is unsupported"), QStringLiteral("slotType"), slotType);
}

void validateAssetKindText(const QString& kind) {
    if (kind != QLatin1String("person") && kind != QLatin1String("scene") && kind != QLatin1String("prop"))
        throw ArgumentError(QStringLiteral("is unsupported"), QStringLiteral("kind"), kind);
}

} // namespace mz
