/*
 * Runs the settings page and the settings notifier behind it, from the list of tiles to sign-out,
 * reset, account cancellation and the agreements. The page's longer actions are coroutines: a test
 * starts one and keeps its flow, answers the confirmation or works the open dialog, and then
 * awaits the flow. What came of it is read from the navigator's history, the toasts, the sign-in
 * state and the stored record. Settings are written to the key-value store before the notifier is
 * first read, because that read brings on the load.
 */
#include "support/TestSupport.h"

#include "SignInTestSupport.h"

#include "core/storage/StorageKeys.h"
#include "features/account/settings/AppSettingsStore.h"
#include "features/account/settings/SettingsPageController.h"

#include <nlohmann/json.hpp>

#include <QSaveFile>

using namespace mz;
using namespace mz::test;

namespace {

// Gives one text for a section, its title followed by the tile titles with commas between, so that
// one comparison covers both content and order.
QStringList titlesOf(const std::vector<SettingsSection>& sections) {
    QStringList out;
    for (const auto& section : sections) {
        QStringList tiles;
        for (const auto& tile : section.tiles)
            tiles << tile.title;
        out << section.title + QStringLiteral(": ") + tiles.join(QLatin1Char(','));
    }
    return out;
}

// Whether the key-value store lets a write reach the disk.
struct Disk {
    // Shared with the store's callback, so a test can flip it after the store has been opened.
    std::shared_ptr<bool> refuse = std::make_shared<bool>(false);
    KeyValueStore::Options options() const {
        KeyValueStore::Options o;
        auto flag = refuse;
        // False keeps the file from being committed; the flag is read at each commit and not when
        // the options are made.
        o.beforeCommit = [flag](QSaveFile&) { return !*flag; };
        return o;
    }
};

} // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

private slots:
    void sectionsFollowTheSignedInUser() {
        AccountScreens s;
        SettingsPageController page(*s.scope);
        QVERIFY(!page.isSignedIn());
        // Signed out, there is no account section, and the danger section lacks 注销账号.
        QCOMPARE(titlesOf(page.sections()), (QStringList{QStringLiteral("关于: 版本,用户协议,隐私政策"),
                                                         QStringLiteral("危险操作: 重置应用设置")}));
        QCOMPARE(page.sections()[0].tiles[0].subtitle, std::optional<QString>(QStringLiteral("1.4.2")));
        // Tiles without an action do nothing; account tiles do nothing for a signed-out user.
        page.activate(settingsTiles::version);
        page.activate(settingsTiles::profile);
        QVERIFY(s.navigator->history.isEmpty());

        // The page was created before this sign-in, so it has to follow the session and not keep
        // what it saw at the start.
        s.signIn();
        QVERIFY(page.isSignedIn());
        QCOMPARE(titlesOf(page.sections()),
                 (QStringList{QStringLiteral("账户: 个人中心,退出登录"), QStringLiteral("关于: 版本,用户协议,隐私政策"),
                              QStringLiteral("危险操作: 注销账号,重置应用设置")}));
        // Index 2 holds only while somebody is signed in; signed out, the same section is at 1
        // because the account section is missing.
        const auto danger = page.sections()[2].tiles;
        QVERIFY(danger[0].danger && danger[1].danger);
        QVERIFY(!page.sections()[0].tiles[0].danger);

        page.activate(settingsTiles::profile);
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("push /profile")});
    }

    void anUnknownVersionShowsDashes() {
        // The first argument leaves the store's options at their defaults, and the second adds an
        // override whose version lookup has failed. The page has to turn that error into dashes.
        AccountScreens s({}, {appVersionProvider.overrideWith([](Ref&) {
                             AsyncValue<QString> failed;
                             failed.kind = AsyncValue<QString>::Kind::error;
                             failed.error = std::make_exception_ptr(StateError(QStringLiteral("unknown")));
                             return failed;
                         })});
        SettingsPageController page(*s.scope);
        QCOMPARE(page.versionText(), QStringLiteral("--"));
    }

    void signingOutLeavesForHomeBeforeTheRequestCompletes() {
        AccountScreens s;
        s.signIn();
        SettingsPageController page(*s.scope);
        // The flow runs as far as the confirmation and waits there for the answer.
        auto flow = page.signOut();
        QCOMPARE(page.confirmation(), QStringLiteral("signOut"));
        QCOMPARE(page.confirmTitle(), QStringLiteral("确认退出？"));
        QCOMPARE(page.confirmMessage(), QStringLiteral("你确定要退出登录吗？"));
        QCOMPARE(page.confirmLabel(), QStringLiteral("退出"));
        QVERIFY(!page.confirmDestructive());
        page.answerConfirmation(true);
        // The confirmation is gone as soon as it is answered, although the flow itself has not
        // moved on yet.
        QCOMPARE(page.confirmation(), QString());
        processEvents(); // the answer resumes the flow from the event loop
        // Home first, while the sign-out is still under way.
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("go /")});
        // The request is out and held without a reply, and meanwhile the state is checking.
        QCOMPARE(s.fakeRepo->logoutReplies.waiting.size(), size_t(1));
        QCOMPARE(s.controller()->state(), AuthState::checking());
        s.fakeRepo->logoutReplies.answer(Result<void>());
        // The flow lasts until the repository has replied, so awaiting it before the answer above
        // would not return.
        await(std::move(flow));
        QCOMPARE(s.controller()->state(), AuthState::signedOut());
        QVERIFY(!page.isSignedIn());
    }

    void declinedConfirmationsChangeNothing_data() {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("sign-out") << true;
        QTest::newRow("reset") << false;
    }
    void declinedConfirmationsChangeNothing() {
        QFETCH(bool, signOut);
        AccountScreens s;
        // Stored so that the last check has something to lose if a declined reset went ahead.
        QVERIFY(s.keyValue->writeString(storageKeys::appSettings, QStringLiteral(R"({"language":"zh"})")));
        s.signIn();
        SettingsPageController page(*s.scope);
        auto flow = signOut ? page.signOut() : page.resetSettings();
        // Declining still lets the flow come to its end, but without a request, a toast or a
        // change of page.
        page.answerConfirmation(false);
        await(std::move(flow));
        QVERIFY(s.navigator->history.isEmpty());
        QCOMPARE(s.fakeRepo->logoutReplies.calls, 0);
        QVERIFY(s.toasts->empty());
        QVERIFY(s.controller()->state().isSignedIn());
        QVERIFY(s.keyValue->contains(storageKeys::appSettings));
    }

    // Numbers and booleans are taken over as their text. Null, a missing key, a list and a record
    // that is no JSON object fall back to the default en.
    void storedSettingsLoad_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::newRow("text") << R"({"language":"zh"})"
                              << "zh";
        // An empty text counts as a stored value, so the default does not replace it.
        QTest::newRow("empty text") << R"({"language":""})"
                                    << "";
        QTest::newRow("number") << R"({"language":1})"
                                << "1";
        QTest::newRow("boolean") << R"({"language":true})"
                                 << "true";
        QTest::newRow("null") << R"({"language":null})"
                              << "en";
        QTest::newRow("absent") << "{}"
                                << "en";
        QTest::newRow("list") << R"({"language":["zh"]})"
                              << "en";
        QTest::newRow("not an object") << R"(["zh"])"
                                       << "en";
        QTest::newRow("not JSON") << "zh"
                                  << "en";
    }
    void storedSettingsLoad() {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        AccountScreens s;
        QVERIFY(s.keyValue->writeString(storageKeys::appSettings, stored));
        auto notifier = s.scope->read(appSettingsProvider);
        // Reading the provider does not wait for the load, so the language is polled until it
        // arrives.
        QVERIFY(waitFor([&] { return notifier->state().language == language; }));
    }

    void resetRemovesTheRecordAndRestoresTheDefaults() {
        AccountScreens s;
        QVERIFY(s.keyValue->writeString(storageKeys::appSettings, QStringLiteral(R"({"language":"zh"})")));
        auto notifier = s.scope->read(appSettingsProvider);
        // Waits until zh is loaded; otherwise the defaults checked at the end could simply be
        // those from before the load.
        QVERIFY(waitFor([&] { return notifier->state().language == QLatin1String("zh"); }));
        SettingsPageController page(*s.scope);
        auto flow = page.resetSettings();
        QCOMPARE(page.confirmTitle(), QStringLiteral("确认重置应用设置？"));
        QCOMPARE(page.confirmMessage(), QStringLiteral("恢复应用偏好，不会删除账号、作品或聊天记录。"));
        QCOMPARE(page.confirmLabel(), QStringLiteral("重置"));
        QVERIFY(page.confirmDestructive());
        page.answerConfirmation(true);
        await(std::move(flow));
        QCOMPARE(notifier->state(), AppSettings{});
        // The record is removed and not overwritten with default values, so nothing stays stored
        // under the key.
        QVERIFY(!s.keyValue->contains(storageKeys::appSettings));
        QCOMPARE(s.toastTexts(), QStringList{QStringLiteral("info:应用设置已重置")});
    }

    void aRefusedRemovalPutsTheSettingsBack() {
        Disk disk;
        AccountScreens s(disk.options());
        // Written and loaded while the disk still accepts writes. The refusal is switched on only
        // afterwards, so that the removal is the one step that fails.
        QVERIFY(s.keyValue->writeString(storageKeys::appSettings, QStringLiteral(R"({"language":"zh"})")));
        auto notifier = s.scope->read(appSettingsProvider);
        QVERIFY(waitFor([&] { return notifier->state().language == QLatin1String("zh"); }));
        *disk.refuse = true;
        SettingsPageController page(*s.scope);
        auto flow = page.resetSettings();
        page.answerConfirmation(true);
        await(std::move(flow));
        // The language returns to zh to match the record that is still stored; left at en, it
        // would differ from what the next load reads.
        QCOMPARE(notifier->state().language, QStringLiteral("zh"));
        QVERIFY(s.keyValue->contains(storageKeys::appSettings));
        QCOMPARE(s.toastTexts(), QStringList{QStringLiteral("error:设置重置失败，请重试")});
    }

    // Follows the language through two resets started back to back: zh at first, en while the
    // first runs, zh again when it fails, and then en from the second, which succeeds.
    void resetsNeverOverlap() {
        // A store whose removals wait for the test.
        struct SlowStore final : AppSettingsStore {
            // Holds a removal until the test answers it and counts the calls, which shows when the
            // second reset has really begun.
            RepoReplies<bool> clears;
            // Answers at once with zh, a value that can be told apart from the default en.
            QCoro::Task<std::optional<Json>> read() override { co_return Json{{"language", "zh"}}; }
            QCoro::Task<bool> clear() override {
                Result<bool> result = co_await clears.next();
                co_return result.value();
            }
        };
        auto store = std::make_shared<SlowStore>();
        AppSettingsNotifier notifier(store);
        await(notifier.load());
        QCOMPARE(notifier.state().language, QStringLiteral("zh"));
        auto first = notifier.reset();
        auto second = notifier.reset();
        // The first reset has shown the defaults and called clear(); the second is waiting for it,
        // so there is one call and not two.
        QCOMPARE(store->clears.calls, 1);
        QCOMPARE(notifier.state().language, QStringLiteral("en"));
        // The first fails: its previous settings come back before the second starts from them.
        store->clears.answer(false);
        QCOMPARE(await(std::move(first)), false);
        // The second reset went ahead once the first had ended, without a further call from the
        // test.
        QCOMPARE(store->clears.calls, 2);
        QCOMPARE(notifier.state().language, QStringLiteral("en"));
        store->clears.answer(true);
        QCOMPARE(await(std::move(second)), true);
        QCOMPARE(notifier.state().language, QStringLiteral("en"));
    }

    void accountCancellationAnswersTrueAndSignsOut() {
        AccountScreens s;
        s.signIn();
        SettingsPageController page(*s.scope);

        // Closed without cancelling: the user stays on the page.
        auto closed = page.cancelAccount();
        QVERIFY(page.cancellationDialog());
        // This cancels the dialog and not the account: the flow ends, the dialog is gone and the
        // page stays where it is.
        page.cancellationDialog()->cancel();
        await(std::move(closed));
        QVERIFY(!page.cancellationDialog());
        QVERIFY(s.navigator->history.isEmpty());

        auto flow = page.cancelAccount();
        // The page has this dialog only while the flow runs, so the pointer is not used after the
        // flow has been awaited.
        AccountCancellationController* dialog = page.cancellationDialog();
        // The steps follow the dialog's order: acknowledge, fetch the phone number, send the code,
        // enter it, confirm. Each reply is queued just before the step that asks for it, so that
        // the await can finish.
        dialog->setAcknowledged(true);
        s.fakeRepo->cancellationPhone.queued.push_back(QStringLiteral("13800000001"));
        await(dialog->continueToCodeStep());
        s.fakeRepo->sendCancelCode.queued.push_back(Result<void>());
        await(dialog->sendCode());
        dialog->code()->setText(QStringLiteral("2468"));
        s.fakeRepo->cancel.queued.push_back(Result<void>());
        await(dialog->confirm());
        // The confirmed cancellation ends the page's flow, which by then has signed the user out
        // and gone home.
        await(std::move(flow));
        QCOMPARE(s.controller()->state(), AuthState::signedOut());
        // A single entry, since the dialog closed earlier added none.
        QCOMPARE(s.navigator->history, QStringList{QStringLiteral("go /")});
        QVERIFY(!page.isSignedIn());
        // Two sections are what a signed-out user sees; the account section has gone.
        QCOMPARE(titlesOf(page.sections()).size(), 2);
    }

    void theAgreementTilesOpenTheirDialog() {
        AccountScreens s;
        // Replies for both agreements are ready, so the test can show that only the requested one
        // is fetched: the user agreement's count stays at 0.
        s.agreements->queueBoth();
        SettingsPageController page(*s.scope);
        auto flow = page.openAgreement(AgreementCode::privacyPolicy);
        AgreementDetailModel* dialog = page.agreements()->dialog();
        QVERIFY(dialog);
        // Loaded without any waiting, because the reply was queued before the dialog opened.
        QCOMPARE(dialog->status(), QStringLiteral("loaded"));
        QCOMPARE(dialog->title(), QStringLiteral("墨舟隐私政策 v1.2"));
        QCOMPARE(s.agreements->user.calls, 0);
        // The flow lasts as long as the dialog is open, so it has to be told of the closing before
        // it is awaited.
        page.agreements()->closed();
        await(std::move(flow));
        QVERIFY(!page.agreements()->dialog());
    }
};

MZ_TEST(SettingsPageTest)
#include "SettingsPageTest.moc"
