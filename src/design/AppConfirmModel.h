#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mz {

// A confirm dialog's answer: true only for the confirm button; cancel, the barrier and Escape answer false.
class AppConfirmModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool answered READ isAnswered NOTIFY answeredChanged)

public:
    using QObject::QObject;
    Q_INVOKABLE void confirm() { answer(true); }
    Q_INVOKABLE void cancel() { answer(false); }
    // The route closed: whatever was answered, or false.
    Q_INVOKABLE bool closed() {
        const bool confirmed = m_answer.value_or(false);
        m_answer.reset();
        emit answeredChanged();
        return confirmed;
    }
    bool isAnswered() const { return m_answer.has_value(); }

signals:
    void answeredChanged();

private:
    void answer(bool confirmed) {
        if (m_answer)
            return;
        m_answer = confirmed;
        emit answeredChanged();
    }
    std::optional<bool> m_answer;
};

} // namespace mz
