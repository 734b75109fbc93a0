#pragma once

#include "features/workbench/core/session/WorkbenchRuntimeScope.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstddef>

namespace mz {

enum class WorkbenchDraftKind { projectTitle, scriptIdea, scriptText, regenerationPrompt };
QString toString(WorkbenchDraftKind kind);

// Names one draft: what is drafted, for which project (or draft) and hydration.
struct WorkbenchDraftKey {
    WorkbenchRuntimeScope scope;
    qint64 resourceId = 0;
    WorkbenchDraftKind kind = WorkbenchDraftKind::projectTitle;

    // The key of a kind in a scope; the resource is the scope's project id.
    static WorkbenchDraftKey of(const WorkbenchRuntimeScope& scope, WorkbenchDraftKind kind);

    bool operator==(const WorkbenchDraftKey&) const = default;
    QString toString() const;
};

size_t qHash(const WorkbenchDraftKey& key, size_t seed = 0);

// The value of one draft: its text and, for the idea, the reference maps of its assets. Qt's containers copy by
// value, so a value that enters the registry cannot be changed from outside; maps compare by content whatever the
// order their keys were inserted in.
struct WorkbenchDraftValue {
    QString text;
    QList<QVariantMap> parts;

    bool operator==(const WorkbenchDraftValue&) const = default;
};

struct WorkbenchDraftEntry {
    // The value last saved (or seeded).
    WorkbenchDraftValue baseline;
    // The value being edited.
    WorkbenchDraftValue current;
    // Local edits since seeding.
    int revision = 0;

    bool isUnsaved() const { return !(current == baseline); }
    bool operator==(const WorkbenchDraftEntry&) const = default;
};

} // namespace mz
