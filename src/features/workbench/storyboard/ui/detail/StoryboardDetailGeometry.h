#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The columns of the detail dialog's body for a body width: three columns (script, stage, history) from 1100 on,
// else the script column beside a stage that carries the history strip.
struct StoryboardDetailColumns {
    bool threeColumns = false;
    qreal scriptWidth = 0;
    qreal stageWidth = 0;
    // 0 in the two-column form, where the history is a strip under the preview.
    qreal historyWidth = 0;

    bool operator==(const StoryboardDetailColumns&) const = default;
};
StoryboardDetailColumns storyboardDetailColumns(qreal bodyWidth);

// The desktop dialog from 600 on, the full-screen page below.
bool isStoryboardDetailDesktop(qreal width);

// The history covers as shown: the non-blank URLs in their order (the first is version 1).
QStringList storyboardDetailHistoryCovers(const QStringList& urls);

// The same rules for the views.
class StoryboardDetailGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    Q_INVOKABLE static bool isDesktop(qreal width) { return isStoryboardDetailDesktop(width); }
    Q_INVOKABLE static bool threeColumns(qreal w) { return storyboardDetailColumns(w).threeColumns; }
    Q_INVOKABLE static qreal scriptWidth(qreal w) { return storyboardDetailColumns(w).scriptWidth; }
    Q_INVOKABLE static qreal stageWidth(qreal w) { return storyboardDetailColumns(w).stageWidth; }
    Q_INVOKABLE static qreal historyWidth(qreal w) { return storyboardDetailColumns(w).historyWidth; }
};

} // namespace mz
