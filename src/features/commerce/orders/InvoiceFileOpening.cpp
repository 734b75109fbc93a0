#include "features/commerce/orders/InvoiceFileOpening.h"

#include "core/async/Detached.h"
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

const Provider<InvoiceFileOpener> commerceInvoiceFileOpenerProvider{
    "commerceInvoiceFileOpenerProvider", [](Ref& ref) -> InvoiceFileOpener {
        auto opener = ref.watch(linkOpenerProvider);
        const bool allowHttp = environmentSettings().environment == AppEnvironment::dev;
        return [opener, allowHttp](const InvoiceFile& file) {
            if (!isOpenableInvoiceUrl(file.fileUrl, allowHttp))
                return false;
            runDetached(QStringLiteral("invoice_file.open"), tryOpenLink(opener, QUrl(file.fileUrl.trimmed())));
            return true;
        };
    }};

} // namespace mz
