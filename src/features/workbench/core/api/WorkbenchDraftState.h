/*
 * Plain values compared field by field; a default state has empty texts, no style, limit 0 and
 * ratio 9:16.
 */
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// Equality covers both fields, so the same id under a new name counts as a change.
struct WorkbenchStyleRef {
    QString id;
    QString name;
    bool operator==(const WorkbenchStyleRef&) const = default;
};

// The unsaved project's fields that a local draft seeds.
struct WorkbenchDraftState {
    QString projectTitle;
    QString ideaText;
    QString pastedScriptText;
    int episodeLimit = 0;
    QString aspectRatio = QStringLiteral("9:16");
    std::optional<WorkbenchStyleRef> style;
    QList<WorkbenchStyleRef> styles;
    bool styleMissing = false;
    bool operator==(const WorkbenchDraftState&) const = default;
};

} // namespace mz
