#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace mz {

// Gives the keyboard back, when `popup` has closed, to the item that held it when the popup was about to open (the
// control that opened it), while that item is still shown and enabled. The toolkit would leave it on the window's
// root, so that the next Tab started over from the top. An opener rebuilt while the popup was up (a list delegate made
// again) is found again by its object name. An opener that showed its focus ring (the keyboard reached it) shows it
// again.
// How the keyboard is given back to `opener`, asked while it still holds it: with its focus ring where it showed
// one (the keyboard had reached it), without where a click had.
Qt::FocusReason focusReturnReason(const QQuickItem* opener);

class AppFocusReturn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* popup READ popup WRITE setPopup NOTIFY popupChanged)

public:
    explicit AppFocusReturn(QObject* parent = nullptr);

    QObject* popup() const;
    void setPopup(QObject* popup);
    // The item the keyboard goes back to, or null.
    QQuickItem* opener() const;

signals:
    void popupChanged();

private slots:
    void remember();
    void giveBack();

private:
    QPointer<QObject> m_popup;
    QPointer<QQuickItem> m_opener;
    QString m_openerName;
    Qt::FocusReason m_openerReason = Qt::PopupFocusReason;
    QPointer<QQuickItem> m_root;
};

} // namespace mz
