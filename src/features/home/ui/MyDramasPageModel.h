#pragma once

#include "core/async/TimerSource.h"
#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/account/api/MyDramasController.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class DramasRepo;

// "/my-dramas": the filter chips and the debounced search over the shared dramas list, the grid's cards and
// columns, paging 360 px before the end and until the view is filled, and each card's open, rename and delete.
// The page never loads on opening (the shell refreshes the list). Every step after a wait checks that the page is
// still shown before it shows anything; a delete the service carried out is applied to the list and the stored
// session even when the page has gone meanwhile.
class MyDramasPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/my-dramas\" route")
    Q_PROPERTY(QString filter READ filter NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    // "loading", "error", "empty" or "grid".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // A later page failed with this message while the cards stay (empty when none did).
    Q_PROPERTY(QString loadMoreError READ loadMoreError NOTIFY changed)
    Q_PROPERTY(mz::KeyedListModel* projects READ projects CONSTANT)
    // The transient message (4 s), or empty.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    static constexpr std::chrono::milliseconds searchDebounce{300};
    static constexpr std::chrono::milliseconds messageDuration{4000};
    static constexpr qreal loadMoreDistance = 360;

    MyDramasPageModel(Scope& scope, QObject* parent = nullptr);
    ~MyDramasPageModel() override;

    QString filter() const { return m_filter; }
    QString searchText() const { return m_searchText; }
    QString status() const;
    QString errorMessage() const;
    KeyedListModel* projects() const { return m_projects; }
    QString message() const { return m_message; }

    // Cards per row for a grid of this width: 2 below 600, else floor((w + 20) / 320) within 2..6.
    Q_INVOKABLE static int columns(qreal width);
    // The status the list is reloaded with for a filter value ("all", "draft", "completed").
    static std::optional<QString> statusOf(const QString& filter);

    Q_INVOKABLE void selectFilter(const QString& value);
    Q_INVOKABLE void setSearchText(const QString& text);
    Q_INVOKABLE void retry();
    // "加载失败，重试" under the cards: the failed later page again.
    Q_INVOKABLE void retryMore();
    // The page became shown or hidden. A shown page's chips and search are what the list holds: a list another
    // screen reloaded with other filters is reloaded with the page's own.
    Q_INVOKABLE void setShown(bool shown);
    QString loadMoreError() const;
    // The grid scrolled: `remaining` is what is left to scroll below the view.
    Q_INVOKABLE void scrolled(qreal remaining);
    // After a frame of a non-empty grid: a view that the cards do not fill loads the next page.
    Q_INVOKABLE void laidOut(qreal maxScrollExtent);

    // `context` is the page item (the workbench entry needs it, and nothing shows once it has gone).
    Q_INVOKABLE void open(qint64 projectId, QObject* context);
    Q_INVOKABLE void rename(qint64 projectId, const QString& newName);
    Q_INVOKABLE void requestDelete(qint64 projectId);
    // The delete dialog's answer for the project it asked about.
    Q_INVOKABLE void answerDelete(qint64 projectId, bool confirmed);
    Q_INVOKABLE QString projectName(qint64 projectId) const;

signals:
    void filterChanged();
    void searchTextChanged();
    void changed();
    void messageChanged();
    // Ask the user with this text; the answer comes back through answerDelete.
    void deleteConfirmationRequested(qint64 projectId, const QString& text);

private:
    void apply();
    void alignFilters();
    void show(const QString& text);
    void reload();
    std::optional<MyDramaProject> find(qint64 projectId) const;
    static QCoro::Task<> runRename(QPointer<MyDramasPageModel> self, Scope* scope, qint64 projectId, QString name);
    static QCoro::Task<> runPreflight(QPointer<MyDramasPageModel> self, std::shared_ptr<DramasRepo> repo,
                                      qint64 projectId);
    static QCoro::Task<> runDelete(QPointer<MyDramasPageModel> self, Scope* scope, qint64 projectId, qint64 version);

    Scope& m_scope;
    std::shared_ptr<MyDramasController> m_dramas;
    KeyedListModel* m_projects;
    QString m_filter = QStringLiteral("all");
    QString m_searchText;
    // The search text the page last reloaded the list with.
    QString m_appliedSearch;
    bool m_shown = false;
    QString m_message;
    ScopedTimer m_debounce;
    ScopedTimer m_messageTimer;
    // The project whose delete dialog is open and the version its preflight gave.
    std::optional<std::pair<qint64, qint64>> m_pendingDelete;
    // A preflight on its way: a second press of 删除 meanwhile would ask again and stack a second confirmation.
    bool m_preflightRunning = false;
    QMetaObject::Connection m_connection;
    // While the list shows a load error: the reload once the service answers again.
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
