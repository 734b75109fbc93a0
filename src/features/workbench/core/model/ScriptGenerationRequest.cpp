/*
 * Checks the input of a script generation task and builds its JSON body. The
 * ScriptGenerationRequest constructor throws on bad input, so a constructed request has passed its
 * checks, and toJson hands its members to scriptGenerationBody. That function does no such
 * checking itself, so a direct caller must bring values that are already valid.
 */
#include "ScriptGenerationRequest.h"

#include "core/result/Exceptions.h"

namespace mz {

namespace {

[[noreturn]] void invalidRequest() {
    throw ArgumentError(QStringLiteral("Invalid V2 script task request"));
}

// An empty list passes; null, a single object or a list with one non-object in it does not.
bool isListOfObjects(const Json& value) {
    if (!value.is_array())
        return false;
    for (const Json& item : value)
        if (!item.is_object())
            return false;
    return true;
}

} // namespace

QString toString(WorkbenchV2ScriptTaskMode mode) {
    return QStringLiteral("WorkbenchV2ScriptTaskMode.") + wireText(mode);
}

// toString(mode) is built on this text, so a changed word shows up both in the request body and in
// the printed form.
QString wireText(WorkbenchV2ScriptTaskMode mode) {
    return mode == WorkbenchV2ScriptTaskMode::create ? QStringLiteral("create") : QStringLiteral("regenerate");
}

QString normalizeOperationId(const QString& operationId) {
    // Trimmed before counting, so surrounding blanks do not use up the limit. 64 emoji outside the
    // basic plane pass, although size() would give 128 for them.
    const QString trimmed = operationId.trimmed();
    // The limit counts characters; a character outside the basic plane is two UTF-16 units.
    if (trimmed.isEmpty() || trimmed.toUcs4().size() > 64)
        throw ArgumentError(QStringLiteral("must contain between 1 and 64 characters"), QStringLiteral("operationId"),
                            operationId);
    return trimmed;
}

Json scriptGenerationBody(const QString& taskMode, const QString& ideaText, const Json& referencedAssets,
                          std::optional<qint64> uploadFileId, std::optional<qint64> scriptCopyId,
                          std::optional<qint64> sourceScriptVersion, qint64 projectContextVersion,
                          const QString& pointQuoteToken, const QString& clientMutationId) {
    Json body = Json::object();
    body["taskMode"] = taskMode.toStdString();
    body["ideaText"] = ideaText.toStdString();
    // A value that is not a list goes out as an empty one, so the member is present in every body.
    body["referencedAssets"] = referencedAssets.is_array() ? referencedAssets : Json::array();
    if (uploadFileId)
        body["uploadFileId"] = *uploadFileId;
    if (scriptCopyId)
        body["scriptCopyId"] = *scriptCopyId;
    if (sourceScriptVersion)
        body["sourceScriptVersion"] = *sourceScriptVersion;
    body["projectContextVersion"] = projectContextVersion;
    body["pointQuoteToken"] = pointQuoteToken.toStdString();
    body["clientMutationId"] = clientMutationId.toStdString();
    return body;
}

// The idea text is kept as given and may be empty, while the token and the operation id are
// trimmed. The operation id is checked last, so a request that breaks several rules reports the
// general error before the operation id's own.
ScriptGenerationRequest::ScriptGenerationRequest(qint64 projectId, WorkbenchV2ScriptTaskMode taskMode, QString ideaText,
                                                 Json referencedAssets, std::optional<qint64> uploadFileId,
                                                 std::optional<qint64> scriptCopyId,
                                                 std::optional<qint64> sourceScriptVersion,
                                                 qint64 projectContextVersion, QString pointQuoteToken,
                                                 const QString& operationId)
    : m_projectId(projectId), m_taskMode(taskMode), m_ideaText(std::move(ideaText)),
      m_referencedAssets(std::move(referencedAssets)), m_uploadFileId(uploadFileId), m_scriptCopyId(scriptCopyId),
      m_sourceScriptVersion(sourceScriptVersion), m_projectContextVersion(projectContextVersion),
      m_pointQuoteToken(std::move(pointQuoteToken).trimmed()) {
    if (m_projectId < 1 || !isListOfObjects(m_referencedAssets))
        invalidRequest();
    if (m_uploadFileId && *m_uploadFileId < 1)
        invalidRequest();
    // A create must not name a copy, so even a valid copy id or version is refused. A regenerate
    // needs both, each at least 1: copy id 5 without a version throws.
    if (m_taskMode == WorkbenchV2ScriptTaskMode::create) {
        if (m_scriptCopyId || m_sourceScriptVersion)
            invalidRequest();
    } else if (!m_scriptCopyId || *m_scriptCopyId < 1 || !m_sourceScriptVersion || *m_sourceScriptVersion < 1) {
        invalidRequest();
    }
    if (m_projectContextVersion < 1 || m_pointQuoteToken.isEmpty())
        invalidRequest();
    m_clientMutationId = normalizeOperationId(operationId);
}

Json ScriptGenerationRequest::toJson() const {
    return scriptGenerationBody(wireText(m_taskMode), m_ideaText, m_referencedAssets, m_uploadFileId, m_scriptCopyId,
                                m_sourceScriptVersion, m_projectContextVersion, m_pointQuoteToken, m_clientMutationId);
}

// The token and the mutation id count too, so requests with the same content but different
// operation ids are unequal. Members are compared by hand; a new one must be added here.
bool ScriptGenerationRequest::operator==(const ScriptGenerationRequest& other) const {
    return m_projectId == other.m_projectId && m_taskMode == other.m_taskMode && m_ideaText == other.m_ideaText &&
           m_referencedAssets == other.m_referencedAssets && m_uploadFileId == other.m_uploadFileId &&
           m_scriptCopyId == other.m_scriptCopyId && m_sourceScriptVersion == other.m_sourceScriptVersion &&
           m_projectContextVersion == other.m_projectContextVersion && m_pointQuoteToken == other.m_pointQuoteToken &&
           m_clientMutationId == other.m_clientMutationId;
}

// The idea text, the assets, the token and the mutation id are all left out of the text. The mz::
// below is needed because this member hides the free toString for the mode.
QString ScriptGenerationRequest::toString() const {
    const auto opt = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    return QStringLiteral("ScriptGenerationRequest(projectId: %1, taskMode: %2, uploadFileId: %3, scriptCopyId: %4, "
                          "sourceScriptVersion: %5, projectContextVersion: %6, credentials: redacted)")
        .arg(QString::number(m_projectId), mz::toString(m_taskMode), opt(m_uploadFileId), opt(m_scriptCopyId),
             opt(m_sourceScriptVersion), QString::number(m_projectContextVersion));
}

} // namespace mz
