/*
 * Stores one text with the cursor at its end and tells typing (edited) from outside replacement
 * (textReplaced) by signal; an equal text changes nothing and emits nothing, which stops echoes
 * between view and draft.
 */
#include "features/workbench/core/api/DraftTextController.h"

namespace mz {

DraftTextController::DraftTextController(QObject* parent) : QObject(parent) {}

void DraftTextController::edit(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    m_cursorPosition = int(text.size());
    emit textChanged();
    emit edited(text);
}

void DraftTextController::replaceText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    m_cursorPosition = int(text.size());
    emit textChanged();
    emit textReplaced();
}

} // namespace mz
