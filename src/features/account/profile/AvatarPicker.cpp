/*
 * Lets the user choose an image in a Qt Quick file dialog and hands the choice to a waiting
 * coroutine. pickImage builds the dialog from inline QML in the engine of the asking item, and
 * FileDialogWatcher turns its accepted or rejected signal, or its destruction, into one answer on
 * a shared promise. A cancelled, non-local or impossible choice comes back as nullopt.
 */
#include "features/account/profile/AvatarPicker.h"

#include "core/async/SharedFuture.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace mz {

namespace {

// For "png" and "jpg" the result is "图片 (*.png *.jpg)".
QString nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("图片 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Completes the promise once with the dialog's answer, then lets the dialog go.
class FileDialogWatcher : public QObject {
    Q_OBJECT

public:
    FileDialogWatcher(QObject* dialog, SharedPromise<std::optional<PickedFile>> promise)
        : QObject(dialog), m_dialog(dialog), m_promise(std::move(promise)) {
        // Connected by signal name because the dialog is created from QML and is known here just
        // as a QObject.
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    }
    // The watcher is the dialog's child, so this also runs when the dialog is destroyed
    // unanswered; without it the coroutine would wait for ever.
    ~FileDialogWatcher() override { m_promise.complete(std::nullopt); }

public slots:
    void onAccepted() {
        const QUrl url = m_dialog->property("selectedFile").toUrl();
        // Any other address falls through to finish(), which answers with no file.
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            m_promise.complete(PickedFile{path, std::nullopt, QFileInfo(path).fileName()});
        }
        finish();
    }
    void onRejected() { finish(); }

private:
    void finish() {
        // After an accepted local file this is a second completion, so the code relies on the
        // first answer standing.
        m_promise.complete(std::nullopt);
        // Deferred because this runs inside a signal of the dialog itself.
        m_dialog->deleteLater();
    }

    QObject* m_dialog;
    SharedPromise<std::optional<PickedFile>> m_promise;
};

QCoro::Task<std::optional<PickedFile>> awaitChoice(QObject* dialog) {
    SharedPromise<std::optional<PickedFile>> promise;
    // Created before the dialog opens so that no answer is missed; the dialog owns and deletes it.
    new FileDialogWatcher(dialog, promise);
    QMetaObject::invokeMethod(dialog, "open");
    co_return co_await promise.future();
}

} // namespace

AvatarFilePicker::~AvatarFilePicker() = default;

QCoro::Task<std::optional<PickedFile>> QuickFileDialogPicker::pickImage(QObject* context, QStringList extensions) {
    QQmlEngine* engine = qmlEngine(context);
    auto* item = qobject_cast<QQuickItem*>(context);
    // The window is needed below as the dialog's parent window, so an item not yet in one cannot
    // ask.
    if (!engine || !item || !item->window())
        co_return std::nullopt;
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick.Dialogs\nFileDialog { fileMode: FileDialog.OpenFile }"),
                      QUrl());
    // Qt 6.4 crashes creating a component that is not ready (QtQuick.Dialogs missing, for one).
    if (!component.isReady())
        co_return std::nullopt;
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("nameFilters"), QStringList{nameFilter(extensions)}},
         {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(item->window()))}});
    if (!dialog)
        co_return std::nullopt;
    // Ties the dialog to the item: if the screen goes while it is open, the dialog is deleted too
    // and the watcher ends the wait.
    dialog->setParent(item);
    auto choosing = awaitChoice(dialog);
    co_return co_await std::move(choosing);
}

const Provider<std::shared_ptr<AvatarFilePicker>> avatarFilePickerProvider{
    "avatarFilePickerProvider",
    [](Ref&) -> std::shared_ptr<AvatarFilePicker> { return std::make_shared<QuickFileDialogPicker>(); }};

} // namespace mz

#include "AvatarPicker.moc"
