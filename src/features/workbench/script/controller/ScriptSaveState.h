#pragma once

#include "core/async/SharedFuture.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The script text saving of one workbench controller: the text last saved, the one save loop that may run, and
// the revision that every generation run takes (an older run is then stale).
class ScriptSaveState {
public:
    // Yields the project id the save went to, or none when there is none.
    using SaveFn = std::function<QCoro::Task<std::optional<qint64>>()>;
    using ReadState = std::function<WorkbenchState()>;
    using AfterSave = std::function<QCoro::Task<>()>;
    // Commits a state (the failure notice) through the caller's operation.
    using OnFailure = std::function<void(const WorkbenchState& state)>;

    static inline const QString saveFailedMessage = QStringLiteral("剧本保存失败，请重试");

    ScriptSaveState();

    bool hasUnsavedChanges(const WorkbenchState& state) const;
    // Raises the revision and answers it.
    int nextRevision();
    int revision() const { return m_data->revision; }
    const QString& lastSavedText() const { return m_data->lastSavedText; }
    void setLastSavedText(const QString& text) { m_data->lastSavedText = text; }

    // The running save loop, or a new one: it saves the state's text, and again while edits arrived meanwhile; a
    // blank text is never saved. True when everything read was saved.
    SharedFuture<bool> saveOnce(SaveFn saveFn, ReadState readState, AfterSave afterSave, OnFailure onFailure);
    bool isSaving() const { return m_data->inFlight.has_value(); }

private:
    struct Data {
        QString lastSavedText;
        std::optional<SharedFuture<bool>> inFlight;
        int loopNumber = 0;
        int revision = 0;
    };
    static QCoro::Task<bool> saveLoop(std::shared_ptr<Data> data, int loopNumber, SaveFn saveFn, ReadState readState,
                                      AfterSave afterSave, OnFailure onFailure);

    std::shared_ptr<Data> m_data;
};

} // namespace mz
