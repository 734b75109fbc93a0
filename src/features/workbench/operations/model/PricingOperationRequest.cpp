/*
 * Builds, checks, compares and prints the description of an operation to be priced. Both ways of
 * building fill the fields first and then run the same validate(), so an object that exists has
 * passed every rule for its task. The rules tie each optional field to certain tasks and refuse it
 * elsewhere, rather than ignoring it.
 */
#include "PricingOperationRequest.h"

#include "features/workbench/operations/model/CanonicalJson.h"

#include "core/result/Exceptions.h"

#include <algorithm>

namespace mz {

// A payload that is not an object is replaced by an empty one, while an object holding an
// unsupported value throws from canonicalJsonMap before validate() runs. The episode list stays
// empty here, so exportVideo is refused on this path and has to go through exportRequest.
PricingOperationRequest::PricingOperationRequest(PricingTask task, qint64 projectId, Options options)
    : m_task(task), m_projectId(projectId), m_storyboardId(options.storyboardId), m_episodeId(options.episodeId),
      m_mode(options.mode), m_type(std::move(options.type)),
      m_payload(options.payload.is_object() ? canonicalJsonMap(options.payload) : Json::object()) {
    validate();
}

PricingOperationRequest PricingOperationRequest::exportRequest(qint64 projectId, QString operationKey,
                                                               QList<qint64> episodeIds) {
    PricingOperationRequest request;
    request.m_task = PricingTask::exportVideo;
    request.m_projectId = projectId;
    request.m_operationKey = std::move(operationKey);
    // std::unique drops only neighbouring duplicates, so the sort must come first: 3, 1, 3 becomes
    // 1, 3, 3 and then 1, 3. It also makes two exports of the same episodes compare equal whatever
    // order they were given in.
    std::sort(episodeIds.begin(), episodeIds.end());
    episodeIds.erase(std::unique(episodeIds.begin(), episodeIds.end()), episodeIds.end());
    request.m_episodeIds = std::move(episodeIds);
    request.validate();
    return request;
}

// The first broken rule throws, so the order of the checks decides which field is reported when
// several are wrong.
void PricingOperationRequest::validate() const {
    if (m_projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("projectId"));
    const bool shotPricing = m_task == PricingTask::shotVideoGeneration ||
                             m_task == PricingTask::storyboardRegeneration ||
                             m_task == PricingTask::shotDubbingRegeneration;
    if (shotPricing) {
        if (!m_storyboardId || *m_storyboardId < 1)
            throw ArgumentError(QStringLiteral("is required for shot pricing"), QStringLiteral("storyboardId"));
    } else if (m_storyboardId) {
        throw ArgumentError(QStringLiteral("is not supported for this task"), QStringLiteral("storyboardId"));
    }
    // Storyboard generation has two forms. With one of these two types it must carry neither
    // episodeId nor mode; with another type or none it needs both. An absent type compares unequal
    // to both texts.
    const bool byType = m_type == QStringLiteral("storyboard_gen") || m_type == QStringLiteral("storyboard_video");
    if (m_task == PricingTask::storyboardGeneration && !byType) {
        // The presence test stands before the dereference, so an absent episodeId is refused
        // without being read.
        if (!m_episodeId || *m_episodeId < 1 || !m_mode)
            throw ArgumentError(QStringLiteral("storyboard generation requires a positive episodeId and mode"));
    } else if (m_episodeId || m_mode) {
        throw ArgumentError(QStringLiteral("episodeId and mode are only for storyboard pricing"));
    }
    if (m_task == PricingTask::exportVideo) {
        if (m_episodeIds.isEmpty() ||
            std::any_of(m_episodeIds.begin(), m_episodeIds.end(), [](qint64 id) { return id < 1; }))
            throw ArgumentError(QStringLiteral("must contain positive ids"), QStringLiteral("episodeIds"));
        if (!m_operationKey || m_operationKey->trimmed().isEmpty())
            throw ArgumentError(QStringLiteral("is required for export pricing"), QStringLiteral("operationKey"));
    } else {
        if (!m_episodeIds.isEmpty())
            throw ArgumentError(QStringLiteral("are only supported for export pricing"), QStringLiteral("episodeIds"));
        if (m_operationKey)
            throw ArgumentError(QStringLiteral("is only supported for export pricing"), QStringLiteral("operationKey"));
    }
}

bool PricingOperationRequest::operator==(const PricingOperationRequest& other) const {
    return m_task == other.m_task && m_projectId == other.m_projectId && m_storyboardId == other.m_storyboardId &&
           m_episodeId == other.m_episodeId && m_mode == other.m_mode && m_operationKey == other.m_operationKey &&
           m_episodeIds == other.m_episodeIds && m_type == other.m_type && m_payload == other.m_payload;
}

QString PricingOperationRequest::toString() const {
    const auto opt = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    QStringList episodes;
    for (qint64 id : m_episodeIds)
        episodes << QString::number(id);
    return QStringLiteral("PricingOperationRequest(task: %1, projectId: %2, storyboardId: %3, episodeId: %4, mode: %5, "
                          "operationKey: %6, episodeIds: [%7], type: %8, payload: %9)")
        .arg(mz::toString(m_task), QString::number(m_projectId), opt(m_storyboardId), opt(m_episodeId),
             m_mode ? mz::toString(*m_mode) : QStringLiteral("null"), m_operationKey.value_or(QStringLiteral("null")),
             episodes.join(QStringLiteral(", ")), m_type.value_or(QStringLiteral("null")),
             QString::fromStdString(m_payload.dump()));
}

} // namespace mz
