/*
 * Drives a token refresher over the fixture's session store, a chat double that logs its commands
 * and a scripted refresh service. Signing in, refreshing or revoking changes the session's access
 * token; the refresher follows the change and commands the chat double, whose log the tests
 * compare entry by entry. Since the tests count the log's whole length, they clear it before a
 * step whose entries are to be counted afresh.
 */
#include "AccountTestDoubles.h"
#include "TokenRefreshFixture.h"

#include "core/async/TimerSource.h"
#include "features/account/api/ChatTokenTransport.h"
#include "features/account/api/TokenRefresher.h"
#include "features/account/session/TokenRefreshClient.h"

using namespace mz;
using namespace mz::test;

namespace {

// The chat connection as the refresher drives it: a log of what it was told.
class FakeChat final : public ChatTokenTransport {
public:
    // One entry per command in the order received; isConnected() is a query and leaves no entry.
    QStringList calls;
    // Opened by connect() and reconnectNow(), shut by closeConnection() and resetSession(); tests
    // also set it directly to stage a lost connection.
    bool channel = false;
    bool failConnect = false;
    // Kept so that connect and reconnect entries show which token was in force at that moment. No
    // token is stored as an empty string, though the log spells it "none".
    QString token;

    bool isConnected() const override { return channel; }
    void setAccessToken(std::optional<QString> next) override {
        token = next.value_or(QString());
        calls << QStringLiteral("token ") + next.value_or(QStringLiteral("none"));
    }
    void sendLeaveSession() override { calls << QStringLiteral("leave"); }
    void closeConnection() override {
        calls << QStringLiteral("close");
        channel = false;
    }
    // The entry is logged before the throw, so a refused attempt still shows in the log while the
    // channel stays shut. The co_return makes this a coroutine, so the error reaches whoever
    // awaits the task.
    QCoro::Task<> connect() override {
        calls << QStringLiteral("connect ") + token;
        if (failConnect)
            throw StateError(QStringLiteral("socket refused"));
        channel = true;
        co_return;
    }
    QCoro::Task<> reconnectNow() override {
        calls << QStringLiteral("reconnect ") + token;
        channel = true;
        co_return;
    }
    void restart() override { calls << QStringLiteral("restart"); }
    void resetSession() override {
        calls << QStringLiteral("reset");
        token.clear();
        channel = false;
    }
    void dispose() override { calls << QStringLiteral("dispose"); }
};

// Members are destroyed in reverse order, so the refresher goes first, while the client, chat,
// repository and session it was built with are still there.
struct Binder {
    SessionFixture session;
    std::shared_ptr<FakeAuthRepo> repo = std::make_shared<FakeAuthRepo>();
    std::shared_ptr<FakeChat> chat = std::make_shared<FakeChat>();
    std::shared_ptr<ScriptedService> refreshService = std::make_shared<ScriptedService>();
    std::shared_ptr<TokenRefreshClient> refreshClient;
    std::unique_ptr<TokenRefresher> refresher;

    Binder() {
        refreshClient = std::make_shared<TokenRefreshClient>(session.store, QStringLiteral("http://127.0.0.1:9"),
                                                             apiHttpClientOptions({}, TimerSource::system()));
        // The scripted service answers each request itself, by resolving or rejecting it, so no
        // request goes on to the base URL.
        refreshClient->http()->addInterceptor(refreshService);
        refresher = std::make_unique<TokenRefresher>(repo, session.store, refreshClient, chat);
    }

    // Waits until the chat has been told `count` things.
    bool told(int count) {
        // Waiting for at least `count` entries and then processing events once more catches
        // surplus commands: a fifth entry arriving late makes told(4) false.
        return waitFor([&] { return chat->calls.size() >= count; }) &&
               (test::processEvents(), chat->calls.size() == count);
    }
    // Emits the storage's change signal without writing a token, so the stored session stays as it
    // was.
    void deliver(std::optional<QString> token) { emit session.store->storage()->accessTokenChanged(token); }
};

} // namespace

class TokenRefresherTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheAccessTokenOfTheSession() {
        Binder binder;
        const auto snapshot =
            binder.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        QVERIFY(binder.told(4));
        QCOMPARE(binder.chat->calls, (QStringList{"leave", "close", "token at-1", "connect at-1"}));
        QCOMPARE(binder.refresher->lastAppliedToken(), QStringLiteral("at-1"));

        // The same token again leaves the connection alone.
        binder.deliver(QStringLiteral("at-1"));
        // The log already holds four entries, so the wait ends at once; the event processing
        // inside told() is what gives an unwanted reconnect the chance to add a fifth.
        QVERIFY(binder.told(4));

        binder.chat->calls.clear();
        QVERIFY(
            test::await(binder.session.store->applyRefreshedTokens(snapshot, QStringLiteral("at-2"), std::nullopt)));
        QVERIFY(binder.told(4));
        // A changed token replaces the connection: the old one is left and closed before the new
        // token is set, and connecting comes last so that it uses at-2.
        QCOMPARE(binder.chat->calls, (QStringList{"leave", "close", "token at-2", "connect at-2"}));

        // Signed out: the connection is closed and stays closed.
        binder.chat->calls.clear();
        // The snapshot from the sign-in still stands for the session after its token was
        // refreshed, so it serves here too.
        test::await(binder.session.store->revoke(snapshot));
        QVERIFY(binder.told(5));
        QCOMPARE(binder.chat->calls, (QStringList{"leave", "close", "token none", "leave", "close"}));
        QVERIFY(!binder.chat->channel);
        QCOMPARE(binder.refresher->lastAppliedToken(), std::nullopt);
    }

    void applicationsOfAnOlderGenerationOrAfterDisposalDoNothing() {
        Binder binder;
        binder.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        QVERIFY(binder.told(4));
        const qint64 generation = binder.refresher->generation();
        binder.chat->calls.clear();

        // The token is new but the generation is one behind, so neither the chat nor the last
        // applied token may change.
        test::await(binder.refresher->applyChatToken(QStringLiteral("at-x"), generation - 1));
        QVERIFY(binder.chat->calls.isEmpty());
        QCOMPARE(binder.refresher->lastAppliedToken(), QStringLiteral("at-1"));

        // The same token with a channel: only a forced application reconnects.
        test::await(binder.refresher->applyChatToken(QStringLiteral("at-1"), generation));
        QVERIFY(binder.chat->calls.isEmpty());
        // Forcing reconnects with the token already set, hence no "token" entry before the
        // reconnect.
        test::await(binder.refresher->applyChatToken(QStringLiteral("at-1"), generation, true));
        QCOMPARE(binder.chat->calls, QStringList{"reconnect at-1"});

        // Connect errors stay inside.
        binder.chat->calls.clear();
        binder.chat->channel = false;
        binder.chat->failConnect = true;
        // With no channel open there is nothing to leave or close, so the log starts at the token.
        // The await would rethrow the refused connection if the refresher let it out.
        test::await(binder.refresher->applyChatToken(QStringLiteral("at-2"), generation));
        QCOMPARE(binder.chat->calls, (QStringList{"token at-2", "connect at-2"}));

        binder.chat->calls.clear();
        // Disposing twice must pass a single dispose on to the chat.
        test::await(binder.refresher->dispose());
        test::await(binder.refresher->dispose());
        QCOMPARE(binder.chat->calls, QStringList{"dispose"});
        QVERIFY(binder.refresher->isDisposed());
        binder.deliver(QStringLiteral("at-3"));
        // The current generation is passed, so it is the disposal and not a stale generation that
        // stops this call.
        test::await(binder.refresher->applyChatToken(QStringLiteral("at-3"), binder.refresher->generation()));
        test::processEvents();
        QCOMPARE(binder.chat->calls, QStringList{"dispose"});
    }

    void supplierAndRefreshActionActForTheCurrentSession() {
        Binder binder;
        binder.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        // The queued results are used in order: the first supplier call gets the token, the second
        // a storage failure, which the supplier turns into no token instead of an error.
        binder.repo->token.queued.push_back(
            Result<std::optional<QString>>(std::optional<QString>(QStringLiteral("at-1"))));
        binder.repo->token.queued.push_back(Result<std::optional<QString>>(StorageFailure(QStringLiteral("locked"))));
        const auto supplier = binder.refresher->accessTokenSupplier();
        QCOMPARE(test::await(supplier()), QStringLiteral("at-1"));
        QCOMPARE(test::await(supplier()), std::nullopt);

        binder.refreshService->handler = [](const HttpRequest&) {
            return ScriptedService::Reply{200, Json{{"accessToken", "at-2"}}};
        };
        // The first call fetches the action, the second runs it. The reply holds no refresh token,
        // only the new access token, which is both returned and stored.
        QCOMPARE(test::await(binder.refresher->refreshAction()()), QStringLiteral("at-2"));
        // value(0) yields a null JSON when no request arrived, so the comparison fails instead of
        // reading out of range.
        QVERIFY(binder.refreshService->bodies.value(0) == Json({{"refreshToken", "rt-1"}}));
        QCOMPARE(binder.session.storedAccess(), QStringLiteral("at-2"));
    }
};

MZ_TEST(TokenRefresherTest)
#include "TokenRefresherTest.moc"
