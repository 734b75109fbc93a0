/*
 * Turns the JSON of the orders list and of an order's detail into typed records, and checks and
 * builds the body of an invoice request. The parsers read their object key by key through small
 * readers that return a value or throw, so a record comes back complete or not at all. There are
 * two families of readers: those for the list also take integers written as strings, those for the
 * detail want JSON numbers. They share no state beyond constants. checkInvoiceRequest has to run
 * before invoiceRequestBody, which trims the texts but does not check them.
 */
#include "features/commerce/data/OrderParsers.h"

#include "features/commerce/data/Money.h"

#include "core/network/FieldReaders.h"
#include "core/network/ServiceTime.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace mz {

namespace {

// The prefix tells the two replies apart in a failure's text: a bad "total" reads "Order field
// total must be an integer", a bad detail key starts with "Order detail field".
const QString listPrefix = QStringLiteral("Order field ");
const QString detailPrefix = QStringLiteral("Order detail field ");

// The size is passed along because a string_view need not end in a null character.
QString keyName(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// Works together with toLongLong: the pattern admits nothing but an optional sign and ASCII
// digits, and toLongLong refuses what does not fit 64 bits. Callers trim first, so "$" meets no
// trailing newline.
bool isIntegerLiteral(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    return pattern.match(text).hasMatch();
}

// An integer, or a finite number without a fractional part.
std::optional<qint64> wholeNumber(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound stays just under the largest qint64, about 9.223e18, because casting a double
        // outside the range is undefined. So 12.0 gives 12, while 12.5, infinity and 1e19 give
        // nothing.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<qint64>(number);
    }
    return std::nullopt;
}

// Whole seconds of an ISO 8601 date-time (local time without a zone), milliseconds cut towards zero.
std::optional<qint64> isoSeconds(const QString& text) {
    QString normalized = text;
    // A blank may stand between the date and the time.
    if (normalized.size() > 10 && normalized[10] == QLatin1Char(' '))
        normalized[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(normalized, Qt::ISODateWithMs);
    // Qt::ISODateWithMs does not read a date without dashes, so that form gets its own attempt
    // before the text is given up.
    if (!time.isValid()) {
        // The basic date form, eight digits.
        static const QRegularExpression basic(QStringLiteral("^[0-9]{8}$"));
        if (!basic.match(normalized).hasMatch())
            return std::nullopt;
        // The pattern looks at digits only, and the calendar check is left to QDate: "20240230"
        // matches the pattern but is no valid date. A valid one stands for the start of that day
        // in local time.
        const QDate date = QDate::fromString(normalized, QStringLiteral("yyyyMMdd"));
        if (!date.isValid())
            return std::nullopt;
        time = date.startOfDay();
    }
    const qint64 seconds = time.toMSecsSinceEpoch() / 1000;
    // Used as a range test only; the milliseconds are dropped and the result stays in seconds.
    if (!boundedSecondsAsMs(seconds))
        return std::nullopt;
    return seconds;
}

// Takes a JSON number first, then a string holding one: 42, 42.0 and " 42 " all give 42, while
// "42.0", an empty string and null throw.
qint64 listInt(const Json& item, std::string_view key) {
    const Json& value = jsonField(item, key);
    if (auto number = wholeNumber(value))
        return *number;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        if (ok && isIntegerLiteral(text))
            return parsed;
    }
    throw InvalidResponseFailure(listPrefix + keyName(key) + QStringLiteral(" must be an integer"));
}

// The string is returned as it came, neither trimmed nor checked for being empty; null and numbers
// throw.
QString text(const Json& item, std::string_view key, const QString& prefix) {
    const Json& value = jsonField(item, key);
    if (!value.is_string())
        throw InvalidResponseFailure(prefix + keyName(key) + QStringLiteral(" must be a string"));
    return QString::fromStdString(value.get<std::string>());
}

// Returns nothing only for a null that is not required; with required set, a null matches no
// branch and ends in the throw.
std::optional<qint64> listTime(const Json& item, std::string_view key, bool required) {
    const Json& value = jsonField(item, key);
    if (!required && value.is_null())
        return std::nullopt;
    // Seconds beyond the calendar are no time.
    if (auto number = wholeNumber(value); number && boundedSecondsAsMs(*number))
        return *number;
    if (value.is_string()) {
        const QString trimmed = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 parsed = trimmed.toLongLong(&ok);
        // Digits in a string are tried as Unix seconds before the date forms. A value that fails
        // one of these tests is still offered to isoSeconds before the throw.
        if (ok && isIntegerLiteral(trimmed) && boundedSecondsAsMs(parsed))
            return parsed;
        if (auto seconds = isoSeconds(trimmed))
            return seconds;
    }
    throw InvalidResponseFailure(listPrefix + keyName(key) +
                                 QStringLiteral(" must be Unix seconds or a date-time string"));
}

// Stricter than listInt: a string such as "42" throws here.
qint64 detailInt(const Json& item, std::string_view key) {
    if (auto number = wholeNumber(jsonField(item, key)))
        return *number;
    throw InvalidResponseFailure(detailPrefix + keyName(key) + QStringLiteral(" must be an integer"));
}

std::optional<qint64> detailTime(const Json& item, std::string_view key) {
    const Json& value = jsonField(item, key);
    if (value.is_null())
        return std::nullopt;
    if (auto number = wholeNumber(value); number && boundedSecondsAsMs(*number))
        return *number;
    // Unlike in listTime, a string is not tried as Unix seconds, so "20240501" is read as the
    // first of May 2024.
    if (value.is_string()) {
        if (auto seconds = isoSeconds(QString::fromStdString(value.get<std::string>()).trimmed()))
            return seconds;
    }
    throw InvalidResponseFailure(detailPrefix + keyName(key) +
                                 QStringLiteral(" must be Unix seconds, a date-time string, or null"));
}

qint64 requiredDetailTime(const Json& item, std::string_view key) {
    // detailTime comes back empty for null alone, so the throw below is about a null; other bad
    // values have already thrown inside detailTime, with a text that mentions null as allowed.
    if (auto seconds = detailTime(item, key))
        return *seconds;
    throw InvalidResponseFailure(detailPrefix + keyName(key) +
                                 QStringLiteral(" must be Unix seconds or a date-time string"));
}

qint64 amount(const Json& item, const QString& prefix) {
    try {
        return parseYuanToCents(jsonField(item, "amount"), prefix + QStringLiteral("amount"));
    } catch (const FormatException&) {
        throw InvalidResponseFailure(prefix + QStringLiteral("amount must be a yuan string"));
    }
}

DetailedOrder parseDetailedOrder(const Json& item) {
    DetailedOrder order;
    // The order of the reads decides which key is named when several are bad: a bad pay_type is
    // reported before a bad id.
    order.payType = payTypeFromWire(detailInt(item, "pay_type"));
    order.id = detailInt(item, "id");
    order.orderNo = text(item, "order_no", detailPrefix);
    order.packageName = text(item, "package_name", detailPrefix);
    order.amountCents = amount(item, detailPrefix);
    order.payTypeText = text(item, "pay_type_text", detailPrefix);
    order.status = detailInt(item, "status");
    order.statusText = text(item, "status_text", detailPrefix);
    order.transactionNo = text(item, "transaction_no", detailPrefix);
    order.createdAt = requiredDetailTime(item, "created_at");
    order.payTime = detailTime(item, "pay_time");
    return order;
}

InvoiceRecord parseInvoiceRecord(const Json& item) {
    InvoiceRecord invoice;
    invoice.id = detailInt(item, "id");
    invoice.applyNo = text(item, "apply_no", detailPrefix);
    invoice.invoiceType = detailInt(item, "invoice_type");
    invoice.invoiceTypeText = text(item, "invoice_type_text", detailPrefix);
    invoice.title = text(item, "title", detailPrefix);
    invoice.taxNo = text(item, "tax_no", detailPrefix);
    invoice.invoiceForm = detailInt(item, "invoice_form");
    invoice.status = detailInt(item, "status");
    invoice.statusText = text(item, "status_text", detailPrefix);
    invoice.remark = text(item, "remark", detailPrefix);
    invoice.createdAt = requiredDetailTime(item, "created_at");
    invoice.invoicedAt = detailTime(item, "invoiced_at");
    return invoice;
}

std::optional<InvoiceFile> parseInvoiceFile(const Json& file) {
    const Json& url = jsonField(file, "file_url");
    const Json& name = jsonField(file, "file_name");
    if (!url.is_string() || !name.is_string())
        throw InvalidResponseFailure(QStringLiteral("Order detail invoice file fields must be strings"));
    const QString fileUrl = QString::fromStdString(url.get<std::string>()).trimmed();
    const QString fileName = QString::fromStdString(name.get<std::string>()).trimmed();
    // Two blank fields mean that there is no file yet; one blank field beside a filled one is a
    // malformed reply. So " " and "" give nothing, while a url with a blank name throws.
    if (fileUrl.isEmpty() && fileName.isEmpty())
        return std::nullopt;
    if (fileUrl.isEmpty())
        throw InvalidResponseFailure(QStringLiteral("Invoice download field file_url must be a non-empty string"));
    if (fileName.isEmpty())
        throw InvalidResponseFailure(QStringLiteral("Invoice download field file_name must be a non-empty string"));
    return InvoiceFile{fileUrl, fileName};
}

} // namespace

Order parseOrder(const Json& item) {
    Order order;
    order.payType = payTypeFromWire(listInt(item, "pay_type"));
    order.id = listInt(item, "id");
    order.orderNo = text(item, "order_no", listPrefix);
    order.packageName = text(item, "package_name", listPrefix);
    order.amountCents = amount(item, listPrefix);
    order.status = listInt(item, "status");
    order.transactionNo = text(item, "transaction_no", listPrefix);
    order.invoiceStatus = listInt(item, "invoice_status");
    // With required set, listTime returns a value or throws, so there is one to dereference.
    order.createdAt = *listTime(item, "created_at", true);
    // Optional: an order not paid yet lists a null pay time.
    order.payTime = listTime(item, "pay_time", false);
    return order;
}

OrdersPage parseOrdersPage(const Json& data) {
    const Json& list = jsonField(data, "list");
    if (!list.is_array())
        throw InvalidResponseFailure(QStringLiteral("Orders list must be an array"));
    OrdersPage page;
    page.list.reserve(qsizetype(list.size()));
    // One bad item fails the whole page; no shortened list is returned.
    for (const Json& item : list) {
        if (!item.is_object())
            throw InvalidResponseFailure(QStringLiteral("Order item must be an object"));
        page.list.append(parseOrder(item));
    }
    page.total = listInt(data, "total");
    page.page = listInt(data, "page");
    page.limit = listInt(data, "limit");
    // A total of 0 is valid, as for an account without orders, but page and limit count from 1.
    if (page.total < 0 || page.page < 1 || page.limit < 1)
        throw InvalidResponseFailure(QStringLiteral("Orders pagination values are invalid"));
    return page;
}

OrderDetail parseOrderDetail(const Json& data) {
    const Json& order = jsonField(data, "order");
    if (!order.is_object())
        throw InvalidResponseFailure(QStringLiteral("Order detail field order must be an object"));
    const Json& invoice = jsonField(data, "invoice");
    if (!invoice.is_null() && !invoice.is_object())
        throw InvalidResponseFailure(QStringLiteral("Order detail field invoice must be an object or null"));
    // All three shapes are checked before any field is read, so an invoice_file of the wrong type
    // is reported even when the order has a bad key as well. The file object must be there even
    // without a file; its blank fields say so.
    const Json& file = jsonField(data, "invoice_file");
    if (!file.is_object())
        throw InvalidResponseFailure(QStringLiteral("Order detail field invoice_file must be an object"));
    OrderDetail detail;
    detail.order = parseDetailedOrder(order);
    if (invoice.is_object())
        detail.invoice = parseInvoiceRecord(invoice);
    detail.invoiceFile = parseInvoiceFile(file);
    return detail;
}

void checkInvoiceRequest(const InvoiceRequest& request) {
    // The limits apply to the trimmed texts, the same ones invoiceRequestBody sends. Keep the
    // trimming in both functions alike, or a text could pass here and go out with another length.
    const QString title = request.title.trimmed();
    const QString taxNo = request.taxNo.trimmed();
    const QString remark = request.remark.trimmed();
    const bool company = request.type == InvoiceType::company;
    if (title.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("title"), request.title);
    if (company && taxNo.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("taxNo"), request.taxNo);
    // The size counts UTF-16 units: 100 pass, 101 throw, and a character outside the basic plane
    // counts as two.
    if (title.size() > 100)
        throw ArgumentError(QStringLiteral("must not exceed 100"), QStringLiteral("title"), request.title);
    // Spaces around the number do not count, so 18 characters with a blank on each side pass. For
    // other invoice types the tax number is neither checked nor sent.
    if (company && taxNo.size() != 18)
        throw ArgumentError(QStringLiteral("must contain exactly 18 characters"), QStringLiteral("taxNo"),
                            request.taxNo);
    if (remark.size() > 500)
        throw ArgumentError(QStringLiteral("must not exceed 500"), QStringLiteral("remark"), request.remark);
}

Json invoiceRequestBody(const InvoiceRequest& request) {
    Json body = Json::object();
    body["invoice_type"] = invoiceTypeWireValue(request.type);
    body["title"] = request.title.trimmed().toStdString();
    if (request.type == InvoiceType::company)
        body["tax_no"] = request.taxNo.trimmed().toStdString();
    const QString remark = request.remark.trimmed();
    if (!remark.isEmpty())
        body["remark"] = remark.toStdString();
    return body;
}

} // namespace mz
