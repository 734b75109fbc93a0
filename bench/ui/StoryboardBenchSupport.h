// What the storyboard board benchmarks share: the step's data before its storyboards and a shown window that makes
// the step's view.
#pragma once

#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace mz::bench {

// The loaded storyboard step of project 7 on script copy 3, in 9:16, with no storyboards yet.
inline StoryboardStepViewData storyboardStepView() {
    StoryboardStepViewData view;
    view.projectId = 7;
    view.currentScriptCopyId = 3;
    view.aspectRatio = QStringLiteral("9:16");
    view.storyboardDataLoading = false;
    return view;
}

// The item named `name` at or under `item`, shown or not.
inline QQuickItem* findStoryboardItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findStoryboardItem(child, name))
            return found;
    return nullptr;
}

// A shown window of a fixed size and the storyboard step's view as a component (named `url`) of an engine that finds
// the app's modules; `object` holds the view once made.
struct StoryboardStepWindow {
    QQmlEngine engine;
    QQuickWindow window;
    QQmlComponent component{&engine};
    QSizeF size;
    std::unique_ptr<QObject> object;

    StoryboardStepWindow(QSize windowSize, const QString& url) : size(windowSize) {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(windowSize);
        window.show();
        component.setData("import QtQuick\nimport Mozhou.Workbench.Storyboard\n"
                          "Rectangle { color: \"#171512\"; StoryboardStepView { objectName: \"view\"; anchors.fill: "
                          "parent } }\n",
                          QUrl(url));
    }

    // Makes the view over `model`, laid over the window; null, with the benchmark skipped, when it does not make.
    QQuickItem* open(benchmark::State& state, StoryboardStepViewModel* model) {
        object.reset(component.create());
        auto* root = qobject_cast<QQuickItem*>(object.get());
        if (!root) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return nullptr;
        }
        root->setParentItem(window.contentItem());
        root->setSize(size);
        findStoryboardItem(root, QStringLiteral("view"))->setProperty("viewModel", QVariant::fromValue(model));
        return root;
    }
};

} // namespace mz::bench
