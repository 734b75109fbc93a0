/*
 * Creates the gallery and custom style dialogs from QML and ties each to its model. Each opener
 * makes the model, starts its subscription, then passes it to styleDialogsCreate(), which takes
 * ownership whether or not a dialog results. On success the window's content item owns the dialog
 * and the dialog owns the model, so deleting the dialog frees both.
 */
#include "StyleDialogs.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace mz {

namespace {

// The dialog of `file` over `context` with `model` (which it then owns); null when it cannot be made.
QObject* styleDialogsCreate(QObject* context, const QString& file, QObject* model) {
    auto* item = qobject_cast<QQuickItem*>(context);
    QQmlEngine* engine = item ? qmlEngine(item) : nullptr;
    if (!engine || !item->window()) {
        // The model has no parent yet, so each failure path must delete it here.
        delete model;
        return nullptr;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Mozhou/Workbench/Assets/") + file));
    QObject* dialog = component.isReady()
                          ? component.createWithInitialProperties(
                                {{QStringLiteral("model"), QVariant::fromValue(model)},
                                 {QStringLiteral("parent"), QVariant::fromValue(item->window()->contentItem())}})
                          : nullptr;
    if (!dialog) {
        qWarning().noquote() << "assets.style_dialog.unavailable" << component.errorString().trimmed();
        delete model;
        return nullptr;
    }
    // The "parent" property above only places the dialog visually; this QObject parent makes it go
    // with the window's content item.
    dialog->setParent(item->window()->contentItem());
    model->setParent(dialog);
    // Keeps the QML garbage collector from deleting the dialog while it is open.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    QMetaObject::invokeMethod(dialog, "open");
    return dialog;
}

} // namespace

StyleGalleryModel* openStyleGallery(QObject* context, Scope* scope, StyleGalleryRequest gallery,
                                    CustomStyleFormRequest form) {
    QPointer<QObject> anchor(context);
    // A caller's own onCreate wins. The default one captures `scope` as a plain pointer, so the
    // scope must outlive the gallery.
    if (!gallery.onCreate) {
        gallery.onCreate = [anchor, scope, form]() {
            if (anchor)
                openCustomStyleForm(anchor, scope, form);
        };
    }
    auto* model = new StyleGalleryModel(std::move(gallery));
    model->followSections(scope);
    QObject* dialog = styleDialogsCreate(context, QStringLiteral("StyleGalleryDialog.qml"), model);
    // styleDialogsCreate() has already deleted the model here, so it must not be touched.
    if (!dialog)
        return nullptr;
    QObject::connect(model, &StyleGalleryModel::closeRequested, dialog, &QObject::deleteLater, Qt::QueuedConnection);
    return model;
}

CustomStyleFormModel* openCustomStyleForm(QObject* context, Scope* scope, CustomStyleFormRequest form) {
    auto* model = new CustomStyleFormModel(std::move(form));
    model->followCatalog(scope);
    QObject* dialog = styleDialogsCreate(context, QStringLiteral("CustomStyleDialog.qml"), model);
    if (!dialog)
        return nullptr;
    // Queued, so close() finishes before the dialog, and the model with it, is scheduled for
    // deletion.
    QObject::connect(model, &CustomStyleFormModel::closeRequested, dialog, &QObject::deleteLater, Qt::QueuedConnection);
    return model;
}

} // namespace mz
