#pragma once

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/home/controller/HomeFeedController.h"
#include "features/home/hero/HeroCarouselController.h"

#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace mz {

// What the home page shows of the feed: the inspiration section's body and cards, the hero's banners with the
// carousel's index, and the taps (a card, the active banner, "更多", "重试"). Lives as long as its page: the
// carousel's timer goes with it, and an open that ends after the page went shows nothing.
class HomeFeedViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomePageController")
    // "loading", "grid", "empty" or "failed" (the failure view, above the kept cards when there are any).
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(mz::KeyedListModel* cards READ cards CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* banners READ banners CONSTANT)
    Q_PROPERTY(int bannerCount READ bannerCount NOTIFY changed)
    Q_PROPERTY(int heroIndex READ heroIndex NOTIFY heroIndexChanged)
    Q_PROPERTY(bool moreShown READ moreShown CONSTANT)
    // Whether the hero is on screen: its autoplay runs only then.
    Q_PROPERTY(bool heroShown READ heroShown WRITE setHeroShown NOTIFY heroShownChanged)

public:
    static constexpr int placeholderCount = 10;

    HomeFeedViewModel(Scope& scope, QObject* parent = nullptr);
    ~HomeFeedViewModel() override;

    QString status() const;
    KeyedListModel* cards() const { return m_cards; }
    KeyedListModel* banners() const { return m_banners; }
    int bannerCount() const { return static_cast<int>(m_shownBanners.size()); }
    int heroIndex() const { return m_carousel ? m_carousel->index() : 0; }
    bool moreShown() const { return m_moreShown; }
    bool heroShown() const { return m_carousel && !m_carousel->isPaused(); }
    void setHeroShown(bool shown);
    HeroCarouselController* carousel() const { return m_carousel.get(); }
    const HomeFeedStatePtr& state() const;

    // Cards per row of the inspiration section at this width: 5 from 1180, 4 from 900, 3 from 620, else 2.
    static int gridColumns(qreal width);
    Q_INVOKABLE int columns(qreal width) const { return gridColumns(width); }
    // Where slide `index` sits on the fanned stage of this width: left, top, width, rotation (radians), shade,
    // scale, opacity, z, role ("active", "previous", "next", "hidden").
    Q_INVOKABLE QVariantMap heroSlide(int index, qreal stageWidth, bool wide) const;
    // The perspective (m43 = 0.0014) rotated about the vertical axis through the centre of a w x h poster.
    Q_INVOKABLE QMatrix4x4 heroMatrix(qreal rotation, qreal width, qreal height) const;
    // The indicator slot nearest to a release at x in the hit region (the lower index on a tie).
    Q_INVOKABLE int indicatorAt(qreal x) const;
    Q_INVOKABLE bool bannerOpenable(int index) const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void heroNext();
    Q_INVOKABLE void heroPrevious();
    Q_INVOKABLE void heroSelect(int index);
    // `context` is the page item: nothing shows once it has gone.
    Q_INVOKABLE void openCard(const QString& workKey, QObject* context);
    Q_INVOKABLE void openBanner(int index, QObject* context);
    Q_INVOKABLE void openMore();

signals:
    void changed();
    void heroIndexChanged();
    void heroShownChanged();

private:
    void apply();
    static QCoro::Task<> openBannerTarget(Scope* scope, HomeBannerPtr banner, QPointer<QObject> context);

    Scope& m_scope;
    std::shared_ptr<HomeFeedController> m_feed;
    KeyedListModel* m_cards;
    KeyedListModel* m_banners;
    HomeBanners m_shownBanners;
    std::unique_ptr<HeroCarouselController> m_carousel;
    bool m_moreShown = false;
    QMetaObject::Connection m_connection;
    // A shown load error reloads once the service answers again.
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
