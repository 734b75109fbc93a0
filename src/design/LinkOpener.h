#pragma once

#include "core/scope/Scope.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// Hands a URL to the system's default external application; answers whether it was opened.
class LinkOpener {
public:
    virtual ~LinkOpener();
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

// The real one: QDesktopServices, never inside the app.
class DesktopLinkOpener final : public LinkOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
};

// True exactly for a URI with the scheme https (any letter case) and a host.
bool isHttpsUrl(const QString& text);
// The opener's answer; false when it throws.
QCoro::Task<bool> tryOpenLink(std::shared_ptr<LinkOpener> opener, QUrl url);

inline const Provider<std::shared_ptr<LinkOpener>> linkOpenerProvider{
    "linkOpenerProvider", [](Ref&) -> std::shared_ptr<LinkOpener> { return std::make_shared<DesktopLinkOpener>(); }};

// The opener the QML views use. Start-up installs the root scope's linkOpenerProvider value once; tests install
// a fake. Until then it is a DesktopLinkOpener.
void installAppLinkOpener(std::shared_ptr<LinkOpener> opener);
std::shared_ptr<LinkOpener> appLinkOpener();

} // namespace mz
