#include "WorkbenchProjectionStore.h"

#include "core/result/Exceptions.h"

namespace mz {

WorkbenchProjectionStore::WorkbenchProjectionStore(const WorkbenchState& seed, QObject* parent)
    : QObject(parent), m_state(seed), m_header(WorkbenchHeaderProjection::of(seed)),
      m_script(WorkbenchScriptProjection::of(seed)), m_assets(WorkbenchAssetsProjection::of(seed)),
      m_storyboard(WorkbenchStoryboardProjection::of(seed)), m_preview(WorkbenchPreviewProjection::of(seed)) {}

WorkbenchProjectionStore::~WorkbenchProjectionStore() = default;

void WorkbenchProjectionStore::ensureOpen() const {
    if (m_disposed)
        throw StateError(QStringLiteral("WorkbenchProjectionStore is disposed"));
}

void WorkbenchProjectionStore::publishHeader(const WorkbenchHeaderProjection& header) {
    if (header == m_header)
        return;
    m_header = header;
    emit headerChanged(m_header);
}

void WorkbenchProjectionStore::update(const WorkbenchState& state) {
    ensureOpen();
    m_state = state;
    if (m_pendingStep == state.currentStep)
        m_pendingStep.reset();
    publishHeader(WorkbenchHeaderProjection::of(state, m_pendingStep));

    auto script = WorkbenchScriptProjection::of(state);
    if (!(script == m_script)) {
        m_script = std::move(script);
        emit scriptProjectionChanged(m_script);
    }
    auto assets = WorkbenchAssetsProjection::of(state);
    if (!(assets == m_assets)) {
        m_assets = std::move(assets);
        emit assetsProjectionChanged(m_assets);
    }
    auto storyboard = WorkbenchStoryboardProjection::of(state);
    if (!(storyboard == m_storyboard)) {
        m_storyboard = std::move(storyboard);
        emit storyboardProjectionChanged(m_storyboard);
    }
    auto preview = WorkbenchPreviewProjection::of(state);
    if (!(preview == m_preview)) {
        m_preview = std::move(preview);
        emit previewProjectionChanged(m_preview);
    }
}

void WorkbenchProjectionStore::selectStep(WorkbenchStep step) {
    ensureOpen();
    m_pendingStep = step;
    publishHeader(WorkbenchHeaderProjection::of(m_state, step));
}

void WorkbenchProjectionStore::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    emit closed();
}

} // namespace mz
