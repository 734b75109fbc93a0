#pragma once

// Project values that the workbench state is built from and holds; the projects API reads them from the service.
#include "core/async/Clock.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace mz {

// The project's generation settings.
struct WorkbenchProjectContext {
    qint64 textModelId = 0;
    qint64 imageModelId = 0;
    qint64 videoModelId = 0;
    std::optional<qint64> styleId;
    QString videoRatio;
    QString videoResolution;
    int videoDuration = 0;

    bool operator==(const WorkbenchProjectContext&) const = default;
    QString toString() const;
};

// A script file uploaded for the first step.
struct WorkbenchInputFile {
    qint64 id = 0;
    QString name;
    qint64 size = 0;
    std::optional<TimePoint> expiresAt;

    bool operator==(const WorkbenchInputFile&) const = default;
    QString toString() const;
};

// The episode count asked for: a positive count or unset.
class WorkbenchEpisodeLimit {
public:
    WorkbenchEpisodeLimit() = default;
    static WorkbenchEpisodeLimit unset() { return {}; }
    // Throws ArgumentError for a count below 1.
    static WorkbenchEpisodeLimit of(int count);

    bool isSet() const { return m_count.has_value(); }
    std::optional<int> count() const { return m_count; }

    bool operator==(const WorkbenchEpisodeLimit&) const = default;
    QString toString() const;

private:
    std::optional<int> m_count;
};

// What opening a project needs.
struct WorkbenchProjectSnapshot {
    qint64 projectId = 0;
    QString title;
    WorkbenchStep progressStep = WorkbenchStep::script;
    int progressStepNumber = 1;
    WorkbenchStep resumeStep = WorkbenchStep::script;
    int resumeStepNumber = 1;
    qint64 projectVersion = 0;
    qint64 contextVersion = 0;
    WorkbenchProjectContext context;
    std::optional<qint64> inputVersion;
    std::optional<WorkbenchInputFile> inputFile;
    bool canUploadNewFile = true;
    std::optional<qint64> currentScriptCopyId;
    // The idea and its mentions the service stores with the project, when its input was read.
    QString ideaText;
    QList<QVariantMap> referencedAssets;

    bool operator==(const WorkbenchProjectSnapshot&) const = default;
    QString toString() const;
};

} // namespace mz
