#pragma once

#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace mz {

// A first generation of a project's script, or a regeneration of one of its copies.
enum class WorkbenchV2ScriptTaskMode { create, regenerate };
// "WorkbenchV2ScriptTaskMode.<name>".
QString toString(WorkbenchV2ScriptTaskMode mode);
// "create", "regenerate".
QString wireText(WorkbenchV2ScriptTaskMode mode);

// The operation id trimmed; ArgumentError "operationId" "must contain between 1 and 64 characters" otherwise.
QString normalizeOperationId(const QString& operationId);

// The members of a generation body, in the order the service reads them: "taskMode", "ideaText",
// "referencedAssets", "uploadFileId", "scriptCopyId", "sourceScriptVersion" (those three only when present),
// "projectContextVersion", "pointQuoteToken", "clientMutationId". Texts go as given.
Json scriptGenerationBody(const QString& taskMode, const QString& ideaText, const Json& referencedAssets,
                          std::optional<qint64> uploadFileId, std::optional<qint64> scriptCopyId,
                          std::optional<qint64> sourceScriptVersion, qint64 projectContextVersion,
                          const QString& pointQuoteToken, const QString& clientMutationId);

// One generation task request, checked when made: ArgumentError "Invalid V2 script task request" for a broken rule
// (the operation id's own error for a bad operation id). The token is a credential: never printed.
class ScriptGenerationRequest {
public:
    ScriptGenerationRequest(qint64 projectId, WorkbenchV2ScriptTaskMode taskMode, QString ideaText,
                            Json referencedAssets, std::optional<qint64> uploadFileId,
                            std::optional<qint64> scriptCopyId, std::optional<qint64> sourceScriptVersion,
                            qint64 projectContextVersion, QString pointQuoteToken, const QString& operationId);

    qint64 projectId() const { return m_projectId; }
    WorkbenchV2ScriptTaskMode taskMode() const { return m_taskMode; }
    const QString& ideaText() const { return m_ideaText; }
    // A JSON list of string-keyed objects.
    const Json& referencedAssets() const { return m_referencedAssets; }
    std::optional<qint64> uploadFileId() const { return m_uploadFileId; }
    std::optional<qint64> scriptCopyId() const { return m_scriptCopyId; }
    std::optional<qint64> sourceScriptVersion() const { return m_sourceScriptVersion; }
    qint64 projectContextVersion() const { return m_projectContextVersion; }
    const QString& pointQuoteToken() const { return m_pointQuoteToken; }
    const QString& clientMutationId() const { return m_clientMutationId; }

    Json toJson() const;
    bool operator==(const ScriptGenerationRequest& other) const;
    QString toString() const;

private:
    qint64 m_projectId;
    WorkbenchV2ScriptTaskMode m_taskMode;
    QString m_ideaText;
    Json m_referencedAssets;
    std::optional<qint64> m_uploadFileId;
    std::optional<qint64> m_scriptCopyId;
    std::optional<qint64> m_sourceScriptVersion;
    qint64 m_projectContextVersion;
    QString m_pointQuoteToken;
    QString m_clientMutationId;
};

} // namespace mz
