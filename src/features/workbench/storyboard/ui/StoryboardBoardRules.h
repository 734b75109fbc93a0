#pragma once

#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace mz {

// What a storyboard's status looks like on its card, its badge and the mobile overlay.
struct StoryboardStatusChip {
    QString label;
    // An `AppBadge` tone: "neutral", "info", "success" or "danger".
    QString tone;
    QString icon;
    QColor colour;

    bool operator==(const StoryboardStatusChip&) const = default;
};
StoryboardStatusChip storyboardStatusChip(StoryboardStatus status);

// The storyboards with the client's own running (generating) or queued (pending) regenerations laid over them;
// running wins over queued for one target. Unchanged without a project.
QList<WorkbenchV2Storyboard> applyActiveRegenerationStatus(std::optional<qint64> projectId,
                                                           std::optional<qint64> scriptCopyId,
                                                           const QList<WorkbenchV2Storyboard>& storyboards,
                                                           const QList<WorkbenchAiTaskRecord>& tasks);
// Storyboard id -> local task id of its queued regeneration (a later record wins); empty without a project.
QHash<QString, QString> queuedRegenerationTaskIds(std::optional<qint64> projectId, std::optional<qint64> scriptCopyId,
                                                  const QList<WorkbenchAiTaskRecord>& tasks);
// The distinct episode ids, ascending, mapped to 1, 2, 3, ...
QMap<qint64, int> episodeOrdinals(const QList<WorkbenchV2Storyboard>& storyboards);
// While a storyboard generation runs over no storyboard at all and the count is known: that many numbered
// stand-ins ("storyboard-pending-<n>"), the first generating.
QList<WorkbenchV2Storyboard> pendingStoryboardPlaceholders(WorkbenchBusy busy,
                                                           const QList<WorkbenchV2Storyboard>& storyboards,
                                                           std::optional<int> expectedCount);
bool isPendingStoryboardPlaceholder(const QString& storyboardId);

// The caption of a card's processing scrim.
QString storyboardQueueLabel(const WorkbenchV2Storyboard& storyboard);
// "01", "02", ..., "10".
QString storyboardTwoDigits(qint64 number);

// Columns of a card grid offered `width`: wide 5/4/3/2/1 from 1180/900/680/440, compact 4 from 600 else 2.
int storyboardGridColumns(qreal width, bool compact);
// The desktop workspace's prompt panel width and the gap between its panes.
qreal storyboardPromptPanelWidth(qreal width);
qreal storyboardPaneGap(qreal width);
// From 600 logical pixels on (or when the width is not a number) the wide layouts apply.
bool isStoryboardWideWidth(qreal width);

// A URL the service sent may reach an image or video element only when it is http(s); anything else is empty.
QString storyboardMediaUrl(const QString& url);

// One episode group of the board: its header number and its cards, with the ids that show the processing scrim.
struct StoryboardBoardGroup {
    // "storyboard-group-placeholders" or "storyboard-group-<episodeId>".
    QString key;
    int episodeNo = 1;
    QList<WorkbenchV2Storyboard> storyboards;
    QSet<QString> activeIds;

    bool operator==(const StoryboardBoardGroup&) const = default;
};

// The board's groups. Placeholders come first as their own group; then one group per episode in order of first
// appearance, headed by its ordinal. The wide board groups like the narrow one, so a header never names one episode
// over the cards of another; with no storyboard at all the wide board still shows the empty group of episode 1.
QList<StoryboardBoardGroup> storyboardBoardGroups(const QList<WorkbenchV2Storyboard>& effective,
                                                  const QList<WorkbenchV2Storyboard>& placeholders,
                                                  const QSet<QString>& active, bool wide);

} // namespace mz
