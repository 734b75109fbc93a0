#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

namespace mz {

// The reply of a replication: the new copy made from the source copy.
struct ScriptCopyReplication {
    qint64 projectId = 0;
    qint64 sourceScriptCopyId = 0;
    qint64 scriptCopyId = 0;
    QString copyName;
    qint64 scriptVersion = 0;
    int progressStep = 2;
    int resumeStep = 2;

    bool operator==(const ScriptCopyReplication&) const = default;
    QString toString() const;
};

// Reads the reply's data for the request (projectId, sourceScriptCopyId): InvalidResponseFailure "script copy
// replication returned another identity" for another project or source, "... returned an invalid step result" for a
// blank name or steps other than 2.
ScriptCopyReplication readScriptCopyReplication(const Json& data, qint64 projectId, qint64 sourceScriptCopyId);

} // namespace mz
