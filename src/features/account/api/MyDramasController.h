#pragma once

#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What the personal centre needs of the user's dramas, which the home feature owns. Until that feature provides
// its controller, myDramasControllerProvider gives PlaceholderMyDramasController; the home feature's controller
// implements this interface and the root scope overrides the provider with it.

// One work of the user as the profile page shows it.
struct MyDramaProject {
    qint64 projectId = 0;
    QString name;
    // The workbench step (1..4) its progress names, or none.
    std::optional<int> stepNumber;
    QString coverUrl;

    bool operator==(const MyDramaProject&) const = default;
    QString toString() const;
};

using MyDramaProjects = QList<MyDramaProject>;

class MyDramasController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MyDramasController() override;

    virtual LoadState<MyDramaProjects> state() const = 0;
    virtual bool hasMoreFlag() const = 0;
    virtual std::optional<QString> nextCursor() const = 0;
    virtual bool isLoadingMore() const = 0;

    // Reloads with the current filters.
    virtual QCoro::Task<> refresh() = 0;
    // Stores the filters, restarts paging and fetches the first page.
    virtual QCoro::Task<> reload(std::optional<QString> keyword = std::nullopt,
                                 std::optional<int> status = std::nullopt) = 0;
    // The next page, when there is one and none is loading.
    virtual QCoro::Task<> loadMore() = 0;

signals:
    // The state or any of the flags changed.
    void stateChanged();
};

// The controller's state and flags at one moment.
struct MyDramasSnapshot {
    LoadState<MyDramaProjects> state;
    // The has-more flag is set and a next-page cursor exists.
    bool hasMore = false;
    bool loadingMore = false;

    bool operator==(const MyDramasSnapshot&) const = default;
};

extern const Provider<std::shared_ptr<MyDramasController>> myDramasControllerProvider;
// The controller's snapshot, replaced whole on every change: watch this to follow it.
extern const Provider<MyDramasSnapshot> myDramasStateProvider;

} // namespace mz
