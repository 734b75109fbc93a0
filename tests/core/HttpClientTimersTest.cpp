/*
 * Checks which timers an HTTP client runs on: making one without timers throws ArgumentError, and
 * one made from options or by the scope's provider holds the very ManualClock it was given. Timer
 * sources are compared by address, and no request is sent.
 */
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

using namespace mz;

// Every HTTP client waits on the timers its owner gives it: none falls back to real time on its own.
class HttpClientTimersTest : public QObject {
    Q_OBJECT
private slots:
    void aClientWithoutTimersIsRefused() {
        HttpClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:9");
        QVERIFY_THROWS_EXCEPTION(ArgumentError, HttpClient::create(options));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, createHttpClient(options.baseUrl, options));
    }

    void theGivenTimersRunTheClient() {
        ManualClock clock;
        auto http = createHttpClient(QStringLiteral("http://127.0.0.1:9"),
                                     apiHttpClientOptions(QStringLiteral("http://127.0.0.1:9"), clock));
        QCOMPARE(&http->timers(), static_cast<TimerSource*>(&clock));
    }

    void theDownloadClientRunsOnTheRootTimers() {
        ManualClock clock;
        // Only the timer source is overridden. The download client is made by its own provider, so
        // a match shows that it takes its timers from the scope.
        Scope scope({timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock))});
        QCOMPARE(&scope.read(downloadHttpClientProvider)->http()->timers(), static_cast<TimerSource*>(&clock));
    }
};

MZ_TEST(HttpClientTimersTest)
#include "HttpClientTimersTest.moc"
