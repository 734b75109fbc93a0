#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The ease-in-out cubic curve with control points (0.42, 0) and (0.58, 1), at t in [0, 1].
qreal brandEaseInOut(qreal t);
// The value of dot j (0, 1, 2) at the dots controller's value: rising for 40 % of the cycle, falling for the next
// 40 %, resting for the last 20 %, each dot 200 ms (of 1.4 s) after the one before.
qreal brandDotValue(int dot, qreal dotsValue);

// The state and maths of the brand loading animation. The view runs its two repeating controllers (shimmer 2 s,
// dots 1.4 s, both from 0 to 1) while `running`, writing their values here; everything drawn follows from them.
// With reduce motion asked for, both stand still (shimmer 0.5, dots 0.25) and the dots show at full size.
class BrandLoadingAnimationModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY metricsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY motionChanged)
    Q_PROPERTY(bool running READ running NOTIFY motionChanged)
    Q_PROPERTY(int shimmerDuration READ shimmerDuration CONSTANT)
    Q_PROPERTY(int dotsDuration READ dotsDuration CONSTANT)
    Q_PROPERTY(qreal shimmerValue READ shimmerValue WRITE setShimmerValue NOTIFY frameChanged)
    Q_PROPERTY(qreal dotsValue READ dotsValue WRITE setDotsValue NOTIFY frameChanged)
    Q_PROPERTY(qreal shimmerProgress READ shimmerProgress NOTIFY frameChanged)
    Q_PROPERTY(QList<qreal> dotScales READ dotScales NOTIFY frameChanged)
    Q_PROPERTY(QList<qreal> dotOpacities READ dotOpacities NOTIFY frameChanged)
    Q_PROPERTY(int brandFontSize READ brandFontSize NOTIFY metricsChanged)
    Q_PROPERTY(qreal brandLetterSpacing READ brandLetterSpacing NOTIFY metricsChanged)
    Q_PROPERTY(int brandGap READ brandGap NOTIFY metricsChanged)
    Q_PROPERTY(int lineWidth READ lineWidth NOTIFY metricsChanged)
    Q_PROPERTY(int lineHeight READ lineHeight NOTIFY metricsChanged)
    Q_PROPERTY(int lineGap READ lineGap NOTIFY metricsChanged)
    Q_PROPERTY(int captionFontSize READ captionFontSize NOTIFY metricsChanged)
    Q_PROPERTY(int captionGap READ captionGap NOTIFY metricsChanged)
    Q_PROPERTY(int dotGap READ dotGap NOTIFY metricsChanged)
    Q_PROPERTY(int dotDiameter READ dotDiameter NOTIFY metricsChanged)

public:
    explicit BrandLoadingAnimationModel(QObject* parent = nullptr);

    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    bool reduceMotion() const { return m_reduceMotion; }
    bool running() const { return m_running; }
    int shimmerDuration() const { return 2000; }
    int dotsDuration() const { return 1400; }

    qreal shimmerValue() const { return m_shimmer; }
    void setShimmerValue(qreal value);
    qreal dotsValue() const { return m_dots; }
    void setDotsValue(qreal value);

    qreal shimmerProgress() const;
    QList<qreal> dotScales() const;
    QList<qreal> dotOpacities() const;

    int brandFontSize() const { return m_compact ? 22 : 36; }
    qreal brandLetterSpacing() const { return m_compact ? 3 : 4; }
    int brandGap() const { return m_compact ? 10 : 16; }
    int lineWidth() const { return m_compact ? 44 : 60; }
    int lineHeight() const { return m_compact ? 2 : 3; }
    int lineGap() const { return m_compact ? 9 : 12; }
    int captionFontSize() const { return m_compact ? 11 : 13; }
    int captionGap() const { return m_compact ? 13 : 20; }
    int dotGap() const { return m_compact ? 6 : 8; }
    int dotDiameter() const { return m_compact ? 5 : 6; }

    // Reads the reduce-motion setting again (done at creation and on every change of it).
    void applySettings(bool reduceMotion);

signals:
    void metricsChanged();
    void motionChanged();
    void frameChanged();

private:
    qreal dotValue(int dot) const;

    bool m_compact = false;
    bool m_reduceMotion = false;
    bool m_running = false;
    qreal m_shimmer = 0;
    qreal m_dots = 0;
};

} // namespace mz
