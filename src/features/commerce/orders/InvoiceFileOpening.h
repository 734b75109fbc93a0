#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "core/scope/Scope.h"

#include <QString>

namespace mz {

// Whether an invoice file's address may leave the app: https with a host, and plain http with a host only in the
// dev build (the stand-in serves its files over http). Anything else (a local file, another scheme) is refused.
bool isOpenableInvoiceUrl(const QString& text, bool allowHttp);

// Opens an invoice file in the system's browser through the link opener and answers what it answered; false for
// an address that is refused.
extern const Provider<InvoiceFileOpener> commerceInvoiceFileOpenerProvider;

} // namespace mz
