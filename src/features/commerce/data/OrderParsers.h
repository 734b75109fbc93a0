#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "core/result/JsonFwd.h"

namespace mz {

// Readers of the orders list and of an order's detail, from the envelope's data object. Every malformed reply is an
// InvalidResponseFailure naming the first bad key.
OrdersPage parseOrdersPage(const Json& data);
Order parseOrder(const Json& item);
OrderDetail parseOrderDetail(const Json& data);

// The checks an invoice request passes before it is sent: the first failing one throws an ArgumentError with the
// field's name and its text as typed.
void checkInvoiceRequest(const InvoiceRequest& request);
// The request body, keys in the service's order: "invoice_type", "title", then "tax_no" (company only) and
// "remark" (when not blank), each text trimmed.
Json invoiceRequestBody(const InvoiceRequest& request);

} // namespace mz
