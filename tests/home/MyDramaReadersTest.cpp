// The strict readers of the project list: every check's text, in order, and what an item keeps.
#include "support/TestSupport.h"

#include "features/home/dramas/MyDramaReaders.h"

#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;

namespace {

// Builds an item the reader accepts, fresh on each call, so a test can spoil one field without
// touching the others. The name has spaces around it so that trimming shows up in the result.
Json validItem() {
    Json item = Json::parse(R"({"projectId": 7, "name": "  雨夜来信 ", "status": "completed", "updatedAt": 1741309500,
        "progressStep": 3, "resumeStep": 2, "currentScriptCopyId": null,
        "cover": {"coverSource": "export_first_frame", "coverFrameFileId": 9, "coverUrl": null,
                  "coverVersion": "v1", "fallback": false},
        "publication": {}, "unfinishedTasks": [{"taskId": 1}]})");
    item["cover"]["coverUrl"] = "https://a/c.png";
    return item;
}

// Runs the reader with index 3 and hands back the failure's text, or a null string when the item
// is accepted. A check that stops firing therefore shows up as an empty text against the expected
// message. Other exception types are not caught and fail the test.
QString failureOf(const Json& item) {
    try {
        readMyDramaProject(item, 3);
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return {};
}

} // namespace

class MyDramaReadersTest : public QObject {
    Q_OBJECT

private slots:
    void keepsWhatTheCardShows() {
        const MyDramaProject project = readMyDramaProject(validItem(), 0);
        QCOMPARE(project.projectId, 7);
        QCOMPARE(project.name, QStringLiteral("雨夜来信"));
        QCOMPARE(project.coverUrl, std::optional<QString>(QStringLiteral("https://a/c.png")));
        // progressStep 3 reads as the storyboard step, and stepNumber() below turns it back into
        // 3.
        QCOMPARE(project.progress.workflowStep, DramaWorkflowStep::storyboard);
        QCOMPARE(project.progress.lifecycleStatus, DramaLifecycleStatus::completed);
        QCOMPARE(project.stepNumber(), std::optional<int>(3));
        QCOMPARE(project.resumeStep, 2);
        // The item says nothing about episodes, and the count comes out as 0 instead of failing
        // the read.
        QCOMPARE(project.episodeCount, 0);
        Json defaultCover = validItem();
        defaultCover["cover"]["coverSource"] = "default";
        // A string here would be refused for an exported frame, as the "frame id" row shows with
        // -2. With the default source the frame id is not looked at, and the URL still present in
        // the item is dropped.
        defaultCover["cover"]["coverFrameFileId"] = "not checked for the default cover";
        QVERIFY(!readMyDramaProject(defaultCover, 0).coverUrl);
        Json blankUrl = validItem();
        // A blank URL counts as no cover, whereas a value that is not a string, such as 5, fails
        // the read.
        blankUrl["cover"]["coverUrl"] = "  ";
        QVERIFY(!readMyDramaProject(blankUrl, 0).coverUrl);
    }

    // Each row breaks one field of the valid item: a dotted path to it, the JSON text to put there
    // and the exact message expected.
    void itemFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // The 3 is the index failureOf passes in, so the two have to change together.
        const QString p = QStringLiteral("My drama project[3] ");
        QTest::newRow("projectId 0") << "projectId"
                                     << "0" << p + "projectId is invalid";
        // JSON 7.0 parses as a floating-point number, so a whole value is not enough: the id has
        // to be written as an integer.
        QTest::newRow("projectId float") << "projectId"
                                         << "7.0" << p + "projectId is invalid";
        QTest::newRow("name blank") << "name"
                                    << "\"  \"" << p + "name is invalid";
        QTest::newRow("status other") << "status"
                                      << "\"done\"" << p + "status is invalid";
        QTest::newRow("updatedAt negative") << "updatedAt"
                                            << "-1" << p + "updatedAt is invalid";
        QTest::newRow("progressStep 5") << "progressStep"
                                        << "5" << p + "progressStep is invalid";
        QTest::newRow("resumeStep 0") << "resumeStep"
                                      << "0" << p + "resumeStep is invalid";
        // Null is accepted for this id, as in the valid item, but 0 is not. The message speaks of
        // an asset id and is the same one the cover's frame id gets.
        QTest::newRow("copy id 0") << "currentScriptCopyId"
                                   << "0" << p + "asset id is invalid";
        QTest::newRow("cover list") << "cover"
                                    << "[]" << p + "cover is invalid";
        // An empty source and an unknown one fail with different texts: the first names the field
        // path, the second says "cover source".
        QTest::newRow("cover source blank") << "cover.coverSource"
                                            << "\"\"" << p + "cover.coverSource is invalid";
        QTest::newRow("cover source other") << "cover.coverSource"
                                            << "\"upload\"" << p + "cover source is invalid";
        QTest::newRow("frame id") << "cover.coverFrameFileId"
                                  << "-2" << p + "asset id is invalid";
        QTest::newRow("cover url") << "cover.coverUrl"
                                   << "5" << p + "cover URL is invalid";
        QTest::newRow("cover version") << "cover.coverVersion"
                                       << "null" << p + "cover.coverVersion is invalid";
        // The number 1 does not pass for true.
        QTest::newRow("fallback") << "cover.fallback"
                                  << "1" << p + "cover fallback is invalid";
        QTest::newRow("publication") << "publication"
                                     << "null" << p + "publication is invalid";
        // The list itself is well formed here; it fails because its element is not an object.
        QTest::newRow("tasks element") << "unfinishedTasks"
                                       << "[1]" << p + "unfinishedTasks is invalid";
    }
    void itemFailures() {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, message);
        Json item = validItem();
        const QStringList keys = path.split(QLatin1Char('.'));
        // Walks by pointer so that the edit lands in the item itself. For "cover.coverUrl" the
        // loop runs once, moving to the cover object, and the last key is then overwritten there.
        // For "name" it does not run, and the key is set on the item.
        Json* target = &item;
        for (int i = 0; i + 1 < keys.size(); ++i)
            target = &(*target)[keys[i].toStdString()];
        (*target)[keys.last().toStdString()] = Json::parse(value.toStdString());
        QCOMPARE(failureOf(item), message);
        QCOMPARE(failureOf(Json::array()), QStringLiteral("My drama project[3] must be an object"));
    }

    // Each row is a whole page reply and the message it must give; an empty message means the page
    // is accepted.
    void pageFailures_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("items") << R"({"items": {}, "querySnapshotId": "s", "hasMore": false})"
                               << "My drama projects items must be a list";
        QTest::newRow("snapshot") << R"({"items": [], "querySnapshotId": " ", "hasMore": false})"
                                  << "My drama projects pagination is invalid";
        QTest::newRow("hasMore") << R"({"items": [], "querySnapshotId": "s", "hasMore": 1})"
                                 << "My drama projects pagination is invalid";
        // The cursor is a number where the reader wants text. The "ok" row shows that null is fine
        // when there are no more pages.
        QTest::newRow("cursor") << R"({"items": [], "querySnapshotId": "s", "hasMore": true, "nextCursor": 2})"
                                << "My drama projects cursor is invalid";
        QTest::newRow("ok") << R"({"items": [], "querySnapshotId": "s", "hasMore": false, "nextCursor": null})"
                            << "";
    }
    void pageFailures() {
        QFETCH(QString, data);
        QFETCH(QString, message);
        // Stays null when nothing is thrown, and a null QString compares equal to the empty
        // message of the "ok" row.
        QString got;
        try {
            readMyDramaProjectPage(Json::parse(data.toStdString()));
        } catch (const InvalidResponseFailure& failure) {
            got = failure.message();
        }
        QCOMPARE(got, message);
    }

    void deleteReplies() {
        // The parentheses around the expected value keep the commas inside its braces from
        // splitting the macro's arguments.
        QCOMPARE(readProjectDeletePreflight(Json::parse(
                     R"({"deletable": true, "confirmationType": "pending_publication", "projectVersion": 4})")),
                 (ProjectDeletePreflight{true, QStringLiteral("pending_publication"), 4}));
        // Differs from the accepted reply only in its confirmationType, so an unknown type is what
        // gets refused.
        QVERIFY_THROWS_EXCEPTION(InvalidResponseFailure,
                                 readProjectDeletePreflight(Json::parse(
                                     R"({"deletable": true, "confirmationType": "soon", "projectVersion": 4})")));
        // A reply of "deleted": false is a valid result to pass on, not a failure.
        QCOMPARE(readProjectDeletion(Json::parse(R"({"projectId": 5, "deleted": false})"), 5),
                 (ProjectDeletion{5, false}));
        // The second argument is the project that was asked for: a reply about project 6 is
        // refused when 5 was requested, even though it says deleted.
        QVERIFY_THROWS_EXCEPTION(InvalidResponseFailure,
                                 readProjectDeletion(Json::parse(R"({"projectId": 6, "deleted": true})"), 5));
    }
};

MZ_TEST(MyDramaReadersTest)
#include "MyDramaReadersTest.moc"
