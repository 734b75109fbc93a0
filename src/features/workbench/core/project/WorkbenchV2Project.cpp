/*
 * Turns the project enums into text and back, and renders the project records as readable text.
 * Enums have two text forms: the wire names exchanged as data, and the qualified names that
 * toString gives, which the wire parser does not accept.
 */
#include "WorkbenchV2Project.h"

#include "features/workbench/core/model/RecordText.h"

namespace mz {

using namespace recordtext;

namespace {
// Indexed by the enumerator's integer value, so the order must match the enum, and the parser's
// bound of 4 must match the length.
const char* const titleSourceNames[] = {"system", "model", "inspiration", "user"};
}

QString toString(WorkbenchProjectTitleSource source) {
    // There is no range check, so the value must lie between 0 and 3.
    return QStringLiteral("WorkbenchProjectTitleSource.") + QLatin1String(titleSourceNames[static_cast<int>(source)]);
}

// The match is exact and case-sensitive: "user" stops at index 3, while "User" or an empty text
// gives no value.
std::optional<WorkbenchProjectTitleSource> workbenchProjectTitleSourceFromWire(const QString& text) {
    for (int i = 0; i < 4; ++i)
        if (text == QLatin1String(titleSourceNames[i]))
            return static_cast<WorkbenchProjectTitleSource>(i);
    return std::nullopt;
}

QString toString(WorkbenchProjectCreateSource source) {
    return source == WorkbenchProjectCreateSource::home ? QStringLiteral("WorkbenchProjectCreateSource.home")
                                                        : QStringLiteral("WorkbenchProjectCreateSource.upload");
}

// Any value other than home maps to the upload name, so a new enumerator would need its own branch
// here and in toString.
QString workbenchProjectCreateSourceWire(WorkbenchProjectCreateSource source) {
    return source == WorkbenchProjectCreateSource::home ? QStringLiteral("home_start") : QStringLiteral("home_upload");
}

QString WorkbenchProjectContextRecord::toString() const {
    return record("WorkbenchProjectContextRecord",
                  {field("context", context.toString()), field("contextVersion", value(contextVersion))});
}

QString WorkbenchV2Project::toString() const {
    // Inside a member toString, the unqualified name would find the member first, so the enum
    // overload is called through mz::.
    return record("WorkbenchV2Project",
                  {field("projectId", value(projectId)), field("title", title),
                   field("titleSource", mz::toString(titleSource)), field("projectVersion", value(projectVersion)),
                   field("currentScriptCopyId", value(currentScriptCopyId)), field("context", context.toString()),
                   field("progressStep", value(progressStep)), field("resumeStep", value(resumeStep))});
}

QString CreatedProjectRef::toString() const {
    return record("CreatedProjectRef",
                  {field("projectId", value(projectId)), field("projectVersion", value(projectVersion))});
}

QString CurrentStepSwitch::toString() const {
    return record("CurrentStepSwitch", {field("projectId", value(projectId)), field("step", mz::toString(step))});
}

} // namespace mz
