/*
 * Drives the profile page: it mirrors the profile, the saving flag and the personal centre's state
 * into properties and list models, and turns page events into detached tasks. Data comes in
 * through applyProfile and applyCentre; the view names such as "loading" or "error" are derived
 * from the mirrored states at each read. Actions go out through centre() or the profile notifier,
 * and new data returns by the same subscriptions. Loads set off by frames or scrolling need
 * m_shown, which attachView sets and detachView clears. Saving and the avatar change are
 * coroutines that may outlive the page.
 */
#include "features/account/profile/ProfilePageController.h"
#include "core/text/DisplayFormat.h"

#include "features/account/profile/OrderDetailController.h"

#include "features/account/api/AccountProjectOpener.h"
#include "features/account/api/AvatarPicker.h"
#include "features/account/session/MaskPhone.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <algorithm>

#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace mz {

using ProfilePageControllerSelf = QPointer<ProfilePageController>;

namespace {

// The tab ids selectTab accepts; it ignores other text.
const QString infoTab = QStringLiteral("info");
const QString worksTab = QStringLiteral("works");
const QString ordersTab = QStringLiteral("orders");
const QStringList avatarExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("webp")};

QString toneName(AppBadgeTone tone) {
    return memberName(tone);
}

// The cards' rows, keyed by the order's id.
QList<KeyedListModel::Row> orderRows(const Orders& orders) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(orders.size());
    for (const Order& order : orders) {
        // Blankness is judged on the trimmed text, but a name that is not blank is shown as it
        // came. The serial number below follows the same rule.
        const QString title = order.packageName.trimmed().isEmpty() ? QStringLiteral("加购包订单") : order.packageName;
        const QString serial = order.transactionNo.trimmed().isEmpty() ? QStringLiteral("--") : order.transactionNo;
        // The values stand in the order of the role names given to m_orders in the constructor: a
        // new column has to go into both lists at the same place. An order without a pay time
        // passes 0 to formatOrderTime.
        rows.append(KeyedListModel::Row{
            QString::number(order.id),
            {order.id, order.orderNo, title, payMethodLabel(order.payType), QStringLiteral("流水号: ") + serial,
             QStringLiteral("下单: ") + formatOrderTime(order.createdAt),
             QStringLiteral("支付: ") + formatOrderTime(order.payTime.value_or(0)),
             QStringLiteral("¥") + formatCents(order.amountCents), orderStatusLabel(order.status),
             orderStatusTone(order.status), invoiceStatusLabel(order.invoiceStatus),
             invoiceStatusTone(order.invoiceStatus)}});
    }
    return rows;
}

} // namespace

// Empty for a missing or blank date. A text that cannot be parsed is returned trimmed but
// otherwise as sent, without the joining words.
QString formatJoinDate(const std::optional<QString>& createdAt) {
    const QString text = createdAt.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    if (const std::optional<QDateTime> time = parseServiceTime(text))
        return formatDate(*time) + QStringLiteral(" 加入墨舟");
    return text;
}

// The service's own status name wins over the built-in label, while the tone depends on the status
// code alone. A verified status named "  " trims to nothing and so gives "已认证" in the success
// tone.
RealNameBadgeInfo RealNameBadgeInfo::of(const RealNameStatus& status) {
    RealNameBadgeInfo info;
    info.status = status;
    const QString name = status.statusName.trimmed();
    switch (status.status) {
    case RealNameStatus::verified:
        info.label = name.isEmpty() ? QStringLiteral("已认证") : name;
        info.tone = AppBadgeTone::success;
        break;
    case RealNameStatus::rejected:
        info.label = name.isEmpty() ? QStringLiteral("认证驳回") : name;
        info.tone = AppBadgeTone::danger;
        break;
    // Takes every other code, so an unknown status is shown as not verified.
    default:
        info.label = name.isEmpty() ? QStringLiteral("未实名认证") : name;
        info.tone = AppBadgeTone::warning;
        break;
    }
    return info;
}

namespace {

QString notAnImageMessage() {
    return QStringLiteral("所选文件不是有效的图片，请重新选择");
}

QString pickerUnavailableMessage() {
    return QStringLiteral("无法打开图片选择窗口，请稍后重试");
}

bool decodesAsImage(const AvatarFile& file) {
    // Bytes win over the path: if they are there but do not decode, the file at the path is not
    // tried.
    if (file.bytes)
        return !QImage::fromData(*file.bytes).isNull();
    if (!file.path)
        return false;
    QImageReader reader(*file.path);
    // The content decides instead of the extension, so a PNG named .jpg still passes.
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

} // namespace

// Static coroutines on a QPointer: the page can be closed during a wait, so after each co_await,
// and in the handlers too, `self` is tested before a toast is shown.
struct ProfilePageController::Ops {
    static QCoro::Task<> save(ProfilePageControllerSelf self) {
        // updateName expects a name that is trimmed and not empty; both are settled here.
        const QString name = self->m_name->text().trimmed();
        if (name.isEmpty()) {
            self->toast(AppFeedbackTone::warning, QStringLiteral("用户名不能为空"));
            co_return;
        }
        // The shared pointer stays in the coroutine, so the notifier outlives the wait even if the
        // page goes.
        auto notifier = self->m_scope->read(userProfileNotifierProvider);
        bool saved = false;
        try {
            auto saving = notifier->updateName(name);
            saved = co_await std::move(saving);
        } catch (...) {
            if (self && self->isShown())
                self->toast(AppFeedbackTone::error, QStringLiteral("保存失败，请稍后重试"));
            co_return;
        }
        // Only the toast is dropped when the page was left; the notifier has already handled the
        // result.
        if (!self || !self->isShown())
            co_return;
        if (saved) {
            self->toast(AppFeedbackTone::success, QStringLiteral("保存成功"));
            co_return;
        }
        // updateName answers with a bare bool, so the reason is looked up in the profile state,
        // where the notifier puts a failure's message. A change refused because another is running
        // sets no error of its own, hence the general text.
        const auto& state = self->m_profile;
        self->toast(AppFeedbackTone::error, state.isError() && !state.message.isEmpty()
                                                ? state.message
                                                : QStringLiteral("保存失败，请稍后重试"));
    }

    static QCoro::Task<> changeAvatar(ProfilePageControllerSelf self) {
        try {
            auto picker = self->m_scope->read(avatarFilePickerProvider);
            auto picking = picker->pickImage(self->m_view, avatarExtensions);
            const std::optional<PickedFile> picked = co_await std::move(picking);
            // No file picked ends quietly, without a toast.
            if (!self || !self->isShown() || !picked)
                co_return;
            const bool hasPath = picked->path && !picked->path->isEmpty();
            if (!picked->bytes && !hasPath)
                co_return;
            AvatarFile file;
            // A "data:" address is no file path, so such a pick has to bring its bytes. Without
            // them the file ends up with neither path nor bytes, fails decodesAsImage and gets the
            // message for an invalid image.
            if (hasPath && !picked->path->startsWith(QLatin1String("data:")))
                file.path = picked->path;
            file.bytes = picked->bytes;
            file.name = picked->name;
            // A file that only bears an image's name would be uploaded and then show nothing.
            if (!decodesAsImage(file)) {
                self->toast(AppFeedbackTone::error, notAnImageMessage());
                co_return;
            }
            auto notifier = self->m_scope->read(userProfileNotifierProvider);
            auto uploading = notifier->uploadAvatar(file);
            const bool uploaded = co_await std::move(uploading);
            if (!self || !self->isShown())
                co_return;
            if (uploaded)
                self->toast(AppFeedbackTone::success, QStringLiteral("头像更新成功"));
            else
                self->toast(AppFeedbackTone::error, QStringLiteral("头像上传失败，请重试"));
        } catch (const AvatarPickerUnavailable&) {
            // Nothing was uploaded: an upload failure would send the user looking in the wrong place.
            if (self && self->isShown())
                self->toast(AppFeedbackTone::error, pickerUnavailableMessage());
        } catch (...) {
            // Reached by whatever else is thrown, by the picker as well as by the upload.
            if (self && self->isShown())
                self->toast(AppFeedbackTone::error, QStringLiteral("头像上传失败，请稍后重试"));
        }
    }
};

ProfilePageController::ProfilePageController(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_name(new AppTextController(this)), m_works(new ProfileWorksModel(this)),
      m_orders(new KeyedListModel({"orderId", "orderNumber", "title", "payMethod", "serialText", "createdText",
                                   "paidText", "amountText", "statusText", "statusTone", "invoiceText", "invoiceTone"},
                                  this)) {
    // The callbacks capture `this`, so the subscriptions are held as members of the page.
    m_profileSubscription = scope.listen<LoadState<UserProfile>>(
        userProfileProvider,
        [this](const LoadState<UserProfile>&, const LoadState<UserProfile>& next) { applyProfile(next); });
    m_savingSubscription = scope.listen<bool>(profileSavingProvider, [this](const bool&, const bool& next) {
        if (next == m_saving)
            return;
        m_saving = next;
        emit changed();
    });
    m_centreSubscription = scope.listen<PersonalCentreState>(
        personalCentreStateProvider,
        [this](const PersonalCentreState&, const PersonalCentreState& next) { applyCentre(next); });
    // The callbacks report changes; the values that hold right now are fetched here by hand. This
    // comes last because the apply methods use the models and the name field made above.
    m_saving = scope.read(profileSavingProvider);
    applyCentre(scope.read(personalCentreStateProvider));
    applyProfile(scope.read(userProfileProvider));
}

ProfilePageController::~ProfilePageController() = default;

void ProfilePageController::applyProfile(const LoadState<UserProfile>& state) {
    m_profile = state;
    // The field follows the loaded name only when that name changes, so what the user typed stays put across
    // reloads and other updates of the page.
    if (m_profile.value && m_profile.value->nickname != m_shownNickname) {
        // Starts unset, so the first profile always fills the field. Later, with "abc" loaded and
        // "abcd" typed, a reload that brings "abc" again leaves the typed text; a profile that
        // brings another name replaces it.
        m_shownNickname = m_profile.value->nickname;
        m_name->setText(*m_shownNickname);
    }
    QPointer<ProfilePageController> self(this);
    // Runs after m_profile is replaced, because body() has to judge the new state. The callback
    // may fire long after this call, hence the QPointer.
    reloadWhenServiceReturns(m_profileReload, *m_scope, body() == QLatin1String("error"), [self] {
        if (self)
            self->retry();
    });
    emit changed();
}

void ProfilePageController::applyCentre(const PersonalCentreState& state) {
    m_centre = state;
    // A state without a list empties the model; the view name tells whether that means loading, an
    // error or no works.
    m_works->setWorks(m_centre.myDramas.value.value_or(MyDramaProjects()));
    m_orders->apply(orderRows(m_centre.orders.value.value_or(Orders())));
    QPointer<ProfilePageController> self(this);
    // Works and orders fail separately, so each has its own reload handle and retry.
    reloadWhenServiceReturns(m_worksReload, *m_scope, worksView() == QLatin1String("error"), [self] {
        if (self)
            self->retryWorks();
    });
    reloadWhenServiceReturns(m_ordersReload, *m_scope, ordersView() == QLatin1String("error"), [self] {
        if (self)
            self->retryOrders();
    });
    emit changed();
}

std::shared_ptr<PersonalCentreNotifier> ProfilePageController::centre() const {
    // Read from the scope at each use instead of being stored, so callers get the notifier the
    // scope holds at that moment.
    return m_scope->read(personalCentreNotifierProvider);
}

void ProfilePageController::toast(AppFeedbackTone tone, const QString& text) {
    m_scope->read(appToastPresenterProvider)(m_view.data(), AppToastMessage{tone, text});
}

QString ProfilePageController::body() const {
    // The value is tested before the error: a failed save that kept the previous profile, or a
    // reload over a shown one, stays on "content".
    if (m_profile.value)
        return QStringLiteral("content");
    if (m_profile.isError())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

QString ProfilePageController::errorMessage() const {
    // Can be filled while body() is "content", after a failed change that kept the profile.
    return m_profile.isError() ? m_profile.message : QString();
}

QString ProfilePageController::nickname() const {
    return m_profile.value ? m_profile.value->nickname : QString();
}

QString ProfilePageController::uidText() const {
    if (!m_profile.value)
        return {};
    const auto& userNo = m_profile.value->userNo;
    // Falls back to the account id when the number is missing or empty: id "42" without a number
    // gives "UID:42".
    return QStringLiteral("UID:") + (userNo && !userNo->isEmpty() ? *userNo : m_profile.value->id);
}

QString ProfilePageController::avatarUrl() const {
    return m_profile.value ? m_profile.value->avatar.value_or(QString()) : QString();
}

QString ProfilePageController::phoneText() const {
    // Masked whether the profile came from the service or from the cache (which keeps only the masked form).
    if (!m_profile.value || !m_profile.value->phone || m_profile.value->phone->trimmed().isEmpty())
        return QString();
    return maskPhoneNumber(*m_profile.value->phone);
}

// "2024-05-01" has 10 characters and is a valid ISO date, so it is shown as a day; "2024-05-01
// 08:30:00" is longer and, once parsed, is shown with its time. A missing date gives "--", and a
// text that cannot be parsed is shown as sent.
QString ProfilePageController::registeredText() const {
    const QString text = m_profile.value ? m_profile.value->createdAt.value_or(QString()).trimmed() : QString();
    const std::optional<QDateTime> time = parseServiceTime(text);
    if (text.isEmpty())
        return QStringLiteral("--");
    if (!time)
        return text;
    // A day without a time is shown as the day.
    const bool dayOnly = text.size() == 10 && QDate::fromString(text, Qt::ISODate).isValid();
    return dayOnly ? formatDate(*time) : formatDateTime(*time);
}

QString ProfilePageController::joinLine() const {
    return m_profile.value ? formatJoinDate(m_profile.value->createdAt) : QString();
}

RealNameBadgeInfo ProfilePageController::badge() const {
    // The centre's status is loaded on its own and wins over the copy inside the profile, which
    // serves until then. With neither, a default RealNameStatus is used.
    if (m_centre.realNameStatus.value)
        return RealNameBadgeInfo::of(*m_centre.realNameStatus.value);
    return RealNameBadgeInfo::of(m_profile.value ? m_profile.value->realNameStatus : RealNameStatus());
}

QString ProfilePageController::badgeTone() const {
    return toneName(badge().tone);
}

QString ProfilePageController::badgeAccessibleLabel() const {
    return badge().label + QStringLiteral("，查看实名认证状态");
}

QString ProfilePageController::worksView() const {
    const auto& works = m_centre.myDramas;
    // Goes by the kind of state, so a list held beside an error is not shown. ordersView goes by
    // the list itself.
    if (works.isError())
        return QStringLiteral("error");
    if (!works.isData())
        return QStringLiteral("loading");
    return works.value->isEmpty() ? QStringLiteral("empty") : QStringLiteral("data");
}

QString ProfilePageController::worksError() const {
    return m_centre.myDramas.isError() ? m_centre.myDramas.message : QString();
}

QString ProfilePageController::ordersView() const {
    const auto& orders = m_centre.orders;
    // An error that still holds a list (a refused invoice request) shows the list; the form tells the refusal.
    if (orders.isError() && !orders.value)
        return QStringLiteral("error");
    // Also the answer before the first refresh, which starts when the orders tab is selected.
    if (!orders.value)
        return QStringLiteral("loading");
    return orders.value->isEmpty() ? QStringLiteral("empty") : QStringLiteral("data");
}

QString ProfilePageController::ordersError() const {
    // Uses the same condition as the "error" case of ordersView, so no message is left over while
    // a list is shown.
    return m_centre.orders.isError() && !m_centre.orders.value ? m_centre.orders.message : QString();
}

void ProfilePageController::ordersFrameShown(bool canScroll) {
    // A list too short to scroll cannot set off scrolled(), so further pages are asked for here.
    // With three orders in a tall window, the next page is loaded after the frame, and so on until
    // the list can scroll or nothing more is left.
    if (!m_shown || m_tab != ordersTab || canScroll)
        return;
    if (m_centre.ordersHasMore && !m_centre.ordersLoadingMore)
        runDetached(QStringLiteral("profile_page.fill_orders"), centre()->loadMoreOrders());
}

OrderDetailController* ProfilePageController::openOrderDetail(qint64 orderId, QObject* owner) {
    // One order at a time: null while another is open, and also when the id is not in the list now
    // held.
    if (m_openOrder)
        return nullptr;
    // A copy of the list, so `found` stays valid until the controller is made, even if m_centre is
    // replaced meanwhile.
    const Orders listed = m_centre.orders.value.value_or(Orders());
    const auto found =
        std::find_if(listed.begin(), listed.end(), [orderId](const Order& o) { return o.id == orderId; });
    if (found == listed.end())
        return nullptr;
    m_openOrder = orderId;
    QPointer<ProfilePageController> self(this);
    auto toast = [self](AppFeedbackTone tone, const QString& text) {
        // The detail may outlive the page's visit; its messages are dropped once the page is
        // detached.
        if (self && self->m_shown)
            self->toast(tone, text);
    };
    auto centreNow = centre();
    auto* detail = new OrderDetailController(centreNow, *found, centreNow->invoiceRequestsEnabled(), toast, owner);
    // Keeps the QML engine from collecting the returned object; its lifetime is left to the C++
    // side.
    QQmlEngine::setObjectOwnership(detail, QQmlEngine::CppOwnership);
    return detail;
}

void ProfilePageController::orderDetailClosed() {
    // Has to follow each opened detail: until then openOrderDetail returns null.
    m_openOrder.reset();
}

void ProfilePageController::attachView(QQuickItem* view) {
    m_view = view;
    m_shown = true;
    // Without a view the page counts as shown, but no visit or first frame is watched.
    if (!view)
        return;
    // The shell keeps the page between visits: each visit opens on the details tab as the first one did, so the
    // header shows the real-name badge again instead of keeping the tab the last visit ended on.
    connect(view, &QQuickItem::visibleChanged, this, [this]() {
        // Guards against the signal that comes with hiding, and against selecting a tab that is
        // already open.
        if (m_view && m_view->isVisible() && m_tab != infoTab)
            selectTab(infoTab);
    });
    // The page is often created before it joins a window: wait for the window, then for its next frame.
    auto watchFirstFrame = [this](QQuickWindow* window) {
        // windowChanged also reports null when the item leaves its window. The flag keeps a later
        // move to another window from setting up a second wait.
        if (!window || m_firstFrameWatched)
            return;
        m_firstFrameWatched = true;
        // frameSwapped may be emitted on the render thread; with `this` as the receiver, the
        // default connection type queues the call to the controller's own thread.
        connect(window, &QQuickWindow::frameSwapped, this, &ProfilePageController::firstFrameShown,
                Qt::SingleShotConnection);
        // A window with nothing to redraw may swap no frame, so one is requested after the
        // connection is in place.
        window->update();
    };
    if (view->window())
        watchFirstFrame(view->window());
    else
        connect(view, &QQuickItem::windowChanged, this, watchFirstFrame);
}

void ProfilePageController::detachView() {
    // Ends the loads set off by frames and scrolling, and the toasts of tasks still running; the
    // tasks themselves go on.
    m_shown = false;
    m_view = nullptr;
}

void ProfilePageController::firstFrameShown() {
    if (!m_shown)
        return;
    // Set before the task starts, so the reload runs once per controller however often this is
    // called. Waiting for the frame lets a profile that is already there be drawn first.
    if (!m_profileReloadScheduled) {
        m_profileReloadScheduled = true;
        runDetached(QStringLiteral("profile_page.reload_profile"), centre()->reloadProfile());
    }
    // If another tab was open at the first frame, this load is still due; selectTab calls here
    // again when the details tab is chosen.
    if (m_tab == infoTab && !m_realNameLoadScheduled) {
        m_realNameLoadScheduled = true;
        runDetached(QStringLiteral("profile_page.load_real_name"), centre()->reloadRealNameStatus());
    }
}

void ProfilePageController::selectTab(const QString& tab) {
    if (tab != infoTab && tab != worksTab && tab != ordersTab)
        return;
    // Remembered before m_tab changes, as the works branch below needs it. Choosing the open tab
    // again emits nothing.
    const bool arrived = tab != m_tab;
    if (arrived) {
        m_tab = tab;
        emit selectedTabChanged();
        emit changed();
    }
    // Refreshes on each selection, even when the tab is already open; the works refresh only on
    // arrival.
    if (tab == ordersTab) {
        runDetached(QStringLiteral("profile_page.refresh_orders"), centre()->refreshOrders());
    } else if (tab == worksTab && arrived) {
        // Each time the tab is shown again: the works may have changed elsewhere meanwhile. The list shown stays
        // until the new one lands.
        m_scope->read(uiDispatcherProvider)->post([self = QPointer<ProfilePageController>(this)]() {
            // Posted work runs later, when the page may be gone or detached, so both are tested
            // again.
            if (self && self->m_shown)
                runDetached(QStringLiteral("profile_page.refresh_works"), self->centre()->refreshMyDramas());
        });
    } else if (tab == infoTab) {
        firstFrameShown();
    }
}

void ProfilePageController::retry() {
    // Serves the page's retry and the automatic one from applyProfile alike.
    runDetached(QStringLiteral("profile_page.retry_profile"), centre()->reloadProfile());
}

void ProfilePageController::retryWorks() {
    runDetached(QStringLiteral("profile_page.retry_works"), centre()->refreshMyDramas());
}

void ProfilePageController::retryOrders() {
    runDetached(QStringLiteral("profile_page.retry_orders"), centre()->refreshOrders());
}

void ProfilePageController::scrolled(double distanceToEnd) {
    // The distance turns negative when the list is dragged past its end; it is raised to 0, so -30
    // counts as being at the end. From loadMoreWithin upwards nothing is loaded.
    if (!m_shown || std::max(0.0, distanceToEnd) >= loadMoreWithin)
        return;
    // Scroll events come in bursts: the loading flag keeps them from asking again while a page is
    // on its way.
    if (m_tab == worksTab && m_centre.myDramasHasMore && !m_centre.myDramasLoadingMore)
        runDetached(QStringLiteral("profile_page.more_works"), centre()->loadMoreMyDramas());
    else if (m_tab == ordersTab && m_centre.ordersHasMore && !m_centre.ordersLoadingMore)
        runDetached(QStringLiteral("profile_page.more_orders"), centre()->loadMoreOrders());
}

void ProfilePageController::worksFrameShown(bool canScroll) {
    // The counterpart of ordersFrameShown: it fills a works list that is too short to scroll.
    if (!m_shown || m_tab != worksTab || canScroll)
        return;
    if (m_centre.myDramasHasMore && !m_centre.myDramasLoadingMore)
        runDetached(QStringLiteral("profile_page.fill_works"), centre()->loadMoreMyDramas());
}

void ProfilePageController::save() {
    runDetached(QStringLiteral("profile_page.save"), saveNow());
}

// Returned as a task so that a caller can await the end; save() runs the same work detached.
QCoro::Task<> ProfilePageController::saveNow() {
    return Ops::save(ProfilePageControllerSelf(this));
}

void ProfilePageController::changeAvatar() {
    runDetached(QStringLiteral("profile_page.change_avatar"), changeAvatarNow());
}

QCoro::Task<> ProfilePageController::changeAvatarNow() {
    return Ops::changeAvatar(ProfilePageControllerSelf(this));
}

void ProfilePageController::openWork(int row) {
    const MyDramaProjects& works = m_works->works();
    // The row comes from the view and may be out of date after the list was replaced, so a row
    // outside the list is ignored.
    if (row < 0 || row >= works.size())
        return;
    const MyDramaProject& work = works.at(row);
    auto open = m_scope->read(accountProjectOpenerProvider);
    // A work without a step number opens at step 1. The title is trimmed before it is handed over.
    runDetached(QStringLiteral("profile_page.open_work"),
                open(m_view.data(), work.name.trimmed(), work.projectId, work.stepNumber().value_or(1), false));
}

RealNameAuthDialogController* ProfilePageController::createRealNameDialog() {
    // Goes by the same status as the badge, so a user shown as verified gets the dialog for
    // reading only, and everyone else the one for submitting.
    const auto mode = badge().status.isVerified() ? RealNameAuthDialogMode::readonly : RealNameAuthDialogMode::submit;
    // The page is the parent: releaseDialog knows its own dialogs by that, and one that is not
    // released goes with the page.
    return new RealNameAuthDialogController(*m_scope, mode, this);
}

void ProfilePageController::releaseDialog(QObject* dialogController) {
    // Null and objects with another parent are left alone. The deletion is deferred because the
    // call may come from a handler of the dialog that is still running.
    if (dialogController && dialogController->parent() == this)
        dialogController->deleteLater();
}

} // namespace mz
