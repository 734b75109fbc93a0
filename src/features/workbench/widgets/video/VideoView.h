#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>

namespace mz {

class VideoController;

// Shows the frames of one controller, fitted inside the item at the controller's aspect ratio (or `aspectRatio`
// when set above 0). A texture of the newest picture; works with the OpenGL and the software scene graph. A view
// that stops being visible (its page or step hidden behind another) pauses its controller; nothing resumes by itself.
class VideoView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
public:
    explicit VideoView(QQuickItem* parent = nullptr);
    ~VideoView() override;

    QObject* controller() const;
    void setController(QObject* controller);
    double aspectRatio() const { return m_aspectRatio; }
    void setAspectRatio(double ratio);
    bool hasFrame() const { return !m_frame.isNull(); }

signals:
    void controllerChanged();
    void aspectRatioChanged();
    void hasFrameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void takeFrame();
    void sendSizeHint();
    QRectF pictureRect() const;

    QPointer<VideoController> m_controller;
    QMetaObject::Connection m_frameConnection;
    double m_aspectRatio = 0;
    QImage m_frame;
    bool m_frameDirty = false;
};

} // namespace mz
