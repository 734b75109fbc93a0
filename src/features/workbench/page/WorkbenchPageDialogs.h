#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace mz {

// One file type a save dialog offers.
struct WorkbenchSaveFileType {
    QString label;
    QStringList mimeTypes;
    QStringList extensions;

    bool operator==(const WorkbenchSaveFileType&) const = default;
};

// One row of the image model picker.
struct WorkbenchImageModelRow {
    // "workbench-asset-image-model-<id>".
    QString key;
    qint64 modelId = 0;
    QString name;
    bool checked = false;

    bool operator==(const WorkbenchImageModelRow&) const = default;
};

// What the style picker is opened with.
struct WorkbenchStylePickerRequest {
    WorkbenchState state;
    std::optional<qint64> selectedStyleId;
    std::function<void(const SelectedStyle& style)> selectStyle;
    // True when the service deleted the style.
    std::function<QCoro::Task<bool>(QString styleId)> deleteStyle;
    // The custom style form's submit: true when the style was created.
    std::function<QCoro::Task<bool>(QString name, QString prompt, std::optional<QString> referenceImageUrl,
                                    bool generateReferenceImage, std::optional<qint64> imageModelId)>
        createCustomStyle;
    // The form's reference image upload: the image's URL, or none without an uploader.
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes)> uploadReference;
    // The scope whose style catalog and gallery sections the dialogs show.
    Scope* scope = nullptr;
};

// The dialogs the page actions open. `context` is the item the dialog opens over (its window is the parent).
class WorkbenchPageDialogs {
public:
    virtual ~WorkbenchPageDialogs();
    // The path the user chose, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QObject* context, QString suggestedName,
                                                               QList<WorkbenchSaveFileType> types) = 0;
    // The id of the row tapped, or none when the dialog was closed.
    virtual QCoro::Task<std::optional<qint64>> pickImageModel(QObject* context, QString title,
                                                              QList<WorkbenchImageModelRow> rows) = 0;
    virtual void openStylePicker(QObject* context, WorkbenchStylePickerRequest request) = 0;
};

// Until the step screens bring their dialogs, the pickers close at once and no save location is offered.
class NoWorkbenchPageDialogs final : public WorkbenchPageDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QObject*, QString, QList<WorkbenchSaveFileType>) override;
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override;
    void openStylePicker(QObject*, WorkbenchStylePickerRequest) override {}
};

// The running app's: the save location through a QtQuick.Dialogs FileDialog made in the context item's engine and
// window (none when it cannot be made there); the style gallery of the assets step (its create opens the custom
// style form); the image model picker closes at once.
class QuickWorkbenchPageDialogs final : public WorkbenchPageDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QObject* context, QString suggestedName,
                                                       QList<WorkbenchSaveFileType> types) override;
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override;
    void openStylePicker(QObject* context, WorkbenchStylePickerRequest request) override;
};

extern const Provider<std::shared_ptr<WorkbenchPageDialogs>> workbenchPageDialogsProvider;

} // namespace mz
