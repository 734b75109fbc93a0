#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace mz {

// What the loading, empty and error states show and announce.
QString appLoadingAnnouncement(const QString& label);
QString appEmptyStateAnnouncement(const QString& title, const QString& description);

class StatusText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static StatusText* create(QQmlEngine*, QJSEngine*) { return new StatusText; }

    Q_INVOKABLE QString loadingAnnouncement(const QString& label) const { return appLoadingAnnouncement(label); }
    Q_INVOKABLE QString emptyAnnouncement(const QString& title, const QString& description) const {
        return appEmptyStateAnnouncement(title, description);
    }
    // A blank text shows nothing (and no gap).
    Q_INVOKABLE QString shown(const QString& text) const { return text.trimmed(); }
};

} // namespace mz
