/*
 * Turns the service's JSON replies into works, pages, play tokens and forked projects, and throws
 * InvalidResponseFailure when a field breaks its rules. The helpers in inspiration_readers each
 * look up a field, check its type and range and name it in the failure; the readers below them
 * combine these into one result per reply. Nothing here catches the failure, so a caller gets a
 * complete result or none. User works and official works have separate detail readers because
 * their replies use different keys and units.
 */
#include "features/home/data/InspirationReaders.h"

#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace mz {

namespace inspiration_readers {

[[noreturn]] void fail(const QString& message) {
    throw InvalidResponseFailure(message);
}

QString nameOf(std::string_view name) {
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

[[noreturn]] void failField(std::string_view name, const char* what) {
    // Gives texts such as "Inspiration field id must be a positive int".
    fail(QStringLiteral("Inspiration field ") + nameOf(name) + QLatin1Char(' ') + QLatin1String(what));
}

// Null for an absent key, as for a present null.
const Json& fieldOf(const Json& object, std::string_view name) {
    // One lasting null value, so that a reference can be returned even when there is nothing to
    // refer to. Otherwise the reference points into `object` and is good only as long as that is.
    static const Json absent;
    if (!object.is_object())
        return absent;
    const auto it = object.find(name);
    return it == object.end() ? absent : *it;
}

// Unlike `fieldOf`, this tells a present null (true) from an absent key (false).
bool hasKey(const Json& object, std::string_view name) {
    return object.is_object() && object.contains(name);
}

// The house's JSON keeps 3 and 3.0 apart: only the first is an integer.
std::optional<qint64> integerOf(const Json& value) {
    // Unsigned comes first because the library's is_number_integer is true for unsigned values as
    // well. One above 9223372036854775807 would not fit qint64 and is turned down rather than
    // wrapped to a negative number.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<quint64>();
        if (raw > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(raw);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

qint64 positiveInt(const Json& object, std::string_view name) {
    const std::optional<qint64> value = integerOf(fieldOf(object, name));
    // An absent key, null, 0, 3.0 and the text "3" all fail alike.
    if (!value || *value <= 0)
        failField(name, "must be a positive int");
    return *value;
}

qint64 nonNegativeInt(const Json& object, std::string_view name) {
    const std::optional<qint64> value = integerOf(fieldOf(object, name));
    if (!value || *value < 0)
        failField(name, "must be a non-negative int");
    return *value;
}

std::optional<qint64> optionalNonNegativeInt(const Json& object, std::string_view name) {
    const Json& raw = fieldOf(object, name);
    // Only absent and null are excused; a present value of the wrong type or below zero still
    // fails.
    if (raw.is_null())
        return std::nullopt;
    return nonNegativeInt(object, name);
}

QString stringValue(const Json& value) {
    // `get` throws the JSON library's own exception on anything but a string, so callers check
    // is_string first.
    return QString::fromStdString(value.get<std::string>());
}

QString requiredString(const Json& object, std::string_view name) {
    const Json& value = fieldOf(object, name);
    if (!value.is_string())
        failField(name, "must be a string");
    return stringValue(value);
}

QString optionalString(const Json& object, std::string_view name) {
    const Json& value = fieldOf(object, name);
    // Absent and null both read as the empty text, while a number or an object fails.
    if (value.is_null())
        return {};
    if (!value.is_string())
        failField(name, "must be a string");
    return stringValue(value);
}

// Accepts the time as an integer, a whole float or a text of digits: 60, 60.0 and "60" all give
// 60, while 60.5, -60 and "+60" fail. A value past the service's time limit fails in each form.
qint64 unixSeconds(const Json& object, std::string_view name) {
    const Json& value = fieldOf(object, name);
    if (const std::optional<qint64> whole = integerOf(value); whole && *whole >= 0 && boundedSecondsAsMs(*whole))
        return *whole;
    if (value.is_number_float()) {
        const double raw = value.get<double>();
        // The range is checked before the cast, because converting a double that does not fit the
        // integer type is undefined.
        if (std::isfinite(raw) && raw >= 0 && std::trunc(raw) == raw && raw <= double(serviceTimeLimitSeconds))
            return static_cast<qint64>(raw);
    }
    if (value.is_string()) {
        const QString text = stringValue(value);
        // Digits are checked one by one because toLongLong would also take a sign or surrounding
        // spaces. A text too long for qint64 passes this check but leaves `ok` false.
        bool digits = !text.isEmpty();
        for (const QChar c : text)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok, 10);
        if (digits && ok && boundedSecondsAsMs(parsed))
            return parsed;
    }
    failField(name, "must be Unix seconds");
}

bool boolField(const Json& object, std::string_view name) {
    const Json& value = fieldOf(object, name);
    if (!value.is_boolean())
        failField(name, "must be a bool");
    return value.get<bool>();
}

// The first key of the list that is present decides, even when it holds null.
QString firstPresentString(const Json& object, std::initializer_list<std::string_view> names) {
    // With {"title": null, "story_name": "A"} this fails on title, where `firstNonNullString`
    // would go on and return "A".
    for (const std::string_view name : names) {
        if (hasKey(object, name))
            return requiredString(object, name);
    }
    // With none of the keys present, the failure names the first one. The list must not be empty.
    failField(*names.begin(), "must be a string");
}

// Absent and null keys are skipped; none gives the empty text.
QString firstNonNullString(const Json& object, std::initializer_list<std::string_view> names) {
    // An empty string counts as found: {"video_url": "", "video": "x"} gives the empty text, not
    // "x".
    for (const std::string_view name : names) {
        const Json& value = fieldOf(object, name);
        if (value.is_null())
            continue;
        if (!value.is_string())
            failField(name, "must be a string");
        return stringValue(value);
    }
    return {};
}

QString episodeTitle(qint64 number) {
    // Number 3 gives "第3集".
    return QStringLiteral("第") + QString::number(number) + QStringLiteral("集");
}

void addEpisode(InspirationWork& work, InspirationEpisode episode) {
    // Filling both lists here keeps title and episode at the same index. The title is copied
    // before the episode is moved from.
    work.episodeTitles.append(episode.title);
    work.episodes.append(std::move(episode));
}

InspirationEpisode readUserEpisode(const Json& item) {
    if (!item.is_object())
        fail(QStringLiteral("Inspiration detail episode must be an object"));
    InspirationEpisode episode;
    episode.id = positiveInt(item, "id");
    episode.episodeNumber = positiveInt(item, "episode_no");
    episode.title = episodeTitle(episode.episodeNumber);
    episode.videoUrl = firstNonNullString(item, {"video_url", "video"});
    episode.coverUrl = optionalString(item, "cover_url");
    // Already in milliseconds, unlike the official reply, which counts in seconds.
    episode.durationMs = nonNegativeInt(item, "duration_ms");
    return episode;
}

InspirationEpisode readOfficialEpisode(const Json& item) {
    if (!item.is_object())
        fail(QStringLiteral("Official inspiration episode must be an object"));
    InspirationEpisode episode;
    episode.episodeNumber = positiveInt(item, "episodeNumber");
    episode.title = episodeTitle(episode.episodeNumber);
    // Seconds become milliseconds, so 90 is stored as 90000; a duration past the bound fails like
    // a negative one.
    const std::optional<qint64> durationMs = boundedSecondsAsMs(nonNegativeInt(item, "durationSeconds"));
    if (!durationMs)
        failField("durationSeconds", "must be a non-negative int");
    episode.durationMs = *durationMs;
    episode.id = positiveInt(item, "episodeId");
    episode.width = nonNegativeInt(item, "width");
    episode.height = nonNegativeInt(item, "height");
    return episode;
}

} // namespace inspiration_readers

InspirationWork readInspirationListItem(const Json& item) {
    using namespace inspiration_readers;
    if (!item.is_object())
        fail(QStringLiteral("Inspiration list item must be an object"));
    InspirationWork work;
    const qint64 id = positiveInt(item, "id");
    const std::optional<InspirationSource> source = inspirationSourceOfType(requiredString(item, "sourceType"));
    const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(requiredString(item, "workKey"));
    // The id, the source type and the work key must agree. With id 7 and the source type of a user
    // work, the key "user:7" passes, while "official:7" or "user:8" fails the item.
    if (!ref || !source || ref->source != *source || ref->id != id)
        fail(QStringLiteral("Inspiration work reference is invalid"));
    work.key = QString::number(id);
    work.workRef = *ref;
    work.title = requiredString(item, "title");
    // The same key fills both names, so callers can read storyName on a list item too.
    work.storyName = requiredString(item, "title");
    work.creatorName = requiredString(item, "creator_name");
    work.creatorAvatarUrl = optionalString(item, "creator_avatar");
    work.coverUrl = requiredString(item, "cover_url");
    work.description = requiredString(item, "description");
    work.dramaType = requiredString(item, "drama_type");
    work.viewCount = nonNegativeInt(item, "view_count");
    work.forkCount = nonNegativeInt(item, "fork_count");
    work.publishedAt = unixSeconds(item, "published_at");
    const std::optional<qint64> pinned = integerOf(fieldOf(item, "isPinned"));
    // Pinned must be the integer 0 or 1; true, "1" and 2 fail.
    if (!pinned || (*pinned != 0 && *pinned != 1))
        fail(QStringLiteral("Inspiration field isPinned has an invalid value"));
    work.isPinned = *pinned == 1;
    work.pinOrder = optionalNonNegativeInt(item, "pinOrder");
    work.episodeCount = nonNegativeInt(item, "episodeCount");
    work.totalDurationSeconds = nonNegativeInt(item, "totalDurationSeconds");
    work.usageCount = nonNegativeInt(item, "usageCount");
    // Not read from the reply: list items and user details are set forkable, and only the official
    // detail carries its own flag.
    work.forkable = true;
    return work;
}

InspirationPage readInspirationListData(const Json& data, int page, int pageSize) {
    using namespace inspiration_readers;
    const Json& list = fieldOf(data, "list");
    if (!list.is_array())
        fail(QStringLiteral("Inspiration list must be an array"));
    InspirationPage result;
    // Page and size are what the caller asked for, not values from the reply. The controllers
    // count on from this page number.
    result.page = page;
    result.pageSize = pageSize;
    // One unreadable item fails the whole page; none is skipped.
    for (const Json& item : list)
        result.items.append(readInspirationListItem(item));
    const Json& snapshot = fieldOf(data, "querySnapshotId");
    // Required and not empty, because the next page is asked for with it.
    if (!snapshot.is_string() || snapshot.get<std::string>().empty())
        fail(QStringLiteral("Inspiration field querySnapshotId must be a string"));
    result.querySnapshotId = stringValue(snapshot);
    const Json& cursor = fieldOf(data, "nextCursor");
    // A null cursor is accepted even when hasMore is true; both paging controllers then ask for no
    // further page.
    if (!cursor.is_null() && !cursor.is_string())
        fail(QStringLiteral("Inspiration field nextCursor must be a string"));
    if (cursor.is_string())
        result.nextCursor = stringValue(cursor);
    result.hasMore = boolField(data, "hasMore");
    return result;
}

InspirationWork readUserInspirationDetail(const Json& data) {
    using namespace inspiration_readers;
    const Json& creator = fieldOf(data, "creator");
    if (!creator.is_object())
        fail(QStringLiteral("Inspiration detail creator must be an object"));
    const Json& episodes = fieldOf(data, "episodes");
    if (!episodes.is_array())
        fail(QStringLiteral("Inspiration detail episodes must be a list"));
    InspirationWork work;
    for (const Json& item : episodes)
        addEpisode(work, readUserEpisode(item));
    const Json& characters = fieldOf(data, "characters");
    // Characters may be absent or null, unlike creator and episodes, but a present value must be a
    // list of objects.
    if (!characters.is_null()) {
        if (!characters.is_array())
            fail(QStringLiteral("Inspiration detail characters must be a list"));
        for (const Json& character : characters) {
            if (!character.is_object())
                fail(QStringLiteral("Inspiration detail character must be an object"));
            const QString url = firstNonNullString(character, {"image_url", "reference_url"});
            // A character without a picture is left out, so this list can be shorter than the
            // reply's and its indexes do not match.
            if (!url.isEmpty())
                work.characterImageUrls.append(url);
        }
    }
    const qint64 id = positiveInt(data, "id");
    work.key = QString::number(id);
    // The source follows from which reader was called; the reply is not asked for it.
    work.workRef = InspirationWorkRef{InspirationSource::userPublish, id};
    // Title and story name fall back on each other in opposite order: a reply with only story_name
    // "A" gives "A" for both. A null title fails here, while a null story_name is passed over in
    // the next line.
    work.title = firstPresentString(data, {"title", "story_name"});
    work.storyName = firstNonNullString(data, {"story_name", "title"});
    work.creatorName = requiredString(creator, "name");
    work.creatorAvatarUrl = optionalString(creator, "avatar");
    work.coverUrl = firstNonNullString(data, {"cover_url", "poster"});
    work.description = firstPresentString(data, {"description", "desc"});
    work.dramaType = firstPresentString(data, {"drama_type", "type"});
    work.viewCount = nonNegativeInt(data, "view_count");
    work.forkCount = nonNegativeInt(data, "fork_count");
    work.publishedAt = unixSeconds(data, "published_at");
    work.date = optionalString(data, "date");
    work.forkable = true;
    return work;
}

InspirationWork readOfficialInspirationDetail(const Json& data) {
    using namespace inspiration_readers;
    InspirationWork work;
    const qint64 id = positiveInt(data, "id");
    const Json& episodes = fieldOf(data, "episodes");
    if (!episodes.is_array())
        fail(QStringLiteral("Official inspiration episodes must be a list"));
    for (const Json& item : episodes)
        addEpisode(work, readOfficialEpisode(item));
    work.key = QString::number(id);
    work.workRef = InspirationWorkRef{InspirationSource::official, id};
    work.title = requiredString(data, "title");
    work.storyName = work.title;
    // The avatar and the drama type are not filled for an official work and keep their defaults.
    work.creatorName = requiredString(data, "authorName");
    work.coverUrl = requiredString(data, "coverUrl");
    work.description = requiredString(data, "description");
    work.viewCount = nonNegativeInt(data, "viewCount");
    work.forkCount = nonNegativeInt(data, "forkCount");
    work.publishedAt = unixSeconds(data, "publishedAt");
    // The total the service states, which is not compared with the number of episodes read above.
    work.episodeCount = nonNegativeInt(data, "totalEpisodeCount");
    work.totalDurationSeconds = nonNegativeInt(data, "totalDurationSeconds");
    work.forkable = boolField(data, "forkable");
    return work;
}

InspirationPlayToken readInspirationPlayToken(const Json& data) {
    using namespace inspiration_readers;
    InspirationPlayToken token;
    token.episodeId = positiveInt(data, "episodeId");
    token.url = requiredString(data, "url");
    // requiredString lets an empty text through, and a token without a URL could not be played.
    if (token.url.isEmpty())
        fail(QStringLiteral("Inspiration field url must not be empty"));
    token.expiresAt = unixSeconds(data, "expiresAt");
    token.durationSeconds = nonNegativeInt(data, "durationSeconds");
    // No size is kept apart from a size of 0: absent or null leaves the field unset.
    token.width = optionalNonNegativeInt(data, "width");
    token.height = optionalNonNegativeInt(data, "height");
    return token;
}

ForkedProject readForkedProject(const Json& data) {
    using namespace inspiration_readers;
    ForkedProject project;
    project.id = positiveInt(data, "id");
    // Only the id opens the project; the rest is cosmetic, and a reply the service repeats under the same key must
    // not turn unreadable for a missing or odd title or step.
    if (const Json& title = fieldOf(data, "title"); title.is_string())
        project.title = stringValue(title);
    // A step that is absent, 0, negative or not an integer leaves the default in place instead of
    // failing the reply.
    if (const std::optional<qint64> step = integerOf(fieldOf(data, "current_step")); step && *step > 0)
        project.currentStep = *step;
    return project;
}

} // namespace mz
