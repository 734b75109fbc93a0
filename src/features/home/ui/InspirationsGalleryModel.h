#pragma once

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/home/controller/InspirationsListController.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The page of "/commercial": the works of the list state filtered by the search text at once (title, else creator
// name, lower-cased), the body's state and the cards' taps. The list grows by pages as the grid nears its end, and
// while a query is typed until the service has no page left, so a search covers every work (a page it asked that
// failed, with nothing found yet, shows as the error with its retry). A tap loads the work's detail from its own
// family; the card shows progress meanwhile and further taps are ignored. Nothing is shown once the page has gone.
class InspirationsGalleryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/commercial\" route")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(mz::KeyedListModel* works READ works CONSTANT)
    // "loading", "error", "empty" or "grid".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool emptyHintShown READ emptyHintShown NOTIFY changed)
    Q_PROPERTY(QString openingKey READ openingKey NOTIFY openingChanged)
    // A next page is loading; the last one failed with this message (empty when none did).
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(QString loadMoreError READ loadMoreError NOTIFY changed)

public:
    static constexpr double loadMoreDistance = 520;

    InspirationsGalleryModel(Scope& scope, QObject* parent = nullptr);
    ~InspirationsGalleryModel() override;

    QString query() const { return m_query; }
    void setQuery(const QString& text);
    KeyedListModel* works() const { return m_works; }
    QString status() const;
    QString errorMessage() const;
    bool emptyHintShown() const;
    QString openingKey() const { return m_opening; }
    // The works shown, in order.
    const QList<InspirationWork>& shown() const { return m_shown; }

    Q_INVOKABLE int columns(double width) const;
    Q_INVOKABLE QString compactCount(double count) const;
    Q_INVOKABLE void retry();
    // The grid is this far (logical pixels) from its end: near it, the next page of the list is asked.
    Q_INVOKABLE void scrolled(double remaining);
    // "加载失败，重试" under the grid: the failed next page again.
    Q_INVOKABLE void loadMore();
    bool loadingMore() const;
    QString loadMoreError() const;
    // The card of this work key was tapped; `context` is the page item.
    Q_INVOKABLE void open(const QString& workKey, QObject* context);

signals:
    void queryChanged();
    void changed();
    void openingChanged();

private:
    static QCoro::Task<> openWork(QPointer<InspirationsGalleryModel> self, Scope* scope, InspirationWorkRef ref,
                                  QString workKey, quint64 press, QPointer<QObject> context);
    void rebuild();
    // An error shown reloads once the service answers again.
    void armReload();
    // The failure of the next page a search asked, while the search found nothing to show yet; else empty.
    QString searchError() const;
    // A search looks at every work of the service: while a query is typed, the next pages are asked one by one.
    void continueSearch();

    Scope& m_scope;
    InspirationListState m_state;
    Subscription m_stateSubscription;
    std::shared_ptr<InspirationsListController> m_controller;
    QMetaObject::Connection m_pagingConnection;
    KeyedListModel* m_works;
    QString m_query;
    QList<InspirationWork> m_all;
    QList<InspirationWork> m_shown;
    QString m_opening;
    // A shown load error reloads once the service answers again.
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
