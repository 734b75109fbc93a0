#pragma once

#include "features/workbench/core/model/ScriptCopyReplication.h"
#include "features/workbench/core/model/ScriptStepRecords.h"
#include "features/workbench/core/model/ScriptTaskRecords.h"

#include <nlohmann/json.hpp>

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The client of a project's script copy paths. Ids are checked before a request is built (ArgumentError named
// after the id, "must be positive"); replies are read strictly.
class ScriptCopiesApi {
public:
    explicit ScriptCopiesApi(std::shared_ptr<ApiClient> api);

    QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> fetchCopies(qint64 projectId) const;
    QCoro::Task<WorkbenchV2ScriptCopyDetail> fetchCopyDetail(qint64 projectId, qint64 scriptCopyId) const;
    // The id is sent trimmed; blank or over 64 characters is an ArgumentError "clientMutationId".
    QCoro::Task<ScriptCopyReplication> replicate(qint64 projectId, qint64 sourceScriptCopyId,
                                                 QString clientMutationId) const;
    // The reply must name the same project and copy, else InvalidResponseFailure "current script copy switch
    // returned another identity".
    QCoro::Task<> switchCurrentCopy(qint64 projectId, qint64 scriptCopyId) const;
    // Starts a generation task (POST ".../script-copies/generate", log label "script copy generation"). The
    // arguments are checked first (ArgumentError naming the argument; create takes no source copy, regenerate needs
    // both of its ids); the reply must name the project, an initial status "queued" or "running", a task id and,
    // when present, a pending copy id above 0 (else InvalidResponseFailure). Token and mutation id go trimmed.
    QCoro::Task<ScriptGenerationRawTicket> generate(qint64 projectId, QString taskMode, QString ideaText,
                                                    Json referencedAssets, std::optional<qint64> uploadFileId,
                                                    std::optional<qint64> scriptCopyId,
                                                    std::optional<qint64> sourceScriptVersion,
                                                    qint64 projectContextVersion, QString pointQuoteToken,
                                                    QString clientMutationId) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ScriptCopiesApi>> scriptCopiesApiProvider;

} // namespace mz
