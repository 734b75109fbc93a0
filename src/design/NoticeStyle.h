#pragma once

#include "DesignEnums.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

struct AppBadgeColors {
    QColor tone;
    QColor background;
    QColor label;
    bool operator==(const AppBadgeColors&) const = default;
};

struct AppBadgeMetrics {
    int minHeight = 22;
    int paddingHorizontal = 8;
    int labelSize = 10;
    qreal radius() const { return minHeight / 2.0; }
};

struct AppNoticeMetrics {
    int paddingHorizontal = 12;
    int paddingVertical = 10;
    int iconSize = 20;
    int gap = 10;
    int messageSize = 13;
};

AppBadgeColors appBadgeColors(AppBadgeTone tone);
AppBadgeMetrics appBadgeMetrics(AppBadgeSize size);
QColor appNoticeColor(AppInlineNoticeTone tone);
QString appNoticeIcon(AppInlineNoticeTone tone);
AppNoticeMetrics appNoticeMetrics(AppInlineNoticeSize size);
// The action shows only with an action and a caption that is not blank.
bool appNoticeShowsAction(const QString& actionLabel, bool hasAction);

// Badges and inline notices for QML, as `NoticeStyle`.
class NoticeStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static NoticeStyle* create(QQmlEngine*, QJSEngine*) { return new NoticeStyle; }

    // Keys: tone, background, label, minHeight, paddingHorizontal, labelSize, radius.
    Q_INVOKABLE QVariantMap badge(const QString& tone, const QString& size) const;
    // Keys: color, icon, paddingHorizontal, paddingVertical, iconSize, gap, messageSize.
    Q_INVOKABLE QVariantMap notice(const QString& tone, const QString& size) const;
    Q_INVOKABLE bool showsAction(const QString& actionLabel, bool hasAction) const {
        return appNoticeShowsAction(actionLabel, hasAction);
    }
};

} // namespace mz
