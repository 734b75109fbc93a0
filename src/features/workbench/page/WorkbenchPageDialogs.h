#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/WorkbenchState.h"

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
    std::function<void(const QString& styleId)> deleteStyle;
    std::function<void()> openCustomStyleEditor;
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
// window (none when it cannot be made there); the pickers are the step screens' and close at once until then.
class QuickWorkbenchPageDialogs final : public WorkbenchPageDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QObject* context, QString suggestedName,
                                                       QList<WorkbenchSaveFileType> types) override;
    QCoro::Task<std::optional<qint64>> pickImageModel(QObject*, QString, QList<WorkbenchImageModelRow>) override;
    void openStylePicker(QObject*, WorkbenchStylePickerRequest) override {}
};

extern const Provider<std::shared_ptr<WorkbenchPageDialogs>> workbenchPageDialogsProvider;

} // namespace mz
