#pragma once

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/operations/model/PricingOperationRequest.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ExportSubmittingFlag;
class KeyedListModel;

// The export pricing request of the selected options with a positive episode id, or none when the project id is
// absent or not positive or nothing such is selected.
std::optional<PricingOperationRequest> exportPricingRequestFor(std::optional<qint64> projectId,
                                                               const QList<ExportEpisodeOption>& options);

// The state of "导出视频": the dialog's own copy of the export options (taken at each opening, and again when the
// page's list changes), the quote of exactly the selected episodes with its line, and the confirm that hands the
// options and that quote to the export command once. Confirm waits for a quote of the current selection whose
// points suffice and whose token outlives the pricing freshness margin; a quote about to expire is fetched again
// first. The dialog closes as soon as the submission has started; the command's result is the page's toast.
class ExportDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    // Keyed by "workbench-export-episode-<episodeNo>"; roles episodeNo, label, selected.
    Q_PROPERTY(mz::KeyedListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int optionCount READ optionCount NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(QString selectAllLabel READ selectAllLabel NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString quoteLine READ quoteLine NOTIFY changed)
    // The quote could not be read or was refused (its line says why).
    Q_PROPERTY(bool quoteFailed READ quoteFailed NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    // The chosen episodes that have shots without a video, said before the user confirms ("" when none).
    Q_PROPERTY(QString missingVideoLine READ missingVideoLine NOTIFY changed)
    // The chosen episodes without any shot, said apart from those ("" when none).
    Q_PROPERTY(QString noShotsLine READ noShotsLine NOTIFY changed)

public:
    struct Actions {
        std::function<void(int episodeNo, bool selected)> setEpisodeSelected;
        std::function<void(bool selected)> setAllEpisodesSelected;
        // The export command with the confirmed submission, its result shown by the page.
        std::function<QCoro::Task<WorkbenchCommandResult<>>(ExportSubmission submission)> submit;
        std::function<void(const AppToastMessage& message)> toast;
    };

    explicit ExportDialogModel(QObject* parent = nullptr);
    ~ExportDialogModel() override;

    // Where the quotes, the submitting flags, the clock and the timers come from (none: nothing is priced).
    void setScope(Scope* scope);
    // The page's current project and export options, and what the dialog's choices run.
    // `storyboards`: the copy's shots, whose videos tell which chosen episodes would go without some.
    void setInputs(std::optional<qint64> projectId, QList<ExportEpisodeOption> options, Actions actions,
                   QList<WorkbenchV2Storyboard> storyboards = {});

    KeyedListModel* rows() const { return m_rows; }
    int optionCount() const { return int(m_options.size()); }
    bool allSelected() const;
    QString selectAllLabel() const;
    bool submitting() const;
    QString quoteLine() const;
    bool quoteFailed() const;
    QString confirmLabel() const;
    bool canConfirm() const;
    QString missingVideoLine() const;
    QString noShotsLine() const;
    const QList<ExportEpisodeOption>& options() const { return m_options; }

    // An opening: the options are the page's again and the quote of their selection is watched.
    Q_INVOKABLE void open();
    // The dialog went: nothing is watched any more (a started submission goes on).
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleEpisode(int episodeNo, bool selected);
    Q_INVOKABLE void setAllSelected(bool selected);
    // The select-all row: all when any is unselected, else none.
    Q_INVOKABLE void toggleAll();
    // Starts the submission when confirm is enabled and asks the view to close; false when nothing started.
    Q_INVOKABLE bool confirm();

signals:
    void changed();
    void closeRequested();

private:
    // The chosen episodes ("第2集") with shots of which some lack a video (`withShots`), or without any shot.
    QStringList episodesWithoutVideo(bool withShots) const;
    // The watched quote and flag follow the current request.
    void follow();
    // Whether the selection's export is still being made: a creation of exactly these episodes whose outcome is
    // unknown (confirm sends it again), or a watched batch making one of them (confirm is off).
    void updatePending();
    void release();
    void publish();
    void refetchBeforeExpiry();
    bool quoteUsableAt(TimePoint now) const;
    const WorkbenchExportQuote* quote() const;
    TimePoint now() const;
    std::chrono::microseconds freshnessMargin() const;

    KeyedListModel* m_rows;
    Scope* m_scope = nullptr;
    std::shared_ptr<const bool> m_scopeAlive;
    std::optional<qint64> m_projectId;
    QList<ExportEpisodeOption> m_inputOptions;
    QList<ExportEpisodeOption> m_options;
    Actions m_actions;
    bool m_open = false;
    std::optional<PricingOperationRequest> m_request;
    AsyncValue<WorkbenchExportQuote> m_quote;
    Subscription m_quoteSubscription;
    QPointer<ExportSubmittingFlag> m_flag;
    QMetaObject::Connection m_flagConnection;
    std::unique_ptr<ScopedTimer> m_refetch;
    QList<WorkbenchV2Storyboard> m_storyboards;
    bool m_kept = false;
    // The request m_kept was last true for: its settling asks the quote again.
    std::optional<PricingOperationRequest> m_keptRequest;
    bool m_running = false;
    // Whether a batch of the project runs could not be read yet.
    bool m_unconfirmed = false;
    QMetaObject::Connection m_watchesConnection;
    QMetaObject::Connection m_keptConnection;
};

} // namespace mz
