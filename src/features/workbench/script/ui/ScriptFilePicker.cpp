/*
 * Runs one file dialog at a time for a view and reports the outcome by signal. A pick sets the
 * picking flag and starts a detached coroutine, which clears the flag when the dialog ends. A
 * chosen file is then emitted as picked and a failure as failed, while a cancelled dialog emits
 * neither.
 */
#include "ScriptFilePicker.h"

#include "ScriptFileDialog.h"

#include "core/async/Detached.h"
#include "features/account/api/AvatarPicker.h"

#include <QQuickItem>

namespace mz {

// Reaches the object only through the guarded pointer, which turns null if the object is destroyed
// during the wait.
QCoro::Task<> ScriptFilePicker::run(QPointer<ScriptFilePicker> picker, std::shared_ptr<AvatarFilePicker> dialog,
                                    QPointer<QObject> context) {
    std::optional<PickedScriptFile> file;
    bool unavailable = false;
    try {
        auto picking = pickScriptFile(std::move(dialog), context.data());
        file = co_await std::move(picking);
    } catch (const AvatarPickerUnavailable&) {
        unavailable = true;
    } catch (...) {
        // Any other failure of the dialog must still free the picker, or no dialog would open again.
        unavailable = true;
    }
    // The view may have gone while the dialog was open.
    if (!picker)
        co_return;
    // Cleared before the outcome is emitted, so a handler can call pick again straight away.
    picker->setPicking(false);
    if (unavailable)
        emit picker->failed(unavailableMessage);
    else if (file)
        emit picker->picked(file->fileName, file->content);
}

ScriptFilePicker::ScriptFilePicker(QObject* parent) : QObject(parent) {}

ScriptFilePicker::~ScriptFilePicker() = default;

QQuickItem* ScriptFilePicker::anchorItem() const {
    return m_anchorItem.data();
}

void ScriptFilePicker::setAnchorItem(QQuickItem* item) {
    if (m_anchorItem == item)
        return;
    m_anchorItem = item;
    emit anchorItemChanged();
}

void ScriptFilePicker::setDialog(std::shared_ptr<AvatarFilePicker> dialog) {
    m_dialog = std::move(dialog);
}

void ScriptFilePicker::setPicking(bool picking) {
    if (m_picking == picking)
        return;
    m_picking = picking;
    emit pickingChanged();
}

void ScriptFilePicker::pick() {
    if (m_picking)
        return;
    // Made on first use unless setDialog supplied one, then kept for later picks.
    if (!m_dialog)
        m_dialog = makeScriptFileDialog();
    QObject* context = m_anchorItem ? static_cast<QObject*>(m_anchorItem.data()) : parent();
    // Set before the coroutine starts: it may finish without suspending, and a flag set afterwards
    // would then stay on and block every later pick.
    setPicking(true);
    runDetached(QStringLiteral("script_file_picker.pick"), run(this, m_dialog, context));
}

} // namespace mz
