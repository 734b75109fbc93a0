/*
 * Holds the rules that decide what the storyboard board shows, as functions without shared state.
 * Active regeneration tasks are laid over the stored statuses, placeholders stand in while the
 * first storyboards are awaited, and storyboardBoardGroups arranges both into episode groups. The
 * other functions choose chips, labels, column counts and pane sizes, and filter media URLs before
 * they are shown or played. Storyboards are matched to tasks by comparing the task's target id
 * with the storyboard id.
 */
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"

#include <QUrl>

#include <cmath>

namespace mz {

namespace {

// A task that names no script copy matches whichever copy is open. One that names a copy needs the
// same id, so it fails when scriptCopyId is empty.
bool storyboardBoardRulesMatches(const WorkbenchAiTaskRecord& task, qint64 projectId,
                                 std::optional<qint64> scriptCopyId) {
    return task.projectId == projectId && (!task.scriptCopyId || task.scriptCopyId == scriptCopyId) &&
           task.taskType == WorkbenchAiTaskType::storyboardRegeneration &&
           task.targetType == WorkbenchAiTaskTargetType::storyboard;
}

} // namespace

StoryboardStatusChip storyboardStatusChip(StoryboardStatus status) {
    const QColor muted(0xB9, 0xB1, 0xA3);
    switch (status) {
    case StoryboardStatus::pending:
    case StoryboardStatus::paused:
        return {QStringLiteral("待生成"), QStringLiteral("neutral"), QStringLiteral("image"), muted};
    case StoryboardStatus::generating:
        return {QStringLiteral("生成中"), QStringLiteral("info"), QStringLiteral("auto_awesome"),
                QColor(0x21, 0x96, 0xF3)};
    case StoryboardStatus::done:
        return {QStringLiteral("已完成"), QStringLiteral("success"), QStringLiteral("image"), muted};
    case StoryboardStatus::failed:
        return {QStringLiteral("生成失败"), QStringLiteral("danger"), QStringLiteral("error_outline"),
                QColor(0xE5, 0x39, 0x35)};
    }
    // Reached only for a value outside the cases above; the caller then gets a default chip.
    return {};
}

QList<WorkbenchV2Storyboard> applyActiveRegenerationStatus(std::optional<qint64> projectId,
                                                           std::optional<qint64> scriptCopyId,
                                                           const QList<WorkbenchV2Storyboard>& storyboards,
                                                           const QList<WorkbenchAiTaskRecord>& tasks) {
    if (!projectId)
        return storyboards;
    // Holds one status per storyboard id, since several tasks can target the same storyboard.
    QHash<QString, WorkbenchAiTaskStatus> byTarget;
    for (const WorkbenchAiTaskRecord& task : tasks) {
        if (!task.isActive() || !storyboardBoardRulesMatches(task, *projectId, scriptCopyId))
            continue;
        const auto known = byTarget.constFind(task.targetId);
        // Running wins over queued in either order: a queued task that comes after a running one
        // is skipped here, and a running task that comes after a queued one overwrites it below.
        if (task.status == WorkbenchAiTaskStatus::queued && known != byTarget.cend() &&
            *known == WorkbenchAiTaskStatus::running)
            continue;
        byTarget.insert(task.targetId, task.status);
    }
    if (byTarget.isEmpty())
        return storyboards;
    QList<WorkbenchV2Storyboard> out;
    out.reserve(storyboards.size());
    for (const WorkbenchV2Storyboard& storyboard : storyboards) {
        const auto found = byTarget.constFind(storyboard.id);
        if (found == byTarget.cend()) {
            out.append(storyboard);
            continue;
        }
        // Only the status is replaced, and in a copy, so the caller's list stays as it was. An
        // active task that is not running shows its storyboard as pending, whatever status was
        // stored.
        WorkbenchV2StoryboardChanges changes;
        changes.status =
            *found == WorkbenchAiTaskStatus::running ? StoryboardStatus::generating : StoryboardStatus::pending;
        out.append(storyboard.copyWith(changes));
    }
    return out;
}

// Maps a storyboard id to the id of its queued task. When several are queued for one storyboard
// the last in the list wins, and a running task for the same storyboard does not remove the entry.
QHash<QString, QString> queuedRegenerationTaskIds(std::optional<qint64> projectId, std::optional<qint64> scriptCopyId,
                                                  const QList<WorkbenchAiTaskRecord>& tasks) {
    QHash<QString, QString> out;
    if (!projectId)
        return out;
    for (const WorkbenchAiTaskRecord& task : tasks)
        if (task.status == WorkbenchAiTaskStatus::queued && !task.targetId.isEmpty() &&
            storyboardBoardRulesMatches(task, *projectId, scriptCopyId))
            out.insert(task.targetId, task.id);
    return out;
}

// Numbers episodes by ascending id, not by order of appearance. The map sorts and merges the ids
// first and is numbered in a second pass: ids 40, 12, 40 give 12 → 1 and 40 → 2.
QMap<qint64, int> episodeOrdinals(const QList<WorkbenchV2Storyboard>& storyboards) {
    QMap<qint64, int> out;
    for (const WorkbenchV2Storyboard& storyboard : storyboards)
        out.insert(storyboard.episodeId, 0);
    int ordinal = 0;
    for (auto it = out.begin(); it != out.end(); ++it)
        it.value() = ++ordinal;
    return out;
}

// Two is the least width, not a limit: 7 gives "07" and 123 stays "123".
QString storyboardTwoDigits(qint64 number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QList<WorkbenchV2Storyboard> pendingStoryboardPlaceholders(WorkbenchBusy busy,
                                                           const QList<WorkbenchV2Storyboard>& storyboards,
                                                           std::optional<int> expectedCount) {
    QList<WorkbenchV2Storyboard> out;
    if (busy != WorkbenchBusy::storyboard || !storyboards.isEmpty() || !expectedCount)
        return out;
    for (int n = 1; n <= *expectedCount; ++n) {
        WorkbenchV2Storyboard placeholder;
        placeholder.id = QStringLiteral("storyboard-pending-%1").arg(n);
        placeholder.episodeId = 1;
        placeholder.shotNo = n;
        placeholder.title = QStringLiteral("分镜") + storyboardTwoDigits(n);
        placeholder.visualDescription = n == 1 ? QStringLiteral("AI 正在拆分分镜…") : QStringLiteral("等待生成…");
        placeholder.status = n == 1 ? StoryboardStatus::generating : StoryboardStatus::pending;
        out.append(placeholder);
    }
    return out;
}

// Both prefixes are needed, as an id such as "storyboard-pending-1" does not start with
// "pending-".
bool isPendingStoryboardPlaceholder(const QString& storyboardId) {
    return storyboardId.startsWith(QLatin1String("storyboard-pending-")) ||
           storyboardId.startsWith(QLatin1String("pending-"));
}

// The order of the tests decides: a pending placeholder gets the queue text, and only one in
// another status reaches the placeholder text. A text comes back for finished storyboards too, so
// it does not tell whether work is running.
QString storyboardQueueLabel(const WorkbenchV2Storyboard& storyboard) {
    if (storyboard.status == StoryboardStatus::pending)
        return QStringLiteral("分镜排队中");
    if (isPendingStoryboardPlaceholder(storyboard.id))
        return QStringLiteral("正在生成分镜");
    if (!storyboard.coverUrl.isEmpty())
        return QStringLiteral("正在生成分镜视频");
    return QStringLiteral("正在重新生成分镜");
}

// Limits are inclusive and tested from the widest down. A width of 700 gives 3 columns, or 4 when
// compact.
int storyboardGridColumns(qreal width, bool compact) {
    if (compact)
        return width >= 600 ? 4 : 2;
    if (width >= 1180)
        return 5;
    if (width >= 900)
        return 4;
    if (width >= 680)
        return 3;
    if (width >= 440)
        return 2;
    return 1;
}

// Each limit belongs to the wider step: 899 gives 280 and 900 gives 320.
qreal storyboardPromptPanelWidth(qreal width) {
    if (width < 720)
        return 220;
    if (width < 900)
        return 280;
    if (width < 1100)
        return 320;
    return 440;
}

qreal storyboardPaneGap(qreal width) {
    return width < 1024 ? 18 : 24;
}

// A width that is not a number counts as wide; the comparison alone would be false for it.
bool isStoryboardWideWidth(qreal width) {
    return std::isnan(width) || width >= 600;
}

QString storyboardMediaUrl(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return {};
    return trimmed;
}

// Placeholders come first in a group of their own, then episodes in the order they first appear.
// As numbers follow the ids, episodes 40 and 12 in that order give groups numbered 2 and 1.
QList<StoryboardBoardGroup> storyboardBoardGroups(const QList<WorkbenchV2Storyboard>& effective,
                                                  const QList<WorkbenchV2Storyboard>& placeholders,
                                                  const QSet<QString>& active, bool wide) {
    QList<StoryboardBoardGroup> groups;
    if (!placeholders.isEmpty()) {
        StoryboardBoardGroup group;
        group.key = QStringLiteral("storyboard-group-placeholders");
        group.storyboards = placeholders;
        group.activeIds = active;
        // Marks each placeholder as active, so its card counts as processing even when its status
        // is pending.
        for (const WorkbenchV2Storyboard& placeholder : placeholders)
            group.activeIds.insert(placeholder.id);
        groups.append(group);
    }
    const QMap<qint64, int> ordinals = episodeOrdinals(effective);
    // Keeps positions rather than pointers, because appending a group may move the ones already in
    // the list.
    QHash<qint64, int> indexOf;
    for (const WorkbenchV2Storyboard& storyboard : effective) {
        auto found = indexOf.constFind(storyboard.episodeId);
        if (found == indexOf.cend()) {
            StoryboardBoardGroup group;
            group.key = QStringLiteral("storyboard-group-%1").arg(storyboard.episodeId);
            group.episodeNo = ordinals.value(storyboard.episodeId, int(storyboard.episodeId));
            group.activeIds = active;
            groups.append(group);
            found = indexOf.insert(storyboard.episodeId, int(groups.size()) - 1);
        }
        groups[*found].storyboards.append(storyboard);
    }
    // Gives the wide board a group with a header and no cards when there are no storyboards; the
    // narrow board gets none.
    if (wide && effective.isEmpty()) {
        StoryboardBoardGroup group;
        group.key = QStringLiteral("storyboard-group-empty");
        group.activeIds = active;
        groups.append(group);
    }
    return groups;
}

} // namespace mz
