#include "AssetDetailHost.h"

#include "AssetDetailPanel.h"
#include "AssetVoicePicker.h"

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
    item->setParentItem(host);
    item->setParent(host);
    model->setParent(item);
    // Gone from the screen at once; deleted once the press that closed it has returned.
    QObject::connect(model, &Model::closeRequested, item, [item] {
        item->setVisible(false);
        item->setEnabled(false);
        item->deleteLater();
    });
    item->forceActiveFocus();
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
