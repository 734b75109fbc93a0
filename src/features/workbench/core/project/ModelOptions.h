#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

// One model of the catalogue. Ratios and qualities exist for image and video models, durations for video models.
struct WorkbenchModelOption {
    qint64 modelId = 0;
    QString name;
    QMap<QString, qint64> points;
    QStringList aspectRatios;
    QStringList qualities;
    QList<int> durations;
    std::optional<int> defaultDuration;

    // A video model can be chosen only when it offers a ratio and a quality to go with it.
    bool offersRatioAndQuality() const { return !aspectRatios.isEmpty() && !qualities.isEmpty(); }
    bool operator==(const WorkbenchModelOption&) const = default;
};

struct WorkbenchModelDefaults {
    qint64 textModelId = 0;
    qint64 imageModelId = 0;
    qint64 videoModelId = 0;
    QString videoRatio;
    QString videoResolution;
    int videoDuration = 0;
    std::optional<qint64> styleId;

    bool operator==(const WorkbenchModelDefaults&) const = default;
};

// The models the service offers. Every family holds at least one model, and at least one video model offers a
// ratio and a quality.
struct WorkbenchModelOptions {
    WorkbenchModelDefaults defaults;
    QList<WorkbenchModelOption> textModels;
    QList<WorkbenchModelOption> imageModels;
    QList<WorkbenchModelOption> videoModels;

    bool operator==(const WorkbenchModelOptions&) const = default;
};

} // namespace mz
