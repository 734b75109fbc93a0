// The personal asset library through the real client stack against the stand-in: what each request sends, the
// envelope and its refusals, the repository's revision and deletion rules, the image generation's requests, the
// watch of a set of assets with its per-id map, and the debounced search.
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/library/data/PersonalAssetRemoteDataSource.h"
#include "routes/PersonalAssetRoutes.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kPersonalAssetLibraryPath = QStringLiteral("/api/mobile/v2/workbench/personal-assets");

struct PersonalAssetStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    std::shared_ptr<AssetLibraryRepository> repository;
    // The account's own asset ids as they stood when the stack was built; assets created later are
    // not added. Tests depend on the order: the first is a character called 林夏 with revision 1,
    // and it also leads the first search page.
    QList<qint64> demoIds;

    // The overrides have to be complete before the scope takes them, and the sign-in has to come
    // before the loop, which filters by the signed-in userId. Nothing here leaves an entry in the
    // request log: disposedRepositoryRefusesEverything still counts zero requests at its end.
    explicit PersonalAssetStack(std::chrono::milliseconds debounce = 0ms) {
        std::vector<Override> overrides = clientOverrides();
        // The cast gives the value the pointer type of the interface instead of that of the
        // concrete clock. With this override a debounce elapses when a test advances clock, not
        // with real time.
        overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
        overrides.push_back(assetLibrarySearchDebounceProvider.overrideWithValue(debounce));
        scope = std::make_unique<Scope>(std::move(overrides));
        signInDirectly(QStringLiteral("13800000431"), QStringLiteral("library"));
        for (const Json& asset : standinPersonalAssetsOf(server, userId))
            if (asset["userId"].get<qint64>() == userId)
                demoIds.append(asset["sourceAssetId"].get<qint64>());
        repository = scope->read(assetLibraryRepositoryProvider);
    }
    // Lets go of the repository before the scope is disposed. This body runs before the base class
    // is destroyed, so the server and the clock still exist while the scope shuts down.
    ~PersonalAssetStack() override {
        repository.reset();
        scope->dispose();
    }

    // Builds the path of one asset: id 7 with the rest "/delete" gives the library path followed
    // by "/7/delete". Without a rest it is the path of the asset itself.
    QString assetPath(qint64 id, const QString& rest = QString()) const {
        return kPersonalAssetLibraryPath + QLatin1Char('/') + QString::number(id) + rest;
    }
    // Needs at least one logged request. Read it right after the awaited operation, before another
    // call adds its own entry.
    const StandinRequest& last() { return server.requestLog().last(); }
    // Gives write access to the server's own record, so a test can change an asset behind the
    // client's back, for instance rename it without raising its revision. The result is null for
    // an unknown id; the callers here dereference it unchecked and therefore pass demo ids.
    Json* storedAsset(qint64 id) {
        for (Json& asset : standinPersonalAssetsOf(server, userId))
            if (asset["sourceAssetId"].get<qint64>() == id)
                return &asset;
        return nullptr;
    }
    // Wraps data as a successful reply: code 0 and a message that is empty but still a string,
    // since a null message is refused even with code 0.
    static Json envelope(Json data) { return Json{{"code", 0}, {"message", ""}, {"data", std::move(data)}}; }
    // The kind is fixed to "person", the service's word for what the client calls a character. Id,
    // revision and name are left to the test, as those are what the merging rules are checked
    // with.
    Json itemJson(qint64 id, qint64 revision, const char* name) const {
        return Json{{"sourceAssetId", id}, {"sourceRevision", revision}, {"kind", "person"},
                    {"name", name},        {"description", ""},          {"imageUrl", nullptr}};
    }
};

// The text of what an operation threw, as "<Type>: <name>: <message>" (name only for argument errors).
template <class T> QString personalAssetThrown(QCoro::Task<T> task) {
    // Handles what comes out while the task is awaited. An exception of another type than the
    // three below passes through and fails the test instead of being turned into text.
    try {
        await(std::move(task));
    } catch (const ArgumentError& error) {
        return QStringLiteral("ArgumentError: %1: %2").arg(error.name(), error.message());
    } catch (const StateError& error) {
        return QStringLiteral("StateError: ") + error.message();
    } catch (const AppFailure& failure) {
        // The code is appended in brackets when there is one: a business failure with the message
        // 素材已被修改 and the code source_changed becomes "BusinessFailure: 素材已被修改 [source_changed]".
        // Failures without a code end after the message.
        QString text = failureTypeName(failure.kind()) + QStringLiteral(": ") + failure.message();
        if (!failure.code().isEmpty())
            text += QStringLiteral(" [") + failure.code() + QLatin1Char(']');
        return text;
    }
    // Reached when the operation succeeded, so a refusal that did not happen shows up as a
    // readable mismatch in the comparison.
    return QStringLiteral("nothing");
}

// The same for an operation that may refuse before it returns its task.
template <class F> QString personalAssetThrownByCall(F&& call) {
    // Two moments are covered: call() may throw before there is a task, which the handlers here
    // catch, and the task may fail while awaited, which the inner helper has then already turned
    // into text. An AppFailure is expected from the task alone and is not caught here.
    try {
        return personalAssetThrown(call());
    } catch (const ArgumentError& error) {
        return QStringLiteral("ArgumentError: %1: %2").arg(error.name(), error.message());
    } catch (const StateError& error) {
        return QStringLiteral("StateError: ") + error.message();
    }
}

// An absent body becomes a null value, which dumps as "null"; the request table relies on this for
// operations that send nothing. A body that is not JSON throws from the parser.
Json personalAssetBodyOf(const StandinRequest& request) {
    return request.body.isEmpty() ? Json() : Json::parse(request.body.toStdString());
}

// Collects what a watch sends.
struct PersonalAssetWatchLog {
    // One entry for each emission in the order received, so tests can check both how often a watch
    // reported and what it sent at which step.
    QList<QList<PersonalAsset>> lists;
    QStringList failures;
    int finished = 0;

    // Call it before start(), because a watch sends its first list from inside start() and that
    // list would be missed. The watch is also the context of the connections, so they end with it.
    void attach(PersonalAssetWatch* watch) {
        QObject::connect(watch, &PersonalAssetWatch::assetsEmitted, watch,
                         [this](const QList<PersonalAsset>& assets) { lists.append(assets); });
        QObject::connect(watch, &PersonalAssetWatch::failed, watch,
                         [this](const AppFailure& failure) { failures.append(failure.message()); });
        QObject::connect(watch, &PersonalAssetWatch::finished, watch, [this]() { ++finished; });
    }
};

// Keeps order and duplicates, so comparing the result also checks how the assets were sorted and
// that none is listed twice.
QList<qint64> personalAssetIdsOf(const QList<PersonalAsset>& assets) {
    QList<qint64> ids;
    for (const PersonalAsset& asset : assets)
        ids.append(asset.sourceAssetId);
    return ids;
}

} // namespace

class PersonalAssetLibraryIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Each operation's method, path, query and body as the stand-in received them.
    void requestsAsTheServiceReadsThem_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        // The part after the library path. The rows are built before there is a server, so they
        // carry the marker {id}, which the test replaces with the first demo id.
        QTest::addColumn<QString>("rest");
        // Written decoded and in the order in which the parameters are sent; it is compared as one
        // string, so a changed order fails too.
        QTest::addColumn<QString>("query");
        // Compared after parsing and dumping both sides. Spacing is therefore free, but the order
        // of the keys counts, because ordered_json keeps it. An empty array means that no body may
        // be sent.
        QTest::addColumn<QByteArray>("body");
        // Shows three translations at once: "  林 " is sent as 林, the type character as
        // kind=person, and the missing cursor as cursorId=0.
        QTest::newRow("search one kind, keyword trimmed")
            << "search-person" << QByteArray("GET") << ""
            << "kind=person&keyword=林&limit=20&cursorId=0" << QByteArray();
        // The longest keyword accepted; the refusal table below has the same search with 33
        // characters, which is not sent.
        QTest::newRow("search with a keyword of 32")
            << "search-32" << QByteArray("GET") << ""
            << "keyword=" + QString(32, QLatin1Char('k')) + "&limit=20&cursorId=0" << QByteArray();
        // With two kinds no kind parameter is sent at all; the repository filters the answered
        // page itself, as searchPages shows. The cursor text "5" arrives as cursorId=5.
        QTest::newRow("search two kinds from a cursor") << "search-two" << QByteArray("GET") << ""
                                                        << "limit=20&cursorId=5" << QByteArray();
        // The list request has neither limit nor cursor, unlike the search on the same path and
        // method; the query is what tells the two apart.
        QTest::newRow("list of one kind") << "list-scene" << QByteArray("GET") << ""
                                          << "kind=scene" << QByteArray();
        // No kind means no query string at all. The test expects 20 entries from it, while
        // searchPages counts 25 for the same kind of account.
        QTest::newRow("list of all") << "list-all" << QByteArray("GET") << ""
                                     << "" << QByteArray();
        // Creating sends the kind and no expected revision, as there is no earlier entry that
        // could have changed.
        QTest::newRow("create") << "create" << QByteArray("POST") << ""
                                << "" << QByteArray(R"({"kind":"scene","name":"码头","description":"雾里的码头"})");
        QTest::newRow("state") << "state" << QByteArray("GET") << "/{id}"
                               << "" << QByteArray();
        // The form given to the call has the type prop, yet the body has no kind; in its place
        // goes the revision the caller last saw, which lets the service refuse an edit based on an
        // outdated copy.
        QTest::newRow("update without the kind")
            << "update" << QByteArray("PUT") << "/{id}"
            << "" << QByteArray(R"({"name":"林夏","description":"换了长发","expectedSourceRevision":1})");
        QTest::newRow("reference image removal") << "unlink" << QByteArray("DELETE") << "/{id}/reference-image"
                                                 << "" << QByteArray();
        QTest::newRow("delete impact") << "impact" << QByteArray("GET") << "/{id}/delete-impact"
                                       << "" << QByteArray();
        // Deletion is a POST to its own sub-path and not a DELETE, since it has to carry the
        // expected revision in a body.
        QTest::newRow("delete") << "delete" << QByteArray("POST") << "/{id}/delete"
                                << "" << QByteArray(R"({"expectedSourceRevision":1})");
        // The caller passes nothing but the asset id; the slot code is added by the client.
        QTest::newRow("image model options") << "options" << QByteArray("GET") << "/{id}/image-model-options"
                                             << "slotCode=main" << QByteArray();
        // 64 characters is the longest client id accepted, and the refusal table tries 65. The
        // body is put together from three pieces so that the id can be generated instead of typed
        // out.
        QTest::newRow("image quote with a 64-character id")
            << "quote" << QByteArray("POST") << "/{id}/image-quote"
            << ""
            << QByteArray(R"({"slotCode":"main","imageModelId":301,"sourceRevision":1,"referenceImageVersion":0,)"
                          R"("clientMutationId":")") +
                   QByteArray(64, 'q') + QByteArray(R"("})");
    }

    void requestsAsTheServiceReadsThem() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, rest);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        PersonalAssetStack s;
        const qint64 id = s.demoIds.first();
        // The plain list is called on the data source directly; the other operations go through
        // the repository, so its trimming and filtering are part of what is tested.
        const auto source = s.scope->read(personalAssetRemoteDataSourceProvider);
        auto& repository = *s.repository;
        const PersonalAssetForm form{AssetLibraryAssetType::scene, QStringLiteral("码头"),
                                     QStringLiteral("雾里的码头")};
        // The chain must have a branch for each operation named in the table. A row without one
        // ends in the final QFAIL, so it cannot pass by comparing an older request.
        if (operation == "search-person")
            await(repository.search({AssetLibraryAssetType::character}, QStringLiteral("  林 "),
                                    AssetLibraryScope::personal, std::nullopt));
        else if (operation == "search-32")
            await(repository.search({}, QString(32, QLatin1Char('k')), AssetLibraryScope::personal, std::nullopt));
        else if (operation == "search-two")
            await(repository.search({AssetLibraryAssetType::character, AssetLibraryAssetType::prop}, QString(),
                                    AssetLibraryScope::personal, QStringLiteral("5")));
        else if (operation == "list-scene")
            QCOMPARE(await(source->list(AssetLibraryAssetType::scene)).size(), 8);
        else if (operation == "list-all")
            QCOMPARE(await(source->list(std::nullopt)).size(), 20);
        else if (operation == "create")
            QCOMPARE(await(repository.create(form)).name, QStringLiteral("码头"));
        else if (operation == "state")
            QCOMPARE(await(repository.fetchState(id)).sourceAssetId, id);
        else if (operation == "update")
            QCOMPARE(
                await(repository.update(
                          {AssetLibraryAssetType::prop, QStringLiteral("林夏"), QStringLiteral("换了长发")}, 1, id))
                    .sourceRevision,
                2);
        else if (operation == "unlink")
            QVERIFY(!await(repository.deleteReferenceImage(id)).referenceImageId.has_value());
        else if (operation == "impact")
            QCOMPARE(await(repository.fetchDeleteImpact(id)).sourceAssetId, id);
        else if (operation == "delete")
            await(repository.deleteAsset(1, id));
        else if (operation == "options")
            QCOMPARE(await(repository.fetchImageModelOptions(id)).size(), 3);
        else if (operation == "quote")
            QCOMPARE(await(repository.quoteImage(QString(64, QLatin1Char('q')), 301, 0, id, 1)).sourceAssetId, id);
        else
            QFAIL("unknown operation");

        // Each branch sends its request last, so the newest log entry is the one the row
        // describes.
        const StandinRequest& seen = s.last();
        QCOMPARE(seen.method, method);
        // replace() changes the string it is called on, hence the temporary copy. With id 7 the
        // rest "/{id}/delete" becomes "/7/delete"; rows without the marker stay as they are.
        QCOMPARE(seen.path,
                 kPersonalAssetLibraryPath + QString(rest).replace(QStringLiteral("{id}"), QString::number(id)));
        // Decoded so that the table can hold 林 in plain text instead of its percent-encoded bytes.
        QCOMPARE(seen.query.toString(QUrl::FullyDecoded), query);
        QCOMPARE(QString::fromStdString(personalAssetBodyOf(seen).dump()),
                 body.isEmpty() ? QStringLiteral("null")
                                : QString::fromStdString(Json::parse(body.toStdString()).dump()));
        QVERIFY(seen.header("Authorization").startsWith("Bearer "));
    }

    // Refusals made before anything is sent: the repository's own as argument errors, the data source's as the
    // guarded call's unexpected failure, an unusable image as the validation failure.
    void argumentsRefusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("thrown");
        // The id is checked although the revision passed along with it is valid; the next row does
        // the reverse. Together they show that both arguments are looked at.
        QTest::newRow("delete id") << "delete-id"
                                   << "ArgumentError: sourceAssetId: must be positive";
        QTest::newRow("delete revision") << "delete-revision"
                                         << "ArgumentError: expectedSourceRevision: must be positive";
        // A cursor is text for the caller but has to read as a number from 0 up: "-1" is refused
        // here and "7x" in the next row, so trailing letters are not cut off.
        QTest::newRow("negative cursor") << "cursor-negative"
                                         << "ArgumentError: cursor: must be a non-negative id";
        QTest::newRow("cursor not a number") << "cursor-text"
                                             << "ArgumentError: cursor: must be a non-negative id";
        // One character over the limit. From here on the failure carries a general text for the
        // user, so these rows prove that a call is refused but not which argument was at fault.
        QTest::newRow("keyword of 33") << "keyword-33"
                                       << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("update revision") << "update-revision"
                                         << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("state id") << "state-id"
                                  << "UnexpectedFailure: 发生异常，请稍后重试";
        // The counterpart of the 64-character row in the request table: 65 is the first length
        // refused.
        QTest::newRow("client id of 65") << "quote-65"
                                         << "UnexpectedFailure: 发生异常，请稍后重试";
        // An image version of 0 is valid and is used by the other quotes; -1 is the nearest value
        // below it.
        QTest::newRow("negative image version") << "quote-version"
                                                << "UnexpectedFailure: 发生异常，请稍后重试";
        // The hash passed is two spaces, so it is the blank content that is refused, not merely an
        // empty string.
        QTest::newRow("blank quote hash") << "generation-hash"
                                          << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("idempotency key of 65") << "generation-key-65"
                                               << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("quote image model id") << "quote-model"
                                              << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("delete impact id") << "impact-id"
                                          << "UnexpectedFailure: 发生异常，请稍后重试";
        QTest::newRow("reload task id") << "reload-task"
                                        << "UnexpectedFailure: 发生异常，请稍后重试";
        // Name and bytes are tested one at a time: here the bytes are present and the name is two
        // spaces, below the name is good and the bytes are empty. Both give the same message,
        // which unlike the general one tells the user what to pick.
        QTest::newRow("blank file name") << "upload-name"
                                         << "ValidationFailure: 请选择有效的图片文件";
        QTest::newRow("no bytes") << "upload-bytes"
                                  << "ValidationFailure: 请选择有效的图片文件";
    }

    void argumentsRefusedBeforeAnyRequest() {
        QFETCH(QString, operation);
        QFETCH(QString, thrown);
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        // Taken after the stack is ready, so that the comparison at the end covers the refused
        // call alone.
        const int before = s.server.requestLog().count();
        const PersonalAssetForm form{AssetLibraryAssetType::character, QStringLiteral("n"), QString()};
        // Stays empty when no branch matches the row. Since no expected text is empty, an unknown
        // operation fails the comparison.
        QString got;
        // The operations are wrapped in lambdas because some of them throw before returning a
        // task; called directly as an argument, such an exception would escape the helper.
        if (operation == "delete-id")
            got = personalAssetThrownByCall([&] { return r.deleteAsset(1, 0); });
        else if (operation == "delete-revision")
            got = personalAssetThrownByCall([&] { return r.deleteAsset(0, id); });
        else if (operation == "cursor-negative")
            got = personalAssetThrownByCall(
                [&] { return r.search({}, QString(), AssetLibraryScope::personal, QStringLiteral("-1")); });
        else if (operation == "cursor-text")
            got = personalAssetThrownByCall(
                [&] { return r.search({}, QString(), AssetLibraryScope::personal, QStringLiteral("7x")); });
        else if (operation == "keyword-33")
            got = personalAssetThrownByCall(
                [&] { return r.search({}, QString(33, QLatin1Char('k')), AssetLibraryScope::personal, std::nullopt); });
        else if (operation == "update-revision")
            got = personalAssetThrownByCall([&] { return r.update(form, 0, id); });
        else if (operation == "state-id")
            got = personalAssetThrownByCall([&] { return r.fetchState(0); });
        else if (operation == "quote-65")
            got = personalAssetThrownByCall([&] { return r.quoteImage(QString(65, QLatin1Char('q')), 301, 0, id, 1); });
        else if (operation == "quote-version")
            got = personalAssetThrownByCall(
                [&] { return r.quoteImage(QStringLiteral("personal-asset-1"), 301, -1, id, 1); });
        else if (operation == "generation-hash")
            got = personalAssetThrownByCall(
                [&] { return r.createImageGeneration(QStringLiteral("k"), QStringLiteral("  "), 9, id); });
        else if (operation == "generation-key-65")
            got = personalAssetThrownByCall(
                [&] { return r.createImageGeneration(QString(65, QLatin1Char('k')), QStringLiteral("h"), 9, id); });
        else if (operation == "quote-model")
            got = personalAssetThrownByCall(
                [&] { return r.quoteImage(QStringLiteral("personal-asset-1"), 0, 0, id, 1); });
        else if (operation == "impact-id")
            got = personalAssetThrownByCall([&] { return r.fetchDeleteImpact(0); });
        else if (operation == "reload-task")
            got = personalAssetThrownByCall([&] { return r.reloadImageTask(id, 0); });
        else if (operation == "upload-name")
            got = personalAssetThrownByCall([&] { return r.uploadReferenceImage("png", QStringLiteral("  "), id); });
        else if (operation == "upload-bytes")
            got = personalAssetThrownByCall(
                [&] { return r.uploadReferenceImage(QByteArray(), QStringLiteral("a.png"), id); });
        QCOMPARE(got, thrown);
        // The error text alone could also come from a failed reply; the unchanged count shows that
        // the refusal happened before sending.
        QCOMPARE(s.server.requestLog().count(), before);
    }

    // The envelope and the state reader, on the state request: business refusals carry their code from inside
    // "data"; everything malformed is an invalid response naming the operation.
    void envelopeAndStateReplies_data() {
        // Complete replies, with {id} for the asset id where the state has to belong to the
        // requested asset to get past the identity check and reach the fault under test.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("thrown");
        QTest::newRow("business code")
            << QByteArray(R"({"code":1,"message":"素材已被修改","data":{"businessCode":"source_changed"}})")
            << "BusinessFailure: 素材已被修改 [source_changed]";
        // Data that is itself the text of a code is not taken for one: the reply fails on the
        // shape of data before a business code is looked for.
        QTest::newRow("code 1, data not an object")
            << QByteArray(R"({"code":1,"message":"x","data":"source_changed"})")
            << "InvalidResponseFailure: personal asset state returned invalid data";
        // The code stands next to data instead of inside it and is therefore not found. The
        // refusal turns into an invalid response, so callers do not get a business failure without
        // a usable code.
        QTest::newRow("code 1, business code beside data")
            << QByteArray(R"({"code":1,"message":"x","businessCode":"source_changed","data":{}})")
            << "InvalidResponseFailure: personal asset state returned code=1 without a valid businessCode";
        // An empty code is treated like a missing one, with the same message as the row above.
        QTest::newRow("code 1, empty business code")
            << QByteArray(R"({"code":1,"message":"x","data":{"businessCode":""}})")
            << "InvalidResponseFailure: personal asset state returned code=1 without a valid businessCode";
        // Codes 0 and 1 are the two with a meaning, success and business refusal. With 2 the reply
        // is refused although message and data have the right shape.
        QTest::newRow("other code") << QByteArray(R"({"code":2,"message":"x","data":{}})")
                                    << "InvalidResponseFailure: personal asset state returned invalid business failure";
        // The message is checked on success as well, where nobody would show it: null is not
        // accepted in place of a string.
        QTest::newRow("message null")
            << QByteArray(R"({"code":0,"message":null,"data":{}})")
            << "InvalidResponseFailure: personal asset state returned invalid envelope fields";
        QTest::newRow("not an object") << QByteArray(R"([1])")
                                       << "InvalidResponseFailure: personal asset state returned a non-object envelope";
        // The foreign id is reported before the other fields, which are missing here altogether,
        // so the identity check comes first.
        QTest::newRow("another asset")
            << QByteArray(R"({"code":0,"message":"","data":{"sourceAssetId":999999}})")
            << "InvalidResponseFailure: personal asset state returned sourceAssetId 999999 for requested asset {id}";
        // "character" is the client's own name for the kind, while the service's word is "person".
        // The reader accepts the service's words and does not fall back to its own. The message
        // speaks of a list item although a state was requested.
        QTest::newRow("kind character")
            << QByteArray(R"({"code":0,"message":"","data":{"sourceAssetId":{id},"sourceRevision":1,)"
                          R"("kind":"character","name":"a","description":"","referenceImageVersion":0,)"
                          R"("generationStatus":"empty"}})")
            << "InvalidResponseFailure: personal asset list item returned unsupported kind character";
        // The other fields are valid, so the failure can be pinned to the status. An unknown
        // status is refused rather than mapped to a default.
        QTest::newRow("generation status")
            << QByteArray(R"({"code":0,"message":"","data":{"sourceAssetId":{id},"sourceRevision":1,)"
                          R"("kind":"prop","name":"a","description":"","referenceImageVersion":0,)"
                          R"("generationStatus":"done"}})")
            << "InvalidResponseFailure: personal asset response returned unsupported generationStatus done";
        // imageUrl may be null, as in itemJson, but a value of another type is an error; the
        // number 3 is not converted to text.
        QTest::newRow("optional text of a number")
            << QByteArray(R"({"code":0,"message":"","data":{"sourceAssetId":{id},"sourceRevision":1,)"
                          R"("kind":"prop","name":"a","description":"","imageUrl":3,"referenceImageVersion":0,)"
                          R"("generationStatus":"empty"}})")
            << "InvalidResponseFailure: personal asset response returned invalid field imageUrl";
        // An id of 0 is not read as "no image". Absence has to be expressed by leaving the id out,
        // since ids that are present must be positive.
        QTest::newRow("reference image id 0")
            << QByteArray(R"({"code":0,"message":"","data":{"sourceAssetId":{id},"sourceRevision":1,)"
                          R"("kind":"prop","name":"a","description":"","referenceImageId":0,)"
                          R"("referenceImageVersion":0,"generationStatus":"empty"}})")
            << "InvalidResponseFailure: personal asset state returned invalid optional id field referenceImageId";
    }

    void envelopeAndStateReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, thrown);
        PersonalAssetStack s;
        const qint64 id = s.demoIds.first();
        const QByteArray idText = QByteArray::number(id);
        // The prepared body stands in for the next answer to this one method and path, so the
        // request itself still travels through the whole client.
        s.replaceNextBody("GET", s.assetPath(id), Json::parse(reply.replace("{id}", idText).toStdString()));
        QCOMPARE(personalAssetThrown(s.repository->fetchState(id)),
                 thrown.replace(QStringLiteral("{id}"), QString::number(id)));
        // A refused reply must leave no trace, or a later reader would be shown a state that was
        // never validated.
        QVERIFY(!s.repository->cachedState(id).has_value());
    }

    // The stand-in's own refusals reach the caller as business failures with their codes.
    void serviceRefusalsCarryTheirCodes() {
        PersonalAssetStack s;
        const qint64 id = s.demoIds.first();
        // The stored revision is 1, so expecting 3 makes the service refuse. The asset survives
        // this, which the update below needs: it has to fail on its revision as well, not on a
        // missing asset.
        QCOMPARE(personalAssetThrown(s.repository->deleteAsset(3, id)),
                 QStringLiteral("BusinessFailure: 素材已被修改，请刷新后重试 [source_changed]"));
        QCOMPARE(personalAssetThrown(
                     s.repository->update({AssetLibraryAssetType::character, QStringLiteral("a"), QString()}, 2, id)),
                 QStringLiteral("BusinessFailure: 素材已被修改，请刷新后重试 [source_changed]"));
        // With the right revision the deletion goes through. From here on the same asset is
        // reported as not found, both when reading it and when deleting it again with the
        // arguments that worked before.
        await(s.repository->deleteAsset(1, id));
        QCOMPARE(personalAssetThrown(s.repository->fetchState(id)),
                 QStringLiteral("BusinessFailure: 素材不存在或已被删除 [personal_asset_not_found]"));
        QCOMPARE(personalAssetThrown(s.repository->deleteAsset(1, id)),
                 QStringLiteral("BusinessFailure: 素材不存在或已被删除 [personal_asset_not_found]"));
    }

    // Pages: the cursor rule, the inconsistent cursor refused, the kinds filtered here when more than one.
    void searchPages() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        // The account sees 25 assets and a page holds 20, so the first page is full and names the
        // id of its last item as the cursor for the next one.
        const PersonalAssetPage first = await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        QCOMPARE(first.items.size(), 20);
        QCOMPARE(first.total, std::optional<qint64>(25));
        QCOMPARE(first.nextCursor, std::optional<QString>(QString::number(first.items.last().sourceAssetId)));
        // The remaining 5 of the 25. The last page has no cursor at all, so a caller stops on its
        // absence and not on a short page.
        const PersonalAssetPage second = await(r.search({}, QString(), AssetLibraryScope::personal, first.nextCursor));
        QCOMPARE(second.items.size(), 5);
        QVERIFY(!second.nextCursor.has_value());

        // The same second page with two kinds wanted: the service gets no kind and the repository
        // drops what does not fit. The five remaining assets are all props, so none is dropped
        // here and no scene appears.
        const PersonalAssetPage two = await(r.search({AssetLibraryAssetType::scene, AssetLibraryAssetType::prop},
                                                     QString(), AssetLibraryScope::personal, first.nextCursor));
        QCOMPARE(two.items.size(), 5);
        for (const PersonalAsset& asset : two.items)
            QCOMPARE(asset.kind, AssetLibraryAssetType::prop);
        // A single kind is filtered by the service. No character comes after this cursor, and an
        // empty page is a valid result, not an error.
        const PersonalAssetPage people = await(
            r.search({AssetLibraryAssetType::character}, QString(), AssetLibraryScope::personal, first.nextCursor));
        QVERIFY(people.items.isEmpty());

        // Runs once without a cursor and once with one, because both the first and a following
        // page have to refuse contradictory paging data. The setting is applied again in each
        // round.
        for (int i = 0; i < 2; ++i) {
            StandinPersonalAssetSettings settings;
            settings.inconsistentCursors = 1;
            standinSetPersonalAssetSettings(s.server, settings);
            const std::optional<QString> cursor = i == 0 ? std::nullopt : first.nextCursor;
            QCOMPARE(personalAssetThrown(r.search({}, QString(), AssetLibraryScope::personal, cursor)),
                     QStringLiteral("InvalidResponseFailure: personal asset search returned inconsistent cursor "
                                    "metadata"));
        }
    }

    // A single entry replaces one of equal revision and is announced; a list does not; a lower one never.
    void revisionRules() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        QList<QList<PersonalAsset>> changes;
        connect(s.repository.get(), &AssetLibraryRepository::assetsChanged, this,
                [&](const QList<PersonalAsset>& assets) { changes.append(assets); });
        await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        // A whole page is announced once as one list of 20, not as 20 separate signals.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).size(), 20);
        QCOMPARE(changes.at(0).at(0).thumbnailUrl, changes.at(0).at(0).imageUrl);

        // The service renamed it without a new revision: a page keeps the remembered entry and announces nothing.
        (*s.storedAsset(id))["name"] = "林夏（新）";
        const PersonalAssetPage again = await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(again.items.at(0).name, QStringLiteral("林夏"));
        QCOMPARE(r.cachedAsset(id)->name, QStringLiteral("林夏"));

        // A state of the same revision replaces it.
        const PersonalAssetState state = await(r.fetchState(id));
        // The revision is still 1, so what follows really tests the replacement at equal revision
        // and not an ordinary newer entry.
        QCOMPARE(state.sourceRevision, 1);
        QCOMPARE(changes.size(), 2);
        // The announcement contains just the one asset, in the form personalAssetOf() derives from
        // the state. State and asset are remembered together, as the two cache checks below
        // confirm.
        QVERIFY(changes.at(1) == QList<PersonalAsset>{personalAssetOf(state)});
        QCOMPARE(r.cachedAsset(id)->name, QStringLiteral("林夏（新）"));
        QVERIFY(r.cachedState(id) == std::optional<PersonalAssetState>(state));

        // A lower revision changes nothing.
        PersonalAsset older = *r.cachedAsset(id);
        // Revision 0 is below the remembered 1. Both ways in are tried, the single entry and the
        // list, because they differ at equal revision but have to agree on a lower one.
        older.name = QStringLiteral("旧名");
        older.sourceRevision = 0;
        r.rememberAsset(older);
        r.mergeAssets({older});
        QCOMPARE(changes.size(), 2);
        QCOMPARE(r.cachedAsset(id)->name, QStringLiteral("林夏（新）"));

        // An update answers the next revision; the page then shows the remembered copy.
        const PersonalAsset updated =
            await(r.update({AssetLibraryAssetType::character, QStringLiteral("林夏"), QStringLiteral("短发")}, 1, id));
        // The update was sent with expected revision 1 and answers 2. A higher revision wins in
        // either way of remembering, so it is cached and announced as the third change.
        QCOMPARE(updated.sourceRevision, 2);
        QCOMPARE(changes.size(), 3);
        QVERIFY(r.cachedAsset(id) == std::optional<PersonalAsset>(updated));
    }

    // A deleted id is forgotten, announced once and left out of later pages even when the service still lists it;
    // a deletion the service does not confirm changes nothing.
    void deletions() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        const qint64 other = s.demoIds.at(1);
        QList<qint64> deleted;
        connect(s.repository.get(), &AssetLibraryRepository::assetDeleted, this,
                [&](qint64 assetId) { deleted.append(assetId); });
        // Fills both caches for this asset first; otherwise the later checks that it is still
        // there would prove nothing.
        await(r.fetchState(other));

        // The reply confirms a deletion, but of another asset. Believing it would remove an entry
        // the service still has.
        s.replaceNextBody("POST", s.assetPath(other, QStringLiteral("/delete")),
                          PersonalAssetStack::envelope({{"sourceAssetId", id}, {"deleted", true}}));
        QCOMPARE(personalAssetThrown(r.deleteAsset(1, other)),
                 QStringLiteral("InvalidResponseFailure: personal asset deletion returned invalid identity or marker"));
        // Now the identity is right and the marker is false, which gives a different message: the
        // reply is well formed but does not confirm the deletion.
        s.replaceNextBody("POST", s.assetPath(other, QStringLiteral("/delete")),
                          PersonalAssetStack::envelope({{"sourceAssetId", other}, {"deleted", false}}));
        QCOMPARE(personalAssetThrown(r.deleteAsset(1, other)),
                 QStringLiteral("InvalidResponseFailure: personal asset deletion did not confirm deletion"));
        // After two failed attempts the asset, its state and the silence of the signal are checked
        // together, since a half-applied deletion would leave them contradicting each other.
        QVERIFY(r.cachedAsset(other).has_value());
        QVERIFY(r.cachedState(other).has_value());
        QVERIFY(deleted.isEmpty());

        // Loads the page so that the asset is in the cache before it is deleted, which gives the
        // check for its disappearance a meaning.
        await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        await(r.deleteAsset(1, id));
        QCOMPARE(deleted, QList<qint64>{id});
        QVERIFY(!r.cachedAsset(id).has_value());
        // The repository remembers the deletion itself, not just the absence of an entry. The
        // later steps need this mark to tell a deleted asset from one not seen yet.
        QVERIFY(r.isDeleted(id));

        // The service confirms the same deletion again: no second announcement.
        s.replaceNextBody("POST", s.assetPath(id, QStringLiteral("/delete")),
                          PersonalAssetStack::envelope({{"sourceAssetId", id}, {"deleted", true}}));
        await(r.deleteAsset(1, id));
        QCOMPARE(deleted, QList<qint64>{id});

        // A page that still lists it (an older copy of the list) does not bring it back, nor announces it.
        QList<QList<PersonalAsset>> changes;
        connect(s.repository.get(), &AssetLibraryRepository::assetsChanged, this,
                [&](const QList<PersonalAsset>& assets) { changes.append(assets); });
        // The deleted asset is listed with revision 5, higher than anything known of it, so the
        // deletion mark has to outrank the revision rule. The other asset gets revision 2 over the
        // remembered 1 and is therefore a real change.
        Json page = Json{{"list", Json::array({s.itemJson(id, 5, "林夏"), s.itemJson(other, 2, "周屿")})},
                         {"hasMore", false},
                         {"nextCursorId", 0}};
        s.replaceNextBody("GET", kPersonalAssetLibraryPath, PersonalAssetStack::envelope(page));
        const PersonalAssetPage shown = await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        QCOMPARE(personalAssetIdsOf(shown.items), QList<qint64>{other});
        QVERIFY(!r.cachedAsset(id).has_value());
        // One announcement, holding the other asset alone: the deleted one is filtered out before
        // merging, not just removed from the page that is returned.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(personalAssetIdsOf(changes.at(0)), QList<qint64>{other});

        // Remembering it again (a create or update of that id) brings it back.
        PersonalAsset back = shown.items.at(0);
        // Takes the other asset's data under the deleted id; what matters is the id. Remembering a
        // single entry clears the deletion mark, which a page is not allowed to do.
        back.sourceAssetId = id;
        r.rememberAsset(back);
        QVERIFY(!r.isDeleted(id));
    }

    // An asset listed twice in one page appears once, at its first place, as the newest entry of it.
    void searchPageListsEachAssetOnce() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 a = s.demoIds.at(0);
        const qint64 b = s.demoIds.at(1);
        // The first asset comes twice, with revision 1 as 甲 and with revision 2 as 丙, and the
        // second asset stands between them. The expected page is the first asset as 丙, then the
        // second: the place comes from the first mention, the content from the newest.
        Json page =
            Json{{"list", Json::array({s.itemJson(a, 1, "甲"), s.itemJson(b, 1, "乙"), s.itemJson(a, 2, "丙")})},
                 {"hasMore", false},
                 {"nextCursorId", 0},
                 {"total", 3}};
        s.replaceNextBody("GET", kPersonalAssetLibraryPath, PersonalAssetStack::envelope(page));
        const PersonalAssetPage shown = await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        QCOMPARE(personalAssetIdsOf(shown.items), (QList<qint64>{a, b}));
        QCOMPARE(shown.items.at(0).name, QStringLiteral("丙"));
        QCOMPARE(shown.items.at(0).sourceRevision, 2);
        // The total is passed on as the service sent it. It stays 3 although two assets are left
        // after the duplicate is merged.
        QCOMPARE(shown.total, std::optional<qint64>(3));
        QCOMPARE(r.cachedAsset(a)->name, QStringLiteral("丙"));
    }

    // Disposed while a request is out: its reply is neither remembered nor answered.
    void disposedWhileARequestIsOut() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        int changes = 0;
        // Dies before the locals the slot writes to, which the app may signal while it stops.
        QObject watch;
        connect(s.repository.get(), &AssetLibraryRepository::assetsChanged, &watch, [&]() { ++changes; });
        // A QCoro task starts running when it is called, so both requests are already under way
        // here. Awaiting them right away would finish them before the repository is disposed.
        QCoro::Task<PersonalAssetState> state = r.fetchState(id);
        QCoro::Task<PersonalAssetPage> page = r.search({}, QString(), AssetLibraryScope::personal, std::nullopt);
        r.dispose();
        // The caller gets an error and not a task that hangs; both pending operations end with the
        // same text that a call made after dispose gives.
        QCOMPARE(personalAssetThrown(std::move(state)),
                 QStringLiteral("StateError: AssetLibraryRepository is disposed"));
        QCOMPARE(personalAssetThrown(std::move(page)),
                 QStringLiteral("StateError: AssetLibraryRepository is disposed"));
        // Shows that the state request did go out, so the error above was raised on its return and
        // not by the check made before sending.
        QCOMPARE(s.count("GET", s.assetPath(id)), 1);
        QCOMPARE(changes, 0);
        QVERIFY(!r.cachedState(id).has_value());
        QVERIFY(!r.cachedAsset(id).has_value());
    }

    // A reply of another asset to an update, or of another task to a reload, is refused and changes nothing.
    void repliesOfAnotherAssetOrTaskChangeNothing() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        const qint64 other = s.demoIds.at(1);
        // Loads both assets so that the copies taken below hold values; comparing two empty
        // optionals would pass whatever the reply did.
        await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));
        int changes = 0;
        QObject watch;
        connect(s.repository.get(), &AssetLibraryRepository::assetsChanged, &watch, [&]() { ++changes; });
        const std::optional<PersonalAsset> before = r.cachedAsset(id);
        const std::optional<PersonalAsset> otherBefore = r.cachedAsset(other);
        // The reply to the update of the first asset describes the second one with revision 9.
        // Judged by revision alone it would replace the remembered entry, so the identity has to
        // be checked before anything is merged.
        s.replaceNextBody("PUT", s.assetPath(id), PersonalAssetStack::envelope(s.itemJson(other, 9, "冒名")));
        QCOMPARE(
            personalAssetThrown(r.update({AssetLibraryAssetType::character, QStringLiteral("a"), QString()}, 1, id)),
            QStringLiteral("InvalidResponseFailure: personal asset update returned sourceAssetId %1 for "
                           "requested asset %2")
                .arg(other)
                .arg(id));
        QCOMPARE(changes, 0);
        // Both entries are compared: the requested asset was not updated, and the one named in the
        // reply was not overwritten either.
        QVERIFY(r.cachedAsset(id) == before);
        QVERIFY(r.cachedAsset(other) == otherBefore);

        // A real task, then a reload answered with another task's record.
        const PersonalAssetState state = await(r.fetchState(id));
        // The quote is tied to the revision just fetched. Its hash and id go into the generation
        // request, which makes the server create the task that the two reloads below ask about.
        const PersonalAssetImageQuote quote =
            await(r.quoteImage(QStringLiteral("personal-asset-7"), 301, 0, id, state.sourceRevision));
        const PersonalAssetImageTask task =
            await(r.createImageGeneration(QStringLiteral("personal-asset-7-8"), quote.quoteHash, quote.quoteId, id));
        StandinPersonalAssetSettings settings;
        settings.reloadsOfAnotherTask = 1;
        standinSetPersonalAssetSettings(s.server, settings);
        const QString thrown = personalAssetThrown(r.reloadImageTask(id, task.taskId));
        // The foreign task id is chosen by the server and not known here, so the text is checked
        // in two parts around it. QVERIFY2 prints the whole text when the beginning does not
        // match.
        QVERIFY2(thrown.startsWith(QStringLiteral("InvalidResponseFailure: personal asset image task reload returned "
                                                  "taskId ")),
                 qPrintable(thrown));
        QVERIFY(thrown.endsWith(QStringLiteral(" for requested task %1").arg(task.taskId)));
        // The second way to be wrong: the task id is the requested one but the asset is not. Each
        // mismatch has its own message, and the task's own id alone is not enough for the reply to
        // be accepted.
        s.replaceNextBody(
            "POST", s.assetPath(id, QStringLiteral("/image-tasks/%1/reload").arg(task.taskId)),
            PersonalAssetStack::envelope(
                {{"taskId", task.taskId}, {"sourceAssetId", other}, {"taskStatus", "running"}, {"stage", "running"}}));
        QCOMPARE(personalAssetThrown(r.reloadImageTask(id, task.taskId)),
                 QStringLiteral("InvalidResponseFailure: personal asset image task reload returned sourceAssetId %1 "
                                "for requested asset %2")
                     .arg(other)
                     .arg(id));
    }

    // The reference image goes as one file part; the answered state is remembered.
    void referenceImageUploadAndRemoval() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        // The file name is given with spaces around it and arrives as "ref.png". A name made of
        // spaces alone is refused before sending, as the refusal table shows.
        const PersonalAssetState state =
            await(r.uploadReferenceImage("\x89PNG-bytes", QStringLiteral(" ref.png "), id));
        const QList<StandinPart> parts = s.last().parts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.at(0).name, QStringLiteral("file"));
        QCOMPARE(parts.at(0).fileName, QStringLiteral("ref.png"));
        // The first byte, 0x89, is not valid UTF-8 on its own, so a conversion to text on the way
        // would damage it and fail this comparison.
        QCOMPARE(parts.at(0).data, QByteArray("\x89PNG-bytes"));
        QCOMPARE(parts.at(0).contentType, QByteArray("image/png"));
        QVERIFY(s.last().header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(state.referenceImageId.has_value());
        // The address comes back complete, beginning with the server's base address, so a view can
        // load it without adding anything.
        QVERIFY(state.referenceImageUrl.value_or(QString()).startsWith(s.server.baseUrl()));
        // Uploading raises two counters: the image version from 0 to 1 and the asset's revision
        // from 1 to 2. A caller holding revision 1 has to refresh before it can update or delete.
        QCOMPARE(state.referenceImageVersion, 1);
        QCOMPARE(state.sourceRevision, 2);
        QVERIFY(r.cachedState(id) == std::optional<PersonalAssetState>(state));
        // The answered state also renews the plain asset entry, so both caches show the same
        // revision.
        QCOMPARE(r.cachedAsset(id)->sourceRevision, 2);

        const PersonalAssetState removed = await(r.deleteReferenceImage(id));
        QVERIFY(!removed.referenceImageId.has_value());
        // The version goes on to 2 and does not return to 0, although there is no image any more.
        // A missing image is recognized by its id, not by the version.
        QCOMPARE(removed.referenceImageVersion, 2);
        QVERIFY(r.cachedState(id) == std::optional<PersonalAssetState>(removed));
    }

    // Models, quote, generation and reload: the requests, the queued mark on the remembered state (without an
    // announcement) and the new image of a finished task.
    void imageGeneration() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        // The state has to be remembered before the generation, as the queued mark is put on the
        // remembered copy and checked there further down.
        await(r.fetchState(id));
        const QList<PersonalAssetImageModelOption> options = await(r.fetchImageModelOptions(id));
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.at(0).imageModelId, 301);
        QVERIFY(!options.at(1).enabled);
        // A negative priority is a valid value and is passed on unchanged; the third model also
        // differs from the others in working from a reference image and not from text.
        QCOMPARE(options.at(2).priority, -1);
        QVERIFY(!options.at(2).textToImage && options.at(2).referenceImage);
        StandinPersonalAssetSettings asList;
        asList.optionsAsList = true;
        standinSetPersonalAssetSettings(s.server, asList);
        QVERIFY(await(r.fetchImageModelOptions(id)) == options);

        // The five arguments are the client id, the model, the image version, the asset and its
        // revision. With image version 0 and revision 1 they match an asset that has not been
        // touched yet.
        const PersonalAssetImageQuote quote = await(r.quoteImage(QStringLiteral("personal-asset-1"), 301, 0, id, 1));
        QCOMPARE(quote.slotCode, QStringLiteral("main"));
        QCOMPARE(quote.totalCredits, 12);
        QVERIFY(quote.canSubmit);

        int changes = 0;
        QObject watch;
        // Connected after the earlier fetch, so the counter sees what the generation causes and
        // nothing from before.
        connect(s.repository.get(), &AssetLibraryRepository::assetsChanged, &watch, [&]() { ++changes; });
        const PersonalAssetImageTask task =
            await(r.createImageGeneration(QStringLiteral("personal-asset-1-2"), quote.quoteHash, quote.quoteId, id));
        // Compared as ordered objects, so the keys have to come in this order too, and an
        // additional field would fail the test.
        QVERIFY(personalAssetBodyOf(s.last()) == (Json{{"quoteId", quote.quoteId},
                                                       {"quoteHash", quote.quoteHash.toStdString()},
                                                       {"idempotencyKey", "personal-asset-1-2"}}));
        QCOMPARE(task.sourceAssetId, id);
        QCOMPARE(task.taskStatus, PersonalAssetTaskStatus::queued);
        QCOMPARE(changes, 0);
        // Two fields of the remembered state move without another request: the status turns to
        // queued and the task id is filled in. A page reading the cache thus knows at once what to
        // poll.
        QCOMPARE(r.cachedState(id)->generationStatus, PersonalAssetGenerationStatus::queued);
        QCOMPARE(r.cachedState(id)->currentTaskId, std::optional<qint64>(task.taskId));
        // The same submission again answers the same task; the quote spent, another key is refused.
        QCOMPARE(
            await(r.createImageGeneration(QStringLiteral("personal-asset-1-2"), quote.quoteHash, quote.quoteId, id))
                .taskId,
            task.taskId);
        // Hash and id of the quote are the same as before and just the key is new. The service
        // therefore treats it as a second order on a spent quote, while repeating the old key was
        // harmless.
        QCOMPARE(personalAssetThrown(
                     r.createImageGeneration(QStringLiteral("personal-asset-1-3"), quote.quoteHash, quote.quoteId, id)),
                 QStringLiteral("BusinessFailure: 报价已使用，请重新报价 [formal_quote_required]"));

        PersonalAssetImageTaskProgress progress;
        // Each round sends one reload. The limit of five keeps a task that does not finish from
        // looping forever; in that case the status check below fails.
        for (int poll = 0; poll < 5 && progress.taskStatus != PersonalAssetTaskStatus::success; ++poll)
            progress = await(r.reloadImageTask(id, task.taskId));
        QCOMPARE(s.last().path, s.assetPath(id, QStringLiteral("/image-tasks/%1/reload").arg(task.taskId)));
        // The reload is a POST without a body; everything it needs is in the path.
        QVERIFY(s.last().body.isEmpty());
        QCOMPARE(progress.taskStatus, PersonalAssetTaskStatus::success);
        QCOMPARE(progress.taskId, task.taskId);
        QVERIFY(progress.newImageUrl.value_or(QString()).startsWith(s.server.baseUrl()));
        // Success announces revision 2 after the 1 the quote was made with, so the new image
        // counts as a change of the asset.
        QCOMPARE(progress.newSourceRevision, std::optional<qint64>(2));
    }

    // After dispose (twice harmless) every operation throws the state error and merges are ignored.
    void disposedRepositoryRefusesEverything() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 id = s.demoIds.first();
        int closed = 0;
        QObject watch;
        // Counts the signal with a context object of its own, declared after the counter and so
        // destroyed before it; a late signal cannot write to a variable that is gone.
        connect(s.repository.get(), &AssetLibraryRepository::closed, &watch, [&]() { ++closed; });
        r.dispose();
        r.dispose();
        QCOMPARE(closed, 1);
        const QString disposed = QStringLiteral("StateError: AssetLibraryRepository is disposed");
        const PersonalAssetForm form{AssetLibraryAssetType::character, QStringLiteral("a"), QString()};
        // The cursor "x" would give an argument error on a live repository. Getting the state
        // error instead shows that the check for disposal comes before the arguments are looked
        // at.
        QCOMPARE(personalAssetThrownByCall(
                     [&] { return r.search({}, QString(), AssetLibraryScope::personal, QStringLiteral("x")); }),
                 disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.fetchState(id); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.create(form); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.update(form, 1, id); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.uploadReferenceImage("x", QStringLiteral("a.png"), id); }),
                 disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.deleteReferenceImage(id); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.fetchDeleteImpact(id); }), disposed);
        // The same proof for deletion: both id and revision are 0, which would be refused as
        // arguments otherwise.
        QCOMPARE(personalAssetThrownByCall([&] { return r.deleteAsset(0, 0); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.fetchImageModelOptions(id); }), disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.quoteImage(QStringLiteral("c"), 301, 0, id, 1); }), disposed);
        QCOMPARE(personalAssetThrownByCall(
                     [&] { return r.createImageGeneration(QStringLiteral("k"), QStringLiteral("h"), 1, id); }),
                 disposed);
        QCOMPARE(personalAssetThrownByCall([&] { return r.reloadImageTask(id, 1); }), disposed);
        // watch() returns an object and not a task, so it throws directly from the call and needs
        // no helper.
        QVERIFY_THROWS_EXCEPTION(StateError, r.watch({id}));
        // Merging has no result that could carry an error, so it does nothing instead of throwing.
        // The entry has revision 3 and would be remembered by a live repository.
        r.mergeAssets(
            {PersonalAsset{id, 3, AssetLibraryAssetType::prop, QStringLiteral("n"), QString(), QString(), QString()}});
        QVERIFY(!r.cachedAsset(id).has_value());
        // Nothing was sent during the whole test, which covers the setup as well as the refused
        // operations.
        QCOMPARE(s.server.requestLog().count(), 0);
    }

    // A watch: the known entries, one refresh, a second list only when it changed, then the watched changes in
    // order; nothing after cancel; the end with the repository.
    void watchSnapshotRefreshAndChanges() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 a = s.demoIds.at(0);
        const qint64 b = s.demoIds.at(1);
        const qint64 c = s.demoIds.at(2);
        // Makes the assets known, so the watch has something to show before its own refresh
        // returns.
        await(r.search({}, QString(), AssetLibraryScope::personal, std::nullopt));

        // Four ids lead to two entries: 424242 is not known and is left out, the repeated id is
        // dropped, and the rest stay in the order asked for, which is not the order of the page.
        std::unique_ptr<PersonalAssetWatch> watch = r.watch({b, a, 424242, b});
        PersonalAssetWatchLog log;
        log.attach(watch.get());
        QVERIFY(log.lists.isEmpty()); // nothing before start
        // The search above used the same path, so the refresh is counted as the difference from
        // here.
        const int sent = s.count("GET", kPersonalAssetLibraryPath);
        watch->start();
        QCOMPARE(log.lists.size(), 1);
        QCOMPARE(personalAssetIdsOf(log.lists.at(0)), (QList<qint64>{b, a}));
        // isFollowing() turns true once the refresh is done. Changes made before that could mix
        // with its result, so the test waits for it before updating anything.
        QVERIFY(waitFor([&] { return watch->isFollowing(); }));
        QCOMPARE(s.count("GET", kPersonalAssetLibraryPath), sent + 1);
        // An empty query marks the refresh as the plain list of all kinds and not as a search.
        QVERIFY(s.last().query.isEmpty());
        // The refreshed list equals the known one: no second list.
        processEvents();
        QCOMPARE(log.lists.size(), 1);

        const PersonalAsset updated =
            await(r.update({AssetLibraryAssetType::character, QStringLiteral("周屿"), QStringLiteral("改")}, 1, b));
        await(r.update({AssetLibraryAssetType::character, QStringLiteral("沈青"), QStringLiteral("改")}, 1, c));
        const PersonalAssetState state = await(r.fetchState(a));
        // Three operations, two new lists. The update of the third asset is missing since it is
        // not watched; the fetched state counts although its revision is unchanged, because single
        // entries are announced at equal revision.
        QCOMPARE(log.lists.size(), 3);
        QVERIFY(log.lists.at(1) == QList<PersonalAsset>{updated});
        QVERIFY(log.lists.at(2) == QList<PersonalAsset>{personalAssetOf(state)});

        // The state fetched next would be announced to a running watch, just as the one above was.
        // After the cancel it is not, and the cancel itself does not count as a finish.
        watch->cancel();
        await(r.fetchState(b));
        QCOMPARE(log.lists.size(), 3);
        QCOMPARE(log.finished, 0);

        // Another watch ends with the repository.
        std::unique_ptr<PersonalAssetWatch> second = r.watch({a});
        PersonalAssetWatchLog secondLog;
        secondLog.attach(second.get());
        second->start();
        QVERIFY(waitFor([&] { return second->isFollowing(); }));
        // Disposing the repository ends a watch normally: finished is sent once and no failure, so
        // a listener can tell it from a broken refresh.
        r.dispose();
        QCOMPARE(secondLog.finished, 1);
        QVERIFY(secondLog.failures.isEmpty());
    }

    // Ids not known yet: an empty list first, then the refreshed one; no ids: one empty list and the end; a failed
    // refresh ends the watch with its failure.
    void watchOfUnknownIdsAndFailures() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 a = s.demoIds.at(0);
        std::unique_ptr<PersonalAssetWatch> watch = r.watch({a});
        PersonalAssetWatchLog log;
        log.attach(watch.get());
        watch->start();
        // The first list is sent even when nothing is known, so a view can leave its initial state
        // without waiting for the network.
        QCOMPARE(log.lists.size(), 1);
        QVERIFY(log.lists.at(0).isEmpty());
        // The refresh changed the list from empty to one asset, and this difference is what makes
        // the watch send a second one.
        QVERIFY(waitFor([&] { return log.lists.size() == 2; }));
        QCOMPARE(personalAssetIdsOf(log.lists.at(1)), QList<qint64>{a});

        std::unique_ptr<PersonalAssetWatch> none = r.watch({});
        PersonalAssetWatchLog noneLog;
        noneLog.attach(none.get());
        // Everything happens within start(), which is why the checks follow directly without
        // waiting: there is nothing to refresh and nothing to follow.
        none->start();
        QCOMPARE(noneLog.lists.size(), 1);
        QVERIFY(noneLog.lists.at(0).isEmpty());
        QCOMPARE(noneLog.finished, 1);

        // The envelope is valid and the field list is the number 3, so the failure comes from
        // reading the list and names that field. It must be in place before start(), which
        // triggers the refresh.
        s.replaceNextBody("GET", kPersonalAssetLibraryPath,
                          Json{{"code", 0}, {"message", ""}, {"data", {{"list", 3}}}});
        std::unique_ptr<PersonalAssetWatch> failing = r.watch({a});
        PersonalAssetWatchLog failingLog;
        failingLog.attach(failing.get());
        failing->start();
        QVERIFY(waitFor([&] { return failingLog.finished == 1; }));
        QCOMPARE(failingLog.failures,
                 QStringList{QStringLiteral("personal asset list returned invalid list field list")});
        // The one list is the snapshot sent at the start; by now the asset is known from the first
        // watch. The failed refresh adds no list and, as the next check shows, does not remove
        // what was remembered.
        QCOMPARE(failingLog.lists.size(), 1);
        QVERIFY(r.cachedAsset(a).has_value());
    }

    // The per-id map: the first map at once, the refreshed entries, a newer revision, never an older one.
    void personalAssetsByIdFollowsTheHighestRevision() {
        PersonalAssetStack s;
        auto& r = *s.repository;
        const qint64 a = s.demoIds.at(0);
        const qint64 b = s.demoIds.at(1);
        const auto member = personalAssetsByIdProvider(PersonalAssetWatchKey{{a, b}});
        QList<PersonalAssetsById> maps;
        // The subscription has to stay in scope to the end of the test, as it is what keeps the
        // provider followed. fireImmediately hands over the current value during the call, so the
        // first map can be checked without waiting.
        Subscription following = s.scope->listen(
            member,
            std::function<void(const std::optional<AsyncValue<PersonalAssetsById>>&,
                               const AsyncValue<PersonalAssetsById>&)>(
                [&](const std::optional<AsyncValue<PersonalAssetsById>>&, const AsyncValue<PersonalAssetsById>& next) {
                    // Values without data, such as an error, are skipped, so the sizes below count
                    // maps alone.
                    if (next.hasData())
                        maps.append(*next.value);
                }),
            fireImmediately);
        QCOMPARE(maps.size(), 1);
        QVERIFY(maps.at(0).isEmpty());
        // The second map arrives with the refresh. Since the assets were not known before, the
        // first one had to be empty.
        QVERIFY(waitFor([&] { return maps.size() == 2; }));
        QCOMPARE(maps.at(1).keys(), (QList<qint64>{a, b}));

        const PersonalAsset updated =
            await(r.update({AssetLibraryAssetType::character, QStringLiteral("林夏"), QStringLiteral("新")}, 1, a));
        QCOMPARE(maps.size(), 3);
        // The update answers revision 2 against 1, so a new map is sent with that entry.
        QVERIFY(maps.at(2).value(a) == updated);
        // A state of the same revision replaces the repository's entry, but the map keeps the one it has.
        (*s.storedAsset(a))["name"] = "林夏（同版本）";
        await(r.fetchState(a));
        QCOMPARE(r.cachedAsset(a)->name, QStringLiteral("林夏（同版本）"));
        // The repository announced the renamed entry, but the map takes a strictly higher revision
        // only. Cache and map may therefore show different names for the same revision.
        QCOMPARE(maps.size(), 3);
        // A change of an asset not watched: nothing new.
        await(r.fetchState(s.demoIds.at(5)));
        QCOMPARE(maps.size(), 3);

        // Without ids the value is there on the first read, as an empty map with data and not as a
        // loading state, so a view does not wait for something that will not come.
        const auto empty = s.scope->read(personalAssetsByIdProvider(PersonalAssetWatchKey{}));
        QVERIFY(empty.hasData());
        QVERIFY(empty.value->isEmpty());
    }

    // A failed refresh becomes the map's error, after the first (empty) map.
    void personalAssetsByIdReportsAFailedRefresh() {
        PersonalAssetStack s;
        // Has to be prepared before listening, since following the provider is what starts the
        // refresh.
        s.replaceNextBody("GET", kPersonalAssetLibraryPath,
                          Json{{"code", 0}, {"message", ""}, {"data", {{"list", 3}}}});
        const auto member = personalAssetsByIdProvider(PersonalAssetWatchKey{{s.demoIds.at(0)}});
        QList<AsyncValue<PersonalAssetsById>> values;
        // Here the whole values are collected, not just the maps, because the error and its place
        // after the first map are what the test is about.
        Subscription following =
            s.scope->listen(member,
                            std::function<void(const std::optional<AsyncValue<PersonalAssetsById>>&,
                                               const AsyncValue<PersonalAssetsById>&)>(
                                [&](const std::optional<AsyncValue<PersonalAssetsById>>&,
                                    const AsyncValue<PersonalAssetsById>& next) { values.append(next); }),
                            fireImmediately);
        QVERIFY(waitFor([&] { return !values.isEmpty() && values.last().hasError(); }));
        QVERIFY(values.first().hasData());
        QVERIFY(values.first().value->isEmpty());
        try {
            // The error is stored as an exception pointer, so it has to be thrown again to be
            // looked at. Another type than AppFailure would leave the handler and fail the test.
            std::rethrow_exception(values.last().error);
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("personal asset list returned invalid list field list"));
        }
    }

    // Three keys in quick succession, each dropped by its reader within the 250 ms: one request, for the last.
    void threeQuickSearchKeysSendOneRequest() {
        // The timers run on the manual clock. The keys start at 0, 100 and 200 ms and their delays
        // would end at 250, 350 and 450 ms; the first two lose their reader at 100 and 200 ms,
        // before they are due. The loop ends at 300 ms and the last advance reaches 550 ms, past
        // the third.
        PersonalAssetStack s(250ms);
        // Does nothing with the values; it exists because a subscription needs a listener and the
        // subscription is what keeps a search wanted.
        const auto ignore =
            std::function<void(const AsyncValue<PersonalAssetPage>&, const AsyncValue<PersonalAssetPage>&)>(
                [](const AsyncValue<PersonalAssetPage>&, const AsyncValue<PersonalAssetPage>&) {});
        QList<SharedFuture<PersonalAssetPage>> futures;
        std::optional<Subscription> reading;
        for (const QString& keyword : {QStringLiteral("林"), QStringLiteral("林夏"), QStringLiteral("沈")}) {
            PersonalAssetSearchKey key;
            key.keyword = keyword;
            // Drops the previous search before the next one is followed, as a view does when its
            // text changes. With the old reader still there its delay would run out and send a
            // request.
            reading.reset();
            reading.emplace(s.scope->listen(personalAssetSearchProvider(key), ignore));
            // The future is kept apart from the subscription, so the outcome of a dropped search
            // can still be examined at the end.
            futures.append(s.scope->read(personalAssetSearchProvider(key)).future);
            // Lets pending events run before the clock moves, so that the drop takes effect and
            // the new search has set its timer by then.
            processEvents();
            s.clock.advance(100ms);
        }
        s.clock.advance(250ms);
        QVERIFY(waitFor([&] { return futures.last().isDone(); }));
        QCOMPARE(futures.last().peek().items.size(), 1);
        QCOMPARE(futures.last().peek().items.at(0).name, QStringLiteral("沈青"));
        // Dropped searches are completed with a default, empty page. Whoever still holds such a
        // future gets an answer, neither an error nor an endless wait.
        QVERIFY(futures.at(0).isDone() && futures.at(0).peek() == PersonalAssetPage());
        QVERIFY(futures.at(1).isDone() && futures.at(1).peek() == PersonalAssetPage());
        QCOMPARE(s.count("GET", kPersonalAssetLibraryPath), 1);
        // One request could also have been for an earlier key; the keyword shows that it was sent
        // for the last one.
        QCOMPARE(s.last().query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded), QStringLiteral("沈"));
    }
};

// The .moc file has to be included below the class, because Q_OBJECT is used in a .cpp file and
// the generated code needs the full class definition.
MZ_TEST(PersonalAssetLibraryIntegrationTest)
#include "PersonalAssetLibraryIntegrationTest.moc"
