/*
 * Supplies an input with a text controller: the caller's when one is set, else one the model owns
 * and creates on first need. Replacing or removing the caller's controller keeps the text where it
 * has already been in use.
 */
#include "AppTextInputModel.h"

namespace mz {

AppTextInputModel::AppTextInputModel(QObject* parent) : QObject(parent) {}

AppTextInputModel::~AppTextInputModel() = default;

void AppTextInputModel::setInitialText(const QString& text) {
    if (text == m_initialText)
        return;
    m_initialText = text;
    // Only seeds a controller that nobody has seen yet.
    if (m_owned && !m_started)
        m_owned->setText(text);
    emit initialTextChanged();
}

AppTextController* AppTextInputModel::effectiveController() {
    // A request made while building does not count as use, so the initial text can still seed the
    // owned controller.
    if (!m_building)
        m_started = true;
    if (m_controller)
        return m_controller;
    if (!m_owned)
        m_owned = std::make_unique<AppTextController>(m_initialText);
    return m_owned.get();
}

void AppTextInputModel::setController(AppTextController* controller) {
    if (controller == m_controller)
        return;
    // The text to keep: the previous caller controller's, else the owned one's.
    const QString kept = m_controller ? m_controller->text() : m_owned ? m_owned->text() : m_initialText;
    const bool hadSeen = m_started;
    m_controller = controller;
    // Destroys the owned controller, so pointers to it end here; effectiveControllerChanged tells
    // users to fetch the new one.
    m_owned.reset();
    // Before first use there is no text worth keeping, so the initial text applies.
    if (!controller)
        m_owned = std::make_unique<AppTextController>(hadSeen ? kept : m_initialText);
    emit controllerChanged();
    emit effectiveControllerChanged();
}

} // namespace mz
