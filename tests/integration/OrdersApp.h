// The profile's orders tab of the signed-in app, with its detail and invoice form helpers.
#pragma once

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "account/ViewTestSupport.h"
#include "app/AppRouter.h"
#include "core/async/Detached.h"
#include "design/KeyedListModel.h"
#include "design/LinkOpener.h"
#include "features/account/api/OrdersNotifier.h"
#include "features/account/profile/ProfilePageController.h"
#include "routes/CommerceRoutes.h"
#include "support/TestSupport.h"
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <nlohmann/json.hpp>

namespace mz::test {

using namespace std::chrono_literals;

const QString ordersPath = QStringLiteral("/api/mobile/user/orders");

// Keeps what the app asked to open instead of opening it.
class KeptLinks final : public LinkOpener {
public:
    QList<QUrl> opened;
    // What the system answers: opened, not opened, or an error.
    QString answer = QStringLiteral("opened");
    QCoro::Task<bool> open(QUrl url) override {
        opened.append(url);
        if (answer == QLatin1String("throws"))
            throw std::runtime_error("no application for it");
        co_return answer == QLatin1String("opened");
    }
};

// Types into the focused field as an input method commits text.
inline void typeText(SignedInApp& app, const QString& text) {
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(app.window()->activeFocusItem(), &typed);
    processEvents();
}

inline QString valueOfRow(QQuickItem* row) {
    QQuickItem* value = row ? findIn(row, QStringLiteral("value")) : nullptr;
    return value ? value->property("text").toString() : QString();
}

// The fill colour of a button drawn over a background item of that name.
inline QColor fillOf(QQuickItem* button) {
    QQuickItem* background = button ? findIn(button, QStringLiteral("invoice-action-background")) : nullptr;
    return background ? background->property("color").value<QColor>() : QColor();
}

struct OrdersApp : SignedInApp {
    std::shared_ptr<KeptLinks> links;

    static Options optionsWith(std::shared_ptr<KeptLinks> links, std::optional<QSize> size, bool heldServer) {
        Options options;
        options.manualServerTimers = heldServer;
        options.overrides.push_back(linkOpenerProvider.overrideWithValue(std::shared_ptr<LinkOpener>(links)));
        options.windowSize = size;
        return options;
    }
    // `heldServer`: the stand-in's timers are `serverClock`'s, so a delayed answer waits for it.
    explicit OrdersApp(std::optional<QSize> size = std::nullopt, std::shared_ptr<KeptLinks> kept = nullptr,
                       bool heldServer = false)
        : SignedInApp(optionsWith(kept ? kept : std::make_shared<KeptLinks>(), size, heldServer)) {
        links = std::static_pointer_cast<KeptLinks>(scope().read(linkOpenerProvider));
    }

    qint64 user() const { return userId.toLongLong(); }

    bool openOrdersTab() {
        router()->go(QStringLiteral("/profile"));
        if (!drive([this] {
                return idle() && profile() && profile()->body() == QLatin1String("content") &&
                       item(QStringLiteral("profile-tab-orders")) != nullptr;
            }))
            return false;
        // Selecting the selected tab changes nothing, so a press a loaded run lost is simply made again.
        for (int attempt = 0; attempt < 3 && profile()->selectedTab() != QLatin1String("orders"); ++attempt) {
            click(item(QStringLiteral("profile-tab-orders")));
            drive([this] { return profile()->selectedTab() == QLatin1String("orders"); }, std::chrono::seconds(1), 5);
        }
        return drive([this] {
                   return idle() && profile()->selectedTab() == QLatin1String("orders") &&
                          profile()->ordersView() != QLatin1String("loading") &&
                          item(QStringLiteral("profile-orders-empty")) == nullptr;
               }) &&
               laidOut();
    }
    // The list has made its cards for what it holds (it makes them when it is next laid out).
    bool laidOut() {
        return drive([this] {
            QQuickItem* list = item(QStringLiteral("profile-orders-list"));
            return !list || (list->property("count").toInt() == loaded() && (loaded() == 0 || cardCount() > 0));
        });
    }

    QQuickItem* card(qint64 id) { return item(QStringLiteral("profile-order-card-surface-%1").arg(id)); }

    int cardCount() { return countOf(QStringLiteral("profile-order-card-surface-")); }
    // The visible items whose object name begins with `prefix`.
    int countOf(const QString& prefix) {
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at || !at->isVisible())
                return;
            if (at->objectName().startsWith(prefix))
                ++count;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(window()->contentItem());
        return count;
    }

    ProfilePageController* profile() const {
        QQuickItem* page = item(QStringLiteral("profile-page"));
        return page ? page->property("controller").value<ProfilePageController*>() : nullptr;
    }
    int loaded() const { return profile() ? profile()->ordersModel()->count() : 0; }
    QQuickItem* scroller() const { return item(QStringLiteral("profile-scroll")); }
    // Scrolls to the end of the page, one page of orders after another, until every one of `total` orders is
    // loaded, then back to the top. Each scroll comes from just above the end, so the page sees it even when its end
    // has not moved, and the next scroll waits until the page is no longer loading more.
    bool loadAll(int total) {
        while (loaded() < total) {
            const int before = loaded();
            QQuickItem* view = scroller();
            const double end = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            view->setProperty("contentY", std::max(0.0, end - 1));
            view->setProperty("contentY", end);
            if (!drive([this] { return profile()->ordersLoadingMore(); }, 0ms) ||
                !drive([this] { return idle() && !profile()->ordersLoadingMore(); }, 0ms) || !laidOut() ||
                loaded() == before)
                return false;
        }
        scroller()->setProperty("contentY", 0);
        processEvents();
        return loaded() == total;
    }

    bool openDetail(qint64 id) {
        click(card(id));
        return drive([this] { return idle() && item(QStringLiteral("profile-order-detail-row-订单号")) != nullptr; });
    }
    // Presses "开发票" in the open detail and waits for the form.
    bool openInvoiceForm() {
        click(item(QStringLiteral("profile-invoice-action-apply")));
        return drive([this] { return item(QStringLiteral("invoice-title-input")) != nullptr; }, 0ms);
    }
    // Clicks into the form's title and types `title` there.
    bool typeTitle(const QString& title) {
        click(item(QStringLiteral("invoice-title-input")));
        // The form takes the focus into its title as it opens: what is typed before then would go elsewhere.
        if (!drive([this] { return focusedKey(*window()) == QLatin1String("invoice-title-input"); }, 0ms))
            return false;
        ::typeText(*this, title);
        return true;
    }
    // Opens the orders tab, the paid order's detail and its invoice form, and types `title` into it.
    bool fillInvoiceFor(qint64 paid, const QString& title) {
        return openOrdersTab() && openDetail(paid) && openInvoiceForm() && typeTitle(title);
    }
};

} // namespace mz::test
