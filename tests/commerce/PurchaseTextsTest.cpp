/*
 * Checks two kinds of user-facing text: whole numbers grouped by commas, and the Chinese sentence
 * a payment outcome turns into. Both tests are data-driven: Qt Test calls the function ending in
 * _data first, then runs the test of the same name once per row, which reads its columns through
 * QFETCH. Column names and types must therefore match on both sides. Sentences are compared in
 * full, so a new wording in the message function has to be made in the table too.
 */
#include "support/TestSupport.h"

#include "features/commerce/data/Money.h"
#include "features/commerce/purchase/PaymentOutcomeMessage.h"

// Lets the optional failure travel inside a QVariant, which the table column and QFETCH need. The
// macro has to stand at global scope, ahead of the code that uses the type.
Q_DECLARE_METATYPE(std::optional<mz::AppFailure>)

using namespace mz;

// A Q_OBJECT class declared in a .cpp file needs the .moc include that follows it, otherwise its
// generated meta-object code is not compiled in.
class PurchaseTextsTest : public QObject {
    Q_OBJECT

private slots:
    void thousandsAreGroupedByCommas_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        QTest::newRow("three digits") << qint64(999) << QStringLiteral("999");
        QTest::newRow("four digits") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("five digits") << qint64(12500) << QStringLiteral("12,500");
        QTest::newRow("seven digits") << qint64(1234567) << QStringLiteral("1,234,567");
        // The sign does not count as a digit: -123456 has six digits and takes one comma, giving
        // -123,456 rather than -,123,456.
        QTest::newRow("negative") << qint64(-123456) << QStringLiteral("-123,456");
    }
    void thousandsAreGroupedByCommas() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(formatThousands(value), text);
    }

    void eachOutcomeHasItsMessage_data() {
        using R = PaymentOutcomeReason;
        // The enum is stored as int and cast back in the test function, so QFETCH there has to ask
        // for int as well.
        QTest::addColumn<int>("reason");
        QTest::addColumn<std::optional<AppFailure>>("failure");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, R reason, std::optional<AppFailure> failure, const char* message) {
            QTest::newRow(name) << int(reason) << failure << QString::fromUtf8(message);
        };
        const auto unavailable = R::serviceUnavailable;
        // The "x" is a marker that occurs in none of the expected sentences, so a row fails if the
        // failure's own text leaks into the message.
        row("unexpected", unavailable, UnexpectedFailure(QStringLiteral("x")), "发生异常，请稍后重试");
        row("storage", unavailable, StorageFailure(QStringLiteral("x")), "发生异常，请稍后重试");
        row("invalid response", unavailable, InvalidResponseFailure(QStringLiteral("x")), "发生异常，请稍后重试");
        row("cancelled", unavailable, CancelledFailure(QStringLiteral("x")), "发生异常，请稍后重试");
        row("network", unavailable, NetworkFailure(QStringLiteral("x")), "网络连接失败，请检查网络后重试");
        row("overloaded", unavailable, OverloadedFailure(QStringLiteral("x")), "网络连接失败，请检查网络后重试");
        // Same failure type and reason as the row above, but this text reaches the user unchanged
        // while "x" was replaced by the network sentence. The choice thus depends on the failure's
        // text and not just on its type.
        row("store full", unavailable, OverloadedFailure(QStringLiteral("待确认订单过多，请稍后查看订单状态")),
            "待确认订单过多，请稍后查看订单状态");
        row("unavailable", unavailable, UnavailableFailure(QStringLiteral("x")), "网络连接失败，请检查网络后重试");
        row("business", unavailable, BusinessFailure(QStringLiteral("E1"), QStringLiteral("x")),
            "操作未完成，请稍后重试");
        row("conflict", unavailable, ConflictFailure(QStringLiteral("x")), "已有支付订单待确认，请勿重复付款");
        row("forbidden", unavailable, ForbiddenFailure(QStringLiteral("x")), "你暂时没有执行此操作的权限");
        row("not found", unavailable, NotFoundFailure(QStringLiteral("x")), "请求的内容不存在或已被移除");
        row("validation", unavailable, ValidationFailure(QStringLiteral("x")), "请检查填写内容后重试");
        row("unauthorized", unavailable, UnauthorizedFailure(QStringLiteral("x")), "登录状态已过期，请重新登录");
        // The same reason without a failure has its own sentence; the rows above show the
        // failure's type deciding instead.
        row("no failure", unavailable, std::nullopt, "支付服务暂不可用，请稍后重试");
        row("platform", R::platformUnsupported, std::nullopt, "当前平台不支持此支付方式");
        row("launch", R::launchFailed, std::nullopt, "支付启动异常；如已扣款会自动核对");
        // A failed query and a pending confirmation share one sentence: in both the payment may
        // still have gone through, so the user is not told that it failed.
        row("query failed", R::backendQueryFailed, std::nullopt, "支付结果仍在确认中，返回应用时将自动核对");
        row("pending", R::confirmationPending, std::nullopt, "支付结果仍在确认中，返回应用时将自动核对");
        row("terminal", R::terminalStatus, std::nullopt, "支付未完成，请重新尝试");
        row("timed out", R::confirmationTimedOut, std::nullopt, "支付结果确认超时，请稍后重试");
        row("sdk processing", R::sdkProcessing, std::nullopt, "支付处理中，返回应用时将自动核对");
        row("sdk network", R::sdkNetworkError, std::nullopt, "支付宝网络异常，支付结果将在返回应用时自动核对");
        row("sdk duplicate", R::sdkDuplicate, std::nullopt, "支付请求已提交，正在确认，请勿重复付款");
        row("sdk cancelled", R::sdkCancelled, std::nullopt, "已取消支付宝付款；如已扣款会自动核对");
        row("sdk failed", R::sdkFailed, std::nullopt, "支付宝未完成付款；如已扣款会自动核对");
        row("sdk other", R::sdkOther, std::nullopt, "支付未完成，返回应用时将自动核对");
        row("wechat pending", R::wechatConfirmationPending, std::nullopt,
            "微信支付结果仍在确认中，返回应用时将自动核对");
        row("wechat processing", R::wechatProcessing, std::nullopt, "微信支付处理中，返回应用时将自动核对");
        row("wechat cancelled", R::wechatCancelled, std::nullopt, "已取消微信付款；如已扣款会自动核对");
        row("wechat failed", R::wechatFailed, std::nullopt, "微信未完成付款；如已扣款会自动核对");
        row("wechat missing", R::wechatNotInstalled, std::nullopt, "请先安装微信后重试；订单状态会自动核对");
        row("wechat configuration", R::wechatConfigurationError, std::nullopt, "微信支付配置异常；订单状态会自动核对");
        row("wechat duplicate", R::wechatDuplicate, std::nullopt, "微信支付请求已提交，正在确认，请勿重复付款");
    }
    void eachOutcomeHasItsMessage() {
        QFETCH(int, reason);
        QFETCH(std::optional<AppFailure>, failure);
        QFETCH(QString, message);
        QCOMPARE(paymentOutcomeMessage(PaymentOutcomeReason(reason), failure), message);
    }
};

MZ_TEST(PurchaseTextsTest)
#include "PurchaseTextsTest.moc"
