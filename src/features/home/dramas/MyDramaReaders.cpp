/*
 * Converts the JSON replies for the project list, the delete preflight and the delete into typed
 * values, throwing InvalidResponseFailure when a reply is malformed. Small helpers look up a
 * member and convert it to an optional, so absent and mistyped input both end as an empty value
 * that the readers then refuse or default. The page reader runs the project reader on each item,
 * so one malformed project fails the whole page. Several fields are checked but not stored.
 */
#include "features/home/dramas/MyDramaReaders.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

[[noreturn]] void fail(const QString& message) {
    throw InvalidResponseFailure(message);
}

// Since this never returns, callers may dereference an optional or pointer right after the check
// that leads here. The index counts from 0, so a bad name in the second item reads "My drama
// project[1] name is invalid".
[[noreturn]] void failField(int index, const QString& field) {
    fail(QStringLiteral("My drama project[%1] %2 is invalid").arg(index).arg(field));
}

// The pointer refers into `object` and is valid only while that lives unchanged. A member that is
// present as JSON null gives a non-null pointer, so optional fields need both tests.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Empty for anything but an integer that fits qint64; 3.0 is a floating-point number in JSON terms
// here and is refused too.
std::optional<qint64> integerOf(const Json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // Unsigned values need their own range check: 9223372036854775808 is one above the qint64
    // maximum and would otherwise turn negative.
    if (value->is_number_unsigned()) {
        const auto u = value->get<quint64>();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    return value->get<qint64>();
}

// Trimming only decides whether the text is blank; the result keeps its outer spaces, so callers
// that compare or store it trim it themselves where wanted.
std::optional<QString> nonBlankOf(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Absent, null or an integer above 0.
bool isOptionalId(const Json* value) {
    if (!value || value->is_null())
        return true;
    const std::optional<qint64> id = integerOf(value);
    return id && *id > 0;
}

// Steps run from 1 to 4, both included; a missing or mistyped step fails like one out of range.
int stepOf(const Json& item, const char* key, int index) {
    const std::optional<qint64> step = integerOf(member(item, key));
    if (!step || *step < 1 || *step > 4)
        failField(index, QLatin1String(key));
    return static_cast<int>(*step);
}

} // namespace

MyDramaProject readMyDramaProject(const Json& item, int index) {
    if (!item.is_object())
        fail(QStringLiteral("My drama project[%1] must be an object").arg(index));
    MyDramaProject project;

    const std::optional<qint64> projectId = integerOf(member(item, "projectId"));
    if (!projectId || *projectId <= 0)
        failField(index, QStringLiteral("projectId"));
    project.projectId = *projectId;

    const std::optional<QString> name = nonBlankOf(member(item, "name"));
    if (!name)
        failField(index, QStringLiteral("name"));
    project.name = name->trimmed();

    const std::optional<QString> status = nonBlankOf(member(item, "status"));
    // A missing status becomes an empty string, which matches neither accepted value and so fails
    // with the same message as an unknown one.
    const QString trimmedStatus = status ? status->trimmed() : QString();
    if (trimmedStatus != QLatin1String("active") && trimmedStatus != QLatin1String("completed"))
        failField(index, QStringLiteral("status"));
    // Only two values can get here, so anything but "completed" is "active", which is held as
    // draft.
    project.progress.lifecycleStatus =
        trimmedStatus == QLatin1String("completed") ? DramaLifecycleStatus::completed : DramaLifecycleStatus::draft;

    const std::optional<qint64> updatedAt = integerOf(member(item, "updatedAt"));
    if (!updatedAt || *updatedAt < 0)
        failField(index, QStringLiteral("updatedAt"));
    project.updatedAt = *updatedAt;

    // The reply counts steps from 1 and the enum value from 0: step 1 is cast from 0 and step 4
    // from 3. resumeStep keeps the reply's own 1 to 4.
    project.progress.workflowStep = static_cast<DramaWorkflowStep>(stepOf(item, "progressStep", index) - 1);
    project.resumeStep = stepOf(item, "resumeStep", index);

    // Checked only: a bad id fails the project, but a good one is not stored.
    if (!isOptionalId(member(item, "currentScriptCopyId")))
        failField(index, QStringLiteral("asset id"));

    const Json* cover = member(item, "cover");
    if (!cover || !cover->is_object())
        failField(index, QStringLiteral("cover"));
    const std::optional<QString> source = nonBlankOf(member(*cover, "coverSource"));
    if (!source)
        failField(index, QStringLiteral("cover.coverSource"));
    // Compared without trimming, so "default" with a space around it is refused, unlike a padded
    // status.
    if (*source != QLatin1String("export_first_frame") && *source != QLatin1String("storyboard_first_frame") &&
        *source != QLatin1String("default"))
        fail(QStringLiteral("My drama project[%1] cover source is invalid").arg(index));
    const bool defaultCover = *source == QLatin1String("default");
    // For a default cover the frame id is not looked at, so a malformed one does not fail the
    // project.
    if (!defaultCover && !isOptionalId(member(*cover, "coverFrameFileId")))
        failField(index, QStringLiteral("asset id"));
    const Json* coverUrl = member(*cover, "coverUrl");
    if (coverUrl && !coverUrl->is_null() && !coverUrl->is_string())
        fail(QStringLiteral("My drama project[%1] cover URL is invalid").arg(index));
    if (!nonBlankOf(member(*cover, "coverVersion")))
        failField(index, QStringLiteral("cover.coverVersion"));
    const Json* fallback = member(*cover, "fallback");
    if (!fallback || !fallback->is_boolean())
        fail(QStringLiteral("My drama project[%1] cover fallback is invalid").arg(index));

    const Json* publication = member(item, "publication");
    if (!publication || !publication->is_object())
        failField(index, QStringLiteral("publication"));

    const Json* tasks = member(item, "unfinishedTasks");
    if (!tasks || !tasks->is_array())
        failField(index, QStringLiteral("unfinishedTasks"));
    for (const Json& task : *tasks)
        if (!task.is_object())
            failField(index, QStringLiteral("unfinishedTasks"));

    // A default cover drops its URL even when one is sent. A blank URL is not an error either; it
    // leaves the field as constructed.
    if (!defaultCover && coverUrl && coverUrl->is_string()) {
        const QString url = QString::fromStdString(coverUrl->get<std::string>());
        if (!url.trimmed().isEmpty())
            project.coverUrl = url;
    }
    // The episodes of the project's current copy, when the service says (none before a script exists).
    const std::optional<qint64> episodes = integerOf(member(item, "episodeCount"));
    // Lenient, unlike the fields above: an absent, mistyped, zero or negative count becomes 0
    // instead of failing the project.
    project.episodeCount = episodes && *episodes > 0 ? int(*episodes) : 0;
    return project;
}

MyDramaProjectPage readMyDramaProjectPage(const Json& data) {
    const Json* items = data.is_object() ? member(data, "items") : nullptr;
    if (!items || !items->is_array())
        fail(QStringLiteral("My drama projects items must be a list"));
    // The snapshot id is required even when the item list is empty.
    const std::optional<QString> snapshot = nonBlankOf(member(data, "querySnapshotId"));
    const Json* hasMore = member(data, "hasMore");
    if (!snapshot || !hasMore || !hasMore->is_boolean())
        fail(QStringLiteral("My drama projects pagination is invalid"));
    MyDramaProjectPage page;
    page.querySnapshotId = *snapshot;
    page.hasMore = hasMore->get<bool>();
    // An absent or null cursor is accepted even with hasMore true; the paged controller then asks
    // for no further page.
    const Json* cursor = member(data, "nextCursor");
    if (cursor && !cursor->is_null()) {
        if (!cursor->is_string())
            fail(QStringLiteral("My drama projects cursor is invalid"));
        page.nextCursor = QString::fromStdString(cursor->get<std::string>());
    }
    int index = 0;
    for (const Json& item : *items)
        page.items.append(readMyDramaProject(item, index++));
    return page;
}

ProjectDeletePreflight readProjectDeletePreflight(const Json& data) {
    const auto invalid = []() { fail(QStringLiteral("Project delete preflight is invalid")); };
    if (!data.is_object())
        invalid();
    const Json* deletable = member(data, "deletable");
    const Json* type = member(data, "confirmationType");
    const std::optional<qint64> version = integerOf(member(data, "projectVersion"));
    // The order matters: each pointer is tested for null before its type is read, and the lines
    // below rely on all of these having passed.
    if (!deletable || !deletable->is_boolean() || !type || !type->is_string() || !version || *version <= 0)
        invalid();
    ProjectDeletePreflight preflight;
    preflight.deletable = deletable->get<bool>();
    preflight.confirmationType = QString::fromStdString(type->get<std::string>());
    if (preflight.confirmationType != QLatin1String("normal") &&
        preflight.confirmationType != QLatin1String("pending_publication"))
        invalid();
    preflight.projectVersion = *version;
    return preflight;
}

ProjectDeletion readProjectDeletion(const Json& data, qint64 requestedProjectId) {
    const std::optional<qint64> id = data.is_object() ? integerOf(member(data, "projectId")) : std::nullopt;
    const Json* deleted = data.is_object() ? member(data, "deleted") : nullptr;
    // The reply must name the project that was asked for: a request for 7 answered with 8 fails. A
    // `deleted` of false is a valid reply and is passed on for the caller to judge.
    if (!id || *id != requestedProjectId || !deleted || !deleted->is_boolean())
        fail(QStringLiteral("Project deletion response is invalid"));
    return ProjectDeletion{*id, deleted->get<bool>()};
}

} // namespace mz
