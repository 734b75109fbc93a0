// The five shot writes of a script copy through the real client stack against the stand-in: their methods, paths
// and bodies (key order included), the argument checks that send nothing, the strict reading of their replies,
// and the copy's version tracker chaining two quick writes and resynchronising after a failed one.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/copy/ScriptCopyVersionRegistry.h"
#include "features/workbench/core/copy/WorkbenchV2ScriptCopyRepository.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using Json = nlohmann::ordered_json;

namespace {

// The client stack signed in as the demo account, the copies API and repository of its scope, and the current
// copy of the demo project "星港来信" (two episodes of two shots each).
struct ShotWritesStack : SignedInStandin {
    // Everything is read from this one scope: the repository's version tracker lives in its
    // registry, so a test that checks the tracker has to ask this scope for it.
    std::unique_ptr<Scope> scope;
    std::shared_ptr<ScriptCopiesApi> api;
    std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository;
    qint64 projectId = 0;
    qint64 copyId = 0;

    ShotWritesStack() {
        scope = std::make_unique<Scope>(clientOverrides());
        api = scope->read(scriptCopiesApiProvider);
        repository = scope->read(scriptCopyRepositoryProvider);
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信")
                projectId = project["projectId"].get<qint64>();
        // Index 1 takes the second entry of the project's copies, so the seeded project must have
        // at least two. A change to the seed's order would point the whole stack at another copy.
        copyId = (*workbench.copiesOf(projectId).at(1))["scriptCopyId"].get<qint64>();
    }
    // The body of the destructor runs before the members and the base are destroyed, so the scope
    // is disposed while the base's part of the stack still exists.
    ~ShotWritesStack() override { scope->dispose(); }

    Json& copy() { return *StandinWorkbench(server.store()).copy(projectId, copyId); }
    qint64 serviceVersion() { return copy()["scriptVersion"].get<qint64>(); }
    // Moves the service's version without a request, so the client learns nothing of it. This is
    // how a test makes the client's version stale, or pins a round number to count from.
    void setServiceVersion(qint64 version) { copy()["scriptVersion"] = version; }
    Json& episode(int index) { return copy()["scriptData"]["episodes"][static_cast<size_t>(index)]; }
    qint64 episodeId(int index) { return episode(index)["episodeId"].get<qint64>(); }
    qint64 shotId(int episodeIndex, int shotIndex) {
        return episode(episodeIndex)["shots"][static_cast<size_t>(shotIndex)]["shotId"].get<qint64>();
    }
    // The common start of the write paths: creation posts to it as it stands, and the others
    // append "/<shot>", "/<shot>/delete", "/order" or "/batch-delete". The request filters below
    // rely on that shared prefix.
    QString shotsPath() const {
        return test::projectPath(projectId) + QStringLiteral("/script-copies/%1/shots").arg(copyId);
    }
    // Counts by path prefix whatever the method. A request for the copy itself, without "/shots",
    // does not match, so reading the copy again after a write leaves the count alone.
    int writes() {
        int n = 0;
        for (const StandinRequest& request : server.requestLog().entries())
            if (request.path.startsWith(shotsPath()))
                ++n;
        return n;
    }
    // The bodies of the shot writes, in order, as the stand-in received them.
    QList<Json> bodies() {
        QList<Json> all;
        for (const StandinRequest& request : server.requestLog().entries())
            if (request.path.startsWith(shotsPath()))
                all.append(request.json());
        return all;
    }
    // Wraps the data in the service's envelope with code 0, so the client takes the call for a
    // success and goes on to read the data. A malformed field is then what fails, not the
    // envelope.
    void replaceNextReply(const QByteArray& method, const QString& path, const Json& data) {
        StandinFault fault;
        fault.jsonBody = QByteArray::fromStdString(Json{{"code", 0}, {"message", ""}, {"data", data}}.dump());
        server.faults().push(method, path, fault);
    }
};

// Reduces a write's reply to its script version, which is what the callbacks given to mutateShots
// answer. The task is taken by value so that it lives in this coroutine's frame while awaited; a
// failure of the write passes through co_await to the caller.
QCoro::Task<qint64> shotWritesVersionOf(QCoro::Task<ShotMutationResult> sending) {
    const ShotMutationResult result = co_await std::move(sending);
    co_return result.scriptVersion;
}

// The failure a call (its checks run before the task begins) or its task ended with, as text ("ArgumentError
// <name> <message>", or the AppFailure's message); empty when it succeeded.
template <class Call> QString shotWritesFailureOf(Call call) {
    // call() itself stands inside the try because an argument check throws before there is a task
    // to await. Exceptions of other types are not caught and reach the test.
    try {
        test::await(call());
    } catch (const ArgumentError& error) {
        // Name and message are filled in together, giving for example "ArgumentError
        // durationSeconds must be positive", the form the data rows expect.
        return QStringLiteral("ArgumentError %1 %2").arg(error.name(), error.message());
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    // The value of a successful call is dropped, so this helper suits tests that care only about
    // whether and how a call failed.
    return QString();
}

} // namespace

// Each test, and each data row, builds its own ShotWritesStack, so versions, request log and
// tracker do not carry over from one to the next.
class ShotWritesIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The kind picks the branch in the test below. "deletion" has no comparison of its own and
    // lands in the final else, so a new row needs its own branch or it will run as a deletion.
    void eachWriteSendsItsBody_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("update") << QStringLiteral("update");
        QTest::newRow("creation") << QStringLiteral("creation");
        QTest::newRow("reorder") << QStringLiteral("reorder");
        QTest::newRow("batch deletion") << QStringLiteral("batch");
        QTest::newRow("deletion") << QStringLiteral("deletion");
    }
    // Each write goes with its method, path and body keys in their order, its reply is read, and the copy's
    // shots change on the service (the version one up).
    void eachWriteSendsItsBody() {
        QFETCH(QString, kind);
        ShotWritesStack stack;
        // Version and ids are taken before the write because the expected body needs the old ones:
        // after the reorder, for instance, shotId(0, 0) already answers the other shot.
        const qint64 version = stack.serviceVersion();
        const qint64 first = stack.shotId(0, 0);
        const qint64 second = stack.shotId(0, 1);
        const qint64 episode = stack.episodeId(0);
        const QString base = stack.shotsPath();
        QByteArray method;
        QString path;
        Json expected;
        ShotMutationResult result;
        if (kind == QLatin1String("update")) {
            // The mutation id is given with blanks around it and expected as "m-1", so it is
            // trimmed before sending. The changed fields come first in the body, followed by the
            // two versions and the id.
            result = test::await(stack.api->updateShot(stack.projectId, stack.copyId, first,
                                                       Json{{"visual", "新的画面"}, {"durationSeconds", 7}}, version, 1,
                                                       QStringLiteral(" m-1 ")));
            method = "PUT";
            path = base + QStringLiteral("/%1").arg(first);
            expected = Json{{"visual", "新的画面"},
                            {"durationSeconds", 7},
                            {"expectedVersion", version},
                            {"expectedShotVersion", 1},
                            {"clientMutationId", "m-1"}};
            QCOMPARE(result.shotId, std::optional<qint64>(first));
            QCOMPARE(stack.episode(0)["shots"][0]["visual"].get<std::string>(), std::string("新的画面"));
            // The shot's own version counts apart from the script's: the write expected 1, matched
            // it, and left the shot at 2. Another update of the same shot would have to expect 2.
            QCOMPARE(stack.episode(0)["shots"][0]["contentVersion"].get<qint64>(), 2);
        } else if (kind == QLatin1String("creation")) {
            // The episode starts with two shots, so the new one is number 3 and the returned order
            // lists three ids.
            result = test::await(
                stack.api->createShot(stack.projectId, stack.copyId, episode, 4, version, QStringLiteral("m-2")));
            method = "POST";
            path = base;
            // Camera and voice are no arguments of the call, yet the body carries both as explicit
            // nulls. Leaving the keys out would change the dumped text and fail the comparison at
            // the end.
            expected = Json{{"episodeId", episode},     {"durationSeconds", 4},       {"cameraId", nullptr},
                            {"voicePersonId", nullptr}, {"expectedVersion", version}, {"clientMutationId", "m-2"}};
            QCOMPARE(stack.episode(0)["shots"].size(), size_t(3));
            QCOMPARE(result.shotNo, std::optional<qint64>(3));
            QCOMPARE(result.shotOrder.size(), 3);
        } else if (kind == QLatin1String("reorder")) {
            // The call names the episode's two shots in reverse, not just the one that moves. Both
            // the reply and the service's list must then start with the former second shot.
            result = test::await(stack.api->reorderShots(stack.projectId, stack.copyId, episode, {second, first},
                                                         version, QStringLiteral("m-3")));
            method = "PUT";
            path = base + QStringLiteral("/order");
            expected = Json{{"episodeId", episode},
                            {"shotIds", Json::array({second, first})},
                            {"expectedVersion", version},
                            {"clientMutationId", "m-3"}};
            QCOMPARE(result.shotOrder, QList<qint64>({second, first}));
            QCOMPARE(stack.shotId(0, 0), second);
        } else if (kind == QLatin1String("batch")) {
            // A shot of the second episode joins the batch so that one write touches two episodes.
            // The affected ids are compared as a list, so their order counts too: first episode,
            // then second.
            const qint64 other = stack.shotId(1, 0);
            result = test::await(stack.api->batchDeleteShots(stack.projectId, stack.copyId, {first, other}, version,
                                                             QStringLiteral("m-4")));
            method = "POST";
            path = base + QStringLiteral("/batch-delete");
            expected = Json{
                {"shotIds", Json::array({first, other})}, {"expectedVersion", version}, {"clientMutationId", "m-4"}};
            QCOMPARE(result.deletedCount, std::optional<qint64>(2));
            QCOMPARE(result.affectedEpisodeIds, QList<qint64>({episode, stack.episodeId(1)}));
        } else {
            // A single deletion is a POST to the shot's "/delete" path, and its body holds just
            // the version and the mutation id. One of the episode's two shots is left.
            result = test::await(
                stack.api->deleteShot(stack.projectId, stack.copyId, second, version, QStringLiteral("m-5")));
            method = "POST";
            path = base + QStringLiteral("/%1/delete").arg(second);
            expected = Json{{"expectedVersion", version}, {"clientMutationId", "m-5"}};
            QCOMPARE(result.deletedCount, std::optional<qint64>(1));
            QCOMPARE(stack.episode(0)["shots"].size(), size_t(1));
        }
        const QList<StandinRequest> sent = stack.server.requestLog().matching(method, path);
        QCOMPARE(sent.size(), 1);
        // Comparing the dumped text checks the key order along with the values, because
        // ordered_json writes keys in the order they were inserted or parsed.
        QCOMPARE(QString::fromStdString(sent.at(0).json().dump()), QString::fromStdString(expected.dump()));
        // The new version is checked on both sides, since the client takes the expected version of
        // its next write from the reply.
        QCOMPARE(result.scriptVersion, version + 1);
        QCOMPARE(stack.serviceVersion(), version + 1);
    }

    // The first column is a label that the test's if chain matches word for word, the second the
    // exact failure text. An empty text means the call must succeed.
    void argumentChecksSendNothing_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("failure");
        const QString unsupported = QStringLiteral("ArgumentError changedFields contains unsupported fields");
        const QString unique = QStringLiteral("must contain unique positive identifiers");
        QTest::newRow("no changed fields") << QStringLiteral("update {}") << unsupported;
        QTest::newRow("camera") << QStringLiteral("update camera") << unsupported;
        // The client adds expectedVersion to the body itself, so a caller may not pass it among
        // the changed fields.
        QTest::newRow("expectedVersion as a field") << QStringLiteral("update expectedVersion") << unsupported;
        QTest::newRow("shot version 0") << QStringLiteral("update version 0")
                                        << QStringLiteral("ArgumentError expectedShotVersion must be positive");
        // The three reorder rows break the rule in different ways, by a repeated id, by a zero and
        // by an empty list, and share one message. The ids need not exist at the service, as
        // nothing is sent.
        QTest::newRow("reorder twice") << QStringLiteral("reorder 3 3")
                                       << QStringLiteral("ArgumentError orderedShotIds ") + unique;
        QTest::newRow("reorder zero") << QStringLiteral("reorder 0 5")
                                      << QStringLiteral("ArgumentError orderedShotIds ") + unique;
        QTest::newRow("reorder none") << QStringLiteral("reorder")
                                      << QStringLiteral("ArgumentError orderedShotIds ") + unique;
        QTest::newRow("batch none") << QStringLiteral("batch") << QStringLiteral("ArgumentError shotIds ") + unique;
        QTest::newRow("creation 0 seconds")
            << QStringLiteral("creation 0") << QStringLiteral("ArgumentError durationSeconds must be positive");
        QTest::newRow("65 characters") << QStringLiteral("deletion 65")
                                       << QStringLiteral(
                                              "ArgumentError clientMutationId must not exceed 64 characters");
        QTest::newRow("blank id") << QStringLiteral("deletion blank")
                                  << QStringLiteral("ArgumentError clientMutationId must not be blank");
        // The id is 67 characters long as passed: two blanks, 64 letters and one blank. It is
        // accepted, so the limit of 64 applies after trimming.
        QTest::newRow("64 characters and blanks") << QStringLiteral("deletion 64") << QString();
    }
    // A write whose arguments break a rule fails with an ArgumentError naming it and sends nothing.
    void argumentChecksSendNothing() {
        QFETCH(QString, call);
        QFETCH(QString, failure);
        ShotWritesStack stack;
        const qint64 version = stack.serviceVersion();
        const qint64 shot = stack.shotId(0, 0);
        const qint64 episode = stack.episodeId(0);
        const QString id = QStringLiteral("m-1");
        // The lambdas below capture the locals by reference. That holds because
        // shotWritesFailureOf runs each call to its end before it returns.
        const auto api = stack.api;
        QString got;
        if (call == QLatin1String("update {}"))
            got = shotWritesFailureOf(
                [&] { return api->updateShot(stack.projectId, stack.copyId, shot, Json::object(), version, 1, id); });
        else if (call == QLatin1String("update camera"))
            got = shotWritesFailureOf([&] {
                return api->updateShot(stack.projectId, stack.copyId, shot, Json{{"camera", "近景"}}, version, 1, id);
            });
        else if (call == QLatin1String("update expectedVersion"))
            got = shotWritesFailureOf([&] {
                // The valid "visual" beside the refused key shows that one unsupported field fails
                // the whole call; it is not dropped while the rest is sent.
                return api->updateShot(stack.projectId, stack.copyId, shot,
                                       Json{{"visual", "x"}, {"expectedVersion", 3}}, version, 1, id);
            });
        else if (call == QLatin1String("update version 0"))
            got = shotWritesFailureOf([&] {
                return api->updateShot(stack.projectId, stack.copyId, shot, Json{{"visual", "x"}}, version, 0, id);
            });
        else if (call == QLatin1String("reorder 3 3"))
            got = shotWritesFailureOf([&] {
                return api->reorderShots(stack.projectId, stack.copyId, episode, {3, 3}, version, id);
            });
        else if (call == QLatin1String("reorder 0 5"))
            got = shotWritesFailureOf([&] {
                return api->reorderShots(stack.projectId, stack.copyId, episode, {0, 5}, version, id);
            });
        else if (call == QLatin1String("reorder"))
            got = shotWritesFailureOf(
                [&] { return api->reorderShots(stack.projectId, stack.copyId, episode, {}, version, id); });
        else if (call == QLatin1String("batch"))
            got = shotWritesFailureOf(
                [&] { return api->batchDeleteShots(stack.projectId, stack.copyId, {}, version, id); });
        else if (call == QLatin1String("creation 0"))
            got = shotWritesFailureOf(
                [&] { return api->createShot(stack.projectId, stack.copyId, episode, 0, version, id); });
        else if (call == QLatin1String("deletion 65"))
            got = shotWritesFailureOf([&] {
                return api->deleteShot(stack.projectId, stack.copyId, shot, version, QString(65, QLatin1Char('a')));
            });
        else if (call == QLatin1String("deletion blank"))
            got = shotWritesFailureOf(
                [&] { return api->deleteShot(stack.projectId, stack.copyId, shot, version, QStringLiteral("  ")); });
        else
            got = shotWritesFailureOf([&] {
                // The last else serves the "deletion 64" row, and any label the chain does not
                // know would end here as well.
                return api->deleteShot(stack.projectId, stack.copyId, shot, version,
                                       QStringLiteral("  ") + QString(64, QLatin1Char('b')) + QStringLiteral(" "));
            });
        QCOMPARE(got, failure);
        // The accepted row must have reached the service exactly once, which also shows that the
        // count of 0 in the other rows is not due to a filter that matches nothing.
        QCOMPARE(stack.writes(), failure.isEmpty() ? 1 : 0);
    }

    // An index in a failure text counts from zero: in [2,0] the zero is the bad id, reported as
    // affectedEpisodeIds[1].
    void repliesAreReadStrictly_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("plain") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[2]})") << QString();
        // A null shot reads like an absent one, whereas a null shotOrder further down is refused:
        // that list may be left out but not sent as null.
        QTest::newRow("shot null") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[],"shot":null})")
                                   << QString();
        QTest::newRow("no script version") << QStringLiteral(R"({"affectedEpisodeIds":[2]})")
                                           << QStringLiteral("shot update returned invalid positive integer field "
                                                             "scriptVersion");
        QTest::newRow("bad episode id") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[2,0]})")
                                        << QStringLiteral("shot update.affectedEpisodeIds[1] is invalid");
        QTest::newRow("episodes not a list") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":2})")
                                             << QStringLiteral("shot update returned invalid list field "
                                                               "affectedEpisodeIds");
        QTest::newRow("shot not an object") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[],"shot":3})")
                                            << QStringLiteral("shot update returned invalid object field shot");
        // The shotId of 4 passes, so the failure names the next field, shotNo. A shot that is
        // present has to be complete.
        QTest::newRow("shot without number")
            << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[],"shot":{"shotId":4}})")
            << QStringLiteral("shot update returned invalid positive integer field shotNo");
        QTest::newRow("negative count")
            << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[],"deletedCount":-1})")
            << QStringLiteral("shot update returned invalid non-negative integer field deletedCount");
        QTest::newRow("order null") << QStringLiteral(R"({"scriptVersion":9,"affectedEpisodeIds":[],"shotOrder":null})")
                                    << QStringLiteral("shot update returned invalid list field shotOrder");
        // The text "2" is not converted to a number; an id has to be a JSON integer.
        QTest::newRow("bad order") << QStringLiteral(
                                          R"({"scriptVersion":9,"affectedEpisodeIds":[],"shotOrder":[1,"2"]})")
                                   << QStringLiteral("shot update.shotOrder[1] is invalid");
    }
    // The reply of a write is read field by field; a malformed one fails with the field's text.
    void repliesAreReadStrictly() {
        QFETCH(QString, reply);
        QFETCH(QString, failure);
        ShotWritesStack stack;
        const qint64 shot = stack.shotId(0, 0);
        stack.replaceNextReply("PUT", stack.shotsPath() + QStringLiteral("/%1").arg(shot),
                               Json::parse(reply.toStdString()));
        // The field is a supported one and the versions passed below are current, so the argument
        // checks let the write go out and the canned reply alone decides the outcome.
        const Json fields{{"dialogue", "新的台词"}};
        if (!failure.isEmpty()) {
            QCOMPARE(shotWritesFailureOf([&] {
                         return stack.api->updateShot(stack.projectId, stack.copyId, shot, fields,
                                                      stack.serviceVersion(), 1, QStringLiteral("m"));
                     }),
                     failure);
            return;
        }
        const ShotMutationResult result = test::await(stack.api->updateShot(
            stack.projectId, stack.copyId, shot, fields, stack.serviceVersion(), 1, QStringLiteral("m")));
        QCOMPARE(result.scriptVersion, 9);
        // The reply names no shot, and the result stays empty there; it is not filled in with the
        // id the request was sent for. An absent shotOrder reads as an empty list, with no way to
        // tell the two apart.
        QCOMPARE(result.shotId, std::optional<qint64>());
        QCOMPARE(result.shotNo, std::optional<qint64>());
        QCOMPARE(result.deletedCount, std::optional<qint64>());
        QVERIFY(result.shotOrder.isEmpty());
    }

    // Two writes of one copy started back to back: the second goes with the version the first returned
    // (5 -> 6 -> 7), and each answers the copy read after it.
    void twoQuickWritesChainTheirVersions() {
        ShotWritesStack stack;
        // A fixed start lets the chain be checked as plain numbers: 5 for the first write, 6 for
        // the second, 7 at the end.
        stack.setServiceVersion(5);
        const qint64 first = stack.shotId(0, 0);
        const qint64 second = stack.shotId(0, 1);
        const auto api = stack.api;
        const qint64 project = stack.projectId;
        const qint64 copy = stack.copyId;
        // Builds the write that mutateShots runs. The expected version is a parameter because the
        // repository supplies it when the write's turn comes, and the captures are copies because
        // the write may run after this call has returned.
        const auto update = [api, project, copy](qint64 shot, QString visual) {
            return [api, project, copy, shot, visual](qint64 expected) {
                // The shot version stays 1 for both writes since each updates a different shot,
                // and only the script's version is shared between them.
                return shotWritesVersionOf(api->updateShot(project, copy, shot, Json{{"visual", visual.toStdString()}},
                                                           expected, 1, QStringLiteral("m-%1").arg(shot)));
            };
        };
        auto one = startPending(stack.repository->mutateShots(5, update(first, QStringLiteral("一")), project, copy));
        // Also called with 5, although the script will be at 6 when this write goes out. The
        // repository has to replace the caller's version with the tracker's, or the service would
        // refuse the write as stale.
        auto two = startPending(stack.repository->mutateShots(5, update(second, QStringLiteral("二")), project, copy));
        QVERIFY(test::waitFor([&] { return one->done && two->done; }));
        // The errors are checked first, as the values are dereferenced just below.
        QVERIFY(!one->error && !two->error);
        // The first answer shows 6 and not 7, so its copy was read before the second write took
        // effect. The two run as write, read, write, read.
        QCOMPARE(one->value->scriptCopy.scriptVersion, 6);
        QCOMPARE(two->value->scriptCopy.scriptVersion, 7);
        const QList<Json> bodies = stack.bodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies.at(0)["expectedVersion"].get<qint64>(), 5);
        QCOMPARE(bodies.at(1)["expectedVersion"].get<qint64>(), 6);
        // The tracker must already exist here, created by the writes; existing is asked for it,
        // and the result is dereferenced at once.
        QCOMPARE(stack.scope->read(scriptCopyVersionRegistryProvider)->existing(project, copy)->version(), 7);
    }

    // A write refused as stale (the copy moved on at the service) fails with the conflict, the tracker takes the
    // service's version, and the next write goes with it.
    void aFailedWriteResynchronisesTheTracker() {
        ShotWritesStack stack;
        stack.setServiceVersion(5);
        const qint64 shot = stack.shotId(0, 0);
        const auto api = stack.api;
        const qint64 project = stack.projectId;
        const qint64 copy = stack.copyId;
        // The shot version is fixed at 1, which is right for the first use alone: that write
        // raises the shot to 2.
        const auto write = [api, project, copy, shot](qint64 expected) {
            return shotWritesVersionOf(
                api->updateShot(project, copy, shot, Json{{"visual", "x"}}, expected, 1, QStringLiteral("m")));
        };
        QCOMPARE(test::await(stack.repository->mutateShots(5, write, project, copy)).scriptCopy.scriptVersion, 6);
        // Jumps the service from 6 to 9 behind the client's back, as a write from elsewhere would.
        // The tracker still holds 6, so the next write is stale.
        stack.setServiceVersion(9);
        bool conflict = false;
        // If nothing is thrown, or the failure is of another kind, the flag stays false and the
        // check below fails.
        try {
            test::await(stack.repository->mutateShots(6, write, project, copy));
        } catch (const AppFailure& failure) {
            conflict = failure.kind() == AppFailureKind::conflict;
        }
        QVERIFY(conflict);
        const auto tracker = stack.scope->read(scriptCopyVersionRegistryProvider)->existing(project, copy);
        // No write returned 9, so the tracker can only have it from asking the service after the
        // refusal. An empty blockingFailure means that later writes are let through.
        QCOMPARE(tracker->version(), 9);
        QVERIFY(!tracker->blockingFailure());
        // The update of a shot whose version moved on is refused the same way, and the tracker stays usable.
        const auto staleShot = [api, project, copy, shot](qint64 expected) {
            // The script version handed in is right this time; what is stale is the shot version,
            // still 1 while the first write left the shot at 2.
            return shotWritesVersionOf(
                api->updateShot(project, copy, shot, Json{{"visual", "y"}}, expected, 1, QStringLiteral("m")));
        };
        QVERIFY(
            !shotWritesFailureOf([&] { return stack.repository->mutateShots(9, staleShot, project, copy); }).isEmpty());
        const QList<Json> bodies = stack.bodies();
        // The last body carries 9, so this write did go out with the resynchronised version and
        // was refused by the service, not held back by the client.
        QCOMPARE(bodies.last()["expectedVersion"].get<qint64>(), 9);
        // The second shot has not been written yet, so its version is still 1 and the update below
        // can succeed.
        const qint64 other = stack.shotId(0, 1);
        const auto fresh = [api, project, copy, other](qint64 expected) {
            return shotWritesVersionOf(
                api->updateShot(project, copy, other, Json{{"visual", "z"}}, expected, 1, QStringLiteral("m")));
        };
        // The refused writes left the service at 9, so this one makes it 10.
        QCOMPARE(test::await(stack.repository->mutateShots(9, fresh, project, copy)).scriptCopy.scriptVersion, 10);
    }
};

MZ_TEST(ShotWritesIntegrationTest)
#include "ShotWritesIntegrationTest.moc"
