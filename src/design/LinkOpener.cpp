/*
 * Opens links through a replaceable opener kept in one function-local static, and checks whether
 * text is an https URL.
 */
#include "LinkOpener.h"

#include <QDesktopServices>

namespace mz {

LinkOpener::~LinkOpener() = default;

QCoro::Task<bool> DesktopLinkOpener::open(QUrl url) {
    co_return QDesktopServices::openUrl(url);
}

bool isHttpsUrl(const QString& text) {
    if (text.isEmpty())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // A scheme alone is not enough: "https:" without a host is refused.
    return url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

// The opener is taken by value, so the coroutine holds a share of it until the awaited open()
// finishes.
QCoro::Task<bool> tryOpenLink(std::shared_ptr<LinkOpener> opener, QUrl url) {
    if (!opener)
        co_return false;
    try {
        co_return co_await opener->open(std::move(url));
    } catch (...) {
        co_return false;
    }
}

namespace {
std::shared_ptr<LinkOpener>& installed() {
    static std::shared_ptr<LinkOpener> opener;
    return opener;
}
} // namespace

void installAppLinkOpener(std::shared_ptr<LinkOpener> opener) {
    installed() = std::move(opener);
}

std::shared_ptr<LinkOpener> appLinkOpener() {
    // The default is made on first use, and again after a null opener was installed.
    if (!installed())
        installed() = std::make_shared<DesktopLinkOpener>();
    return installed();
}

} // namespace mz
