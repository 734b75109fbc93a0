#pragma once

#include "features/workbench/core/model/WorkbenchStep.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// What the blocking overlay shows: the task's title and the notice along the bottom.
struct ProgressOverlaySpec {
    QString title;
    QString notice;

    bool operator==(const ProgressOverlaySpec&) const = default;
    // "<title>，处理中": the overlay is one labelled element for assistive technology.
    QString accessibleLabel() const;
};

// The overlay of a blocking task.
ProgressOverlaySpec workbenchTaskOverlay(WorkbenchBlockingTask task);
// "<caption>，处理中".
QString processingScrimLabel(const QString& caption);

namespace overlayBarriers {
// Black at 86 % over the page for the blocking overlay, at 78 % over a busy card for the processing scrim.
inline constexpr unsigned blockingAlpha = 0xDB;
inline constexpr unsigned scrimAlpha = 0xC7;
} // namespace overlayBarriers

// The view's side of the blocking overlay: the task (its index in WorkbenchBlockingTask) in, texts and barrier out.
class WorkbenchTaskOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int task READ task WRITE setTask NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(QString barrierColor READ barrierColor CONSTANT)

public:
    using QObject::QObject;
    int task() const { return static_cast<int>(m_task); }
    void setTask(int task);
    QString title() const { return workbenchTaskOverlay(m_task).title; }
    QString notice() const { return workbenchTaskOverlay(m_task).notice; }
    QString accessibleLabel() const { return workbenchTaskOverlay(m_task).accessibleLabel(); }
    QString barrierColor() const;

signals:
    void changed();

private:
    WorkbenchBlockingTask m_task = WorkbenchBlockingTask::scriptGeneration;
};

// The view's side of the processing scrim: caption in, label, barrier and the scale that fits the compact animation
// into the area out. The subtitle (what the card shows, e.g. "场景：港口") has a row of its own below the animation,
// drawn over the barrier in the brand word's colour: beneath the barrier it would read at a fifth of its brightness.
class ProcessingScrimModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(QString barrierColor READ barrierColor CONSTANT)
    Q_PROPERTY(qreal padding READ padding CONSTANT)
    Q_PROPERTY(QString subtitleColor READ subtitleColor CONSTANT)
    Q_PROPERTY(int subtitleFontSize READ subtitleFontSize CONSTANT)

public:
    using QObject::QObject;
    const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption);
    QString accessibleLabel() const { return processingScrimLabel(m_caption); }
    QString barrierColor() const;
    qreal padding() const { return 4; }
    QString subtitleColor() const { return QStringLiteral("#F4F0E6"); }
    int subtitleFontSize() const { return 12; }
    // Scaled down (never up) so that the content fits the area inside the padding.
    Q_INVOKABLE qreal fitScale(qreal areaWidth, qreal areaHeight, qreal contentWidth, qreal contentHeight) const;

signals:
    void changed();

private:
    QString m_caption;
};

} // namespace mz
