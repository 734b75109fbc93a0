// The storyboard video settings controls offscreen: the two selects with their keys and labels, a duration chosen
// through the select's menu reaching the change handler, and the empty message without a usable model.
#include "support/TestSupport.h"

#include "VideoSettingsSupport.h"

#include "features/workbench/widgets/settings/StoryboardVideoSettingsControlsModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

// Walks the visual tree depth-first, testing an item before its children. An invisible match is
// passed over, so a null result means missing or hidden. A null start item also gives null.
QQuickItem* storyboardControlsFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = storyboardControlsFind(child, name))
            return found;
    return nullptr;
}

const QByteArray kStoryboardControlsScene = R"(
import QtQuick
import Mozhou.Workbench.Widgets

Rectangle {
    color: "#171512"
    property alias controls: controls
    StoryboardVideoSettingsControls {
        id: controls
        objectName: "controls"
        x: 16
        y: 16
    }
}
)";

} // namespace

class StoryboardVideoSettingsControlsViewTest : public QObject {
    Q_OBJECT

private slots:
    void selectsAndEmptyMessage() {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QStringList warnings;
        // Connected before the scene is created, so warnings raised while it loads are collected
        // as well as those from later binding updates.
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError>& list) {
            for (const QQmlError& warning : list)
                warnings << warning.toString();
        });
        QQuickWindow window;
        window.resize(720, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQmlComponent component(&engine);
        component.setData(kStoryboardControlsScene, QUrl(QStringLiteral("qrc:/tests/widgets/Controls.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        // This sets the visual parent only. The unique_ptr still owns the root and, being declared
        // after the window, deletes it first.
        root->setParentItem(window.contentItem());
        root->setSize(window.size());

        StoryboardVideoSettingsControlsModel model;
        QList<VideoSettingsSelection> changes;
        model.setChangeHandler([&changes](const VideoSettingsSelection& change) { changes.append(change); });
        // Id 0 matches none of the catalogue's models, so the controls have to resolve a model
        // themselves before a change can carry a usable id.
        model.setInputs(videoCatalogue(), videoContext(0, QStringLiteral("16:9"), QStringLiteral("1080p"), 99), true,
                        QStringLiteral("footer"));
        QQuickItem* controls = storyboardControlsFind(window.contentItem(), QStringLiteral("controls"));
        controls->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&model)));
        // Lets bindings and layout settle, because the selects are looked up and measured right
        // after.
        processEvents();
        QQuickItem* modelSelect = storyboardControlsFind(controls, QStringLiteral("storyboard-video-model-settings"));
        QQuickItem* durationSelect =
            storyboardControlsFind(controls, QStringLiteral("storyboard-video-duration-settings"));
        QVERIFY(modelSelect && durationSelect);
        // The gap is the second select's left edge minus the first one's right edge. This holds
        // only while both share a parent, as x is relative to it.
        QCOMPARE(durationSelect->x() - (modelSelect->x() + modelSelect->width()), 22.0);
        QVERIFY(storyboardControlsFind(controls, QStringLiteral("storyboard-video-model-settings-select"))
                    ->property("hint")
                    .toString()
                    .startsWith(QStringLiteral("视频模型：")));
        // A choice through the duration select reaches the handler with the model's resolved settings.
        QMetaObject::invokeMethod(
            durationSelect, "chosen",
            Q_ARG(QVariant, model.durationOptions().last().toMap().value(QStringLiteral("value"))));
        // Exactly one report: neither setInputs nor attaching the model to the controls may have
        // called the handler earlier.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].videoModelId, model.current().videoModelId);
        // The picture is for people to look at; the outcome of the test does not depend on it.
        window.grabWindow().save(outputDir() + QStringLiteral("/storyboard-video-settings-controls.png"));

        WorkbenchModelOptions none;
        // Without models the select must leave the visible tree. The lookup skips hidden items, so
        // hiding it is enough.
        model.setInputs(none, videoContext(0, {}, {}, 0), true, QStringLiteral("footer"));
        processEvents();
        QVERIFY(!storyboardControlsFind(controls, QStringLiteral("storyboard-video-model-settings")));
        // Checked last so that warnings from the switch to the empty state count too. The joined
        // list becomes the failure text.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

MZ_TEST(StoryboardVideoSettingsControlsViewTest)
#include "StoryboardVideoSettingsControlsViewTest.moc"
