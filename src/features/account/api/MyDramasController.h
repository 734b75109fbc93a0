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

// What the personal centre needs of the user's dramas, which the home feature owns: the home feature's controller
// implements this interface and the root scope overrides myDramasControllerProvider with it. Without that override
// the provider fails to build.

enum class DramaWorkflowStep { script, assets, storyboard, preview, unknown };
// The step's number (1..4) that a card shows as its progress; none for `unknown`.
std::optional<int> dramaWorkflowStepNumber(DramaWorkflowStep step);
QString toString(DramaWorkflowStep step);

enum class DramaLifecycleStatus { draft, completed };
QString toString(DramaLifecycleStatus status);

struct MyDramaProgress {
    DramaWorkflowStep workflowStep = DramaWorkflowStep::unknown;
    DramaLifecycleStatus lifecycleStatus = DramaLifecycleStatus::draft;

    bool operator==(const MyDramaProgress&) const = default;
};

// One project of the signed-in user as its list delivers it (only the list parser makes one).
struct MyDramaProject {
    qint64 projectId = 0;
    // Trimmed, not blank.
    QString name;
    // As received; none for the default cover or a blank address.
    std::optional<QString> coverUrl;
    MyDramaProgress progress;
    // Unix seconds, 0 or more.
    qint64 updatedAt = 0;
    int episodeCount = 0;
    // The workbench step (1..4) the project reopens at.
    int resumeStep = 1;

    bool operator==(const MyDramaProject&) const = default;
    std::optional<int> stepNumber() const { return dramaWorkflowStepNumber(progress.workflowStep); }
    QString toString() const;
};

using MyDramaProjects = QList<MyDramaProject>;

// A card's update time: local "2025/3/7   09:05" (month and day without leading zeros), or "--" when none is known.
QString dramaUpdatedText(qint64 updatedAt);

class MyDramasController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MyDramasController() override;

    virtual LoadState<MyDramaProjects> state() const = 0;
    virtual bool hasMoreFlag() const = 0;
    virtual std::optional<QString> nextCursor() const = 0;
    virtual bool isLoadingMore() const = 0;
    // The keyword and status the list was last loaded with, and whether it was ever loaded.
    virtual std::optional<QString> heldKeyword() const { return std::nullopt; }
    virtual std::optional<QString> heldStatus() const { return std::nullopt; }
    virtual bool wasStarted() const { return false; }

    // Reloads with the current filters.
    virtual QCoro::Task<> refresh() = 0;
    // Stores the filters, restarts paging and fetches the first page.
    virtual QCoro::Task<> reload(std::optional<QString> keyword = std::nullopt,
                                 std::optional<QString> status = std::nullopt) = 0;
    // The next page, when there is one and none is loading.
    virtual QCoro::Task<> loadMore() = 0;
    // Drops the project's card from a shown list.
    virtual void removeProject(qint64 projectId) = 0;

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
