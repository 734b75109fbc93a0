/*
 * Declares an immutable description of what is to be priced: after construction it can be read,
 * compared and printed, but no setter changes it. Getters returning references stay valid only as
 * long as the request itself.
 */
#pragma once

#include "features/workbench/operations/model/PricingTaskKey.h"

#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// What is to be priced. Both constructors validate (ArgumentError, in the documented order).
class PricingOperationRequest {
public:
    // The written-out constructor is needed because Options() is a default argument inside the
    // enclosing class while payload has a default initializer; GCC and Clang reject that
    // combination with an implicit constructor.
    struct Options {
        Options() {}
        std::optional<StoryboardPricingMode> mode;
        std::optional<qint64> storyboardId;
        std::optional<qint64> episodeId;
        std::optional<QString> type;
        Json payload = Json::object();
    };

    // The general form: no episode list, no operation key.
    PricingOperationRequest(PricingTask task, qint64 projectId, Options options = Options());
    // An export: task exportVideo, each episode id once, ascending, and an empty payload.
    static PricingOperationRequest exportRequest(qint64 projectId, QString operationKey, QList<qint64> episodeIds);

    PricingTask task() const { return m_task; }
    qint64 projectId() const { return m_projectId; }
    const std::optional<qint64>& storyboardId() const { return m_storyboardId; }
    const std::optional<qint64>& episodeId() const { return m_episodeId; }
    const std::optional<StoryboardPricingMode>& mode() const { return m_mode; }
    const std::optional<QString>& operationKey() const { return m_operationKey; }
    const QList<qint64>& episodeIds() const { return m_episodeIds; }
    const std::optional<QString>& type() const { return m_type; }
    const Json& payload() const { return m_payload; }

    bool operator==(const PricingOperationRequest& other) const;
    QString toString() const;

private:
    // Private because the bare object breaks the rules: its project id is 0, which validate()
    // refuses. exportRequest starts from it, fills the fields and validates before returning.
    PricingOperationRequest() = default;
    void validate() const;

    PricingTask m_task = PricingTask::scriptGeneration;
    qint64 m_projectId = 0;
    std::optional<qint64> m_storyboardId;
    std::optional<qint64> m_episodeId;
    std::optional<StoryboardPricingMode> m_mode;
    std::optional<QString> m_operationKey;
    QList<qint64> m_episodeIds;
    std::optional<QString> m_type;
    Json m_payload = Json::object();
};

} // namespace mz
