/*
 * Reads and checks the service's answer to the replication of a script copy, and gives the result
 * a text form. The reader first confirms that the reply belongs to the request, then checks the
 * name and steps, and only then fills in the new copy's values. A failed check throws, so the
 * caller never gets a half-read record.
 */
#include "ScriptCopyReplication.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/model/RecordText.h"

#include <nlohmann/json.hpp>

namespace mz {

using namespace recordtext;

QString ScriptCopyReplication::toString() const {
    return record("ScriptCopyReplication",
                  {field("projectId", value(projectId)), field("sourceScriptCopyId", value(sourceScriptCopyId)),
                   field("scriptCopyId", value(scriptCopyId)), field("copyName", copyName),
                   field("scriptVersion", value(scriptVersion)), field("progressStep", value(progressStep)),
                   field("resumeStep", value(resumeStep))});
}

ScriptCopyReplication readScriptCopyReplication(const Json& data, qint64 projectId, qint64 sourceScriptCopyId) {
    const QString context = QStringLiteral("script copy replication");
    ScriptCopyReplication reply;
    reply.projectId = requirePositiveIntField(data, "projectId", context);
    reply.sourceScriptCopyId = requirePositiveIntField(data, "sourceScriptCopyId", context);
    if (reply.projectId != projectId || reply.sourceScriptCopyId != sourceScriptCopyId)
        throw InvalidResponseFailure(context + QStringLiteral(" returned another identity"));
    const Json& name = jsonField(data, "copyName");
    const Json& progress = jsonField(data, "progressStep");
    const Json& resume = jsonField(data, "resumeStep");
    // Takes only the JSON integer 2: the text "2" and the float 2.0 are refused. The type test
    // comes first, as get would throw the library's own error for a text.
    const auto isTwo = [](const Json& value) { return value.is_number_integer() && value.get<qint64>() == 2; };
    if (!name.is_string() || QString::fromStdString(name.get<std::string>()).trimmed().isEmpty() || !isTwo(progress) ||
        !isTwo(resume))
        throw InvalidResponseFailure(context + QStringLiteral(" returned an invalid step result"));
    // The name is stored trimmed, so " Copy A " becomes "Copy A". The steps are not assigned: both
    // were just found to be 2, the value the record starts with, so the check and those defaults
    // must change together.
    reply.copyName = QString::fromStdString(name.get<std::string>()).trimmed();
    reply.scriptCopyId = requirePositiveIntField(data, "scriptCopyId", context);
    reply.scriptVersion = requirePositiveIntField(data, "scriptVersion", context);
    return reply;
}

} // namespace mz
