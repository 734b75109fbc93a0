/*
 * Draws the controller's newest frame as a scene graph texture. frameChanged leads to takeFrame(),
 * which stores the image, marks it dirty and asks for a repaint; updatePaintNode() then uploads it
 * and clears the mark. In the other direction the view tells the controller how many pixels it
 * needs and pauses it when hidden. The controller is held weakly, so it can disappear while the
 * view stays.
 */
#include "VideoView.h"

#include "features/workbench/widgets/video/VideoController.h"

#include "core/async/Detached.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace mz {

namespace {
// A pause that fails leaves the player as it was; there is nobody to tell.
QCoro::Task<void> videoViewPause(QPointer<VideoController> controller) {
    if (!controller || controller->isDisposed())
        co_return;
    try {
        auto pausing = controller->pause();
        co_await std::move(pausing);
    } catch (...) {
    }
}
} // namespace

VideoView::VideoView(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

VideoView::~VideoView() = default;

QObject* VideoView::controller() const {
    return m_controller.data();
}

void VideoView::setController(QObject* object) {
    // An object of another type casts to null and so clears the view like a null controller.
    auto* controller = qobject_cast<VideoController*>(object);
    if (controller == m_controller)
        return;
    disconnect(m_frameConnection);
    m_controller = controller;
    if (controller)
        m_frameConnection = connect(controller, &VideoController::frameChanged, this, &VideoView::takeFrame);
    // Read before m_frame is replaced, so that hasFrameChanged is emitted just when the answer
    // differs.
    const bool had = hasFrame();
    m_frame = controller ? controller->frame() : QImage();
    m_frameDirty = true;
    sendSizeHint();
    update();
    emit controllerChanged();
    if (had != hasFrame())
        emit hasFrameChanged();
}

void VideoView::setAspectRatio(double ratio) {
    if (qFuzzyCompare(ratio, m_aspectRatio))
        return;
    m_aspectRatio = ratio;
    update();
    emit aspectRatioChanged();
}

void VideoView::takeFrame() {
    if (!m_controller)
        return;
    const bool had = hasFrame();
    m_frame = m_controller->frame();
    m_frameDirty = true;
    update();
    if (had != hasFrame())
        emit hasFrameChanged();
}

void VideoView::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged && !data.boolValue && m_controller && m_controller->state().playing)
        runDetached(QStringLiteral("video-view-hidden"), videoViewPause(m_controller));
}

void VideoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    sendSizeHint();
    update();
}

void VideoView::sendSizeHint() {
    if (!m_controller)
        return;
    // The hint is in device pixels: a 200x100 picture at a ratio of 2 asks for 400x200. Without a
    // window the ratio is taken as 1.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    m_controller->setFrameSizeHint((pictureRect().size() * dpr).toSize());
}

// The ratio comes from the first source above 0: the property, the controller's state, the frame
// itself, and finally 1, which also keeps the division below away from zero.
QRectF VideoView::pictureRect() const {
    double ratio = m_aspectRatio;
    if (ratio <= 0 && m_controller)
        ratio = m_controller->state().aspectRatio();
    if (ratio <= 0 && !m_frame.isNull())
        ratio = static_cast<double>(m_frame.width()) / m_frame.height();
    if (ratio <= 0)
        ratio = 1.0;
    const QSizeF box = size();
    QSizeF picture(box.width(), box.width() / ratio);
    // Full width is tried first. A 400x100 box at ratio 2 would need a height of 200, so the
    // picture becomes 200x100 and starts at x = 100.
    if (picture.height() > box.height())
        picture = QSizeF(box.height() * ratio, box.height());
    return QRectF(QPointF((box.width() - picture.width()) / 2, (box.height() - picture.height()) / 2), picture);
}

// Qt calls this on the render thread while the GUI thread is blocked, which is why the members can
// be read here without a lock.
QSGNode* VideoView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_frame.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // Owning the texture makes the node delete the previous one when a new frame replaces it.
        node->setOwnsTexture(true);
        // A new node has no texture, even if the current frame was already uploaded to an earlier
        // node.
        m_frameDirty = true;
    }
    if (m_frameDirty) {
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_frameDirty = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setRect(pictureRect());
    return node;
}

} // namespace mz
