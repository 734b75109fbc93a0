#pragma once

#include "core/async/ListenerHandle.h"
#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mz {

class AssetsComposerModel;
class EpisodeDownloadDialogModel;
class InspirationsPageController;
class PreviewPageModel;
class ExportDialogModel;
class AssetsResultBoardModel;
class AssetsStepMobileModel;
class ScriptCopyHistoryModel;
class ScriptFilePicker;
class ScriptStepQuoteWatch;
class MentionCandidateFetchSource;
class ScriptStepViewModel;
class StoryboardEditorOpener;
class StoryboardStepViewModel;
class WorkbenchController;
class WorkbenchPage;
class WorkbenchPageActions;
struct ScriptStepBundle;
struct WorkbenchState;

// The content of one step in the workbench shell: follows the step's projection (and, on the script step, the
// idea draft), builds the step's bundle from fresh page actions at each change and hands it to the step's screen
// model. The script step feeds the script screen's model and its quote watch; the assets step feeds the copy
// history of its composer, the narrow assets page and (over that page's rows) the wide result board; the storyboard
// step feeds its screen's model with the project's task records too; the preview step feeds its page (with the
// project's task records), its download and export dialogs and the storyboard editors its timeline opens.
class WorkbenchStepHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/workbench/page/WorkbenchPage.h")
    Q_MOC_INCLUDE("features/workbench/script/ui/ScriptStepViewModel.h")
    Q_MOC_INCLUDE("features/workbench/script/ui/ScriptCopyHistoryModel.h")
    Q_MOC_INCLUDE("features/workbench/script/ui/ScriptFilePicker.h")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/StoryboardStepViewModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetsStepMobileModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetsResultBoardModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetsComposerModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/EpisodeDownloadDialogModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/PreviewPageModel.h")
    Q_MOC_INCLUDE("features/workbench/preview/ui/ExportDialogModel.h")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/StoryboardEditorOpener.h")
    Q_PROPERTY(mz::WorkbenchPage* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    // The item the step's dialogs open over.
    Q_PROPERTY(QObject* dialogContext READ dialogContext WRITE setDialogContext NOTIFY dialogContextChanged)
    Q_PROPERTY(mz::ScriptStepViewModel* scriptModel READ scriptModel CONSTANT)
    Q_PROPERTY(mz::ScriptCopyHistoryModel* copyHistory READ copyHistory CONSTANT)
    // The narrow assets page's model.
    Q_PROPERTY(mz::AssetsStepMobileModel* assetsMobileModel READ assetsMobileModel CONSTANT)
    // The wide page's result board, over the narrow page's rows.
    Q_PROPERTY(mz::AssetsResultBoardModel* assetsBoardModel READ assetsBoardModel CONSTANT)
    // The wide page's composer.
    Q_PROPERTY(mz::AssetsComposerModel* assetsComposerModel READ assetsComposerModel CONSTANT)
    // The script screen's file picker, over the scope's script file dialog.
    Q_PROPERTY(mz::ScriptFilePicker* filePicker READ filePicker CONSTANT)
    // The storyboard screen's model, fed on the storyboard step.
    Q_PROPERTY(mz::StoryboardStepViewModel* storyboardModel READ storyboardModel CONSTANT)
    // The preview step's "按集下载" dialog, over the step's download actions.
    Q_PROPERTY(mz::EpisodeDownloadDialogModel* previewDownloads READ previewDownloads CONSTANT)
    // The preview step's page, fed on the preview step.
    Q_PROPERTY(mz::PreviewPageModel* previewPage READ previewPage CONSTANT)
    // The preview step's "导出视频" dialog, over the step's export options and the export controller.
    Q_PROPERTY(mz::ExportDialogModel* previewExport READ previewExport CONSTANT)
    // The storyboard editors the preview page's timeline opens for a storyboard id.
    Q_PROPERTY(mz::StoryboardEditorOpener* previewEditors READ previewEditors CONSTANT)
    // How many bundles were built (one per change followed).
    Q_PROPERTY(int builds READ builds NOTIFY built)

public:
    explicit WorkbenchStepHost(QObject* parent = nullptr);
    ~WorkbenchStepHost() override;

    WorkbenchPage* page() const { return m_page; }
    void setPage(WorkbenchPage* page);
    int step() const { return m_step; }
    void setStep(int step);
    QObject* dialogContext() const { return m_dialogContext; }
    void setDialogContext(QObject* context);
    ScriptStepViewModel* scriptModel() const { return m_scriptModel; }
    ScriptCopyHistoryModel* copyHistory() const { return m_copyHistory; }
    AssetsStepMobileModel* assetsMobileModel() const { return m_assetsMobile; }
    AssetsResultBoardModel* assetsBoardModel() const { return m_assetsBoard; }
    AssetsComposerModel* assetsComposerModel() const { return m_assetsComposer; }
    ScriptFilePicker* filePicker() const { return m_filePicker; }
    StoryboardStepViewModel* storyboardModel() const { return m_storyboardModel; }
    EpisodeDownloadDialogModel* previewDownloads() const { return m_previewDownloads; }
    PreviewPageModel* previewPage() const { return m_previewPage; }
    ExportDialogModel* previewExport() const { return m_previewExport; }
    StoryboardEditorOpener* previewEditors() const { return m_previewEditors; }
    int builds() const { return m_builds; }

    // Builds the step's bundle now (also run on every followed change).
    Q_INVOKABLE void rebuild();

signals:
    void pageChanged();
    void stepChanged();
    void dialogContextChanged();
    void built();

private:
    void follow();
    void release();
    void scheduleRebuild();
    // Names the script step's style from the catalog while the state knows it by its id alone.
    void nameScriptStyle(ScriptStepBundle& bundle, const WorkbenchState& state);
    // While the step shows its own load error, `reload` runs once when the service answers again after a time out
    // of reach, paced when it keeps failing (none: the step shows no such error).
    void reloadWhenReachable(std::function<void()> reload);
    // The script step's gallery shown, and reloaded by itself like the step once the service answers again.
    void followGallery(InspirationsPageController* gallery);
    // The open download dialog's failed list asks again once the service answers again.
    void alignDownloadReload();

    QPointer<WorkbenchPage> m_page;
    int m_step = 0;
    QPointer<QObject> m_dialogContext;
    QPointer<WorkbenchController> m_followed;
    ScriptStepViewModel* m_scriptModel;
    ScriptCopyHistoryModel* m_copyHistory;
    AssetsStepMobileModel* m_assetsMobile;
    AssetsResultBoardModel* m_assetsBoard;
    AssetsComposerModel* m_assetsComposer;
    ScriptFilePicker* m_filePicker;
    StoryboardStepViewModel* m_storyboardModel;
    EpisodeDownloadDialogModel* m_previewDownloads;
    PreviewPageModel* m_previewPage;
    ExportDialogModel* m_previewExport;
    StoryboardEditorOpener* m_previewEditors;
    Subscription m_tasks;
    Subscription m_storyboardData;
    Subscription m_modelOptions;
    ScriptStepQuoteWatch* m_quoteWatch = nullptr;
    MentionCandidateFetchSource* m_mentionCandidates = nullptr;
    Subscription m_projection;
    Subscription m_previewState;
    Subscription m_inspirations;
    ListenerHandle m_drafts;
    // The script step's style known by its id alone, named from the style catalog: the read asked for (one per
    // id) and the name it gave; the step is built again once it answers.
    ListenerHandle m_styleCatalog;
    std::optional<qint64> m_styleNameAsked;
    std::optional<std::pair<qint64, QString>> m_styleName;
    ReachabilityReload m_reloadOnReturn;
    QMetaObject::Connection m_galleryChanges;
    ReachabilityReload m_galleryReload;
    ReachabilityReload m_downloadReload;
    bool m_rebuildPosted = false;
    int m_builds = 0;
};

} // namespace mz
