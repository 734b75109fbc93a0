#pragma once

#include "core/result/Result.h"
#include "core/scope/Scope.h"
#include "features/home/banners/HomeBannerRepository.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class HomeBannerRepository;
class InspirationRepository;
class UiDispatcher;

struct HomeInspirationCard {
    InspirationWorkRef workRef;
    QString title;
    QString coverUrl;

    bool operator==(const HomeInspirationCard&) const = default;
};

struct HomeInspirationCardPage {
    QList<HomeInspirationCard> cards;
    bool hasMore = false;
    int page = 1;
};

// The home's access to the inspiration repository: the 12 first cards (the shared first page) and a work's detail.
class HomeInspirationSource {
public:
    explicit HomeInspirationSource(std::shared_ptr<InspirationRepository> repository);
    virtual ~HomeInspirationSource();
    virtual QCoro::Task<Result<HomeInspirationCardPage>> homeInspirationCards();
    virtual QCoro::Task<Result<InspirationWork>> workDetail(InspirationWorkRef workRef);

private:
    std::shared_ptr<InspirationRepository> m_repository;
};

enum class HomeFeedKind { loading, ready, refreshing, failed };

// One state of the feed. States compare by identity: the controller hands out a new one on every change.
struct HomeFeedState {
    HomeFeedKind kind = HomeFeedKind::loading;
    QList<HomeInspirationCard> cards;
    bool hasMore = false;
    int page = 0;
    HomeBanners banners;
    std::optional<QString> failureMessage;
    std::optional<QString> bannerFailureMessage;
};
using HomeFeedStatePtr = std::shared_ptr<const HomeFeedState>;

// The home's cards and banners, fetched side by side. A refresh (the retry) is ignored while a load or refresh
// runs, keeps the shown cards and banners while it runs and when it fails; a load that ends after a newer one
// started, or after dispose, is dropped.
class HomeFeedController : public QObject {
    Q_OBJECT

public:
    static constexpr int cardCount = 12;
    static inline const QString unexpectedFailureMessage = QStringLiteral("内容加载失败，请稍后重试");

    HomeFeedController(std::shared_ptr<HomeInspirationSource> cards, std::shared_ptr<HomeBannerRepository> banners,
                       QObject* parent = nullptr);
    ~HomeFeedController() override;

    const HomeFeedStatePtr& state() const { return m_state; }
    // Posts the first load to run once the provider's build has published the loading state.
    void scheduleLoad(UiDispatcher& dispatcher);
    QCoro::Task<> refresh();
    void dispose();
    int loadCount() const { return m_loadCounter; }

signals:
    void stateChanged();

private:
    static QCoro::Task<> run(QPointer<HomeFeedController> self, bool refreshing);
    void publish(HomeFeedState state);

    std::shared_ptr<HomeInspirationSource> m_cards;
    std::shared_ptr<HomeBannerRepository> m_banners;
    HomeFeedStatePtr m_state;
    int m_loadCounter = 0;
    bool m_disposed = false;
};

extern const Provider<std::shared_ptr<HomeInspirationSource>> homeInspirationSourceProvider;
extern const Provider<std::shared_ptr<HomeFeedController>> homeFeedControllerProvider;
// The home's detail lookup (cards and banners): `HomeInspirationSource::workDetail` of the watched source.
extern const Provider<InspirationWorkDetailLoader> homeWorkDetailProvider;

} // namespace mz
