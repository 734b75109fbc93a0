/*
 * Opens a QML sheet over an item and turns its closing into an awaitable answer. The coroutine
 * builds the sheet with a fresh model, ties both to the opener by QObject parenting, and suspends
 * on a promise. A watcher owned by the sheet completes that promise, either from the closed signal
 * with the model's result or from its destructor with none.
 */
#include "features/workbench/widgets/settings/ShowModelSettingsSheet.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/widgets/settings/ModelSettingsSheetModel.h"

#include <QDebug>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace mz {

namespace {

const QByteArray sheetSource = QByteArrayLiteral("import Mozhou.Workbench.Widgets\n"
                                                 "ModelSettingsSheet {}\n");

// Answers once, when the sheet has closed (or went away with its opener), then lets the sheet go.
class ModelSettingsSheetWatcher : public QObject {
    Q_OBJECT

public:
    // The string-based connect is needed because closed() is known only through the sheet's
    // meta-object; here the sheet is a plain QObject.
    ModelSettingsSheetWatcher(QObject* sheet, ModelSettingsSheetModel* model,
                              SharedPromise<std::optional<VideoSettingsSelection>> promise)
        : QObject(sheet), m_sheet(sheet), m_model(model), m_promise(std::move(promise)) {
        connect(sheet, SIGNAL(closed()), this, SLOT(onClosed()));
    }
    // Also runs after onClosed(), so it relies on the promise keeping its first answer. When the
    // sheet is destroyed without closing, this is what wakes the waiting coroutine.
    ~ModelSettingsSheetWatcher() override { m_promise.complete(std::nullopt); }

public slots:
    void onClosed() {
        m_promise.complete(m_model ? m_model->result() : std::nullopt);
        // Deferred, because the sheet is still emitting closed() at this point.
        m_sheet->deleteLater();
    }

private:
    QObject* m_sheet;
    QPointer<ModelSettingsSheetModel> m_model;
    SharedPromise<std::optional<VideoSettingsSelection>> m_promise;
};

} // namespace

QCoro::Task<std::optional<VideoSettingsSelection>>
showModelSettingsSheet(QObject* context, WorkbenchModelOptions options, WorkbenchProjectContext settings) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(context);
    if (!engine || !item || !item->window())
        co_return std::nullopt;
    QQmlComponent component(engine);
    component.setData(sheetSource, QUrl());
    if (!component.isReady()) {
        qWarning().noquote() << "workbench.video_settings.sheet_unavailable" << component.errorString().trimmed();
        co_return std::nullopt;
    }
    // Parented to the opener at first, so it has an owner while the sheet is being created;
    // ownership passes to the sheet below.
    auto* model = new ModelSettingsSheetModel(std::move(options), settings, item);
    // Declared over the opener, so the sheet finds the opener's window and desktop scope and goes with it.
    QObject* sheet = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(model)}, {QStringLiteral("parent"), QVariant::fromValue(item)}});
    if (!sheet) {
        delete model;
        co_return std::nullopt;
    }
    sheet->setParent(item);
    model->setParent(sheet);
    SharedPromise<std::optional<VideoSettingsSelection>> promise;
    // Made before open() is called, so that even a sheet that closes at once is answered.
    new ModelSettingsSheetWatcher(sheet, model, promise);
    QMetaObject::invokeMethod(sheet, "open");
    const SharedFuture<std::optional<VideoSettingsSelection>> chosen = promise.future();
    // The opener may be destroyed during this wait, so neither `context` nor `item` may be used
    // after it.
    co_return co_await chosen;
}

} // namespace mz

#include "ShowModelSettingsSheet.moc"
