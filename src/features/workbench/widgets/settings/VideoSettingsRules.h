#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mz {

// The four video settings of a project or a shot, as chosen by the user.
struct VideoSettingsSelection {
    int videoDuration = 0;
    qint64 videoModelId = 0;
    QString videoRatio;
    QString videoResolution;

    bool operator==(const VideoSettingsSelection&) const = default;
    QString toString() const;
};

// The video models that offer a ratio, a quality and a duration, in catalogue order: only these can be chosen in
// the panel.
QList<WorkbenchModelOption> completeVideoModels(const WorkbenchModelOptions& options);

// `value` when the list is empty or holds it, else the list's first entry.
QString pickListedOrFirst(const QStringList& list, const QString& value);

// `seconds` when the model lists no durations or lists them; else the model's listed default; else its first.
int pickVideoDuration(const WorkbenchModelOption& model, int seconds);

// The model's default duration when it lists it, else its first duration (0 with none).
int defaultOrFirstDuration(const WorkbenchModelOption& model);

// The settings fitted to `models` (which must not be empty): the settings' model or the first one, and the ratio,
// resolution and duration that model offers, the settings' own where it offers them.
VideoSettingsSelection normalizeVideoSettings(const QList<WorkbenchModelOption>& models,
                                              const WorkbenchProjectContext& settings);

// The settings' four values as they are.
VideoSettingsSelection videoSettingsOf(const WorkbenchProjectContext& settings);

// The one-line description under a model's name, picked from the name.
QString videoModelBlurb(const QString& modelName);

// The frame an aspect-ratio tile draws: "portrait", "landscape" or "square".
QString videoRatioFrame(const QString& ratio);

} // namespace mz
