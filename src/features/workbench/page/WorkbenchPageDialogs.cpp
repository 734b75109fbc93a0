/*
 * Turns the page's dialog requests into the app's Qt Quick dialogs. A save request becomes a file
 * dialog with name filters and a start folder worked out here. A style request is split in two:
 * one part drives the gallery, the other the custom style form, and both go to a single open call.
 * Callers get the implementation through the provider at the end, typed as the abstract interface.
 */
#include "WorkbenchPageDialogs.h"

#include "core/async/SharedFuture.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/assets/ui/StyleDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace mz {

namespace {

// A label "Video" with extensions mp4 and mov gives "Video (*.mp4 *.mov)". Extensions must come
// without a leading dot, since "*." is put in front; the MIME types are not used.
QStringList nameFilters(const QList<WorkbenchSaveFileType>& types) {
    QStringList filters;
    for (const WorkbenchSaveFileType& type : types) {
        QStringList patterns;
        for (const QString& extension : type.extensions)
            patterns << QStringLiteral("*.") + extension;
        filters << QStringLiteral("%1 (%2)").arg(type.label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

// The platform can name a downloads folder that does not exist, hence the directory check before
// falling back to the home folder.
QUrl startFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return QUrl::fromLocalFile(downloads);
    return QUrl::fromLocalFile(QDir::homePath());
}

// Gives the delete callback a task to return when the request has no delete function; calling an
// empty std::function would throw.
QCoro::Task<bool> styleDialogsNotDeleted() {
    co_return false;
}

} // namespace

WorkbenchPageDialogs::~WorkbenchPageDialogs() = default;

QCoro::Task<std::optional<QString>> NoWorkbenchPageDialogs::chooseSavePath(QObject*, QString,
                                                                           QList<WorkbenchSaveFileType>) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> NoWorkbenchPageDialogs::pickImageModel(QObject*, QString,
                                                                          QList<WorkbenchImageModelRow>) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> QuickWorkbenchPageDialogs::chooseSavePath(QObject* context, QString suggestedName,
                                                                              QList<WorkbenchSaveFileType> types) {
    return chooseSaveFile(context, QStringLiteral("保存文件"), nameFilters(types), startFolder(), suggestedName);
}

QCoro::Task<std::optional<qint64>> QuickWorkbenchPageDialogs::pickImageModel(QObject*, QString,
                                                                             QList<WorkbenchImageModelRow>) {
    co_return std::nullopt;
}

void QuickWorkbenchPageDialogs::openStylePicker(QObject* context, WorkbenchStylePickerRequest request) {
    StyleGalleryRequest gallery;
    gallery.projectStyle = request.state.selectedStyle;
    gallery.currentStyleId = request.selectedStyleId;
    gallery.onSelected = request.selectStyle;
    // Holds its own copy of the delete function, because the gallery can call it after this
    // request is gone. The gallery's numeric id becomes decimal text, 42 to "42".
    gallery.onDelete = [remove = request.deleteStyle](qint64 styleId) -> QCoro::Task<bool> {
        return remove ? remove(QString::number(styleId)) : styleDialogsNotDeleted();
    };
    CustomStyleFormRequest form;
    form.onSubmit = request.createCustomStyle;
    form.uploadReferenceImage = request.uploadReference;
    QuickFileDialogPicker::Texts texts;
    texts.title = QStringLiteral("选择风格参考图");
    form.picker = std::make_shared<QuickFileDialogPicker>(std::move(texts));
    // The form can warn after the context item is destroyed; the QPointer then reads null instead
    // of dangling.
    QPointer<QObject> anchor(context);
    form.warn = [anchor](const QString& message) {
        showAppToast(anchor, AppToastMessage{AppFeedbackTone::warning, message});
    };
    openStyleGallery(context, request.scope, std::move(gallery), std::move(form));
}

const Provider<std::shared_ptr<WorkbenchPageDialogs>> workbenchPageDialogsProvider{
    "workbenchPageDialogsProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchPageDialogs> { return std::make_shared<QuickWorkbenchPageDialogs>(); }};

} // namespace mz
