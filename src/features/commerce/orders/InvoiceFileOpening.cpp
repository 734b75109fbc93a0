/*
 * Checks an invoice file's address and passes it to the link opener; the provider fixes the opener
 * and the http permission when it is built, and each opening repeats the check first.
 */
#include "features/commerce/orders/InvoiceFileOpening.h"

#include "core/config/AppConfig.h"
#include "design/LinkOpener.h"

#include <QUrl>

namespace mz {

bool isOpenableInvoiceUrl(const QString& text, bool allowHttp) {
    if (isHttpsUrl(text))
        return true;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return allowHttp && url.isValid() && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

namespace {
// The opener's own answer: false when it could not open the file or threw.
QCoro::Task<bool> openInvoiceUrl(std::shared_ptr<LinkOpener> opener, bool allowHttp, QString url) {
    if (!isOpenableInvoiceUrl(url, allowHttp))
        co_return false;
    // Trimmed as in the http check, so spaces tolerated there do not reach the opener.
    const QUrl target(url.trimmed());
    auto opening = tryOpenLink(std::move(opener), target);
    const bool opened = co_await std::move(opening);
    co_return opened;
}
} // namespace

const Provider<InvoiceFileOpener> commerceInvoiceFileOpenerProvider{
    "commerceInvoiceFileOpenerProvider", [](Ref& ref) -> InvoiceFileOpener {
        auto opener = ref.watch(linkOpenerProvider);
        const bool allowHttp = environmentSettings().environment == AppEnvironment::dev;
        return [opener, allowHttp](const InvoiceFile& file) { return openInvoiceUrl(opener, allowHttp, file.fileUrl); };
    }};

} // namespace mz
