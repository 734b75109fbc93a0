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

// Every module the non-native file dialog imports: Qt 6.4 crashes opening it when one is missing.
const QByteArray dialogModulesProbe = QByteArrayLiteral("import Qt.labs.folderlistmodel\n"
                                                        "import QtQuick\n"
                                                        "import QtQuick.Controls\n"
                                                        "import QtQuick.Controls.impl\n"
                                                        "import QtQuick.Dialogs\n"
                                                        "import QtQuick.Dialogs.quickimpl\n"
                                                        "import QtQuick.Layouts\n"
                                                        "QtObject {}\n");

const QByteArray saveDialogSource = QByteArrayLiteral("import QtQuick.Dialogs\n"
                                                      "FileDialog {\n"
                                                      "    fileMode: FileDialog.SaveFile\n"
                                                      "    title: \"保存文件\"\n"
                                                      "    acceptLabel: \"保存\"\n"
                                                      "    rejectLabel: \"取消\"\n"
                                                      "}\n");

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

QUrl startFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return QUrl::fromLocalFile(downloads);
    return QUrl::fromLocalFile(QDir::homePath());
}

QCoro::Task<bool> styleDialogsNotDeleted() {
    co_return false;
}

} // namespace

// Completes the promise once with the dialog's answer, then lets the dialog go.
class SaveDialogWatcher : public QObject {
    Q_OBJECT

public:
    SaveDialogWatcher(QObject* dialog, SharedPromise<std::optional<QString>> promise)
        : QObject(dialog), m_dialog(dialog), m_promise(std::move(promise)) {
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    }
    ~SaveDialogWatcher() override { m_promise.complete(std::nullopt); }

public slots:
    void onAccepted() {
        const QUrl url = m_dialog->property("selectedFile").toUrl();
        if (url.isLocalFile())
            m_promise.complete(url.toLocalFile());
        finish();
    }
    void onRejected() { finish(); }

private:
    void finish() {
        m_promise.complete(std::nullopt);
        m_dialog->deleteLater();
    }

    QObject* m_dialog;
    SharedPromise<std::optional<QString>> m_promise;
};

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
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(context);
    if (!engine || !item || !item->window())
        co_return std::nullopt;
    QQmlComponent probe(engine);
    probe.setData(dialogModulesProbe, QUrl());
    QQmlComponent component(engine);
    if (probe.isReady())
        component.setData(saveDialogSource, QUrl());
    if (!probe.isReady() || !component.isReady()) {
        qWarning().noquote() << "workbench.page.save_dialog.unavailable"
                             << (probe.isReady() ? component.errorString() : probe.errorString()).trimmed();
        co_return std::nullopt;
    }
    const QUrl folder = startFolder();
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("nameFilters"), nameFilters(types)},
         {QStringLiteral("currentFolder"), folder},
         {QStringLiteral("selectedFile"), QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(suggestedName))},
         {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(item->window()))}});
    if (!dialog)
        co_return std::nullopt;
    dialog->setParent(item);
    SharedPromise<std::optional<QString>> promise;
    new SaveDialogWatcher(dialog, promise);
    QMetaObject::invokeMethod(dialog, "open");
    const SharedFuture<std::optional<QString>> chosen = promise.future();
    co_return co_await chosen;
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
    gallery.onDelete = [remove = request.deleteStyle](qint64 styleId) -> QCoro::Task<bool> {
        return remove ? remove(QString::number(styleId)) : styleDialogsNotDeleted();
    };
    CustomStyleFormRequest form;
    form.onSubmit = request.createCustomStyle;
    form.uploadReferenceImage = request.uploadReference;
    QuickFileDialogPicker::Texts texts;
    texts.title = QStringLiteral("选择风格参考图");
    form.picker = std::make_shared<QuickFileDialogPicker>(std::move(texts));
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

#include "WorkbenchPageDialogs.moc"
