// The inspirations gallery of the signed-in app, with its detail and fork helpers.
#pragma once

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/network/ServiceTime.h"
#include "core/text/DisplayFormat.h"
#include "design/AppToastQueue.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/account/signin/SmsLoginFormController.h"
#include "features/home/controller/InspirationsListController.h"
#include "features/home/data/InspirationWorkRef.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailViewModel.h"
#include "features/home/ui/InspirationFormats.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/script/api/InspirationsPageController.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "routes/InspirationRoutes.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"
#include <QInputMethodEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace mz::test {

using namespace std::chrono_literals;

const QString kGalleryList = QStringLiteral("/api/mobile/inspirations");
const QString kPhone = QStringLiteral("13800000612");

// The detail request of a work key ("official:1"): the family of its work.
inline QString detailPathOfKey(const QString& key) {
    const auto ref = InspirationWorkRef::parse(key);
    if (!ref)
        return QString();
    return (ref->source == InspirationSource::official ? kGalleryList + QStringLiteral("/official/")
                                                       : kGalleryList + QLatin1Char('/')) +
           QString::number(ref->id);
}

// The detail request of a gallery or home card.
inline QString detailPathOf(QQuickItem* card) {
    return card ? detailPathOfKey(card->parentItem()->property("key").toString()) : QString();
}

// A query item of the last gallery list request.
inline QString lastListQuery(StandinServer& server, const QString& name) {
    const QList<StandinRequest> lists = server.requestLog().matching("GET", kGalleryList);
    return lists.isEmpty() ? QString() : lists.last().query.queryItemValue(name);
}

inline QString forkPathOf(const InspirationWork& work) {
    return (work.workRef.source == InspirationSource::official ? kGalleryList + QStringLiteral("/official/")
                                                               : kGalleryList + QLatin1Char('/')) +
           work.key + QStringLiteral("/fork");
}

struct GalleryApp : SignedInApp {
    // The URLs the fake players were made for.
    std::shared_ptr<QStringList> played;

    // An empty phone leaves the app signed out; `prepare` runs on the stand-in before the app starts.
    explicit GalleryApp(const QString& phone = kPhone, std::vector<Override> extra = {},
                        std::function<void(StandinServer&)> prepare = {})
        : GalleryApp(std::make_shared<QStringList>(), phone, std::move(extra), std::move(prepare)) {}
    GalleryApp(std::shared_ptr<QStringList> urls, const QString& phone, std::vector<Override> extra,
               std::function<void(StandinServer&)> prepare)
        : SignedInApp(options(urls, phone, std::move(extra), std::move(prepare))), played(std::move(urls)) {}
    static Options options(const std::shared_ptr<QStringList>& played, const QString& phone,
                           std::vector<Override> extra, std::function<void(StandinServer&)> prepare) {
        Options options;
        options.overrides = std::move(extra);
        options.phone = phone;
        options.prepareServer = std::move(prepare);
        options.windowSize = QSize(1280, 800);
        // A delayed answer waits for `serverClock`, so what shows while it is held is checked before it lands.
        options.manualServerTimers = true;
        options.overrides.push_back(
            videoControllerFactoryProvider.overrideWithValue(VideoControllerCreate([played](const QString& url) {
                played->append(url);
                return adoptVideoController(new FakeVideoController(url));
            })));
        return options;
    }
    InspirationDetailHost* detail() { return scope().read(inspirationDetailHostProvider).get(); }
    QQuickItem* overlayItem(const QString& name) {
        return findIn(window()->contentItem()->parentItem() ? window()->contentItem()->parentItem()
                                                            : window()->contentItem(),
                      name);
    }
    void openGallery() {
        router()->go(QStringLiteral("/commercial"));
        QVERIFY(drive([&] {
            return item(QStringLiteral("inspiration-card-0")) && !item(QStringLiteral("inspiration-body-state"));
        }));
        processEvents();
    }
    // Scrolls the gallery's grid to its end (from its top, so that the move is seen even when it was there).
    void scrollToEnd(QQuickItem* grid) {
        grid->setProperty("contentY", grid->property("originY").toReal());
        grid->setProperty("contentY", grid->property("originY").toReal() + grid->property("contentHeight").toReal() -
                                          grid->height());
    }
    // Scrolls the flickable around `target` so that it shows.
    void bringIntoSight(QQuickItem* target) {
        for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal end = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 40, 0, end));
            break;
        }
        processEvents();
    }
    // The script step's gallery cards, in their order.
    QList<QQuickItem*> scriptCards() {
        QList<QQuickItem*> cards;
        QQuickItem* wrap = item(QStringLiteral("workbench-inspiration-wrap"));
        if (!wrap)
            return cards;
        for (QQuickItem* child : wrap->childItems())
            if (child->isVisible() && child->objectName().startsWith(QLatin1String("workbench-inspiration-card-")))
                cards.append(child);
        return cards;
    }
    // Types `text` into the gallery's search field as one committed input.
    void search(const QString& text) {
        QQuickItem* field = item(QStringLiteral("inspiration-search-field"));
        QVERIFY(field);
        click(field);
        QVERIFY(window()->activeFocusItem());
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(window()->activeFocusItem(), &typed);
        processEvents();
    }
    // The titles of the gallery's cards, in their keys' order.
    QStringList cardTitles() {
        QStringList titles;
        for (int n = 0; QQuickItem* card = item(QStringLiteral("inspiration-card-%1").arg(n)); ++n)
            titles << card->property("title").toString();
        return titles;
    }
    void openCard(int position) {
        click(item(QStringLiteral("inspiration-card-%1").arg(position)));
        QVERIFY(drive([&] { return detail()->view() != nullptr; }));
    }
    // Opens the gallery and the first card's detail, and gives that detail.
    InspirationDetailViewModel* openFirstWork() {
        openGallery();
        openCard(0);
        return detail()->view();
    }
    // The detail's player once it plays; null when it does not.
    FakeVideoController* playingVideo(InspirationDetailViewModel* view) {
        if (!view || !drive([&] { return view->videoReady(); }, 50ms))
            return nullptr;
        auto* video = dynamic_cast<FakeVideoController*>(view->video());
        if (!video || !drive([&] { return video->state().playing; }, 50ms))
            return nullptr;
        return video;
    }
    // Presses fork with the service holding its answer until releaseSlowFork(), and waits until the request is out.
    bool startSlowFork(InspirationDetailViewModel* view, const QString& forkPath) {
        StandinFault slow;
        slow.delay = 600ms;
        server.faults().push("POST", forkPath, slow);
        if (!view || !item(QStringLiteral("inspiration-detail-fork")))
            return false;
        click(item(QStringLiteral("inspiration-detail-fork")));
        return drive([&] { return count("POST", forkPath) == 1; }, 100ms);
    }
    void releaseSlowFork() { serverClock.advance(600ms); }
};

} // namespace mz::test
