#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The text of one draft field as the view edits it. The view writes what the user types through `edit`; the page
// puts a draft value that differs through `replaceText`, which moves the cursor to the end and ends any composing.
class DraftTextController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workbench page")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY textReplaced)

public:
    explicit DraftTextController(QObject* parent = nullptr);

    QString text() const { return m_text; }
    int cursorPosition() const { return m_cursorPosition; }

    // What the user typed: stored and announced through `edited`, never fed back as a replacement.
    Q_INVOKABLE void edit(const QString& text);
    // A value from the draft: when it differs, the text becomes it and the cursor sits at its end.
    void replaceText(const QString& text);

signals:
    void textChanged();
    // The text was replaced from outside: a bound field takes the text and cursor and drops its input method state.
    void textReplaced();
    void edited(const QString& text);

private:
    QString m_text;
    int m_cursorPosition = 0;
};

} // namespace mz
