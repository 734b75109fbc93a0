/*
 * Sends payment payloads through the launcher that a Scope provides and compares the outcome,
 * flattened to one string, with the expected text. Launch replaces the platform bridges with
 * scripted ones, so a test sets a bridge's answer before the launch and reads the recorded calls
 * after it. Payloads that fail validation must throw before a bridge is touched, which is why
 * those tests also require an empty call list. The last test uses a Scope without overrides and
 * sees what the providers supply by default.
 */
#include "support/TestSupport.h"

#include "CommerceTestDoubles.h"

#include "features/commerce/payment/AlipayPaymentChannel.h"
#include "features/commerce/payment/WechatPaymentChannel.h"

#include "core/scope/Scope.h"

using namespace mz;
using namespace mz::test;

namespace {

struct Launch {
    // Has to stay declared before scope: members are initialised in declaration order and the
    // initialiser of scope copies this pointer. The tests keep the concrete type to script
    // answers, while the launcher gets the same object through the const registry interface.
    std::shared_ptr<ScriptedBridges> bridges = std::make_shared<ScriptedBridges>();
    Scope scope{{paymentBridgeRegistryProvider.overrideWithValue(
        std::shared_ptr<const PaymentBridgeRegistry>(std::static_pointer_cast<const PaymentBridgeRegistry>(bridges)))}};

    // The launch's result as text, or the text of what it threw.
    QString run(PaymentPayload payload) {
        try {
            const auto result = await(scope.read(paymentLauncherProvider)->launch(std::move(payload)));
            // A launch without a result gets a word of its own, so it can't be mistaken for a
            // disposition.
            if (!result)
                return QStringLiteral("none");
            // The text is the disposition followed by the hints that are set, parted by blanks, as
            // in "PaymentLaunchDisposition.launched WechatSdkResultHint.cancelled". A missing hint
            // adds nothing, so a hint set for the wrong channel shows up as an extra word and
            // fails the comparison.
            QString text = toString(result->disposition);
            if (result->wechatHint)
                text += QLatin1Char(' ') + toString(*result->wechatHint);
            if (result->alipayHint)
                text += QLatin1Char(' ') + toString(*result->alipayHint);
            return text;
        } catch (const Exception& error) {
            // The text includes the kind of error, so tests can tell a refused payload
            // ("FormatException: ...") from a bad bridge result ("PaymentPlatformError(...)").
            // Whatever isn't an Exception passes through to the test.
            return error.toString();
        }
    }
};

// The key is present even for an empty status, so the "empty status" row tests an empty value and
// not a missing key.
QVariant wechatReply(const QString& status) {
    return QVariantMap{{QStringLiteral("sdkStatus"), status}};
}

} // namespace

class PaymentLauncherTest : public QObject {
    Q_OBJECT

private slots:
    // The launcher has nothing to start for a native payload: the code has to be displayed by the
    // caller. Both call lists are checked, so a dispatch to either bridge would be noticed.
    void nativeNeedsOnlyTheCode() {
        Launch launch;
        QCOMPARE(launch.run(NativePaymentPayload{QStringLiteral("https://pay/x")}),
                 QStringLiteral("PaymentLaunchDisposition.displayRequired"));
        QVERIFY(launch.bridges->wechat->calls.isEmpty());
        QVERIFY(launch.bridges->alipay->calls.isEmpty());
    }

    // A row spoils one field of a payload that is otherwise accepted, so the expected message can
    // only be due to that field.
    void wechatPayloadChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("package is the prepay id") << "packageValue"
                                                  << "wx123"
                                                  << "WeChat package value is invalid";
        // 13 digits, where the accepted 1700000000 has 10.
        QTest::newRow("milliseconds") << "timeStamp"
                                      << "1700000000000"
                                      << "WeChat timestamp must use seconds";
        // Ten characters like an accepted timestamp, so a check of the length alone would let it
        // through.
        QTest::newRow("leading zero") << "timeStamp"
                                      << "0123456789"
                                      << "WeChat timestamp must use seconds";
        // Two blanks rather than an empty string: the check has to look past whitespace.
        QTest::newRow("blank sign") << "sign"
                                    << "  "
                                    << "WeChat payment payload is incomplete";
    }
    void wechatPayloadChecks() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Launch launch;
        WechatAppPaymentPayload payload = wechatPayload();
        // A field name that matches none of the three branches leaves the payload valid. The
        // launch would then reach the bridge and the check for no calls would fail, so a misspelt
        // row can't pass unnoticed.
        if (field == QLatin1String("packageValue"))
            payload.packageValue = value;
        if (field == QLatin1String("timeStamp"))
            payload.timeStamp = value;
        if (field == QLatin1String("sign"))
            payload.sign = value;
        QCOMPARE(launch.run(payload), QStringLiteral("FormatException: ") + expected);
        QVERIFY(launch.bridges->wechat->calls.isEmpty());
    }

    // A reply starting with "error:" makes the bridge throw a platform error with the rest as its
    // code; other replies come back as the sdkStatus.
    void wechatReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cancelled") << "cancelled"
                                   << "PaymentLaunchDisposition.launched WechatSdkResultHint.cancelled";
        QTest::newRow("completed") << "completed"
                                   << "PaymentLaunchDisposition.launched WechatSdkResultHint.completed";
        QTest::newRow("not installed") << "error:wechat_not_installed"
                                       << "PaymentLaunchDisposition.unsupported WechatSdkResultHint.notInstalled";
        QTest::newRow("configuration") << "error:configuration_error"
                                       << "PaymentLaunchDisposition.unsupported WechatSdkResultHint.configurationError";
        // A payment already in progress still counts as launched, unlike the two unsupported rows
        // above, since one is under way.
        QTest::newRow("in progress") << "error:payment_in_progress"
                                     << "PaymentLaunchDisposition.launched WechatSdkResultHint.duplicate";
        QTest::newRow("activity") << "error:activity_destroyed"
                                  << "PaymentLaunchDisposition.launched WechatSdkResultHint.unknown";
        QTest::newRow("other code") << "error:boom"
                                    << "PaymentLaunchDisposition.launched WechatSdkResultHint.failed";
        // An empty status is mapped to failed, whereas an unfamiliar word such as "success" in the
        // next row is refused with an exception.
        QTest::newRow("empty status") << ""
                                      << "PaymentLaunchDisposition.launched WechatSdkResultHint.failed";
        QTest::newRow("unsupported status") << "success"
                                            << "FormatException: WeChat SDK returned an unsupported status";
    }
    void wechatReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        Launch launch;
        launch.bridges->wechat->answer = [reply](const QVariantMap&) -> QVariant {
            // mid(6) drops the six characters of "error:", so "error:boom" throws with the code
            // boom.
            if (reply.startsWith(QLatin1String("error:")))
                throw PaymentPlatformError(reply.mid(6), QStringLiteral("x"));
            return wechatReply(reply);
        };
        QCOMPARE(launch.run(wechatPayload()), expected);
        // Holds for the rows that end in an error too: a bad answer must not lead to a second pay
        // call.
        QCOMPARE(launch.bridges->wechat->methods, QStringList{QStringLiteral("pay")});
        const QVariantMap sent = launch.bridges->wechat->calls.first();
        // Counting the keys catches a field that is added or lost, which the two value checks
        // below would miss.
        QCOMPARE(sent.keys().size(), 7);
        QCOMPARE(sent.value(QStringLiteral("packageValue")).toString(), QStringLiteral("Sign=WXPay"));
        QCOMPARE(sent.value(QStringLiteral("timeStamp")).toString(), QStringLiteral("1700000000"));
    }

    // The reply column is a QVariant because one row needs a map without any resultStatus.
    void alipayReplies_data() {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<QString>("expected");
        const auto status = [](const QString& text) {
            return QVariant(QVariantMap{{QStringLiteral("resultStatus"), text}});
        };
        QTest::newRow("9000 with blanks")
            << status(" 9000 ") << "PaymentLaunchDisposition.launched AlipaySdkResultHint.completed";
        QTest::newRow("8000") << status("8000") << "PaymentLaunchDisposition.launched AlipaySdkResultHint.processing";
        QTest::newRow("6001") << status("6001") << "PaymentLaunchDisposition.launched AlipaySdkResultHint.cancelled";
        QTest::newRow("6002") << status("6002") << "PaymentLaunchDisposition.launched AlipaySdkResultHint.networkError";
        // This status gets the hint other instead of an exception, unlike the unsupported status
        // of WeChat.
        QTest::newRow("7000") << status("7000") << "PaymentLaunchDisposition.launched AlipaySdkResultHint.other";
        QTest::newRow("empty map") << QVariant(QVariantMap())
                                   << "PaymentPlatformError(invalid_result, Alipay SDK returned an invalid result)";
    }
    void alipayReplies() {
        QFETCH(QVariant, reply);
        QFETCH(QString, expected);
        Launch launch;
        launch.bridges->alipay->answer = [reply](const QVariantMap&) { return reply; };
        QCOMPARE(launch.run(AlipayAppPaymentPayload{QStringLiteral("app_id=1&sign=x")}), expected);
        // The order string must arrive unaltered and as the sole entry. The outer parentheses keep
        // the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(launch.bridges->alipay->calls.first(),
                 (QVariantMap{{QStringLiteral("orderString"), QStringLiteral("app_id=1&sign=x")}}));
    }

    void alipayRefusesAnEmptyOrderString() {
        Launch launch;
        QCOMPARE(launch.run(AlipayAppPaymentPayload{QStringLiteral("  ")}),
                 QStringLiteral("FormatException: Alipay order string is empty"));
        QVERIFY(launch.bridges->alipay->calls.isEmpty());
    }

    void theDesktopHasNoBridge() {
        Scope scope;
        QCOMPARE(scope.read(paymentAppCapabilitiesProvider), PaymentAppCapabilities{});
        QCOMPARE(tradeTypeFor(1, scope.read(paymentAppCapabilitiesProvider)), PaymentTradeType::native);
        // The numbers look at different capabilities: with {true, false}, 2 pays in the app while
        // 1 falls back to the native code.
        QCOMPARE(tradeTypeFor(2, PaymentAppCapabilities{true, false}), PaymentTradeType::app);
        QCOMPARE(tradeTypeFor(1, PaymentAppCapabilities{true, false}), PaymentTradeType::native);
        bool missing = false;
        // Catches the exact type instead of going through Launch::run, which would bring scripted
        // bridges along and turn the error into text.
        try {
            await(scope.read(paymentLauncherProvider)->launch(AlipayAppPaymentPayload{QStringLiteral("x")}));
        } catch (const MissingPaymentBridgeError&) {
            missing = true;
        }
        QVERIFY(missing);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so moc's output has to be included below; without
// it the meta-object code would be missing at link time.
MZ_TEST(PaymentLauncherTest)
#include "PaymentLauncherTest.moc"
