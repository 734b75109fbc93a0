/*
 * Converts the active session to the JSON kept in storage and back. Writing goes through toJson
 * and encode and produces the current schema; reading starts at parseActiveSession, which hands
 * the object to readSession and reports broken record rules as FormatException. The small readers
 * in between look a member up by name and either return its value or throw with that name in the
 * message. Strictness differs by part: a bad member of the session itself rejects the record, a
 * bad draft text falls back to the empty draft's value, and a bad task reference is dropped.
 */
#include "features/workbench/core/session/ActiveSessionRecord.h"

#include "core/async/UtcTime.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <limits>

namespace mz {

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// None becomes an explicit JSON null, so the member is still written; readOptionalId turns that
// null back into none.
Json activeSessionRecordOptionalNumber(std::optional<qint64> value) {
    return value ? Json(*value) : Json(nullptr);
}

QString member(const char* name, const char* message) {
    return QLatin1String(name) + QLatin1String(message);
}

// Does not return, which lets the readers below end with it where they have no value to give. The
// message brings its own leading space.
[[noreturn]] void fail(const char* name, const char* message) {
    throw FormatException(member(name, message));
}

// Null means the member is absent; a member holding JSON null gives a non-null pointer, so callers
// test for that separately. The pointer leads into the object and is valid only while that object
// lives unchanged.
const Json* find(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// An integer of 1 or more that fits 64 bits (2.0 is not an integer).
std::optional<qint64> activeSessionRecordPositiveInteger(const Json& value) {
    // Tested first because is_number_integer() is also true for unsigned values. The upper bound
    // keeps 9223372036854775808 (2^63) from turning negative in the cast: it is refused instead.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n >= 1 && n <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(n);
        return std::nullopt;
    }
    // Only signed values get here. They fit qint64 already, so the lower bound is the one check
    // left.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 1)
            return n;
    }
    return std::nullopt;
}

QString readText(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (!value || !value->is_string())
        fail(name, " must be a string.");
    return QString::fromStdString(value->get<std::string>());
}

// Absent and null both mean none, but a value that is present and wrong, such as 0, -1 or "5",
// throws instead of passing for none.
std::optional<qint64> readOptionalId(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (!value || value->is_null())
        return std::nullopt;
    if (const auto n = activeSessionRecordPositiveInteger(*value))
        return n;
    fail(name, " must be a positive integer or null.");
}

qint64 readRequiredId(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value)
        if (const auto n = activeSessionRecordPositiveInteger(*value))
            return *n;
    fail(name, " must be a positive integer.");
}

// A missing member, a value that is not text and a text the parser refuses all end in the same
// error.
TimePoint readInstant(const Json& object, const char* name) {
    const Json* value = find(object, name);
    if (value && value->is_string())
        if (const auto time = parseUtcIso8601(QString::fromStdString(value->get<std::string>())))
            return *time;
    fail(name, " must be a UTC timestamp.");
}

std::optional<WorkbenchStep> stepFromName(const QString& name) {
    for (const auto step : allWorkbenchSteps)
        if (workbenchStepName(step) == name)
            return step;
    return std::nullopt;
}

// The first whole number in the text; 1 or more sets the limit, anything else ("auto", "0", "-3") leaves it unset.
int readEpisodeLimit(const QString& text) {
    // Compiled once and reused. The optional minus sign belongs to the match, so "-3" is read as
    // -3 and refused below, not taken as 3. "12 episodes" gives 12.
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    const auto match = number.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    // A run of digits too long for 64 bits clears `ok`; a number that fits there but not in an
    // int, such as 3000000000, is caught by the upper bound. Both leave the limit unset.
    const qint64 value = match.captured().toLongLong(&ok);
    if (!ok || value < 1 || value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

// A member of the local draft that is not a text keeps the empty draft's value (logged): one bad member must not
// cost the typed title, idea and script of the others.
QString readDraftText(const Json& object, const char* name, const QString& fallback) {
    const Json* value = find(object, name);
    if (value && value->is_string())
        return QString::fromStdString(value->get<std::string>());
    logEvent(QStringLiteral("active_session.draft_member_skipped"), {{QStringLiteral("member"), QLatin1String(name)}});
    return fallback;
}

// Starts from a default draft and passes each text's default as its own fallback, so a member that
// is missing or of the wrong type leaves that field as it was. The episode limit is stored as text
// and goes through readEpisodeLimit.
WorkbenchLocalDraft readLocalDraft(const Json& object) {
    WorkbenchLocalDraft draft;
    draft.projectTitle = readDraftText(object, "projectTitle", draft.projectTitle);
    draft.ideaText = readDraftText(object, "ideaText", draft.ideaText);
    draft.pastedScriptText = readDraftText(object, "pastedScriptText", draft.pastedScriptText);
    draft.episodeLimit = readEpisodeLimit(readDraftText(object, "episodeLimit", QString()));
    draft.aspectRatio = readDraftText(object, "aspectRatio", draft.aspectRatio);
    draft.styleId = readDraftText(object, "styleId", draft.styleId);
    return draft;
}

// The scope decides which ids are compulsory: a project reference needs projectId, a copy
// reference needs projectId and scriptCopyId, a user reference needs neither. An optional id that
// is present must still be valid. Any throw here costs only this reference, as readSession catches
// it.
WorkbenchTaskRef readTaskRef(const Json& object, qint64 version) {
    if (!object.is_object())
        throw FormatException(QStringLiteral("Each taskRef must be an object."));
    // Before version 3 every reference was project-scoped, whatever it says.
    WorkbenchTaskScopeKind scope = WorkbenchTaskScopeKind::project;
    // A version 2 reference saying "user" is therefore read as project-scoped and fails without a
    // projectId.
    if (version >= 3) {
        const auto kind = workbenchTaskScopeKindFromName(readText(object, "scopeKind"));
        if (!kind)
            fail("scopeKind", " is invalid.");
        scope = *kind;
    }
    const qint64 taskId = readRequiredId(object, "taskId");
    const std::optional<qint64> projectId = scope == WorkbenchTaskScopeKind::user
                                                ? readOptionalId(object, "projectId")
                                                : std::optional<qint64>(readRequiredId(object, "projectId"));
    const std::optional<qint64> scriptCopyId = scope == WorkbenchTaskScopeKind::copy
                                                   ? std::optional<qint64>(readRequiredId(object, "scriptCopyId"))
                                                   : readOptionalId(object, "scriptCopyId");
    const auto type = workbenchRecoverableTaskTypeFromName(readText(object, "type"));
    if (!type)
        fail("type", " is invalid.");
    const TimePoint startedAt = readInstant(object, "startedAt");
    return WorkbenchTaskRef(taskId, scope, projectId, scriptCopyId, *type, startedAt);
}

// Checks the version and the shape of localDraft and taskRefs before reading the rest, so those
// errors win when several members are bad. The draft and the references are read last, once the
// strict members have passed.
WorkbenchActiveSession readSession(const Json& object) {
    const Json* version = find(object, "schemaVersion");
    // A version that is missing, not an integer or below 1 becomes 0, which the range check
    // refuses together with 4 and above.
    const qint64 schema = version ? activeSessionRecordPositiveInteger(*version).value_or(0) : 0;
    if (schema < 1 || schema > 3)
        throw FormatException(QStringLiteral("Unsupported active-session schema version."));

    const Json* draftValue = find(object, "localDraft");
    if (draftValue && !draftValue->is_null() && !draftValue->is_object())
        throw FormatException(QStringLiteral("localDraft must be an object or null."));
    const Json* refsValue = find(object, "taskRefs");
    if (!refsValue || !refsValue->is_array())
        throw FormatException(QStringLiteral("taskRefs must be a list."));

    QString sessionId = readText(object, "sessionId");
    const auto projectId = readOptionalId(object, "projectId");
    QString projectTitle;
    // The title may be absent or null and then stays empty; any other value that is not text
    // rejects the record.
    if (const Json* title = find(object, "projectTitle"); title && !title->is_null()) {
        if (!title->is_string())
            throw FormatException(QStringLiteral("projectTitle must be a string."));
        projectTitle = QString::fromStdString(title->get<std::string>());
    }
    const auto step = stepFromName(readText(object, "currentStep"));
    if (!step)
        fail("currentStep", " is invalid.");
    const auto contentVersion = readOptionalId(object, "contentVersion");
    const TimePoint updatedAt = readInstant(object, "updatedAt");

    std::optional<WorkbenchLocalDraft> localDraft;
    if (draftValue && draftValue->is_object())
        localDraft = readLocalDraft(*draftValue);

    std::vector<WorkbenchTaskRef> refs;
    refs.reserve(refsValue->size());
    for (const auto& ref : *refsValue) {
        // One unreadable reference costs only that task's recovery, not the session and the others.
        try {
            refs.push_back(readTaskRef(ref, schema));
        } catch (const std::exception& error) {
            logEvent(QStringLiteral("active_session.task_ref_skipped"),
                     {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
    }

    return WorkbenchActiveSession(std::move(sessionId), projectId, std::move(projectTitle), *step, contentVersion,
                                  updatedAt, std::move(localDraft), std::move(refs));
}

} // namespace

namespace activeSessionRecord {

// The "v1" belongs to the key and does not follow schemaVersion: records of schemas 1 to 3 share
// one key and are told apart by the member inside them. For " 42 " the key ends in "v1.42".
QString storageKey(const QString& userId) {
    const QString id = userId.trimmed();
    if (id.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("userId"), userId);
    return QStringLiteral("workbench.active-session.v1.") + id;
}

// The inverse of readSession: a change to a member's name or form here needs the matching change
// there, and a form that older readers would misread needs a new schema version.
Json toJson(const WorkbenchActiveSession& session) {
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    object["sessionId"] = utf8(session.sessionId());
    object["projectId"] = activeSessionRecordOptionalNumber(session.projectId());
    object["projectTitle"] = utf8(session.projectTitle());
    object["currentStep"] = utf8(workbenchStepName(session.currentStep()));
    object["contentVersion"] = activeSessionRecordOptionalNumber(session.contentVersion());
    object["updatedAt"] = utf8(formatUtcIso8601(session.updatedAt()));
    if (const auto& draft = session.localDraft()) {
        Json d = Json::object();
        d["projectTitle"] = utf8(draft->projectTitle);
        d["ideaText"] = utf8(draft->ideaText);
        d["pastedScriptText"] = utf8(draft->pastedScriptText);
        // Stored as text because readEpisodeLimit parses text: 12 becomes "12", while 0 becomes
        // "auto", which holds no digits and reads back as 0.
        d["episodeLimit"] = draft->episodeLimit >= 1 ? std::to_string(draft->episodeLimit) : std::string("auto");
        d["aspectRatio"] = utf8(draft->aspectRatio);
        d["styleId"] = utf8(draft->styleId);
        object["localDraft"] = std::move(d);
    } else {
        object["localDraft"] = nullptr;
    }
    Json refs = Json::array();
    for (const auto& ref : session.taskRefs()) {
        Json r = Json::object();
        // The required ids are written as plain numbers and the optional ones as number or null,
        // matching readRequiredId and readOptionalId.
        r["taskId"] = ref.taskId();
        r["scopeKind"] = utf8(workbenchTaskScopeKindName(ref.scopeKind()));
        r["projectId"] = activeSessionRecordOptionalNumber(ref.projectId());
        r["scriptCopyId"] = activeSessionRecordOptionalNumber(ref.scriptCopyId());
        r["type"] = utf8(workbenchRecoverableTaskTypeName(ref.type()));
        r["startedAt"] = utf8(formatUtcIso8601(ref.startedAt()));
        refs.push_back(std::move(r));
    }
    object["taskRefs"] = std::move(refs);
    return object;
}

// dump() without an indent gives one line. It can throw a JSON exception, which is left to the
// caller; the session store turns it into its own persist error.
QString encode(const WorkbenchActiveSession& session) {
    return QString::fromStdString(toJson(session).dump());
}

} // namespace activeSessionRecord

WorkbenchActiveSession parseActiveSession(const Json& object) {
    // Looking up a member in a list or a number finds nothing, so without this check the error
    // would blame the schema version.
    if (!object.is_object())
        throw FormatException(QStringLiteral("Active-session record is malformed."));
    // Narrows what can go wrong in the record to one exception type, so a caller needs to catch
    // FormatException only. Messages that already name a member pass through unchanged; a rule
    // broken while the session is built, or a JSON type mismatch, gets the general message.
    try {
        return readSession(object);
    } catch (const FormatException&) {
        throw;
    } catch (const ArgumentError&) {
        throw FormatException(QStringLiteral("Invalid active-session record."));
    } catch (const nlohmann::json::type_error&) {
        throw FormatException(QStringLiteral("Invalid active-session record."));
    }
}

} // namespace mz
