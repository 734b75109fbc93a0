/*
 * Turns the feed's state into rows for two keyed models and a slide count for the carousel, and
 * turns taps into detached tasks. Each stateChanged of the feed controller runs apply, which
 * rebuilds the cards, touches the banners only when they differ, and ends with changed. The
 * carousel reports its own moves through heroIndexChanged. Opening a card or banner starts a
 * coroutine that may finish after this object is gone, so it is given the scope and the page item
 * and not this object.
 */
#include "features/home/ui/HomeFeedViewModel.h"

#include "features/home/ui/InspirationDetailOpener.h"

#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/config/CapabilityGate.h"
#include "core/network/NetworkProviders.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"
#include "design/LinkOpener.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace mz {

HomeFeedViewModel::HomeFeedViewModel(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(scope), m_feed(scope.read(homeFeedControllerProvider)),
      m_cards(new KeyedListModel({"title", "coverUrl", "position"}, this)),
      m_banners(new KeyedListModel({"title", "imageUrl", "openable", "position"}, this)),
      m_moreShown(scope.read(capabilityGateProvider).isEnabled(AppCapabilityId::inspirationSource)) {
    // The carousel has to exist before apply runs, since apply passes it the banner count. It
    // starts with 0 slides, so no timer is armed until there are banners.
    m_carousel = std::make_unique<HeroCarouselController>(
        0, [this](int) { emit heroIndexChanged(); }, *scope.read(timerSourceProvider));
    m_connection = connect(m_feed.get(), &HomeFeedController::stateChanged, this, &HomeFeedViewModel::apply);
    apply();
}

HomeFeedViewModel::~HomeFeedViewModel() {
    // The feed controller is shared and can outlive this object. QObject would drop the connection
    // by itself, but only after the members that apply uses are destroyed.
    disconnect(m_connection);
    m_carousel->dispose();
}

void HomeFeedViewModel::setHeroShown(bool shown) {
    if (shown == heroShown())
        return;
    m_carousel->setPaused(!shown);
    emit heroShownChanged();
}

const HomeFeedStatePtr& HomeFeedViewModel::state() const {
    return m_feed->state();
}

QString HomeFeedViewModel::status() const {
    const HomeFeedStatePtr& s = m_feed->state();
    switch (s->kind) {
    case HomeFeedKind::loading:
        return QStringLiteral("loading");
    case HomeFeedKind::failed:
        return QStringLiteral("failed");
    case HomeFeedKind::ready:
    case HomeFeedKind::refreshing:
        break;
    }
    // A refresh counts as ready here, so the cards already shown stay in the grid while new ones
    // load.
    return s->cards.isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

void HomeFeedViewModel::apply() {
    const HomeFeedStatePtr s = m_feed->state();
    QList<KeyedListModel::Row> cards;
    int position = 0;
    for (const HomeInspirationCard& card : s->cards) {
        const QString key = card.workRef.toString();
        // The first card of a work wins and later ones with the same key are dropped. The position
        // grows only for kept cards: works A, B, A, C get A 0, B 1, C 2.
        if (std::any_of(cards.begin(), cards.end(), [&](const KeyedListModel::Row& r) { return r.key == key; }))
            continue;
        cards.append({key, {card.title, card.coverUrl.trimmed(), position++}});
    }
    m_cards->apply(std::move(cards));
    // The hero takes the banners of every state but the first loading.
    const HomeBanners banners = s->kind == HomeFeedKind::loading ? HomeBanners() : s->banners;
    // The entries are pointers, so this compares which banner objects are shown, not their text.
    // Skipping an unchanged list also matters for autoplay: updateCount arms the timer anew, and a
    // mere card update would otherwise restart the slide's interval.
    if (banners != m_shownBanners) {
        m_shownBanners = banners;
        QList<KeyedListModel::Row> rows;
        for (int i = 0; i < banners.size(); ++i)
            rows.append({QString::number(quintptr(banners[i].get())),
                         {banners[i]->title, banners[i]->imageUrl, banners[i]->isOpenable(), i}});
        m_banners->apply(std::move(rows));
        // Comes after m_shownBanners and the model are set: it may emit heroIndexChanged at once,
        // and whoever reads bannerCount then must see the new list.
        m_carousel->updateCount(static_cast<int>(banners.size()));
    }
    QPointer<HomeFeedViewModel> self(this);
    // Called for every state, with false when the feed has not failed, so that the helper also
    // learns when a failure is over. The callback may come late, hence the QPointer.
    reloadWhenServiceReturns(m_reloadOnReturn, m_scope, s->kind == HomeFeedKind::failed, [self] {
        if (self)
            self->retry();
    });
    emit changed();
}

int HomeFeedViewModel::gridColumns(qreal width) {
    if (width >= 1180)
        return 5;
    if (width >= 900)
        return 4;
    if (width >= 620)
        return 3;
    return 2;
}

QVariantMap HomeFeedViewModel::heroSlide(int index, qreal stageWidth, bool wide) const {
    const int n = bannerCount();
    const qreal w = stageWidth;
    // Wide stages take a clamped share of the width: at 1200 the active slide is 432 and a side
    // slide 372, while at 1600 they stop at 540 and 470. Narrow stages scale freely: at 400 they
    // are 312 and 216.
    const qreal active = wide ? std::clamp(0.36 * w, 420.0, 540.0) : 0.78 * w;
    const qreal side = wide ? std::clamp(0.31 * w, 340.0, 470.0) : 0.54 * w;
    const qreal activeTop = wide ? 0 : 8;
    const qreal sideTop = wide ? 46 : 30;
    const qreal inset = wide ? 18 : 26;
    // Takes the shorter way round the ring. With 5 slides and slide 0 active, slide 4 has d = 4,
    // above 2.5, so it becomes -1 and sits on the left. With 2 slides d stays 1 or -1, so the
    // other slide is next from slide 0 and previous from slide 1.
    int d = index - heroIndex();
    if (n > 0) {
        if (d > n / 2.0)
            d -= n;
        else if (d < -n / 2.0)
            d += n;
    }
    QVariantMap m;
    QString role;
    if (d == 0) {
        role = QStringLiteral("active");
        m = {{"left", (w - active) / 2},
             {"top", activeTop},
             {"width", active},
             {"rotation", 0.0},
             {"shade", 0.0},
             {"scale", 1.0},
             {"opacity", 1.0},
             {"z", 3}};
    } else if (d == -1) {
        role = QStringLiteral("previous");
        m = {{"left", inset}, {"top", sideTop}, {"width", side},  {"rotation", 0.12},
             {"shade", 0.44}, {"scale", 0.94},  {"opacity", 1.0}, {"z", 2}};
    } else if (d == 1) {
        role = QStringLiteral("next");
        m = {{"left", w - side - inset}, {"top", sideTop}, {"width", side},
             {"rotation", -0.12},        {"shade", 0.38},  {"scale", 0.94},
             {"opacity", 1.0},           {"z", 2}};
    } else if (d < 0) {
        // Slides further off are transparent and lie 72% of their width beyond the edge on their
        // own side, so they come in from the side they belong to.
        role = QStringLiteral("hidden");
        m = {{"left", -0.72 * side}, {"top", sideTop}, {"width", side},  {"rotation", -0.16},
             {"shade", 0.62},        {"scale", 0.94},  {"opacity", 0.0}, {"z", 1}};
    } else {
        role = QStringLiteral("hidden");
        m = {{"left", w - 0.28 * side}, {"top", sideTop}, {"width", side},  {"rotation", 0.16},
             {"shade", 0.62},           {"scale", 0.94},  {"opacity", 0.0}, {"z", 1}};
    }
    m.insert(QStringLiteral("role"), role);
    return m;
}

QMatrix4x4 HomeFeedViewModel::heroMatrix(qreal rotation, qreal width, qreal height) const {
    QMatrix4x4 perspective;
    // Makes w = 1 + 0.0014 * z, so points turned to negative z are drawn larger. At rotation 0.12
    // the right edge of a 372 wide poster has z of about -22 and w of about 0.97.
    perspective(3, 2) = 0.0014f;
    QMatrix4x4 spin;
    spin.rotate(static_cast<float>(qRadiansToDegrees(rotation)), 0, 1, 0);
    QMatrix4x4 toCentre;
    toCentre.translate(static_cast<float>(width / 2), static_cast<float>(height / 2));
    QMatrix4x4 fromCentre;
    fromCentre.translate(static_cast<float>(-width / 2), static_cast<float>(-height / 2));
    // Applies from right to left: the poster's centre goes to the origin, then the turn, the
    // perspective and the way back. Without the two translations the poster would turn about its
    // top left corner.
    return toCentre * perspective * spin * fromCentre;
}

int HomeFeedViewModel::indicatorAt(qreal x) const {
    const int n = bannerCount();
    if (n == 0)
        return -1;
    const int current = heroIndex();
    qreal start = 22;
    int best = 0;
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (int i = 0; i < n; ++i) {
        // The active slot is 30 wide, the others 18, and the row starts at 22. With 3 banners and
        // slide 0 active the centres are 37, 61 and 79, so a release at 50 picks slide 1. An x
        // outside the row still gives the nearest end.
        const qreal slot = (i == current ? 22 : 10) + 8;
        const qreal centre = start + slot / 2;
        const qreal distance = std::abs(x - centre);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        start += slot;
    }
    return best;
}

bool HomeFeedViewModel::bannerOpenable(int index) const {
    // The range check comes first, so any index may be passed; openBanner relies on it before it
    // reads m_shownBanners.
    return index >= 0 && index < m_shownBanners.size() && m_shownBanners[index]->isOpenable();
}

void HomeFeedViewModel::retry() {
    runDetached(QStringLiteral("home_feed.refresh"), m_feed->refresh());
}

void HomeFeedViewModel::heroNext() {
    m_carousel->next();
}

void HomeFeedViewModel::heroPrevious() {
    m_carousel->previous();
}

void HomeFeedViewModel::heroSelect(int index) {
    m_carousel->select(index);
}

void HomeFeedViewModel::openCard(const QString& workKey, QObject* context) {
    const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(workKey);
    if (!ref || m_scope.isDisposed())
        return;
    runDetached(QStringLiteral("home.open_inspiration"),
                openInspirationDetailByRef(m_scope, context, *ref, m_scope.read(homeWorkDetailProvider)));
}

void HomeFeedViewModel::openBanner(int index, QObject* context) {
    // Only the active slide takes taps.
    if (index != heroIndex() || !bannerOpenable(index) || m_scope.isDisposed())
        return;
    runDetached(QStringLiteral("home.open_banner"),
                openBannerTarget(&m_scope, m_shownBanners[index], QPointer<QObject>(context)));
}

QCoro::Task<> HomeFeedViewModel::openBannerTarget(Scope* scope, HomeBannerPtr banner, QPointer<QObject> context) {
    // Only link type 1 with a positive publish id opens a work's dialog. Anything else, including
    // type 1 without an id, falls through to the external address.
    if (banner->linkType == 1 && banner->publishId && *banner->publishId > 0) {
        const InspirationWorkRef ref{InspirationSource::userPublish, *banner->publishId};
        auto opening = openInspirationDetailByRef(*scope, context.data(), ref, scope->read(homeWorkDetailProvider));
        co_await std::move(opening);
        co_return;
    }
    const std::optional<QUrl> uri = banner->externalUri();
    if (!uri)
        co_return;
    auto opener = scope->read(linkOpenerProvider);
    auto launching = tryOpenLink(opener, *uri);
    const bool opened = co_await std::move(launching);
    // The page and the scope may have gone during the wait, so both are checked before the toast
    // is read and shown.
    if (opened || !context || scope->isDisposed())
        co_return;
    const AppToastPresenter toast = scope->read(appToastPresenterProvider);
    toast(context, AppToastMessage{AppFeedbackTone::error, QStringLiteral("无法打开链接")});
}

void HomeFeedViewModel::openMore() {
    // m_moreShown was read once at construction, so a later change of the capability does not
    // reach this model.
    if (!m_moreShown || m_scope.isDisposed())
        return;
    m_scope.read(appNavigatorProvider)->go(QStringLiteral("/commercial"));
}

} // namespace mz
