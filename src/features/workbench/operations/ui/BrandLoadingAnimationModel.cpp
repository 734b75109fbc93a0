/*
 * Computes the frames of a loading animation, a shimmer and three dots, from two progress values
 * set from outside. The setters store raw values and the getters ease them on reading. Under
 * reduced motion the getters return fixed values, whatever is stored.
 */
#include "BrandLoadingAnimationModel.h"

#include "AccessibilitySettings.h"

#include <cmath>

namespace mz {

qreal brandEaseInOut(qreal t) {
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // x(s) = 3(1-s)^2 s 0.42 + 3(1-s) s^2 0.58 + s^3 rises monotonically: bisect for x(s) = t, then read y(s).
    const auto bezier = [](qreal s, qreal p1, qreal p2) {
        const qreal u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    qreal low = 0;
    qreal high = 1;
    // Forty halvings leave an interval of 2^-40, about 1e-12.
    for (int i = 0; i < 40; ++i) {
        const qreal middle = (low + high) / 2;
        if (bezier(middle, 0.42, 0.58) < t)
            low = middle;
        else
            high = middle;
    }
    return bezier((low + high) / 2, 0, 1);
}

qreal brandDotValue(int dot, qreal dotsValue) {
    // Each dot trails the previous one by 200/1400, a seventh of the cycle. At dotsValue 0, dot 1
    // gets -1/7, which wraps to 6/7 and falls in the rest phase.
    qreal t = std::fmod(dotsValue - dot * 200.0 / 1400.0, 1.0);
    if (t < 0)
        t += 1;
    // Rises for 40% of the cycle, falls for 40% and rests at 0 for 20%; t = 0.2 and t = 0.6 both
    // give 0.5.
    if (t <= 0.4)
        return brandEaseInOut(t / 0.4);
    if (t <= 0.8)
        return 1 - brandEaseInOut((t - 0.4) / 0.4);
    return 0;
}

BrandLoadingAnimationModel::BrandLoadingAnimationModel(QObject* parent) : QObject(parent) {
    AccessibilitySettings* settings = AccessibilitySettings::instance();
    connect(settings, &AccessibilitySettings::changed, this,
            [this, settings]() { applySettings(settings->reduceMotion()); });
    applySettings(settings->reduceMotion());
}

void BrandLoadingAnimationModel::setCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    emit metricsChanged();
    emit frameChanged();
}

void BrandLoadingAnimationModel::applySettings(bool reduceMotion) {
    // An unchanged flag still passes while motion is wanted but m_running is false, so the
    // constructor's call can start the animation.
    if (reduceMotion == m_reduceMotion && (m_running || reduceMotion))
        return;
    m_reduceMotion = reduceMotion;
    m_running = !reduceMotion;
    if (reduceMotion) {
        m_shimmer = 0.5;
        m_dots = 0.25;
    } else {
        m_shimmer = 0;
        m_dots = 0;
    }
    emit motionChanged();
    emit frameChanged();
}

void BrandLoadingAnimationModel::setShimmerValue(qreal value) {
    if (value == m_shimmer)
        return;
    m_shimmer = value;
    emit frameChanged();
}

void BrandLoadingAnimationModel::setDotsValue(qreal value) {
    if (value == m_dots)
        return;
    m_dots = value;
    emit frameChanged();
}

qreal BrandLoadingAnimationModel::shimmerProgress() const {
    return m_reduceMotion ? 0.5 : brandEaseInOut(m_shimmer);
}

qreal BrandLoadingAnimationModel::dotValue(int dot) const {
    return m_reduceMotion ? 1 : brandDotValue(dot, m_dots);
}

// Maps 0..1 to 0.6..1, so reduced motion shows all dots at full size.
QList<qreal> BrandLoadingAnimationModel::dotScales() const {
    QList<qreal> scales;
    for (int dot = 0; dot < 3; ++dot)
        scales << 0.6 + 0.4 * dotValue(dot);
    return scales;
}

QList<qreal> BrandLoadingAnimationModel::dotOpacities() const {
    QList<qreal> opacities;
    for (int dot = 0; dot < 3; ++dot)
        opacities << 0.4 + 0.6 * dotValue(dot);
    return opacities;
}

} // namespace mz
