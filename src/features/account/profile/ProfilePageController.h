#pragma once

#include "features/account/profile/PersonalCentreNotifier.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/profile/ProfileWorksModel.h"
#include "features/account/realname/RealNameAuthDialogController.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/AppTextController.h"
#include "design/DesignEnums.h"
#include "design/KeyedListModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace mz {

class OrderDetailController;

// The join line under the name: the app's local date and " 加入墨舟" for an ISO-8601 date or date-time (one with an
// offset converted to local time), the text itself when it is no date, and empty (no line) without a date.
QString formatJoinDate(const std::optional<QString>& createdAt);

// The real-name badge: the personal centre's status when it has one, else the profile's own copy.
struct RealNameBadgeInfo {
    QString label;
    AppBadgeTone tone = AppBadgeTone::warning;
    RealNameStatus status;

    bool operator==(const RealNameBadgeInfo&) const = default;
    static RealNameBadgeInfo of(const RealNameStatus& status);
};

// Everything the profile page decides: which body it shows, the card and details texts, the tabs with their
// once-only loads, paging of the works, saving the name, changing the avatar and opening the real-name dialog.
// The page (ProfilePage.qml) only lays it out. Made by whoever builds the page, over the root scope.
class ProfilePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made over the root scope by the route that shows the profile page")

    // "content", "error" or "loading".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
    Q_PROPERTY(QString uidText READ uidText NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString phoneText READ phoneText NOTIFY changed)
    Q_PROPERTY(QString registeredText READ registeredText NOTIFY changed)
    Q_PROPERTY(QString joinLine READ joinLine NOTIFY changed)
    Q_PROPERTY(bool saving READ isSaving NOTIFY changed)
    Q_PROPERTY(mz::AppTextController* nameController READ nameController CONSTANT)
    // "info", "works" or "orders".
    Q_PROPERTY(QString selectedTab READ selectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QString badgeLabel READ badgeLabel NOTIFY changed)
    Q_PROPERTY(QString badgeTone READ badgeTone NOTIFY changed)
    Q_PROPERTY(QString badgeAccessibleLabel READ badgeAccessibleLabel NOTIFY changed)
    // "loading", "error", "empty" or "data".
    Q_PROPERTY(QString worksView READ worksView NOTIFY changed)
    Q_PROPERTY(QString worksError READ worksError NOTIFY changed)
    Q_PROPERTY(mz::ProfileWorksModel* works READ worksModel CONSTANT)
    // "loading", "error", "empty" or "data".
    Q_PROPERTY(QString ordersView READ ordersView NOTIFY changed)
    Q_PROPERTY(QString ordersError READ ordersError NOTIFY changed)
    // Keyed by the order's id; roles: orderId, orderNumber, title, payMethod, serialText, createdText, paidText,
    // amountText, statusText, statusTone, invoiceText, invoiceTone.
    Q_PROPERTY(mz::KeyedListModel* orders READ ordersModel CONSTANT)
    Q_PROPERTY(bool ordersLoadingMore READ ordersLoadingMore NOTIFY changed)

public:
    static constexpr double loadMoreWithin = 360;

    explicit ProfilePageController(Scope& scope, QObject* parent = nullptr);
    ~ProfilePageController() override;

    QString body() const;
    QString errorMessage() const;
    QString nickname() const;
    QString uidText() const;
    QString avatarUrl() const;
    QString phoneText() const;
    QString registeredText() const;
    QString joinLine() const;
    bool isSaving() const { return m_saving; }
    AppTextController* nameController() const { return m_name; }
    QString selectedTab() const { return m_tab; }
    RealNameBadgeInfo badge() const;
    QString badgeLabel() const { return badge().label; }
    QString badgeTone() const;
    QString badgeAccessibleLabel() const;
    QString worksView() const;
    QString worksError() const;
    ProfileWorksModel* worksModel() const { return m_works; }
    QString ordersView() const;
    QString ordersError() const;
    KeyedListModel* ordersModel() const { return m_orders; }
    bool ordersLoadingMore() const { return m_centre.ordersLoadingMore; }
    const std::optional<UserProfile>& profile() const { return m_profile.value; }

    // The page is on screen (`view` is its root item, the picker's and the toasts' context); after its first
    // frame the profile reloads and the real-name status loads.
    Q_INVOKABLE void attachView(QQuickItem* view);
    // The page went away: nothing is applied afterwards.
    Q_INVOKABLE void detachView();
    Q_INVOKABLE void firstFrameShown();
    Q_INVOKABLE void selectTab(const QString& tab);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void retryWorks();
    Q_INVOKABLE void retryOrders();
    // The page scrolled; `distanceToEnd` is what is left below the visible part.
    Q_INVOKABLE void scrolled(double distanceToEnd);
    // After a frame that showed the works tab; `canScroll` tells whether the page is taller than the view.
    Q_INVOKABLE void worksFrameShown(bool canScroll);
    // After a frame that showed the orders tab: loads the next page while the list does not fill the view.
    Q_INVOKABLE void ordersFrameShown(bool canScroll);
    // A card's tap: the detail of that order, owned by `owner`; none while another detail is open.
    Q_INVOKABLE mz::OrderDetailController* openOrderDetail(qint64 orderId, QObject* owner);
    // The detail dialog closed (however it closed).
    Q_INVOKABLE void orderDetailClosed();
    Q_INVOKABLE void save();
    Q_INVOKABLE void changeAvatar();
    Q_INVOKABLE void openWork(int row);
    // A controller for the real-name dialog in the mode the badge asks for; released with releaseDialog.
    Q_INVOKABLE mz::RealNameAuthDialogController* createRealNameDialog();
    Q_INVOKABLE void releaseDialog(QObject* dialogController);

    QCoro::Task<> saveNow();
    QCoro::Task<> changeAvatarNow();

signals:
    void changed();
    void selectedTabChanged();

private:
    struct Ops;
    friend struct Ops;

    void applyProfile(const LoadState<UserProfile>& state);
    void applyCentre(const PersonalCentreState& state);
    void toast(AppFeedbackTone tone, const QString& text);
    std::shared_ptr<PersonalCentreNotifier> centre() const;
    std::optional<qint64> m_openOrder;
    bool isShown() const { return m_shown; }

    Scope* m_scope;
    Subscription m_profileSubscription;
    Subscription m_savingSubscription;
    Subscription m_centreSubscription;
    LoadState<UserProfile> m_profile;
    bool m_saving = false;
    PersonalCentreState m_centre;
    std::optional<QString> m_shownNickname;
    AppTextController* m_name;
    ProfileWorksModel* m_works;
    KeyedListModel* m_orders;
    QPointer<QQuickItem> m_view;
    QString m_tab = QStringLiteral("info");
    bool m_shown = false;
    bool m_firstFrameWatched = false;
    bool m_profileReloadScheduled = false;
    bool m_realNameLoadScheduled = false;
    // A shown load error (the profile, the works or the orders) reloads once the service answers again.
    ReachabilityReload m_profileReload;
    ReachabilityReload m_worksReload;
    ReachabilityReload m_ordersReload;
};

} // namespace mz
