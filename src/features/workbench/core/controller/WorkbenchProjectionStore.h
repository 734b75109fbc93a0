#pragma once

#include "features/workbench/core/model/WorkbenchStepProjections.h"

#include <QObject>

#include <optional>

namespace mz {

// The controller's state split by step: each channel (a signal, delivered synchronously) tells its step's
// screen only about changes that concern it. A new store already holds the projections of its seed state, so a
// listener always has a first value to read before it connects. The header reaches QML as its own property;
// the step records are C++ values that the page feeds into keyed list models.
class WorkbenchProjectionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(mz::WorkbenchHeaderProjection header READ header NOTIFY headerChanged)

public:
    explicit WorkbenchProjectionStore(const WorkbenchState& seed, QObject* parent = nullptr);
    ~WorkbenchProjectionStore() override;

    // Keeps the state, drops a pending step the state has reached and sends each projection that changed.
    // Throws StateError on a disposed store.
    void update(const WorkbenchState& state);
    // The header follows a step click at once, before the step's data is loaded; step projections stay.
    void selectStep(WorkbenchStep step);
    // Closes every channel; a second call does nothing.
    void dispose();

    bool isDisposed() const { return m_disposed; }
    const WorkbenchState& state() const { return m_state; }
    std::optional<WorkbenchStep> pendingStep() const { return m_pendingStep; }

    // The last published projections.
    const WorkbenchHeaderProjection& header() const { return m_header; }
    const WorkbenchScriptProjection& scriptProjection() const { return m_script; }
    const WorkbenchAssetsProjection& assetsProjection() const { return m_assets; }
    const WorkbenchStoryboardProjection& storyboardProjection() const { return m_storyboard; }
    const WorkbenchPreviewProjection& previewProjection() const { return m_preview; }

signals:
    void headerChanged(const mz::WorkbenchHeaderProjection& header);
    void scriptProjectionChanged(const mz::WorkbenchScriptProjection& projection);
    void assetsProjectionChanged(const mz::WorkbenchAssetsProjection& projection);
    void storyboardProjectionChanged(const mz::WorkbenchStoryboardProjection& projection);
    void previewProjectionChanged(const mz::WorkbenchPreviewProjection& projection);
    // Every channel is closed: the store was disposed.
    void closed();

private:
    void ensureOpen() const;
    void publishHeader(const WorkbenchHeaderProjection& header);

    WorkbenchState m_state;
    std::optional<WorkbenchStep> m_pendingStep;
    WorkbenchHeaderProjection m_header;
    WorkbenchScriptProjection m_script;
    WorkbenchAssetsProjection m_assets;
    WorkbenchStoryboardProjection m_storyboard;
    WorkbenchPreviewProjection m_preview;
    bool m_disposed = false;
};

} // namespace mz
