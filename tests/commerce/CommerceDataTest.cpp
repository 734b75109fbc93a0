/*
 * Checks how JSON from the commerce endpoints becomes money, orders, invoices, add-on packages and
 * payment states, and how bad values are refused. Most tests take a valid fixture, change a single
 * field and compare the outcome with an expected text, which is either the exact error message or
 * the result. Slots ending in _data fill the table for the slot of the same name, which Qt Test
 * runs once per row. The tests share no state, so they can run in any order. The exact wording of
 * the messages is part of what is checked.
 */
#include "support/TestSupport.h"

#include "features/commerce/data/AddonParsers.h"
#include "features/commerce/data/Money.h"
#include "features/commerce/data/OrderParsers.h"

#include "core/result/AppFailure.h"

#include <limits>
#include <nlohmann/json.hpp>

#include <QDateTime>

using namespace mz;

#include "CommerceFixtures.h"

using namespace mz::test;

// The helper thrown runs a callable and gives the error text, or "ok" when nothing was thrown.
// Tables here therefore use "ok" to mean that the value was accepted.
class CommerceDataTest : public QObject {
    Q_OBJECT

private slots:
    // Values are JSON source, so a yuan text carries its own quotes and the last row is a bare
    // number. The expected column holds either the cents in digits or the message, which starts
    // with the label "L" passed by the test.
    void yuanTextsBecomeCents_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << "\"12\""
                               << "1200";
        QTest::newRow("one decimal") << "\"12.3\""
                                     << "1230";
        QTest::newRow("fen") << "\"0.05\""
                             << "5";
        QTest::newRow("blanks") << "\"  8.00 \""
                                << "800";
        QTest::newRow("leading zeros") << "\"007.10\""
                                       << "710";
        // Three decimals are accepted when the third is zero: 12.340 is 1234 cents. The row with
        // 12.345 is refused, since it would lose half a fen.
        QTest::newRow("trailing zero") << "\"12.340\""
                                       << "1234";
        // 2^53 - 1 cents, the largest integer up to which a double holds whole numbers without
        // gaps. One fen more, 9007199254740992 cents, is refused two rows down.
        QTest::newRow("largest") << "\"90071992547409.91\""
                                 << "9007199254740991";
        // Thirty digits don't fit in 64 bits at all, so the range has to be noticed before the
        // number is accumulated or converted. Wrapping around could otherwise yield a plausible
        // amount.
        QTest::newRow("a very long text") << "\"900719925474099100000000000000\""
                                          << "L exceeds the safe integer range";
        QTest::newRow("one fen more") << "\"90071992547409.92\""
                                      << "L exceeds the safe integer range";
        QTest::newRow("below fen") << "\"12.345\""
                                   << "L cannot contain fractions smaller than fen";
        // A point needs digits on both sides, so "1." and ".5" both fail on form.
        QTest::newRow("trailing point") << "\"1.\""
                                        << "L must be a non-negative decimal string";
        QTest::newRow("leading point") << "\".5\""
                                       << "L must be a non-negative decimal string";
        QTest::newRow("minus") << "\"-1\""
                               << "L must be a non-negative decimal string";
        QTest::newRow("plus") << "\"+1\""
                              << "L must be a non-negative decimal string";
        QTest::newRow("exponent") << "\"1e3\""
                                  << "L must be a non-negative decimal string";
        QTest::newRow("grouping") << "\"1,000\""
                                  << "L must be a non-negative decimal string";
        QTest::newRow("empty") << "\"\""
                               << "L must be a non-negative decimal string";
        QTest::newRow("number") << "12.5"
                                << "L must be a yuan-denominated string";
    }
    void yuanTextsBecomeCents() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QString got;
        // The result is stored from inside the lambda, so it stays empty if the parser throws. The
        // comparison then uses the message, which lets one column cover both outcomes.
        const QString message =
            thrown([&] { got = QString::number(parseYuanToCents(parsed(json), QStringLiteral("L"))); });
        QCOMPARE(message == QLatin1String("ok") ? got : message, expected);
    }

    // The way back from cents to text, with two decimals throughout: 5 becomes 0.05 and 123456
    // becomes 1234.56. The largest row mirrors the one in the parsing table, so the limit survives
    // both directions.
    void centsFormatAsYuan_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0.00";
        QTest::newRow("fen") << qint64(5) << "0.05";
        QTest::newRow("yuan") << qint64(100) << "1.00";
        QTest::newRow("both") << qint64(123456) << "1234.56";
        QTest::newRow("largest") << maxSafeCents << "90071992547409.91";
        QTest::newRow("negative") << qint64(-1) << "must not be negative";
    }
    void centsFormatAsYuan() {
        QFETCH(qint64, cents);
        QFETCH(QString, expected);
        QString got;
        const QString message = thrown([&] { got = formatCents(cents); });
        QCOMPARE(message == QLatin1String("ok") ? got : message, expected);
    }

    // Zero and negative seconds are shown as missing, not as a date around 1970.
    void orderTimesShowLocalMinutes() {
        QCOMPARE(formatOrderTime(0), QStringLiteral("--"));
        // Beyond the calendar shows as missing.
        QCOMPARE(formatOrderTime(100000000000000000), QStringLiteral("--"));
        // Seconds have to become milliseconds for a Qt date, and this value times 1000 overflows
        // 64 bits. The range must therefore be checked before multiplying.
        QCOMPARE(formatOrderTime(std::numeric_limits<qint64>::max()), QStringLiteral("--"));
        // One second past the limit of 8.64e12 s, which is 100 million days from the epoch.
        QCOMPARE(formatOrderTime(8640000000001), QStringLiteral("--"));
        QCOMPARE(formatOrderTime(-5), QStringLiteral("--"));
        // Built in local time and turned into epoch seconds, so the expected text holds in
        // whatever time zone the test runs.
        const QDateTime local(QDate(2024, 3, 5), QTime(9, 7, 42));
        QCOMPARE(formatOrderTime(local.toSecsSinceEpoch()), QStringLiteral("2024-03-05 09:07"));
        // Seconds are cut off, not rounded: 23:59:59 stays 23:59 and doesn't roll over into the
        // next year.
        const QDateTime late(QDate(2025, 12, 31), QTime(23, 59, 59));
        QCOMPARE(formatOrderTime(late.toSecsSinceEpoch()), QStringLiteral("2025-12-31 23:59"));
    }

    // The list form is lenient about numbers: ids, pay types and times may arrive as text. The
    // order detail table further down refuses the first two, so the two parsers can't simply share
    // their integer check.
    void orderListFields_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id as text") << "id"
                                    << "\"42\""
                                    << "ok";
        // A real number passes when it has no fractional part, so 42.0 counts as 42 while 42.5 is
        // refused instead of being truncated.
        QTest::newRow("id as 42.0") << "id"
                                    << "42.0"
                                    << "ok";
        QTest::newRow("id as 42.5") << "id"
                                    << "42.5"
                                    << "Order field id must be an integer";
        QTest::newRow("pay type as text") << "pay_type"
                                          << "\"1\""
                                          << "ok";
        QTest::newRow("created as ten digits") << "created_at"
                                               << "\"1700000000\""
                                               << "ok";
        QTest::newRow("created as date-time") << "created_at"
                                              << "\"2024-01-02T03:04:05Z\""
                                              << "ok";
        // A creation time is required, so null is an error here, whereas a null pay_time simply
        // means that the order is unpaid.
        QTest::newRow("created null") << "created_at"
                                      << "null"
                                      << "Order field created_at must be Unix seconds or a date-time string";
        QTest::newRow("unpaid order") << "pay_time"
                                      << "null"
                                      << "ok";
        QTest::newRow("amount number") << "amount"
                                       << "12.5"
                                       << "Order field amount must be a yuan string";
        QTest::newRow("order number number") << "order_no"
                                             << "5"
                                             << "Order field order_no must be a string";
        // Times beyond the calendar (8.64e12 s either side of the epoch) are no times.
        const QString farList = QStringLiteral("Order field created_at must be Unix seconds or a date-time string");
        // The bound itself is still valid; the next row, one second later, is not.
        QTest::newRow("created at the bound") << "created_at"
                                              << "8640000000000"
                                              << "ok";
        QTest::newRow("created past the bound") << "created_at"
                                                << "8640000000001" << farList;
        QTest::newRow("created 1e17") << "created_at"
                                      << "100000000000000000" << farList;
        // The bound has to hold after conversion as well, whichever way the number was written.
        // This row and the one with 1e17 as a real reach it through text and through floating
        // point.
        QTest::newRow("created 1e17 as text") << "created_at"
                                              << "\"100000000000000000\"" << farList;
        QTest::newRow("created -1e17") << "created_at"
                                       << "-100000000000000000" << farList;
        // The largest signed 64-bit value. It parses as an integer, so only the range check can
        // stop it.
        QTest::newRow("created 9.2e18") << "created_at"
                                        << "9223372036854775807" << farList;
        QTest::newRow("created 1e17 as real") << "created_at"
                                              << "1e17" << farList;
        QTest::newRow("pay time 1e17") << "pay_time"
                                       << "100000000000000000"
                                       << "Order field pay_time must be Unix seconds or a date-time string";
    }
    void orderListFields() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // A fresh fixture for each row, so one row's change can't leak into the next.
        Json item = orderItem();
        item[key.toStdString()] = parsed(value);
        QCOMPARE(thrown([&] { parseOrder(item); }), expected);
    }

    // Looks at the parsed values themselves, where the table above only sees whether parsing
    // succeeded.
    void orderListValues() {
        Json item = orderItem();
        // A pay type without a known meaning becomes unknown and doesn't reject the order, so one
        // new code can't empty the whole list.
        item["pay_type"] = 3;
        item["created_at"] = "2024-01-02T03:04:05Z";
        item["pay_time"] = nullptr;
        const Order order = parseOrder(item);
        QCOMPARE(order.payType, PayType::unknown);
        // 2024-01-02 00:00 UTC is 1704153600; adding 3 h 4 min 5 s, or 11045 s, gives this value.
        // The Z must be honoured, or the result would shift with the local time zone.
        QCOMPARE(order.createdAt, qint64(1704164645));
        QCOMPARE(order.payTime, std::optional<qint64>());
        QCOMPARE(order.amountCents, qint64(990));
        QCOMPARE(parseOrder(orderItem()).payType, PayType::wechat);
    }

    // Pages count from 1, so page 0 is refused, while a total of 0 with an empty list is a normal
    // answer.
    void ordersPages_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "{\"list\": [], \"total\": 0, \"page\": 1, \"limit\": 10}"
                               << "ok";
        QTest::newRow("page 0") << "{\"list\": [], \"total\": 0, \"page\": 0, \"limit\": 10}"
                                << "Orders pagination values are invalid";
        QTest::newRow("total -1") << "{\"list\": [], \"total\": -1, \"page\": 1, \"limit\": 10}"
                                  << "Orders pagination values are invalid";
        QTest::newRow("no list") << "{\"total\": 0, \"page\": 1, \"limit\": 10}"
                                 << "Orders list must be an array";
        // One item that isn't an object fails the whole page; it isn't skipped.
        QTest::newRow("item") << "{\"list\": [3], \"total\": 1, \"page\": 1, \"limit\": 10}"
                              << "Order item must be an object";
        QTest::newRow("limit text") << "{\"list\": [], \"total\": 0, \"page\": 1, \"limit\": \"x\"}"
                                    << "Order field limit must be an integer";
    }
    void ordersPages() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(thrown([&] { parseOrdersPage(parsed(json)); }), expected);
    }

    // Fields are addressed by JSON pointer, because the order, the invoice and the invoice file
    // sit at different depths. The value "remove" deletes the field instead of setting it.
    void orderDetailFields_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Unlike in the order list, integers in text form are refused here.
        QTest::newRow("id as text") << "/order/id"
                                    << "\"42\""
                                    << "Order detail field id must be an integer";
        QTest::newRow("pay type as text") << "/order/pay_type"
                                          << "\"1\""
                                          << "Order detail field pay_type must be an integer";
        // A missing pay_time is accepted, so an absent field and a null one both leave the order
        // unpaid.
        QTest::newRow("pay time missing") << "/order/pay_time"
                                          << "remove"
                                          << "ok";
        QTest::newRow("pay time text") << "/order/pay_time"
                                       << "\"2024-01-02 03:04:05\""
                                       << "ok";
        QTest::newRow("pay time bad")
            << "/order/pay_time"
            << "\"soon\""
            << "Order detail field pay_time must be Unix seconds, a date-time string, or null";
        QTest::newRow("created null") << "/order/created_at"
                                      << "null"
                                      << "Order detail field created_at must be Unix seconds or a date-time string";
        // Uses a different message from the null row above: null is reported on its own, while an
        // out-of-range number gets the general wording for times.
        QTest::newRow("created 1e17")
            << "/order/created_at"
            << "100000000000000000"
            << "Order detail field created_at must be Unix seconds, a date-time string, or null";
        QTest::newRow("pay time -1e17")
            << "/order/pay_time"
            << "-100000000000000000"
            << "Order detail field pay_time must be Unix seconds, a date-time string, or null";
        // The rest of the record has to be valid, so that parsing gets as far as created_at and
        // the error can only come from the time.
        QTest::newRow("invoice created 9.2e18")
            << "/invoice"
            << "{\"id\":1,\"apply_no\":\"A\",\"invoice_type\":1,\"invoice_type_text\":\"个人\",\"title\":\"t\","
               "\"tax_no\":\"\",\"invoice_form\":1,\"status\":1,\"status_text\":\"已提交\",\"remark\":\"\","
               "\"created_at\":9223372036854775807,\"invoiced_at\":null}"
            << "Order detail field created_at must be Unix seconds, a date-time string, or null";
        // The money parser would complain about fractions below a fen, but the caller expects one
        // message that names the field, whatever was wrong with the amount.
        QTest::newRow("amount") << "/order/amount"
                                << "\"1.001\""
                                << "Order detail field amount must be a yuan string";
        QTest::newRow("invoice text") << "/invoice"
                                      << "\"x\""
                                      << "Order detail field invoice must be an object or null";
        // The key must be present even when there is no file to offer. Leaving it out is an error,
        // not another way of saying "none".
        QTest::newRow("no file") << "/invoice_file"
                                 << "remove"
                                 << "Order detail field invoice_file must be an object";
        QTest::newRow("file name empty") << "/invoice_file"
                                         << "{\"file_url\": \"https://x/a.pdf\", \"file_name\": \"\"}"
                                         << "Invoice download field file_name must be a non-empty string";
        // A text of blanks counts as empty, so trimming has to come before the check.
        QTest::newRow("file url empty") << "/invoice_file"
                                        << "{\"file_url\": \" \", \"file_name\": \"a.pdf\"}"
                                        << "Invoice download field file_url must be a non-empty string";
        // A wrong type gets a message about both file fields, separate from the one for empty
        // text.
        QTest::newRow("file url number") << "/invoice_file"
                                         << "{\"file_url\": 1, \"file_name\": \"a.pdf\"}"
                                         << "Order detail invoice file fields must be strings";
    }
    void orderDetailFields() {
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Json data = orderDetailJson();
        const Json::json_pointer at(pointer.toStdString());
        // Tested before parsing, because the bare word isn't valid JSON. The erase goes through
        // the parent, since a pointer names a place and an element can only be removed by its
        // container.
        if (value == QLatin1String("remove")) {
            data[at.parent_pointer()].erase(at.back());
        } else {
            data[at] = parsed(value);
        }
        QCOMPARE(thrown([&] { parseOrderDetail(data); }), expected);
    }

    void orderDetailValues() {
        Json data = orderDetailJson();
        data["invoice"] = invoiceRecordJson();
        // The blanks around both texts must be gone from the parsed file, as the comparison below
        // shows.
        data["invoice_file"] = parsed("{\"file_url\": \" https://x/a.pdf \", \"file_name\": \" a.pdf \"}");
        const OrderDetail detail = parseOrderDetail(data);
        QCOMPARE(detail.order.payType, PayType::alipay);
        QCOMPARE(detail.order.payTime, std::optional<qint64>());
        QVERIFY(detail.invoice);
        QCOMPARE(detail.invoice->status, qint64(2));
        QCOMPARE(detail.invoiceFile, std::optional<InvoiceFile>(InvoiceFile{"https://x/a.pdf", "a.pdf"}));
        // The unchanged fixture yields no file at all, so callers can test the optional and
        // needn't look for empty strings.
        QCOMPARE(parseOrderDetail(orderDetailJson()).invoiceFile, std::optional<InvoiceFile>());
    }

    // The type column is this test's own switch, 0 for personal and 1 for company; it isn't the
    // number sent to the server. Expected texts are the argument's name, a colon and the message.
    void invoiceChecks_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("taxNo");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("expected");
        const QString tax18 = QStringLiteral("91110000000000000X");
        // A personal invoice doesn't need a tax number, so its content isn't checked and
        // "anything" passes.
        QTest::newRow("personal") << 0 << "张三"
                                  << "anything"
                                  << ""
                                  << "ok";
        QTest::newRow("no title") << 0 << "  "
                                  << ""
                                  << ""
                                  << "title: must not be empty";
        // A blank tax number is reported as empty, not as having the wrong length, so the
        // emptiness check has to come first.
        QTest::newRow("company no tax") << 1 << "墨舟"
                                        << " "
                                        << ""
                                        << "taxNo: must not be empty";
        // One character over the limit of 100. The remark row does the same with 501 against 500.
        QTest::newRow("title 101") << 0 << QString(101, QLatin1Char('a')) << ""
                                   << ""
                                   << "title: must not exceed 100";
        // The two rows around 18 show that the length must match exactly and isn't just a maximum
        // or a minimum.
        QTest::newRow("tax 17") << 1 << "墨舟" << tax18.left(17) << ""
                                << "taxNo: must contain exactly 18 characters";
        QTest::newRow("tax 19") << 1 << "墨舟" << tax18 + "1"
                                << ""
                                << "taxNo: must contain exactly 18 characters";
        QTest::newRow("remark 501") << 0 << "墨舟"
                                    << "" << QString(501, QLatin1Char('r')) << "remark: must not exceed 500";
        QTest::newRow("company") << 1 << "墨舟" << tax18 << ""
                                 << "ok";
    }
    void invoiceChecks() {
        QFETCH(int, type);
        QFETCH(QString, title);
        QFETCH(QString, taxNo);
        QFETCH(QString, remark);
        QFETCH(QString, expected);
        const InvoiceRequest request{1, type ? InvoiceType::company : InvoiceType::personal, title, taxNo, remark};
        // Stays "ok" unless an ArgumentError replaces it. Another type of exception isn't caught
        // here and would not count as a refusal.
        QString got = QStringLiteral("ok");
        try {
            checkInvoiceRequest(request);
        } catch (const ArgumentError& error) {
            got = error.name() + QStringLiteral(": ") + error.message();
            // The error must carry the offending input as it was given. For the blank title that
            // is the two spaces, not the trimmed empty text.
            QCOMPARE(error.invalidValue().toString(), error.name() == QLatin1String("title")   ? title
                                                      : error.name() == QLatin1String("taxNo") ? taxNo
                                                                                               : remark);
        }
        QCOMPARE(got, expected);
    }

    // Bodies are compared as text, so key order matters. The company row has title before tax_no
    // and remark; sorted keys would put remark second. The Json type therefore has to keep
    // insertion order.
    void invoiceBodies_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("taxNo");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("expected");
        // A personal request drops the tax number even though one was given, and a blank remark is
        // left out instead of being sent as an empty string.
        QTest::newRow("personal") << 0 << "123"
                                  << "  "
                                  << "{\"invoice_type\":1,\"title\":\"墨舟\"}";
        // Blanks around the tax number and the remark are trimmed, as they are for the title,
        // which the test passes with a space on both sides. The type goes out as 2 here and as 1
        // for personal.
        QTest::newRow("company")
            << 1 << " 91110000000000000X "
            << " 备注 "
            << "{\"invoice_type\":2,\"title\":\"墨舟\",\"tax_no\":\"91110000000000000X\",\"remark\":\"备注\"}";
    }
    void invoiceBodies() {
        QFETCH(int, type);
        QFETCH(QString, taxNo);
        QFETCH(QString, remark);
        QFETCH(QString, expected);
        // The leading 1 appears in neither expected body, so it has to travel some other way than
        // in this JSON.
        const InvoiceRequest request{1, type ? InvoiceType::company : InvoiceType::personal, QStringLiteral(" 墨舟 "),
                                     taxNo, remark};
        QCOMPARE(QString::fromStdString(invoiceRequestBody(request).dump()), expected);
    }

    void packages_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Zero days is a valid value, used for a package without an end, while -1 is refused
        // below.
        QTest::newRow("unlimited, no remark text") << "valid_days"
                                                   << "0"
                                                   << "ok";
        QTest::newRow("empty remark") << "remark"
                                      << "\"\""
                                      << "ok";
        // An empty remark is fine, but the field must be there and be text: null and a missing key
        // get the same error.
        QTest::newRow("null remark") << "remark"
                                     << "null"
                                     << "Add-on returned invalid remark";
        QTest::newRow("missing remark") << "remark"
                                        << "remove"
                                        << "Add-on returned invalid remark";
        // The money parser's own reason is replaced by a message that names the field, so too many
        // decimals and a bare number read alike.
        QTest::newRow("price 9.999") << "price"
                                     << "\"9.999\""
                                     << "Add-on returned invalid price";
        QTest::newRow("price number") << "price"
                                      << "9.9"
                                      << "Add-on returned invalid price";
        QTest::newRow("id 0") << "id"
                              << "0"
                              << "Add-on returned invalid id";
        QTest::newRow("empty name") << "name"
                                    << "\"\""
                                    << "Add-on returned invalid name";
        QTest::newRow("negative days") << "valid_days"
                                       << "-1"
                                       << "Add-on returned invalid valid_days";
    }
    void packages() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Json item = packageItem();
        if (value == QLatin1String("remove")) {
            item.erase(key.toStdString());
        } else {
            item[key.toStdString()] = parsed(value);
        }
        QCOMPARE(thrown([&] { parseAddonPackages(Json::array({item})); }), expected);
        // Runs for each row although it doesn't depend on it: an array element that isn't an
        // object must give its own message before a field is looked up.
        QCOMPARE(thrown([&] { parseAddonPackages(Json::array({3})); }),
                 QStringLiteral("Add-on packages returned invalid item"));
    }

    void packagePriceInCents() {
        Json item = packageItem();
        item["price"] = "9.9";
        // A single decimal stands for tenths of a yuan, so "9.9" is 990 cents and not 909 or 99.
        QCOMPARE(parseAddonPackages(Json::array({item})).first().priceCents, qint64(990));
    }

    // The answer must fit what was asked for, both in pay type and in trade type. The first two
    // rows pair a request with its matching answer; the next two change one side only.
    void prepays_data() {
        QTest::addColumn<qint64>("payType");
        QTest::addColumn<QString>("trade");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        const QString wechat = wechatPrepayText();
        QTest::newRow("native") << qint64(2) << "NATIVE" << QString::fromStdString(nativePrepay().dump()) << "ok";
        QTest::newRow("wechat app") << qint64(1) << "APP" << wechat << "ok";
        // The same answer passes in the row above with pay type 1, so only the requested pay type
        // causes the mismatch.
        QTest::newRow("asked alipay, answered wechat")
            << qint64(2) << "APP" << wechat << "Add-on prepay returned mismatched variant";
        // Here the pay type agrees and the trade type doesn't: an app payment was asked for and a
        // native one came back.
        QTest::newRow("other trade type") << qint64(2) << "APP" << QString::fromStdString(nativePrepay().dump())
                                          << "Add-on prepay returned mismatched variant";
        // With a matching variant, checking moves on to the payload. A code_url that is missing
        // and one that is empty give the same error.
        QTest::newRow("no code url")
            << qint64(2) << "NATIVE"
            << "{\"order_id\": 11, \"order_no\": \"MZ11\", \"pay_type\": 2, \"trade_type\": \"NATIVE\"}"
            << "Add-on returned invalid code_url";
        QTest::newRow("empty code url") << qint64(2) << "NATIVE"
                                        << "{\"order_id\": 11, \"order_no\": \"MZ11\", \"pay_type\": 2, "
                                           "\"trade_type\": \"NATIVE\", \"code_url\": \"\"}"
                                        << "Add-on returned invalid code_url";
        // The image is optional, but when present it can't be empty. The code_url is filled in, so
        // the failure comes from the image field alone.
        QTest::newRow("empty qr image")
            << qint64(2) << "NATIVE"
            << "{\"order_id\": 11, \"order_no\": \"MZ11\", \"pay_type\": 2, \"trade_type\": \"NATIVE\", \"code_url\": "
               "\"https://pay/x\", \"qr_image_url\": \"\"}"
            << "Add-on returned invalid qr_image_url";
    }
    void prepays() {
        QFETCH(qint64, payType);
        QFETCH(QString, trade);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Any text other than "APP" selects the native type, so a new trade type in the table
        // needs a branch here.
        const PaymentTradeType type = trade == QLatin1String("APP") ? PaymentTradeType::app : PaymentTradeType::native;
        QCOMPARE(thrown([&] { parsePaymentPrepay(parsed(json), AddonPurchaseRequest{1, payType}, type); }), expected);
    }

    void nativePrepayValues() {
        const PaymentPrepay prepay =
            parsePaymentPrepay(nativePrepay(), AddonPurchaseRequest{1, 2}, PaymentTradeType::native);
        QCOMPARE(prepay.orderId, qint64(11));
        QCOMPARE(prepay.payload, PaymentPayload(NativePaymentPayload{QStringLiteral("https://pay/x")}));
        // A missing image address is not an error and becomes an empty optional.
        QCOMPARE(prepay.qrImageUrl, std::optional<QString>());
    }

    // The expected column holds the status name or the error message. Rows that change a field
    // other than status expect "pending" when accepted, which is the state in the fixture.
    void orderStatuses_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pending") << "status"
                                 << "1"
                                 << "PaymentSessionStatus.pending";
        QTest::newRow("paid") << "status"
                              << "2"
                              << "PaymentSessionStatus.paid";
        QTest::newRow("expired") << "status"
                                 << "5"
                                 << "PaymentSessionStatus.expired";
        // Codes without a meaning of their own, on both sides of the known ones, become unknown
        // instead of failing, so a query can still be answered when the server sends a new code.
        QTest::newRow("0") << "status"
                           << "0"
                           << "PaymentSessionStatus.unknown";
        QTest::newRow("6") << "status"
                           << "6"
                           << "PaymentSessionStatus.unknown";
        QTest::newRow("99") << "status"
                            << "99"
                            << "PaymentSessionStatus.unknown";
        // The test asks about order 7. An answer for order 8 must be refused, or one order could
        // be shown with another's payment state.
        QTest::newRow("other order") << "order_id"
                                     << "8"
                                     << "Add-on order query returned mismatched order";
        QTest::newRow("pay time -1") << "pay_time"
                                     << "-1"
                                     << "Add-on returned invalid pay_time";
        // This parser takes times as seconds only; a date text is refused, although the order
        // parsers accept one.
        QTest::newRow("pay time text") << "pay_time"
                                       << "\"2024-01-01\""
                                       << "Add-on returned invalid pay_time";
        QTest::newRow("pay time seconds") << "pay_time"
                                          << "1700000000"
                                          << "PaymentSessionStatus.pending";
        // The same limit as in the order parsers. It matters here because the time becomes a clock
        // time point, whose finer ticks could overflow on larger values.
        QTest::newRow("pay time at the bound") << "pay_time"
                                               << "8640000000000"
                                               << "PaymentSessionStatus.pending";
        QTest::newRow("pay time 1e17") << "pay_time"
                                       << "100000000000000000"
                                       << "Add-on returned invalid pay_time";
        QTest::newRow("pay time 9.2e18") << "pay_time"
                                         << "9223372036854775807"
                                         << "Add-on returned invalid pay_time";
        QTest::newRow("expiry 1e17") << "expired_at"
                                     << "100000000000000000"
                                     << "Add-on returned invalid expired_at";
    }
    void orderStatuses() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Json data = orderStatusJson();
        data[key.toStdString()] = parsed(value);
        QString got;
        // The number 7 is the order being asked about, which the parser compares with order_id in
        // the answer.
        const QString message = thrown([&] { got = toString(parseAddonOrderStatus(data, 7).status); });
        QCOMPARE(message == QLatin1String("ok") ? got : message, expected);
    }

    void orderStatusTimes() {
        Json data = orderStatusJson();
        data["pay_time"] = 1700000000;
        const AddonOrderStatus status = parseAddonOrderStatus(data, 7);
        // The value is read as seconds since the epoch; taking it for milliseconds would put the
        // payment in January 1970.
        QCOMPARE(status.payTime, std::optional<TimePoint>(TimePoint(std::chrono::seconds(1700000000))));
        // With no transaction number to report, the field is an empty optional and not an empty
        // string.
        QCOMPARE(status.transactionNo, std::optional<QString>());
        QCOMPARE(status.amountCents, qint64(990));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the class is complete.
MZ_TEST(CommerceDataTest)
#include "CommerceDataTest.moc"
