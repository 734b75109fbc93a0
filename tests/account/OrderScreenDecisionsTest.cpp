/*
 * Checks the decisions behind the order and invoice screens: which invoice action an order offers,
 * which form problem is reported first, and which label a status gets. Two of the tests are
 * table-driven: Qt Test runs the slot ending in _data first, then calls its partner once per row.
 * The label test compares directly, and no state is shared between tests.
 */
#include "support/TestSupport.h"

#include "features/account/profile/InvoiceFormController.h"
#include "features/account/profile/OrderDetailController.h"

using namespace mz;

namespace {

// An empty invoiceStatus leaves detail.invoice as constructed, so a missing invoice stays distinct
// from one with any status number. The file is set independently of the invoice.
OrderDetail detailOf(qint64 status, std::optional<qint64> invoiceStatus, bool file) {
    OrderDetail detail;
    detail.order.status = status;
    if (invoiceStatus) {
        InvoiceRecord invoice;
        invoice.status = *invoiceStatus;
        detail.invoice = invoice;
    }
    if (file)
        detail.invoiceFile = InvoiceFile{QStringLiteral("https://files.example/a.pdf"), QStringLiteral("a.pdf")};
    return detail;
}

} // namespace

class OrderScreenDecisionsTest : public QObject {
    Q_OBJECT

private slots:
    void theInvoiceActionFollowsTheDetail_data() {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<qint64>("invoice");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("action");
        // The column holds a plain qint64, so a negative number stands for no invoice; the test
        // slot turns it back into an empty optional.
        const qint64 none = -1;
        QTest::newRow("unpaid") << qint64(1) << none << false << true << int(InvoiceAction::none);
        QTest::newRow("paid, no invoice") << qint64(2) << none << false << true << int(InvoiceAction::apply);
        // Same order as the row above; only the enabled flag differs, so it alone turns apply into
        // unavailable.
        QTest::newRow("paid, requests off") << qint64(2) << none << false << false << int(InvoiceAction::unavailable);
        QTest::newRow("submitted") << qint64(2) << qint64(1) << false << true << int(InvoiceAction::pending);
        QTest::newRow("issued, no file") << qint64(2) << qint64(2) << false << true
                                         << int(InvoiceAction::fileUnavailable);
        QTest::newRow("issued with file") << qint64(2) << qint64(2) << true << true << int(InvoiceAction::download);
    }
    void theInvoiceActionFollowsTheDetail() {
        // Each QFETCH name and type must match a column added in the _data slot, or the test
        // aborts.
        QFETCH(qint64, status);
        QFETCH(qint64, invoice);
        QFETCH(bool, file);
        QFETCH(bool, enabled);
        QFETCH(int, action);
        // -1 becomes nullopt, while 1 stays a real status of 1.
        const auto invoiceStatus = invoice < 0 ? std::nullopt : std::optional<qint64>(invoice);
        QCOMPARE(int(invoiceActionFor(detailOf(status, invoiceStatus, file), enabled)), action);
    }

    void theFormChecksRunInOrder_data() {
        QTest::addColumn<bool>("company");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("taxNo");
        QTest::addColumn<QString>("problem");
        // Title and tax number are both unusable here, so expecting the title message proves that
        // the title is checked first. Two spaces count as blank.
        QTest::newRow("blank title") << true << QStringLiteral("  ") << QString() << QStringLiteral("请填写发票抬头");
        QTest::newRow("company without tax number")
            << true << QStringLiteral("墨舟") << QStringLiteral(" ") << QStringLiteral("企业发票请填写税号");
        // One character short of the required 18; the next row adds a final X and passes, shown by
        // an empty problem.
        QTest::newRow("17 characters") << true << QStringLiteral("墨舟") << QStringLiteral("91110000000000000")
                                       << QStringLiteral("税号必须为18位");
        QTest::newRow("18 characters") << true << QStringLiteral("墨舟") << QStringLiteral("91110000000000000X")
                                       << QString();
        // A one-character tax number would fail for a company, so this row shows the check is
        // skipped for personal invoices.
        QTest::newRow("personal ignores the tax number")
            << false << QStringLiteral("李雨桐") << QStringLiteral("1") << QString();
    }
    void theFormChecksRunInOrder() {
        QFETCH(bool, company);
        QFETCH(QString, title);
        QFETCH(QString, taxNo);
        QFETCH(QString, problem);
        const auto found = invoiceFormProblem(company ? InvoiceType::company : InvoiceType::personal, title, taxNo);
        // No problem is compared as an empty string, matching the rows that expect success.
        QCOMPARE(found.value_or(QString()), problem);
    }

    void cardLabelsFollowTheStatuses() {
        QCOMPARE(orderStatusLabel(2), QStringLiteral("已支付"));
        QCOMPARE(orderStatusLabel(1), QStringLiteral("待支付"));
        // 9 here and 7 below exercise the fallback label for unrecognised numbers.
        QCOMPARE(orderStatusLabel(9), QStringLiteral("未知"));
        QCOMPARE(invoiceStatusLabel(0), QStringLiteral("未申请"));
        QCOMPARE(invoiceStatusLabel(1), QStringLiteral("已提交"));
        QCOMPARE(invoiceStatusLabel(2), QStringLiteral("已开票"));
        QCOMPARE(invoiceStatusLabel(7), QStringLiteral("未知"));
        QCOMPARE(payMethodLabel(PayType::wechat), QStringLiteral("微信支付"));
        QCOMPARE(payMethodLabel(PayType::alipay), QStringLiteral("支付宝"));
        QCOMPARE(payMethodLabel(PayType::unknown), QStringLiteral("未知"));
    }
};

// The moc include comes after the class because Q_OBJECT is used in a .cpp file, and the generated
// code needs the full class definition.
MZ_TEST(OrderScreenDecisionsTest)
#include "OrderScreenDecisionsTest.moc"
