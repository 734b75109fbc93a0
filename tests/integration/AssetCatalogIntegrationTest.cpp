#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/project/CreationCatalog.h"

#include <nlohmann/json.hpp>

using namespace mz;
using test::SignedInStandin;
using Json = nlohmann::ordered_json;

namespace {

const QString kCatalogVoices = QStringLiteral("/api/mobile/voices");
const QString kCatalogEmotions = QStringLiteral("/api/mobile/emotions");

// The real client stack signed in, and a scope over it that holds the catalog as the root scope does.
struct CatalogStack : SignedInStandin {
    std::unique_ptr<Scope> scope;

    CatalogStack() {
        scope = std::make_unique<Scope>(clientOverrides());
        signInDirectly(QStringLiteral("13800000377"), QStringLiteral("catalog"));
    }
    ~CatalogStack() override { scope->dispose(); }
};

template <class T> T catalogTestAwait(const SharedFuture<T>& future) {
    return test::await([](SharedFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(future));
}

} // namespace

class AssetCatalogIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The seeded voices as picker options, each list fetched once per run however often it is read.
    void eachListIsFetchedOncePerRun() {
        CatalogStack s;
        const QList<VoiceOption> options = catalogTestAwait(s.scope->read(creationVoicesProvider));
        QCOMPARE(options.size(), 3);
        QCOMPARE(options[0].id, QStringLiteral("1"));
        QCOMPARE(options[0].label, QStringLiteral("女/成年"));
        QCOMPARE(options[1].label, QStringLiteral("男/中年"));
        QCOMPARE(options[2].label, QStringLiteral("老年"));
        const auto catalog = s.scope->read(creationCatalogProvider);
        // The service's list changes; the run keeps the first one.
        s.server.store().table("creation_voices").clear();
        s.server.store()
            .table("creation_voices")
            .push_back(Json{{"id", 9},
                            {"name", "新"},
                            {"avatar_url", ""},
                            {"gender", 1},
                            {"age", 1},
                            {"audio_url", ""},
                            {"sort", 0}});
        QCOMPARE(test::await(catalog->fetchVoices()).size(), 3);
        QCOMPARE(s.count("GET", kCatalogVoices), 1);

        const QList<Emotion> emotions = catalogTestAwait(s.scope->read(creationEmotionsProvider));
        QCOMPARE(emotions.size(), 3);
        QCOMPARE(emotions[1].name, QStringLiteral("喜悦"));
        QCOMPARE(test::await(catalog->fetchEmotions()), emotions);
        QCOMPARE(s.count("GET", kCatalogEmotions), 1);
    }

    // A failed fetch keeps nothing: the next read asks again. A malformed element fails the whole list.
    void aFailedFetchIsFetchedAgain() {
        CatalogStack s;
        const auto catalog = s.scope->read(creationCatalogProvider);
        StandinFault down;
        down.status = 404;
        s.server.faults().push("GET", kCatalogVoices, down);
        try {
            test::await(catalog->fetchVoices());
            QFAIL("fetched");
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.kind(), AppFailureKind::notFound);
        }
        QCOMPARE(test::await(catalog->fetchVoices()).size(), 3);
        QCOMPARE(s.count("GET", kCatalogVoices), 2);

        s.server.store().table("creation_emotions").push_back(Json{{"id", 8}, {"name", "怒"}, {"sort", 0}});
        try {
            test::await(catalog->fetchEmotions());
            QFAIL("fetched");
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Emotion prompt must be a string"));
        }
        // An empty table is seeded again.
        s.server.store().table("creation_emotions").clear();
        QCOMPARE(test::await(catalog->fetchEmotions()).size(), 3);
        QCOMPARE(s.count("GET", kCatalogEmotions), 2);
    }

    // Through the providers: a failed fetch stays the provider's error, without another request, until the
    // provider is invalidated; the catalog kept nothing, so the next read fetches again and succeeds.
    void aFailedFetchIsAskedAgainThroughTheProviders() {
        CatalogStack s;
        StandinFault down;
        down.status = 404;
        s.server.faults().push("GET", kCatalogVoices, down);
        for (int read = 0; read < 2; ++read) {
            try {
                catalogTestAwait(s.scope->read(creationVoicesProvider));
                QFAIL("fetched");
            } catch (const AppFailure& failure) {
                QCOMPARE(failure.kind(), AppFailureKind::notFound);
            }
        }
        QCOMPARE(s.count("GET", kCatalogVoices), 1);
        s.scope->invalidate(creationVoicesProvider);
        QCOMPARE(catalogTestAwait(s.scope->read(creationVoicesProvider)).size(), 3);
        QCOMPARE(s.count("GET", kCatalogVoices), 2);

        s.server.store().table("creation_emotions").push_back(Json{{"id", 8}, {"name", "怒"}, {"sort", 0}});
        try {
            catalogTestAwait(s.scope->read(creationEmotionsProvider));
            QFAIL("fetched");
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Emotion prompt must be a string"));
        }
        s.server.store().table("creation_emotions").clear();
        s.scope->invalidate(creationEmotionsProvider);
        QCOMPARE(catalogTestAwait(s.scope->read(creationEmotionsProvider)).size(), 3);
        QCOMPARE(s.count("GET", kCatalogEmotions), 2);
        // Once read, the list is kept: asking the provider again sends nothing.
        s.scope->invalidate(creationEmotionsProvider);
        QCOMPARE(catalogTestAwait(s.scope->read(creationEmotionsProvider)).size(), 3);
        QCOMPARE(s.count("GET", kCatalogEmotions), 2);
    }
};

MZ_TEST(AssetCatalogIntegrationTest)
#include "AssetCatalogIntegrationTest.moc"
