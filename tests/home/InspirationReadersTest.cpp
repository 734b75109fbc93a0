// The inspiration readers and formats: the exact English message of each malformed field (a whole float and a
// string of digits are Unix seconds, 3.0 is no integer), the work-key text, the count and duration formats and the
// gallery's columns by width.
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/home/data/InspirationReaders.h"
#include "features/home/data/InspirationWorkRef.h"
#include "features/home/ui/InspirationFormats.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;
using Json = nlohmann::ordered_json;

// Lets QtTest carry a Json value in a data column. The macro has to stand outside any namespace
// and before the first addColumn<Json>.
Q_DECLARE_METATYPE(Json)

namespace {

// A list item in which every field is accepted, so that a test can spoil one field and know the
// failure comes from it. Three fields depend on each other: the id 7 and the source
// platform_upload must agree with the key official:7.
Json validListItem() {
    return Json::parse("{\"id\": 7, \"sourceType\": \"platform_upload\", \"workKey\": \"official:7\", \"title\": "
                       "\"雾港来信\", \"creator_name\": \"墨舟官方\", \"creator_avatar\": null, \"cover_url\": "
                       "\"https://x/c.png\", \"description\": \"d\", \"drama_type\": \"悬疑\", \"view_count\": 12, "
                       "\"fork_count\": 3, \"published_at\": 1760000000, \"isPinned\": 1, \"pinOrder\": 2, "
                       "\"episodeCount\": 3, \"totalDurationSeconds\": 180, \"usageCount\": 1}");
}

// A user's work that takes the fallback paths: cover_url, video_url and the first character's
// image_url are null with a second field beside them, the episode has no title, and the time is
// text. The last two characters have no usable picture.
Json validUserDetail() {
    return Json::parse("{\"id\": 7, \"title\": \"灯塔\", \"story_name\": \"灯塔往事\", \"creator\": {\"name\": "
                       "\"阿梨\"}, \"cover_url\": null, \"poster\": \"https://x/p.png\", \"description\": \"d\", "
                       "\"drama_type\": \"都市\", \"view_count\": 1, \"fork_count\": 0, \"published_at\": "
                       "\"1760000000\", \"date\": \"2025-10-09\", \"episodes\": [{\"id\": 701, \"episode_no\": 1, "
                       "\"video_url\": null, \"video\": \"https://x/v.mp4\", \"duration_ms\": 5000}], \"characters\": "
                       "[{\"image_url\": null, \"reference_url\": \"https://x/r.png\"}, {\"image_url\": \"\"}, {}]}");
}

// Runs a reader for its failure alone and ignores what it returns. Only InvalidResponseFailure is
// turned into text; any other exception escapes and fails the test. The marker in angle brackets
// keeps a read that succeeds apart from the reader messages.
QString readerMessage(const std::function<void()>& read) {
    try {
        read();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// Tables of rows run against plain functions, with no window, scope or shared state; each function
// builds its own input.
class InspirationReadersTest : public QObject {
    Q_OBJECT

private slots:
    // Each row replaces one field of the valid item. A wrong type or range is reported with the
    // field's name, while a key that does not parse or does not match the item gets the common
    // reference message.
    void listItemFailures_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("message");
        const QString ref = QStringLiteral("Inspiration work reference is invalid");
        QTest::newRow("id 0") << "id" << Json(0) << "Inspiration field id must be a positive int";
        // The JSON library stores 3.0 as a floating-point number, so it is refused for its type
        // although its value is whole.
        QTest::newRow("id 3.0") << "id" << Json(3.0) << "Inspiration field id must be a positive int";
        // The key still says official:7, so the source and the key now contradict each other.
        QTest::newRow("source mismatch") << "sourceType" << Json("user_publish") << ref;
        // The key is well formed, but its 8 differs from the item's id 7.
        QTest::newRow("other id") << "workKey" << Json("official:8") << ref;
        QTest::newRow("three parts") << "workKey" << Json("official:7:1") << ref;
        QTest::newRow("id zero in key") << "workKey" << Json("official:0") << ref;
        QTest::newRow("letters in key") << "workKey" << Json("official:x") << ref;
        QTest::newRow("no colon") << "workKey" << Json("official7") << ref;
        // A key of the wrong type is reported as a field error, unlike text that is no valid key.
        QTest::newRow("workKey number") << "workKey" << Json(7) << "Inspiration field workKey must be a string";
        QTest::newRow("title null") << "title" << Json(nullptr) << "Inspiration field title must be a string";
        QTest::newRow("avatar number") << "creator_avatar" << Json(1)
                                       << "Inspiration field creator_avatar must be a string";
        QTest::newRow("views -1") << "view_count" << Json(-1)
                                  << "Inspiration field view_count must be a non-negative int";
        QTest::newRow("published 1.5") << "published_at" << Json(1.5)
                                       << "Inspiration field published_at must be Unix seconds";
        QTest::newRow("published -1") << "published_at" << Json(-1)
                                      << "Inspiration field published_at must be Unix seconds";
        QTest::newRow("published letters")
            << "published_at" << Json("abc") << "Inspiration field published_at must be Unix seconds";
        QTest::newRow("pinned 2") << "isPinned" << Json(2) << "Inspiration field isPinned has an invalid value";
        // JSON keeps true and 1 apart, so a boolean is refused although the valid item's 1 means
        // pinned.
        QTest::newRow("pinned bool") << "isPinned" << Json(true) << "Inspiration field isPinned has an invalid value";
        QTest::newRow("pin order -1") << "pinOrder" << Json(-1)
                                      << "Inspiration field pinOrder must be a non-negative int";
    }
    void listItemFailures() {
        QFETCH(QString, field);
        QFETCH(Json, value);
        QFETCH(QString, message);
        Json item = validListItem();
        // Overwrites a key that the valid item already has, so every other field stays acceptable.
        item[field.toStdString()] = value;
        QCOMPARE(readerMessage([&] { readInspirationListItem(item); }), message);
    }

    void listItemReads() {
        const InspirationWork work = readInspirationListItem(validListItem());
        QCOMPARE(work.key, QStringLiteral("7"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(work.workRef, (InspirationWorkRef{InspirationSource::official, 7}));
        QVERIFY(work.isPinned);
        QCOMPARE(work.pinOrder, std::optional<qint64>(2));
        // A null avatar is read as an empty string and is no error, unlike a null title.
        QCOMPARE(work.creatorAvatarUrl, QString());
        QCOMPARE(readerMessage([] { readInspirationListItem(Json(3)); }),
                 QStringLiteral("Inspiration list item must be an object"));
    }

    void unixSecondsAccepted_data() {
        QTest::addColumn<Json>("value");
        QTest::newRow("integer") << Json(1760000000);
        // A time may be a float as long as it has no fraction: this passes, while 1.5 fails in
        // listItemFailures.
        QTest::newRow("whole float") << Json(1760000000.0);
        QTest::newRow("digits") << Json("1760000000");
    }
    void unixSecondsAccepted() {
        QFETCH(Json, value);
        Json item = validListItem();
        item["published_at"] = value;
        QCOMPARE(readInspirationListItem(item).publishedAt, qint64(1760000000));
    }

    void listData() {
        // The item is wrapped with Json::array, because plain braces around a single value would
        // leave it to the library whether an array is meant.
        Json data{{"list", Json::array({validListItem()})}, {"hasMore", false}, {"querySnapshotId", "s"}};
        const InspirationPage page = readInspirationListData(data, 1, 12);
        QCOMPARE(page.items.size(), 1);
        // With hasMore false there is no next cursor, even though a snapshot id is present.
        QCOMPARE(page.nextCursor, std::optional<QString>());
        // An empty id is refused too, with the same message as a value that is not a string.
        data["querySnapshotId"] = "";
        QCOMPARE(readerMessage([&] { readInspirationListData(data, 1, 12); }),
                 QStringLiteral("Inspiration field querySnapshotId must be a string"));
        // Put back before the next field is spoiled, so that the message about hasMore cannot be
        // hidden by this one.
        data["querySnapshotId"] = "s";
        data["hasMore"] = 1;
        QCOMPARE(readerMessage([&] { readInspirationListData(data, 1, 12); }),
                 QStringLiteral("Inspiration field hasMore must be a bool"));
        // hasMore is still the wrong 1 here, yet the message is about the list, so the list is
        // checked first.
        data["list"] = Json::object();
        QCOMPARE(readerMessage([&] { readInspirationListData(data, 1, 12); }),
                 QStringLiteral("Inspiration list must be an array"));
    }

    void userDetail() {
        const InspirationWork work = readUserInspirationDetail(validUserDetail());
        // The payload has no source and no key, only the id 7; the reader itself supplies
        // userPublish.
        QCOMPARE(work.workRef, (InspirationWorkRef{InspirationSource::userPublish, 7}));
        QCOMPARE(work.title, QStringLiteral("灯塔"));
        QCOMPARE(work.storyName, QStringLiteral("灯塔往事"));
        // cover_url is null, so the poster takes its place.
        QCOMPARE(work.coverUrl, QStringLiteral("https://x/p.png"));
        // The episode has no title of its own, so one is made from its number: episode_no 1 gives
        // 第1集.
        QCOMPARE(work.episodeTitles, QStringList{QStringLiteral("第1集")});
        QCOMPARE(work.episodes[0].videoUrl, QStringLiteral("https://x/v.mp4"));
        // Three characters give one picture: the first falls back to its reference_url, and those
        // with an empty or a missing image_url are left out instead of adding blank entries.
        QCOMPARE(work.characterImageUrls, QStringList{QStringLiteral("https://x/r.png")});
        QCOMPARE(work.publishedAt, qint64(1760000000));
    }

    // The outcome column holds either the title that was read or the message of the failure, so
    // good and bad payloads share one table.
    void userDetailTitle_data() {
        QTest::addColumn<Json>("detail");
        QTest::addColumn<QString>("outcome");
        Json storyOnly = validUserDetail();
        // Removing the title and setting it to null are different cases: only a missing one falls
        // back to story_name, while null is an error even with a story name present.
        storyOnly.erase("title");
        QTest::newRow("story name stands in") << storyOnly << "灯塔往事";
        Json nullTitle = validUserDetail();
        nullTitle["title"] = nullptr;
        QTest::newRow("null title") << nullTitle << "Inspiration field title must be a string";
        Json neither = storyOnly;
        // With both names gone, the failure names title and not the fallback field.
        neither.erase("story_name");
        QTest::newRow("neither") << neither << "Inspiration field title must be a string";
        Json noCharacters = validUserDetail();
        // A missing list of characters is accepted, but one that is present must be an array, as
        // the next row shows.
        noCharacters.erase("characters");
        QTest::newRow("no characters") << noCharacters << "灯塔";
        Json badCharacters = validUserDetail();
        badCharacters["characters"] = Json::object();
        QTest::newRow("characters object") << badCharacters << "Inspiration detail characters must be a list";
        Json noCreator = validUserDetail();
        noCreator["creator"] = "阿梨";
        QTest::newRow("creator text") << noCreator << "Inspiration detail creator must be an object";
    }
    void userDetailTitle() {
        QFETCH(Json, detail);
        QFETCH(QString, outcome);
        QString seen;
        try {
            seen = readUserInspirationDetail(detail).title;
        } catch (const InvalidResponseFailure& failure) {
            // The title and the message go into the same variable, so a reader that fails where it
            // should succeed shows its reason in the comparison.
            seen = failure.message();
        }
        QCOMPARE(seen, outcome);
    }

    // The official payload uses other field names than the user's, such as coverUrl for cover_url,
    // and gives lengths in seconds where the user's gives milliseconds.
    void officialDetail() {
        const Json detail = Json::parse(
            "{\"id\": 7, \"title\": \"雾港\", \"authorName\": \"墨舟官方\", \"coverUrl\": \"c\",     \"description\": "
            "\"d\", \"viewCount\": 1, \"forkCount\": 2, \"publishedAt\": 1760000000, \"totalEpisodeCount\": 1,     "
            "\"totalDurationSeconds\": 61, \"forkable\": false,     \"episodes\": [{\"episodeNumber\": 1, "
            "\"durationSeconds\": 61, \"episodeId\": 5001, \"width\": 720, \"height\": 1280}]}");
        const InspirationWork work = readOfficialInspirationDetail(detail);
        QCOMPARE(work.workRef, (InspirationWorkRef{InspirationSource::official, 7}));
        // 61 s times 1000 gives 61000 ms, the unit both detail readers share.
        QCOMPARE(work.episodes[0].durationMs, qint64(61000));
        // An official episode carries no address in its detail, so the field stays empty.
        QCOMPARE(work.episodes[0].videoUrl, QString());
        QVERIFY(!work.forkable);
        Json noEpisodes = detail;
        noEpisodes["episodes"] = nullptr;
        QCOMPARE(readerMessage([&] { readOfficialInspirationDetail(noEpisodes); }),
                 QStringLiteral("Official inspiration episodes must be a list"));
    }

    // An empty address and one of the wrong type are told apart by their messages. The other
    // fields are valid, so the failure can only come from url.
    void playToken() {
        Json token{{"episodeId", 5}, {"url", ""}, {"expiresAt", 10}, {"durationSeconds", 3}};
        QCOMPARE(readerMessage([&] { readInspirationPlayToken(token); }),
                 QStringLiteral("Inspiration field url must not be empty"));
        token["url"] = 3;
        QCOMPARE(readerMessage([&] { readInspirationPlayToken(token); }),
                 QStringLiteral("Inspiration field url must be a string"));
    }

    // An empty parsed column means the text is refused. The sign and blank rows matter because a
    // lenient number parser would take +1 or a leading space, and two texts would then name the
    // same work.
    void workKeys_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("official") << "official:7"
                                  << "official:7";
        QTest::newRow("user") << "user:12"
                              << "user:12";
        QTest::newRow("sign") << "user:+1"
                              << "";
        QTest::newRow("blank") << "user: 1"
                               << "";
        QTest::newRow("zero") << "user:0"
                              << "";
        // The prefix is matched with its case, so User is no source.
        QTest::newRow("prefix") << "User:1"
                                << "";
        QTest::newRow("three") << "user:1:2"
                               << "";
    }
    void workKeys() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(text);
        // An accepted key must also come back unchanged from toString(), which makes the text
        // usable as an identity.
        QCOMPARE(ref ? ref->toString() : QString(), parsed);
    }

    // The unit is chosen from the count before rounding. 999999 is below a million, so it is
    // divided by 1000, and 999.999 rounds up to 1000K, not 1M. One decimal is kept, and a zero one
    // is dropped: 1000 gives 1K, 1500 gives 1.5K.
    void compactCounts_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        QTest::newRow("1500") << qint64(1500) << "1.5K";
        QTest::newRow("999999") << qint64(999999) << "1000K";
        QTest::newRow("1000000") << qint64(1000000) << "1M";
        QTest::newRow("2500000") << qint64(2500000) << "2.5M";
    }
    void compactCounts() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(formatCompactCount(count), text);
    }

    // Each limit belongs to the larger count: 839 still gives 2 columns and 840 gives 3, 1499
    // gives 4 and 1500 gives 5. Nothing changes at 600, the width where the detail dialog switches
    // its layout.
    void columns_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("599") << 599.0 << 2;
        QTest::newRow("600") << 600.0 << 2;
        QTest::newRow("839") << 839.0 << 2;
        QTest::newRow("840") << 840.0 << 3;
        QTest::newRow("1180") << 1180.0 << 4;
        QTest::newRow("1499") << 1499.0 << 4;
        QTest::newRow("1500") << 1500.0 << 5;
    }
    void columns() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(inspirationGridColumns(width), columns);
    }

    // Milliseconds are rounded to the nearest second, a half going up: 500 gives 0:01, and 125400
    // is 125 s or 2:05. Zero means the length is unknown, not 0:00. Minutes are not split into
    // hours, so an hour reads 60:00.
    void durations_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "--:--";
        QTest::newRow("half a second") << qint64(500) << "0:01";
        QTest::newRow("59.4 s") << qint64(59400) << "0:59";
        QTest::newRow("125.4 s") << qint64(125400) << "2:05";
        QTest::newRow("an hour") << qint64(3600000) << "60:00";
    }
    void durations() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatEpisodeDuration(ms), text);
    }

    // Times and durations beyond the calendar (8.64e12 s either side of the epoch) are field errors.
    void farTimesAreFieldErrors_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("expected");
        const QString published = QStringLiteral("Inspiration field published_at must be Unix seconds");
        // The bound itself is still accepted. It is 8.64e12 s, or 100 million days, and one second
        // more is refused.
        QTest::newRow("published at the bound") << "list" << "published_at" << Json(8640000000000LL) << "ok";
        QTest::newRow("published past the bound") << "list" << "published_at" << Json(8640000000001LL) << published;
        // Turned into milliseconds this would be 1e20, past the 9.2e18 that a qint64 can hold, so
        // the range has to be checked before any multiplication.
        QTest::newRow("published 1e17") << "list" << "published_at" << Json(100000000000000000LL) << published;
        // The same time as text and as a float takes the other accepted forms, so the bound has to
        // hold for each of them.
        QTest::newRow("published 1e17 as text") << "list" << "published_at" << Json("100000000000000000") << published;
        QTest::newRow("published 1e17 as real") << "list" << "published_at" << Json(1e17) << published;
        QTest::newRow("published 9.2e18") << "list" << "published_at" << Json(9223372036854775807LL) << published;
        // 1e16 s would be 1e19 ms, which also overflows a qint64. The message is the one for a
        // negative number, as durations have no separate text for being too long.
        QTest::newRow("episode 1e16 s") << "episode" << "durationSeconds" << Json(10000000000000000LL)
                                        << "Inspiration field durationSeconds must be a non-negative int";
        QTest::newRow("episode 9.2e18 s") << "episode" << "durationSeconds" << Json(9223372036854775807LL)
                                          << "Inspiration field durationSeconds must be a non-negative int";
        QTest::newRow("token expiry 1e17") << "token" << "expiresAt" << Json(100000000000000000LL)
                                           << "Inspiration field expiresAt must be Unix seconds";
    }
    // The reader column picks the payload and the function that reads it, and any name other than
    // list and episode is taken as token.
    void farTimesAreFieldErrors() {
        QFETCH(QString, reader);
        QFETCH(QString, key);
        QFETCH(Json, value);
        QFETCH(QString, expected);
        QString message;
        if (reader == QLatin1String("list")) {
            Json item = validListItem();
            item[key.toStdString()] = value;
            message = readerMessage([&] { readInspirationListItem(item); });
        } else if (reader == QLatin1String("episode")) {
            Json detail = Json::parse(
                "{\"id\": 7, \"title\": \"雾港\", \"authorName\": \"墨舟官方\", \"coverUrl\": \"c\", \"description\": "
                "\"d\", \"viewCount\": 1, \"forkCount\": 2, \"publishedAt\": 1760000000, \"totalEpisodeCount\": 1, "
                "\"totalDurationSeconds\": 61, \"forkable\": false, \"episodes\": [{\"episodeNumber\": 1, "
                "\"durationSeconds\": 61, \"episodeId\": 5001, \"width\": 720, \"height\": 1280}]}");
            // The length belongs to an episode, so the value goes into the first one and not into
            // the detail's own totals.
            detail["episodes"][0][key.toStdString()] = value;
            message = readerMessage([&] { readOfficialInspirationDetail(detail); });
        } else {
            Json token{{"episodeId", 5}, {"url", "https://v.example/5.mp4"}, {"expiresAt", 10}, {"durationSeconds", 3}};
            token[key.toStdString()] = value;
            message = readerMessage([&] { readInspirationPlayToken(token); });
        }
        // The marker for a read without failure is shown as ok, which is what the row at the bound
        // expects; in the other rows the message itself is compared.
        QCOMPARE(message == QLatin1String("<no failure>") ? QStringLiteral("ok") : message, expected);
    }
};

MZ_TEST(InspirationReadersTest)
#include "InspirationReadersTest.moc"
