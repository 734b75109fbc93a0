#pragma once

#include "features/workbench/core/model/WorkbenchStepProjections.h"

#include <QObject>

#include <optional>

namespace mz {

class KeyedListModel;

// The controller's state split by step: each channel (a signal, delivered synchronously) tells its step's
// screen only about changes that concern it. A new store already holds the projections of its seed state, so a
// listener always has a first value to read before it connects. The header reaches QML as its own property;
// the lists of each step reach it through keyed list models, brought up to date (inserts, removes, moves and
// changed roles by id, never a reset) before the step's channel sends.
class WorkbenchProjectionStore : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_PROPERTY(mz::WorkbenchHeaderProjection header READ header NOTIFY headerChanged)
    // Script step: the idea's referenced assets (roles kind, name, imageUrl).
    Q_PROPERTY(mz::KeyedListModel* referencedAssets READ referencedAssets CONSTANT)
    // Assets step, keyed by asset id (roles name, description, imageUrl, thumbnailUrl, generationStatus,
    // placeholder, generating, queued).
    Q_PROPERTY(mz::KeyedListModel* scenes READ scenes CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* characters READ characters CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* props READ props CONSTANT)
    // Keyed by script copy id (roles name, copyNo, scriptVersion, locked, storyboardGenerated, current).
    Q_PROPERTY(mz::KeyedListModel* scriptCopies READ scriptCopies CONSTANT)
    // Storyboard and preview steps, keyed by storyboard id (roles episodeId, status, contentVersion, promptVersion).
    Q_PROPERTY(mz::KeyedListModel* storyboards READ storyboards CONSTANT)
    // Preview step, keyed by episode id (roles episodeNo, title, durationSeconds, reusable, selected).
    Q_PROPERTY(mz::KeyedListModel* previewEpisodes READ previewEpisodes CONSTANT)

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

    KeyedListModel* referencedAssets() const { return m_referencedAssets; }
    KeyedListModel* scenes() const { return m_scenes; }
    KeyedListModel* characters() const { return m_characters; }
    KeyedListModel* props() const { return m_props; }
    KeyedListModel* scriptCopies() const { return m_scriptCopies; }
    KeyedListModel* storyboards() const { return m_storyboards; }
    KeyedListModel* previewEpisodes() const { return m_previewEpisodes; }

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
    void applyScriptLists();
    // The lists after m_assets changed from `previous` (none: every list is applied).
    void applyAssetsLists(const WorkbenchAssetsProjection* previous = nullptr);
    void applyStoryboardLists(const QList<WorkbenchV2Storyboard>& storyboards);
    void applyPreviewLists();

    WorkbenchState m_state;
    std::optional<WorkbenchStep> m_pendingStep;
    WorkbenchHeaderProjection m_header;
    WorkbenchScriptProjection m_script;
    WorkbenchAssetsProjection m_assets;
    WorkbenchStoryboardProjection m_storyboard;
    WorkbenchPreviewProjection m_preview;
    KeyedListModel* m_referencedAssets;
    KeyedListModel* m_scenes;
    KeyedListModel* m_characters;
    KeyedListModel* m_props;
    KeyedListModel* m_scriptCopies;
    KeyedListModel* m_storyboards;
    KeyedListModel* m_previewEpisodes;
    // The storyboards m_storyboards shows rows of.
    QList<WorkbenchV2Storyboard> m_shownStoryboards;
    bool m_disposed = false;
};

} // namespace mz
