/*
 * Checks how an active workbench session becomes stored JSON text and is read back, and how the
 * store built on that text reads, writes, removes and conditionally replaces it. The record tests
 * need no store: encode and toJson produce the record, parseActiveSession takes it back, and
 * broken input either raises a fixed message or loses just the unreadable part. The store tests
 * run ActiveSessionStore over a key-value store in a temporary folder, where reopening stands for
 * a restart and a flag makes commits fail. Both kinds share one fixed time with microseconds, so
 * lost precision shows up as unequal sessions. A last test covers the rules that references,
 * sessions and copyWith enforce on their own.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "ActiveSessionTestValues.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/session/ActiveSessionRecord.h"
#include "features/workbench/core/session/ActiveSessionStore.h"

#include <nlohmann/json.hpp>

using namespace mz;
using mz::test::draftSession;
using mz::test::projectSession;
using mz::test::sessionTime;

namespace {
// The key expected for user 42. Store tests read and write it directly, so a change to the prefix
// in storageKey fails them. The v1 belongs to the key and is separate from schemaVersion, which is
// 3 in the records written under it.
const QString userKey = QStringLiteral("workbench.active-session.v1.42");

// Gives the raw text under userKey without parsing it, so a test can see changes that two equal
// sessions would hide. A missing value gives a null QString instead of an error.
QString stored(const mz::test::TestKeyValue& kv) {
    return kv.store->readString(userKey).value_or(QString());
}
} // namespace

class ActiveSessionStoreTest : public QObject {
    Q_OBJECT

private slots:
    void theKeyIsTheTrimmedUserId() {
        // Spaces around the id are cut before the key is built, so "  42 " and "42" lead to the
        // same record. aDraftSurvivesARestart depends on this when it writes under one form and
        // reads under another.
        QCOMPARE(activeSessionRecord::storageKey(QStringLiteral("  42 ")), userKey);
        try {
            // Three spaces trim down to nothing and must be refused. Accepting them would put the
            // records of blank ids under one common key.
            activeSessionRecord::storageKey(QStringLiteral("   "));
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.name(), QStringLiteral("userId"));
            QCOMPARE(e.message(), QStringLiteral("must not be empty"));
        }
    }

    // Compares complete texts, so member order, the absence of spaces, the spelling of enum values
    // and the time format are all fixed here. A change to any of them fails this test even if the
    // reader could still cope with it.
    void theRecordIsWrittenByteForByte() {
        // The offset removes the whole fraction: .120450 s minus 120450 µs is .000000 s. The
        // expected text still shows three digits, .000Z, while the unshifted time of the next
        // reference keeps six.
        const WorkbenchTaskRef copyRef(9, WorkbenchTaskScopeKind::copy, 57, 3,
                                       WorkbenchRecoverableTaskType::storyboardGeneration,
                                       sessionTime(std::chrono::microseconds(-120450)));
        // A project reference has no script copy. The member is still written, as null, so
        // references of both scopes have the same members.
        const WorkbenchTaskRef projectRef(10, WorkbenchTaskScopeKind::project, 57, std::nullopt,
                                          WorkbenchRecoverableTaskType::export_, sessionTime());
        const WorkbenchActiveSession session(QStringLiteral("s-1"), 57, QStringLiteral("雨夜"),
                                             WorkbenchStep::storyboard, 4, sessionTime(), std::nullopt,
                                             {copyRef, projectRef});
        QCOMPARE(activeSessionRecord::encode(session),
                 QStringLiteral(R"({"schemaVersion":3,"sessionId":"s-1","projectId":57,"projectTitle":"雨夜",)"
                                R"("currentStep":"storyboard","contentVersion":4,)"
                                R"("updatedAt":"2026-01-01T08:30:00.120450Z","localDraft":null,"taskRefs":[)"
                                R"({"taskId":9,"scopeKind":"copy","projectId":57,"scriptCopyId":3,)"
                                R"("type":"storyboardGeneration","startedAt":"2026-01-01T08:30:00.000Z"},)"
                                R"({"taskId":10,"scopeKind":"project","projectId":57,"scriptCopyId":null,)"
                                R"("type":"export","startedAt":"2026-01-01T08:30:00.120450Z"}]})"));

        WorkbenchLocalDraft draft;
        draft.projectTitle = QStringLiteral("标题");
        draft.ideaText = QStringLiteral("想法");
        draft.episodeLimit = 12;
        draft.styleId = QStringLiteral("ink");
        // Taking 450 µs from .120450 s leaves exactly .120 s, so the time is written with three
        // digits. Six digits appear only when the microseconds below a millisecond are not zero.
        const WorkbenchActiveSession draftOnly(QStringLiteral("d-1"), std::nullopt, {}, WorkbenchStep::script,
                                               std::nullopt, sessionTime(std::chrono::microseconds(-450)), draft);
        // The draft's title stands inside localDraft while the outer projectTitle is the empty
        // text. The limit 12 is written as the text "12", and 9:16 comes from the draft's own
        // default, as the test never sets an aspect ratio.
        QCOMPARE(activeSessionRecord::encode(draftOnly),
                 QStringLiteral(R"({"schemaVersion":3,"sessionId":"d-1","projectId":null,"projectTitle":"",)"
                                R"("currentStep":"script","contentVersion":null,)"
                                R"("updatedAt":"2026-01-01T08:30:00.120Z","localDraft":{"projectTitle":"标题",)"
                                R"("ideaText":"想法","pastedScriptText":"","episodeLimit":"12",)"
                                R"("aspectRatio":"9:16","styleId":"ink"},"taskRefs":[]})"));
        // A limit of 0 is stored as the word "auto", not as "0". The episodeLimits rows check the
        // way back, from "auto" to 0.
        draft.episodeLimit = 0;
        QVERIFY(activeSessionRecord::encode(draftOnly.copyWith({.localDraft = draft}))
                    .contains(QLatin1String(R"("episodeLimit":"auto")")));
    }

    // A shot video's reference is stored under its own kind and read back so; a storyboard reference stored before
    // shot videos had it still reads as the storyboard kind.
    void aShotVideoReferenceKeepsItsKind() {
        const WorkbenchTaskRef shot(9, WorkbenchTaskScopeKind::copy, 57, 3,
                                    WorkbenchRecoverableTaskType::shotVideoGeneration, sessionTime());
        const WorkbenchActiveSession session(QStringLiteral("s-1"), 57, QStringLiteral("雨夜"),
                                             WorkbenchStep::storyboard, 4, sessionTime(), std::nullopt, {shot});
        const QString text = activeSessionRecord::encode(session);
        QVERIFY(text.contains(QLatin1String(R"("type":"shotVideoGeneration")")));
        // Equality of the whole reference is checked, so the copy id, project id and start time
        // must come through as well as the kind.
        QCOMPARE(parseActiveSession(activeSessionRecord::toJson(session)).taskRefs(), std::vector{shot});
        // Changing the kind inside the written text gives a record in the older form with
        // everything else valid. The reader has no sign that it was ever a shot video, so it must
        // take the stored kind as it stands.
        QString older = text;
        older.replace(QLatin1String("shotVideoGeneration"), QLatin1String("storyboardGeneration"));
        const WorkbenchActiveSession read = parseActiveSession(nlohmann::ordered_json::parse(older.toStdString()));
        QCOMPARE(read.taskRefs().size(), size_t(1));
        QCOMPARE(read.taskRefs()[0].type(), WorkbenchRecoverableTaskType::storyboardGeneration);
    }

    // Records as versions 1, 2 and 3 wrote them.
    void storedVersionsAreRead() {
        // The time carries an offset: 16:30 at +08:00 is 08:30 UTC, so it must read as the same
        // instant as sessionTime(), microseconds included. This record also has neither
        // projectTitle nor a scopeKind in its reference.
        const auto v1 = nlohmann::ordered_json::parse(
            R"({"schemaVersion":1,"sessionId":"s-1","projectId":57,"currentStep":"assets","contentVersion":null,
                "updatedAt":"2026-01-01T16:30:00.120450+08:00","localDraft":null,
                "taskRefs":[{"taskId":9,"projectId":57,"type":"scriptGeneration",
                             "startedAt":"2026-01-01T08:00:00Z"}]})");
        const WorkbenchActiveSession one = parseActiveSession(v1);
        // With no projectTitle member the title reads as empty text, and the reference below,
        // which names no scope, counts as the project's. Requiring either member would make
        // version 1 records unreadable.
        QCOMPARE(one.projectTitle(), QString());
        QCOMPARE(one.updatedAt(), sessionTime());
        QCOMPARE(one.taskRefs().size(), size_t(1));
        QCOMPARE(one.taskRefs()[0].scopeKind(), WorkbenchTaskScopeKind::project);

        // Version 2 said "user" but every reference was the project's.
        const auto v2 = nlohmann::ordered_json::parse(
            R"({"schemaVersion":2,"sessionId":"s-2","projectId":57,"projectTitle":null,"currentStep":"preview",
                "contentVersion":3,"updatedAt":"2026-01-01T08:30:00.120450Z",
                "taskRefs":[{"taskId":9,"scopeKind":"user","projectId":57,"type":"assetGeneration",
                             "startedAt":"2026-01-01T08:00:00.000Z"}]})");
        // A null projectTitle and an entirely absent localDraft are both accepted in this version.
        // A title of another type, such as the number in malformedRecords_data, is refused in a
        // version 3 record.
        const WorkbenchActiveSession two = parseActiveSession(v2);
        QCOMPARE(two.taskRefs()[0].scopeKind(), WorkbenchTaskScopeKind::project);
        QCOMPARE(two.contentVersion(), std::optional<qint64>(3));
        QCOMPARE(two.localDraft().has_value(), false);

        const auto v3 = nlohmann::ordered_json::parse(
            R"({"schemaVersion":3,"sessionId":"d-1","projectId":null,"projectTitle":"","currentStep":"script",
                "contentVersion":null,"updatedAt":"2026-01-01T08:30:00.120450Z",
                "localDraft":{"projectTitle":"标题","ideaText":"想法","pastedScriptText":"剧本",
                              "episodeLimit":"共 8 集","aspectRatio":"16:9","styleId":""},"taskRefs":[]})");
        const WorkbenchActiveSession three = parseActiveSession(v3);
        QVERIFY(three.isDraft());
        // The number is picked out of the text around it, so "共 8 集" gives 8. The limit is a plain
        // int from then on, and the words around it are not kept.
        QCOMPARE(three.localDraft()->episodeLimit, 8);
        QCOMPARE(three.localDraft()->aspectRatio, QStringLiteral("16:9"));
        // Writing the session again turns the limit into plain digits, so the new record differs
        // from the stored one. What has to stay the same is the session read from it.
        QCOMPARE(parseActiveSession(activeSessionRecord::toJson(three)), three);
    }

    // Pairs a stored limit text with the number it must read as. "-3" and "0" both become 0, the
    // value that is written back as "auto", while "约12集-3" gives 12: the first number decides and
    // the trailing -3 is ignored.
    void episodeLimits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::newRow("auto") << "auto" << 0;
        QTest::newRow("12") << "12" << 12;
        QTest::newRow("-3") << "-3" << 0;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("around") << "约12集-3" << 12;
    }

    void episodeLimits() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        // A draft session is needed as the base, since a project session has null for localDraft.
        // The line below then replaces one member of the draft and leaves the others valid, so the
        // limit is the only thing tested.
        auto record = activeSessionRecord::toJson(draftSession(QStringLiteral("d")));
        record["localDraft"]["episodeLimit"] = text.toStdString();
        QCOMPARE(parseActiveSession(record).localDraft()->episodeLimit, limit);
    }

    // Each row breaks one member of a valid version-3 project record; the message the reader gives.
    void malformedRecords_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        // These two texts cover whole groups of failures. A broken session rule is reported with
        // the general one: a blank session id gives "Invalid active-session record." here,
        // although the constructor itself says "sessionId must not be empty", as sessionRules
        // shows.
        const QString unsupported = QStringLiteral("Unsupported active-session schema version.");
        const QString invalid = QStringLiteral("Invalid active-session record.");
        // The version must be a JSON integer the reader knows. The text "3" and the float 3.0 are
        // refused like the unknown 4, so comparing by numeric value alone would not be enough.
        QTest::newRow("version 4") << R"({"schemaVersion":4})" << unsupported;
        QTest::newRow("version as text") << R"({"schemaVersion":"3"})" << unsupported;
        QTest::newRow("version 3.0") << R"({"schemaVersion":3.0})" << unsupported;
        // The patch is applied with update(), which stores the null instead of dropping the
        // member. The reader therefore meets a version that is present but null.
        QTest::newRow("no version") << R"({"schemaVersion":null})" << unsupported;
        QTest::newRow("draft not an object") << R"({"localDraft":[]})"
                                             << "localDraft must be an object or null.";
        QTest::newRow("refs not a list") << R"({"taskRefs":{}})"
                                         << "taskRefs must be a list.";
        QTest::newRow("session id") << R"({"sessionId":7})"
                                    << "sessionId must be a string.";
        QTest::newRow("blank session id") << R"({"sessionId":"  "})" << invalid;
        QTest::newRow("project id 0") << R"({"projectId":0})"
                                      << "projectId must be a positive integer or null.";
        QTest::newRow("project id text") << R"({"projectId":"57"})"
                                         << "projectId must be a positive integer or null.";
        QTest::newRow("title") << R"({"projectTitle":5})"
                               << "projectTitle must be a string.";
        // "export" is a valid task type but not a workbench step, so the two sets of names must be
        // looked up separately.
        QTest::newRow("step") << R"({"currentStep":"export"})"
                              << "currentStep is invalid.";
        // A time without a zone could mean any instant and is refused. An explicit offset is fine,
        // as the +08:00 record in storedVersionsAreRead shows.
        QTest::newRow("no zone") << R"({"updatedAt":"2026-01-01T08:30:00.120"})"
                                 << "updatedAt must be a UTC timestamp.";
        // This reference is well formed in itself, as a user reference may carry no project. It is
        // the session that refuses it, so the whole record fails instead of the one reference
        // being skipped.
        QTest::newRow("user ref in a project") << R"({"taskRefs":[{"taskId":9,"scopeKind":"user","projectId":null,)"
                                                  R"("type":"export","startedAt":"2026-01-01T08:00:00Z"}]})"
                                               << invalid;
        QTest::newRow("draft with refs") << R"({"projectId":null,"taskRefs":[{"taskId":9,"scopeKind":"user",)"
                                            R"("type":"export","startedAt":"2026-01-01T08:00:00Z"}]})"
                                         << invalid;
        // Each draft member here is text, so the types are right. What breaks the record is the
        // pairing of a draft with projectId 57, which the base record supplies.
        QTest::newRow("project with a draft") << R"({"localDraft":{"projectTitle":"","ideaText":"",)"
                                                 R"("pastedScriptText":"","episodeLimit":"auto","aspectRatio":"",)"
                                                 R"("styleId":""}})"
                                              << invalid;
    }

    // One unreadable task reference is skipped: the rest of the record, its other references included, is read.
    void anUnreadableReferenceIsSkipped_data() {
        // Each patch puts one bad reference in the list, and the test adds a good one behind it.
        // The rows differ in where reading fails: the element's type, its scope, its id, a rule
        // between its members, or its kind.
        QTest::addColumn<QString>("patch");
        QTest::newRow("ref not an object") << R"({"taskRefs":[1]})";
        QTest::newRow("ref scope") << R"({"taskRefs":[{"taskId":9,"scopeKind":"team"}]})";
        QTest::newRow("ref task id") << R"({"taskRefs":[{"taskId":0,"scopeKind":"project"}]})";
        // The members present are all readable, but a copy reference needs a scriptCopyId. A rule
        // broken inside one reference costs just that reference, unlike a rule of the session,
        // which costs the record.
        QTest::newRow("copy ref without copy") << R"({"taskRefs":[{"taskId":9,"scopeKind":"copy","projectId":57,)"
                                                  R"("type":"export","startedAt":"2026-01-01T08:00:00Z"}]})";
        QTest::newRow("ref type") << R"({"taskRefs":[{"taskId":9,"scopeKind":"project","projectId":57,"type":"x"}]})";
    }

    void anUnreadableReferenceIsSkipped() {
        QFETCH(QString, patch);
        auto record = activeSessionRecord::toJson(projectSession(QStringLiteral("s-1"), 57));
        // update() replaces top-level members whole and does not merge lists, so the patch's
        // taskRefs takes the place of the base record's.
        record.update(nlohmann::ordered_json::parse(patch.toStdString()));
        auto refs = record["taskRefs"];
        // The good reference comes after the bad one on purpose for the check: a reader that
        // stopped at the first failure would return an empty list and miss task 11.
        refs.push_back(nlohmann::ordered_json::parse(
            R"({"taskId":11,"scopeKind":"project","projectId":57,"type":"export","startedAt":"2026-01-01T08:00:00Z"})"));
        record["taskRefs"] = refs;
        const WorkbenchActiveSession read = parseActiveSession(record);
        QCOMPARE(read.projectId(), std::optional<qint64>(57));
        QCOMPARE(int(read.taskRefs().size()), 1);
        QCOMPARE(read.taskRefs().front().taskId(), qint64(11));
    }

    // One member of a stored draft of the wrong type (or missing) reads as empty; the typed texts of the others stay.
    void aDraftKeepsItsReadableMembers() {
        // Turns a valid project record into a draft record. The project id has to go when the
        // draft comes in, because a session holding both is refused as a whole and the single
        // members would never be looked at.
        auto record = activeSessionRecord::toJson(projectSession(QStringLiteral("s-1"), 57));
        record["projectId"] = nullptr;
        record["taskRefs"] = nlohmann::ordered_json::array();
        // Shows three ways for a member to be unreadable: ideaText is a number, styleId is null
        // and aspectRatio is missing.
        record["localDraft"] = nlohmann::ordered_json::parse(
            R"({"projectTitle":"雾港","ideaText":12,"pastedScriptText":"第一场","episodeLimit":"3","styleId":null})");
        const WorkbenchActiveSession read = parseActiveSession(record);
        QVERIFY(read.localDraft());
        QCOMPARE(read.localDraft()->projectTitle, QStringLiteral("雾港"));
        QCOMPARE(read.localDraft()->ideaText, QString());
        QCOMPARE(read.localDraft()->pastedScriptText, QStringLiteral("第一场"));
        QCOMPARE(read.localDraft()->episodeLimit, 3);
        // The aspect ratio falls back to the default of a new WorkbenchLocalDraft, not to empty
        // text as ideaText and styleId do. Comparing with a fresh draft keeps the test right if
        // that default changes.
        QCOMPARE(read.localDraft()->aspectRatio, WorkbenchLocalDraft().aspectRatio);
        QCOMPARE(read.localDraft()->styleId, QString());
    }

    // A project left while its task ran: its reference is read with the session of the project shown since.
    void aReferenceOfAnotherProjectIsKept() {
        auto record = activeSessionRecord::toJson(projectSession(QStringLiteral("s-1"), 57));
        // The reference names project 8 while the session shows 57. Requiring equal ids would skip
        // it or refuse the record, and the task that is still running would be lost from the
        // session.
        record["taskRefs"] = nlohmann::ordered_json::parse(
            R"([{"taskId":9,"scopeKind":"project","projectId":8,"type":"export","startedAt":"2026-01-01T08:00:00Z"}])");
        const WorkbenchActiveSession read = parseActiveSession(record);
        QCOMPARE(int(read.taskRefs().size()), 1);
        QCOMPARE(read.taskRefs().front().projectId(), std::optional<qint64>(8));
    }

    // Runs once for each row of malformedRecords_data. The base record is valid, so the message
    // must come from the patched members.
    void malformedRecords() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        auto record = activeSessionRecord::toJson(projectSession(QStringLiteral("s-1"), 57));
        record.update(nlohmann::ordered_json::parse(patch.toStdString()));
        try {
            // The reader must report a bad record as FormatException. An ArgumentError from the
            // session's constructor that got through unchanged would not be caught below and would
            // fail the row.
            parseActiveSession(record);
            QFAIL("no error");
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    // A version-2 reference with a script copy id is read as the project's, which may carry none: it is skipped.
    void aVersionTwoCopyReferenceIsSkipped() {
        // This record also leaves out projectTitle, localDraft and the reference's scopeKind. None
        // of these gaps makes a version 2 record unreadable, so the session is still returned,
        // with an empty list.
        const auto v2 = nlohmann::ordered_json::parse(
            R"({"schemaVersion":2,"sessionId":"s-2","projectId":57,"currentStep":"assets","contentVersion":null,
                "updatedAt":"2026-01-01T08:30:00Z","taskRefs":[{"taskId":9,"projectId":57,"scriptCopyId":3,
                "type":"assetGeneration","startedAt":"2026-01-01T08:00:00Z"}]})");
        QVERIFY(parseActiveSession(v2).taskRefs().empty());
    }

    // Unreadable records are removed and read as none; the next write makes a fresh one.
    void unreadableRecordsAreRemoved_data() {
        // The rows fail at different stages: JSON that is not an object, text cut off halfway, an
        // unknown version, and a complete record that breaks a session rule. Version 4 is deleted
        // like the rest and is not kept for a program that knows it.
        QTest::addColumn<QString>("text");
        QTest::newRow("list") << "[]";
        QTest::newRow("not json") << "{\"schemaVersion\":";
        QTest::newRow("version 4") << R"({"schemaVersion":4})";
        QTest::newRow("user ref in a project")
            << R"({"schemaVersion":3,"sessionId":"s","projectId":5,"projectTitle":"","currentStep":"script",)"
               R"("contentVersion":null,"updatedAt":"2026-01-01T08:00:00Z","localDraft":null,"taskRefs":[)"
               R"({"taskId":1,"scopeKind":"user","projectId":null,"scriptCopyId":null,"type":"export",)"
               R"("startedAt":"2026-01-01T08:00:00Z"}]})";
    }

    void unreadableRecordsAreRemoved() {
        QFETCH(QString, text);
        mz::test::TestKeyValue kv;
        // Writes past ActiveSessionStore, straight into the key-value store, because encode would
        // not produce such texts.
        QVERIFY(kv.store->writeString(userKey, text).wait());
        // The failure that parseActiveSession throws must not reach the caller of read, who sees
        // the same empty result as for a user with no record. The temporary store lives until the
        // end of the full expression, so it outlasts the awaited read.
        QCOMPARE(mz::test::await(ActiveSessionStore(kv.store).read(QStringLiteral("42"))),
                 std::optional<WorkbenchActiveSession>());
        QVERIFY(!kv.store->contains(userKey));
        // The check above sees the open store only. Flushing first and then reopening reads the
        // file again, which shows that the removal was saved and the bad record does not return
        // after a restart.
        QVERIFY(kv.store->flush().wait());
        kv.reopen();
        QVERIFY(!kv.store->contains(userKey));
    }

    void aRecordNotStoredAsTextIsRemoved() {
        mz::test::TestKeyValue kv;
        // An integer under the key has no text to parse at all, so this takes a different path
        // from the bad texts above. The result must be the same: no session, and the key gone.
        QVERIFY(kv.store->writeInt(userKey, 3).wait());
        ActiveSessionStore store(kv.store);
        QCOMPARE(mz::test::await(store.read(QStringLiteral("42"))), std::optional<WorkbenchActiveSession>());
        QVERIFY(!kv.store->contains(userKey));
    }

    void aDraftSurvivesARestart() {
        mz::test::TestKeyValue kv;
        const auto draft = draftSession(QStringLiteral("d-1"));
        mz::test::await(ActiveSessionStore(kv.store).write(QStringLiteral("42"), draft));
        kv.reopen();
        // Reads after the reopen and under " 42", so the session must come from the file and the
        // id must be trimmed. Equality covers updatedAt to the microsecond.
        QCOMPARE(mz::test::await(ActiveSessionStore(kv.store).read(QStringLiteral(" 42"))),
                 std::optional<WorkbenchActiveSession>(draft));
    }

    void refusedWritesAndRemovalsFail() {
        mz::test::TestKeyValue kv;
        ActiveSessionStore store(kv.store);
        const auto session = projectSession(QStringLiteral("s-1"), 57);
        // This write succeeds, as the flag is still false. It leaves a known session in the store
        // that the refused changes below must not disturb.
        mz::test::await(store.write(QStringLiteral("42"), session));
        *kv.refuse = true;
        try {
            // With the flag set, the hook before the commit returns false and the file is not
            // replaced. The store must turn that into a StateError with its own text instead of
            // finishing as if the session were saved.
            mz::test::await(
                store.write(QStringLiteral("42"), session.copyWith({.projectTitle = QStringLiteral("新")})));
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to persist workbench active session."));
        }
        try {
            // A removal has to be committed like a write, so the same flag stops it. It has its
            // own message, which tells the caller which of the two failed.
            mz::test::await(store.remove(QStringLiteral("42")));
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to remove workbench active session."));
        }
        *kv.refuse = false;
        // The first session must be back, title included. A refused change that stayed in memory
        // would show here as the new title or as no session.
        QCOMPARE(mz::test::await(store.read(QStringLiteral("42"))), std::optional<WorkbenchActiveSession>(session));
    }

    // A rollback holds the session it wrote in memory; the parsed record must equal it to the microsecond.
    void restoreIfComparesWithTheParsedRecord() {
        mz::test::TestKeyValue kv;
        ActiveSessionStore store(kv.store);
        const QString user = QStringLiteral("42");
        const auto previous = projectSession(QStringLiteral("s-0"), 12);
        // One microsecond is added, so the stored time ends in .120451 while sessionTime() ends in
        // .120450. At millisecond precision both would be .120 and count as equal.
        const WorkbenchActiveSession written(QStringLiteral("s-1"), 57, QStringLiteral("雨夜"), WorkbenchStep::assets,
                                             std::nullopt, sessionTime(std::chrono::microseconds(1)));
        mz::test::await(store.write(user, written));
        // The expected session differs from the stored one by that single microsecond. The call
        // must answer false and leave the record alone, which the next line relies on when it
        // restores successfully.
        QVERIFY(!mz::test::await(store.restoreIf(user, written.copyWith({.updatedAt = sessionTime()}), previous)));
        QVERIFY(mz::test::await(store.restoreIf(user, written, previous)));
        QCOMPARE(mz::test::await(store.read(user)), std::optional<WorkbenchActiveSession>(previous));
        // Restoring to no session removes the record. This undoes a write that was the first one
        // for the user.
        QVERIFY(mz::test::await(store.restoreIf(user, previous, std::nullopt)));
        QVERIFY(!kv.store->contains(userKey));
        // With no record there is nothing that could match, so the answer is false and the
        // replacement is not written. Otherwise a late rollback could bring a removed session
        // back.
        QVERIFY(!mz::test::await(store.restoreIf(user, previous, written)));
    }

    void anUnchangedUpdateWritesNothing() {
        mz::test::TestKeyValue kv;
        ActiveSessionStore store(kv.store);
        const QString user = QStringLiteral("42");
        // No record exists yet, so the result is empty. update changes a stored session and does
        // not create one.
        QCOMPARE(mz::test::await(store.update(user, [](const WorkbenchActiveSession& s) { return s; })),
                 std::optional<WorkbenchActiveSession>());
        const auto session = projectSession(QStringLiteral("s-1"), 57);
        mz::test::await(store.write(user, session));
        // A write would show up as a different stored text; an equal copy must leave it alone.
        QVERIFY(kv.store->writeString(userKey, stored(kv) + QStringLiteral(" ")).wait());
        // The function returns a new object with equal values, so "unchanged" must be judged by
        // value. The space added above is legal JSON whitespace, so the record still parses to the
        // same session, while encoding it again would lose the space.
        const auto result = mz::test::await(store.update(
            user, [](const WorkbenchActiveSession& s) { return s.copyWith({.projectTitle = s.projectTitle()}); }));
        QCOMPARE(result, std::optional<WorkbenchActiveSession>(session));
        QVERIFY(stored(kv).endsWith(QLatin1Char(' ')));
    }

    // Another write lands while the function runs: the compare-and-set fails and the function runs again on the
    // newer record.
    void aConcurrentUpdateRetriesItsCompareAndSet() {
        mz::test::TestKeyValue kv;
        ActiveSessionStore store(kv.store);
        const QString user = QStringLiteral("42");
        const auto first = projectSession(QStringLiteral("s-1"), 57, QStringLiteral("一"));
        // Differs from the first session in its step, whereas the function changes the title. The
        // expected result needs both, so an update that overwrote the competing write would show
        // the old step.
        const auto newer = first.copyWith({.currentStep = WorkbenchStep::preview});
        mz::test::await(store.write(user, first));

        QList<WorkbenchActiveSession> seen;
        std::shared_ptr<mz::test::Running<bool>> racing;
        bool lockedDuringFunction = false;
        // The coroutine reads its captures through this closure, so the closure must outlive it.
        // As a named local it lasts to the end of the test; a temporary lambda would be gone after
        // the first suspension.
        auto racer = [&]() -> QCoro::Task<bool> {
            co_await store.write(user, newer);
            co_return true;
        };
        const auto result = mz::test::await(store.update(user, [&](const WorkbenchActiveSession& current) {
            seen << current;
            // Only the first call starts the competing write. If each call did, the stored record
            // could change again before every compare, and the update might not come to an end.
            if (!racing) {
                lockedDuringFunction = store.isLocked(); // the function runs outside the lock
                // Started after the current record was read and before update compares it, which
                // is the window the retry exists for. Waiting for the write here is possible only
                // because the function holds no lock.
                racing = mz::test::startRunning(racer());
            }
            return current.copyWith({.projectTitle = QStringLiteral("二")});
        }));
        QVERIFY(!lockedDuringFunction);
        QVERIFY(racing && racing->done && !racing->error);
        // Two calls exactly: one on the first record, whose result is thrown away, and one on the
        // newer record. A function passed to update must therefore tolerate being run more than
        // once.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0], first);
        QCOMPARE(seen[1], newer);
        const auto expected = newer.copyWith({.projectTitle = QStringLiteral("二")});
        QCOMPARE(result, std::optional<WorkbenchActiveSession>(expected));
        QCOMPARE(mz::test::await(store.read(user)), std::optional<WorkbenchActiveSession>(expected));
    }

    void sessionRules() {
        // Builds a reference with a fixed id, type and time, so the scope and its two ids are the
        // only things a rule can object to.
        const auto ref = [](WorkbenchTaskScopeKind kind, std::optional<qint64> project, std::optional<qint64> copy) {
            return WorkbenchTaskRef(1, kind, project, copy, WorkbenchRecoverableTaskType::export_, sessionTime());
        };
        // Runs the action and gives the error as one text, or an empty text if nothing was thrown.
        // A named argument is put in front: "scriptCopyId" and "must be a positive integer" join
        // into one sentence. A rule about several arguments has no name and stands alone.
        auto message = [](auto make) {
            try {
                make();
            } catch (const ArgumentError& e) {
                return e.name().isEmpty() ? e.message() : e.name() + QLatin1Char(' ') + e.message();
            }
            return QString();
        };
        QCOMPARE(message([&] { ref(WorkbenchTaskScopeKind::copy, 5, std::nullopt); }),
                 QStringLiteral("A copy task reference needs projectId and scriptCopyId."));
        // An id of 0 is present but out of range, so the message names the argument. A missing id,
        // as in the check above, breaks the rule of the scope instead.
        QCOMPARE(message([&] { ref(WorkbenchTaskScopeKind::copy, 5, 0); }),
                 QStringLiteral("scriptCopyId must be a positive integer"));
        QCOMPARE(message([&] { ref(WorkbenchTaskScopeKind::project, std::nullopt, std::nullopt); }),
                 QStringLiteral("A project task reference needs projectId."));
        QCOMPARE(message([&] { ref(WorkbenchTaskScopeKind::project, 5, 2); }),
                 QStringLiteral("A project task reference cannot contain scriptCopyId."));
        QCOMPARE(message([&] { ref(WorkbenchTaskScopeKind::user, 5, std::nullopt); }),
                 QStringLiteral("A user task reference cannot contain project or copy identity."));
        QCOMPARE(message([&] { projectSession(QStringLiteral(" "), 5); }),
                 QStringLiteral("sessionId must not be empty"));
        QCOMPARE(message([&] { projectSession(QStringLiteral("s"), 0); }),
                 QStringLiteral("projectId must be a positive integer"));
        // Giving a draft session a project id is not enough to promote it, because copyWith keeps
        // the members it is not told about and the draft would remain. The promotion further down
        // clears the draft in the same call.
        QCOMPARE(message([&] { draftSession(QStringLiteral("d")).copyWith({.projectId = 5}); }),
                 QStringLiteral("A project session cannot contain a local draft."));
        QCOMPARE(
            message([&] {
                // An unset member means "keep" in copyWith, so emptying one takes a separate flag.
                // Asking for both at once is contradictory and is refused instead of letting one
                // of them win.
                projectSession(QStringLiteral("s"), 5).copyWith({.contentVersion = 2, .clearContentVersion = true});
            }),
            QStringLiteral("Cannot set and clear contentVersion together."));
        // The references of a project left behind travel with the next session, a draft's too; a user-scoped one
        // belongs to no session.
        const WorkbenchTaskRef left(7, WorkbenchTaskScopeKind::project, 9, std::nullopt,
                                    WorkbenchRecoverableTaskType::scriptGeneration, sessionTime());
        // The reference belongs to project 9 and the session to project 5. Both this session and
        // the draft below accept it.
        QCOMPARE(projectSession(QStringLiteral("s"), 5).copyWith({.taskRefs = std::vector{left}}).taskRefs().size(),
                 size_t(1));
        QCOMPARE(draftSession(QStringLiteral("d")).copyWith({.taskRefs = std::vector{left}}).taskRefs().size(),
                 size_t(1));
        const std::vector<WorkbenchTaskRef> user{ref(WorkbenchTaskScopeKind::user, std::nullopt, std::nullopt)};
        // The user reference itself was built without error; each kind of session refuses it with
        // its own message.
        QCOMPARE(message([&] { projectSession(QStringLiteral("s"), 5).copyWith({.taskRefs = user}); }),
                 QStringLiteral("Task references must belong to the session project."));
        QCOMPARE(message([&] { draftSession(QStringLiteral("d")).copyWith({.taskRefs = user}); }),
                 QStringLiteral("A draft session cannot contain task references."));
        // Promotion: the draft goes, the project comes, the session id stays.
        const auto promoted = draftSession(QStringLiteral("d")).copyWith({.projectId = 5, .clearLocalDraft = true});
        // An unchanged id lets a writer bound to the draft's session go on accepting it after the
        // promotion, since ActiveSessionWriter matches on the session id and the user.
        QCOMPARE(promoted.sessionId(), QStringLiteral("d"));
        QVERIFY(!promoted.localDraft());
        QCOMPARE(projectSession(QStringLiteral("s"), 5).copyWith({.clearContentVersion = true}).contentVersion(),
                 std::optional<qint64>());
    }
};

// The test class with Q_OBJECT is defined in this source file, so the moc output must be included
// after it; without that include its meta-object code would be missing at link time.
MZ_TEST(ActiveSessionStoreTest)
#include "ActiveSessionStoreTest.moc"
