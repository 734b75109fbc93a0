#include "AssetDetailHost.h"

#include "AssetDetailPanel.h"
#include "AssetVoicePicker.h"

#include "design/AppFocusReturn.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace mz {

namespace {

// Makes `type` of this module with `model` as its required property over the context's window; the item owns the
// model and is deleted later when `closed` fires.
template <class Model>
QQuickItem* assetDetailHostShow(QObject* context, const QByteArray& type, const char* property, Model* model) {
    auto* anchor = qobject_cast<QQuickItem*>(context);
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!anchor || !anchor->window() || !engine) {
        delete model;
        return nullptr;
    }
    QQmlComponent component(engine);
    component.setData("import Mozhou.Workbench.Assets\n" + type + " { anchors.fill: parent }\n", QUrl());
    QObject* made = component.isReady()
                        ? component.createWithInitialProperties({{QLatin1String(property), QVariant::fromValue(model)}})
                        : nullptr;
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        qWarning().noquote() << "assets.detail.dialog.unavailable" << component.errorString().trimmed();
        delete made;
        delete model;
        return nullptr;
    }
    QQuickItem* host = anchor->window()->contentItem();
    // A second press while the first one's dialog is up (a double click) opens nothing more.
    for (QQuickItem* shown : host->childItems()) {
        if (shown != item && shown->isVisible() && shown->objectName() == item->objectName()) {
            delete item;
            delete model;
            return shown;
        }
    }
    // The keyboard goes back to where it was (the control that opened the dialog) when the dialog closes.
    const QPointer<QQuickItem> opener = anchor->window()->activeFocusItem();
    const Qt::FocusReason reason = focusReturnReason(opener);
    item->setParentItem(host);
    item->setParent(host);
    model->setParent(item);
    // Gone from the screen at once; deleted once the press that closed it has returned.
    QObject::connect(model, &Model::closeRequested, item, [item, opener, reason] {
        item->setVisible(false);
        item->setEnabled(false);
        item->deleteLater();
        if (opener && opener->isVisible() && opener->isEnabled())
            opener->forceActiveFocus(reason);
    });
    item->forceActiveFocus(Qt::PopupFocusReason);
    return item;
}

} // namespace

QQuickItem* showAssetDetailDialog(QObject* context, AssetDetailPanel* panel) {
    return assetDetailHostShow(context, QByteArrayLiteral("AssetDetailDialog"), "panel", panel);
}

QQuickItem* showVoicePicker(QObject* context, QList<VoiceOption> voices,
                            std::function<void(const VoiceOption&)> chosen) {
    auto* picker = new AssetVoicePicker(std::move(voices), std::move(chosen));
    return assetDetailHostShow(context, QByteArrayLiteral("AssetVoicePickerDialog"), "picker", picker);
}

} // namespace mz
