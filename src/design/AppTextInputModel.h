#pragma once

#include "AppTextController.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace mz {

// Which controller an input edits: the caller's when it gives one, else one the input owns, seeded with
// initialText at first and with the text last shown whenever the caller takes its controller away.
class AppTextInputModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(mz::AppTextController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString initialText READ initialText WRITE setInitialText NOTIFY initialTextChanged)
    Q_PROPERTY(mz::AppTextController* effectiveController READ effectiveController NOTIFY effectiveControllerChanged)
    Q_PROPERTY(bool ownsController READ ownsController NOTIFY effectiveControllerChanged)

public:
    explicit AppTextInputModel(QObject* parent = nullptr);
    ~AppTextInputModel() override;

    AppTextController* controller() const { return m_controller; }
    void setController(AppTextController* controller);
    QString initialText() const { return m_initialText; }
    void setInitialText(const QString& text);

    AppTextController* effectiveController();
    bool ownsController() const { return m_owned != nullptr; }

    void classBegin() override { m_building = true; }
    void componentComplete() override { m_building = false; }

signals:
    void controllerChanged();
    void initialTextChanged();
    void effectiveControllerChanged();

private:
    QPointer<AppTextController> m_controller;
    std::unique_ptr<AppTextController> m_owned;
    QString m_initialText;
    bool m_started = false;
    // While QML builds the input, initialText may still arrive after the controller was first read.
    bool m_building = false;
};

} // namespace mz
