/*
 * Supplies sample commerce replies for tests that read JSON, plus a helper that reduces a throwing
 * call to a comparable string. The order, package, prepay, status and invoice samples pass through
 * parsed() and come back as JSON values, while the WeChat prepay stays raw text. In the parsed
 * samples money is a string and times are whole numbers or null, so a reader has to cope with each
 * of these forms.
 */
#pragma once

// Replies of the commerce endpoints as the service sends them, for the reader tests.
#include "core/result/Exceptions.h"
#include "core/result/JsonFwd.h"

#include <nlohmann/json.hpp>

#include <QString>

namespace mz::test {

// toStdString converts to UTF-8, which is what the parser expects, so Chinese text survives.
// Malformed input makes the parser throw.
inline Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}
// A string literal picks this overload directly, so the samples below reach the parser without a
// detour through QString.
inline Json parsed(const char* text) {
    return Json::parse(text);
}

// The message of what `action` throws, or "ok".
template <class F> QString thrown(F action) {
    // Only Exception becomes text; anything else the action throws passes on to the caller.
    try {
        action();
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("ok");
}

inline Json orderItem() {
    return parsed("{\"pay_type\": 1, \"id\": 42, \"order_no\": \"MZ1\", \"package_name\": \"入门加油包\", "
                  "\"amount\": \"9.90\", \"status\": 2, \"transaction_no\": \"TX1\", \"invoice_status\": 0, "
                  "\"created_at\": 1700000000, "
                  "\"pay_time\": 1700000100} ");
}

// The blanks differ on purpose of shape: pay_time is null although status is 2, invoice is null,
// and invoice_file is an object whose strings are empty.
inline Json orderDetailJson() {
    return parsed("{\"order\": {\"pay_type\": 2, \"id\": 7, \"order_no\": \"MZ7\", \"package_name\": \"创作加油包\", "
                  "\"amount\": \"36.00\", \"pay_type_text\": \"支付宝\", \"status\": 2, \"status_text\": \"已支付\", "
                  "\"transaction_no\": \"TX7\", "
                  "\"created_at\": 1700000000, \"pay_time\": null}, "
                  "\"invoice\": null, \"invoice_file\": {\"file_url\": \"\", \"file_name\": \"\"}} ");
}

inline Json packageItem() {
    return parsed("{\"id\": 1, \"name\": \"入门加油包\", \"points\": 500, \"price\": \"9.90\", \"valid_days\": 30, "
                  "\"remark\": \"体验\"}");
}

inline Json nativePrepay() {
    return parsed("{\"order_id\": 11, \"order_no\": \"MZ11\", \"pay_type\": 2, \"trade_type\": \"NATIVE\", "
                  "\"code_url\": \"https://pay/x\"}");
}

inline Json orderStatusJson() {
    return parsed("{\"order_id\": 7, \"status\": 1, \"order_no\": \"MZ7\", \"status_text\": \"待支付\", "
                  "\"points\": 500, \"amount\": \"9.90\", \"transaction_no\": null, \"pay_time\": null, "
                  "\"expired_at\": 1700000900} ");
}

inline Json invoiceRecordJson() {
    return parsed("{\"id\": 3, \"apply_no\": \"INV3\", \"invoice_type\": 2, "
                  "\"invoice_type_text\": \"企业\", \"title\": \"墨舟\", \"tax_no\": \"91110000000000000X\", "
                  "\"invoice_form\": 1, "
                  "\"status\": 2, \"status_text\": \"已开票\", \"remark\": \"\", \"created_at\": 1700000000, "
                  "\"invoiced_at\": null} ");
}

// Returned unparsed, so a caller can feed the text itself to a decoder. The timestamp is a string
// here, unlike the numeric times above.
inline QString wechatPrepayText() {
    return QString::fromUtf8("{\"order_id\": 11, \"order_no\": \"MZ11\", \"pay_type\": 1, "
                             "\"trade_type\": \"APP\", \"appid\": \"a\", \"partnerid\": \"p\", \"prepayid\": \"pp\", "
                             "\"package\": \"Sign=WXPay\", "
                             "\"noncestr\": \"n\", \"timestamp\": \"1700000000\", \"sign\": \"s\"} ");
}

} // namespace mz::test
