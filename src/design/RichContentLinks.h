#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mz {

// What a tap on a link in rich content does: only https links with a host leave the app (through the app's link
// opener); anything else, and a link the system would not open, ends in an error toast shown from `context`.
// Nothing is shown once the view has gone away.
class RichContentLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* context READ context WRITE setContext NOTIFY contextChanged)

public:
    explicit RichContentLinks(QObject* parent = nullptr) : QObject(parent) {}

    QObject* context() const { return m_context ? m_context.data() : parent(); }
    void setContext(QObject* context);

    Q_INVOKABLE void activate(const QString& href);

    static QString refusedMessage() { return QStringLiteral("仅支持打开 HTTPS 链接"); }
    static QString failedMessage() { return QStringLiteral("链接打开失败，请重试"); }

signals:
    void contextChanged();
    // After the opener answered (the link left the app when opened is true).
    void finished(bool opened);
    void refused(const QString& href);

private:
    QPointer<QObject> m_context;
};

} // namespace mz
