#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The text of an input, held outside the input so that a screen can read and set it.
class AppTextController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit AppTextController(QObject* parent = nullptr) : QObject(parent) {}
    explicit AppTextController(QString text, QObject* parent = nullptr) : QObject(parent), m_text(std::move(text)) {}

    QString text() const { return m_text; }
    void setText(const QString& text) {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged();
    }
    Q_INVOKABLE void clear() { setText(QString()); }

signals:
    void textChanged();

private:
    QString m_text;
};

} // namespace mz
