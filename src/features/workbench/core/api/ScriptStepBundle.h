#pragma once

#include "features/workbench/core/model/WorkbenchState.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;

namespace mz {

class DraftTextController;

// What the script screen shows, taken from the state, the step's drafts and the model options at each rebuild.
struct ScriptStepViewData {
    WorkbenchBusy busy = WorkbenchBusy::none;
    std::optional<qint64> projectId;
    WorkbenchEpisodeLimit episodeLimit;
    // The script-idea draft's current value.
    QString ideaText;
    QList<QVariantMap> ideaReferences;
    // The script-text draft's current text, and the committed text of the state.
    QString scriptDraftText;
    QString scriptText;
    std::optional<WorkbenchBlockingTask> blockingTask;
    // A script task is set and still pending.
    bool regenerationPending = false;
    std::optional<WorkbenchModelOptions> modelOptions;
    bool modelOptionsLoading = false;
    bool modelOptionsFailed = false;
    std::optional<WorkbenchProjectContext> projectContext;
    bool contextSaving = false;
    std::optional<qint64> contextVersion;
    QString styleLabel;
    std::optional<WorkbenchInputFile> inputFile;
    bool canUploadNewFile = true;
    bool scriptFileBusy = false;
    std::optional<qint64> inputVersion;

    bool operator==(const ScriptStepViewData&) const = default;
};

// The video settings chosen together in the video picker.
struct ScriptVideoSettings {
    QString videoModelId;
    QString ratio;
    QString resolution;
    int duration = 0;

    bool operator==(const ScriptVideoSettings&) const = default;
};

// What the script screen can ask of the page. Each callback reads the page's controller when it runs; a callback
// that is not set does nothing.
struct ScriptStepActions {
    std::function<void(const QString& text)> editIdeaText;
    std::function<void(const QList<QVariantMap>& references)> setIdeaReferences;
    std::function<void(const QString& text)> editScriptText;
    std::function<void()> generateScript;
    std::function<void()> polishScript;
    std::function<void()> continueToAssets;
    std::function<void(const QString& fileName, const QByteArray& bytes)> createProjectFromUpload;
    std::function<void()> removeScriptFile;
    std::function<void(const QString& modelId)> selectTextModel;
    std::function<void(const QString& modelId)> selectImageModel;
    std::function<void(const ScriptVideoSettings& settings)> selectVideoSettings;
    std::function<void()> reloadModelOptions;
    // The dialog context is the item the style picker opens over (its window and size class).
    std::function<void(QObject* dialogContext)> openStylePicker;
};

// The script step's bundle: its view data, its actions and the two text fields the page's draft autosave holds
// (the idea and the pasted script). The page owns the controllers; they outlive every bundle built from them.
struct ScriptStepBundle {
    ScriptStepViewData view;
    ScriptStepActions actions;
    DraftTextController* ideaField = nullptr;
    DraftTextController* scriptField = nullptr;
};

} // namespace mz
