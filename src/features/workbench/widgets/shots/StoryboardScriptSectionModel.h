#pragma once

#include "ScriptShotCardContent.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

class KeyedListModel;

// What the section shows: the copy's episodes with their shots, the assets the cards name, and whether the shot
// script is read-only (the copy is locked or its storyboards exist).
struct StoryboardScriptSectionData {
    QList<WorkbenchV2ScriptEpisode> episodes;
    ScriptShotAssetNames assets;
    bool locked = false;

    bool operator==(const StoryboardScriptSectionData&) const = default;
};

// One row of the section as the board's virtualised list shows it: the heading ("heading"), an episode's header
// ("episode"), or one shot card ("shot", with its episode's card list and whether it opens or closes the episode's
// panel). Keyed by what it shows, so a moved shot moves its row.
struct StoryboardScriptSectionRow {
    QString key;
    QString type;
    QString episodeId;
    QString shotId;
    KeyedListModel* shots = nullptr;
    bool firstShot = false;
    bool lastShot = false;

    bool operator==(const StoryboardScriptSectionRow&) const = default;
};

// The shot commands the section calls; one that is not set hides or disables its control. Each answers the
// command's result; an AppFailure it throws is shown as an error toast.
struct StoryboardScriptCallbacks {
    using Result = QCoro::Task<WorkbenchCommandResult<>>;
    std::function<Result(QString shotId)> deleteShot;
    std::function<Result(QStringList shotIds)> batchDeleteShots;
    std::function<Result(QString episodeId, QStringList orderedShotIds)> reorderShots;
    std::function<Result(QString episodeId, int durationSeconds)> addShot;
    // The changed fields: "visual" and "dialogue" as texts, "durationSeconds" as a whole number.
    std::function<Result(QString shotId, QVariantMap changes, qint64 expectedShotVersion)> updateShot;
};

// The shot script section of the assets step's board: per episode a header and its shot cards, inline edits of
// 画面, 台词 and 推荐时长, an add-shot dialog, reordering (drag, or Ctrl+Up/Down on a focused card) shown at once
// and put back when the service does not take it, and one episode at a time in selection for a batch deletion.
// Deletions ask first. The state is dropped with the section and reset to the service's script whenever a
// different episode list arrives. The board shows the section as rows of its own list (`listRows`), each made only
// near the view; the model outlives them: a command that ends while its card is away still clears its marker and
// settles the card, and a question answered after the board went deletes nothing.
class StoryboardScriptSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the board that shows the section")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    // One row per episode: episodeId, elementKey, title, subtitle, count, inSelection, selectedCount,
    // canEnterSelection, canLeaveSelection, canDeleteSelected, deleteSelectedLabel, showWarning, canAdd, canReorder,
    // batchDeleting and shots (that episode's card list).
    Q_PROPERTY(mz::KeyedListModel* episodes READ episodes CONSTANT)
    Q_PROPERTY(int shotCount READ shotCount NOTIFY changed)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
    // Whether the section is on screen (set by the view): a confirmation answered while it is not deletes nothing.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
    // The item whose screen shows the section's error toasts (set by the view).
    Q_PROPERTY(QObject* toastContext READ toastContext WRITE setToastContext NOTIFY toastContextChanged)
    // The episode the add-shot dialog is open for, empty while it is closed.
    Q_PROPERTY(QString addShotEpisodeId READ addShotEpisodeId NOTIFY addShotChanged)

public:
    using Callbacks = StoryboardScriptCallbacks;
    // Where failures go; none shows them as error toasts over the toast context.
    using FailureSink = std::function<void(const QString& message)>;

    explicit StoryboardScriptSectionModel(QObject* parent = nullptr);
    ~StoryboardScriptSectionModel() override;

    void setInputs(const StoryboardScriptSectionData& data, Callbacks callbacks);
    void setFailureSink(FailureSink sink) { m_failureSink = std::move(sink); }

    QObject* toastContext() const { return m_toastContext; }
    void setToastContext(QObject* context);
    KeyedListModel* episodes() const { return m_episodes; }
    int shotCount() const;
    bool readOnly() const { return m_data.locked; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool confirmOpen() const { return m_confirm.has_value(); }
    QString confirmTitle() const;
    QString confirmMessage() const;
    QString confirmLabel() const { return QStringLiteral("确认删除"); }
    QString addShotEpisodeId() const { return m_addShotEpisode.value_or(QString()); }

    // The section's rows top to bottom; `listRowsChanged` says when they change (not when only a card's texts do).
    const QList<StoryboardScriptSectionRow>& listRows() const { return m_listRows; }
    // The shots an episode shows, in the shown order (the pending order, else the episode's own).
    QList<WorkbenchV2ScriptShot> shownShots(const QString& episodeId) const;
    bool isReordering(const QString& episodeId) const { return m_reordering.contains(episodeId); }
    bool isEditing(const QString& shotId) const { return m_editing.contains(shotId); }
    // The edited texts of a shot by label (empty when it has none).
    QHash<QString, QString> editsOf(const QString& shotId) const { return m_edits.value(shotId); }
    std::optional<QString> selectionEpisode() const { return m_selectionEpisode; }
    QSet<QString> selectedShots() const { return m_selected; }
    bool batchDeleting() const { return m_batchDeleting; }

    Q_INVOKABLE void enterSelection(const QString& episodeId);
    Q_INVOKABLE void leaveSelection();
    Q_INVOKABLE void toggleSelection(const QString& shotId);
    // Asks, then deletes the episode's selected shots (at least one and fewer than all of them).
    Q_INVOKABLE void deleteSelectedShots(const QString& episodeId);
    // Asks, then deletes one shot (not the last of its episode).
    Q_INVOKABLE void deleteShot(const QString& shotId);
    // The open question's answer; one answered after the section went away deletes nothing.
    Q_INVOKABLE void answerConfirm(bool confirmed);
    // Opens inline editing, or saves the changed texts and closes it once the service took them.
    Q_INVOKABLE void toggleShotEdit(const QString& shotId);
    Q_INVOKABLE void setFieldText(const QString& shotId, const QString& label, const QString& text);
    // Moves a shot of an episode from one shown position to another and sends the new order.
    Q_INVOKABLE void moveShot(const QString& episodeId, int from, int to);
    // The keyboard's move: one place up (-1) or down (+1); true when a move was sent.
    Q_INVOKABLE bool moveShotBy(const QString& shotId, int delta);
    Q_INVOKABLE void openAddShot(const QString& episodeId);
    // The dialog's "添加": false (the dialog stays) unless the text is a whole number above 0.
    Q_INVOKABLE bool submitAddShot(const QString& text);
    Q_INVOKABLE void cancelAddShot();

signals:
    void changed();
    void listRowsChanged();
    void shownChanged();
    void confirmChanged();
    void addShotChanged();
    void toastContextChanged();

private:
    struct Confirm {
        QString title;
        QString message;
        std::function<void(bool confirmed)> answer;
    };

    void resync();
    // Compares the new assets with the shown ones on what the cards read and drops the contents of the cards that
    // name a changed asset; true when a card may read differently.
    bool takeAssetNames(const ScriptShotAssetNames& next);
    void rebuild();
    KeyedListModel* shotListOf(const QString& episodeId);
    KeyedListModel* fieldListOf(const QString& shotId);
    const WorkbenchV2ScriptEpisode* episodeOf(const QString& episodeId) const;
    std::optional<WorkbenchV2ScriptShot> shotOf(const QString& shotId, QString* episodeId = nullptr) const;
    ScriptShotCardContent contentOf(const WorkbenchV2ScriptShot& shot) const;
    bool canReorder(const QString& episodeId) const;
    void ask(QString title, QString message, std::function<void(bool)> answer);
    void reportFailure(const QString& message) const;

    using Send = std::function<Callbacks::Result()>;
    static QCoro::Task<> runReorder(QPointer<StoryboardScriptSectionModel> self, Send send, QString episodeId,
                                    QList<WorkbenchV2ScriptShot> previous, quint64 resyncs);
    static QCoro::Task<> runUpdate(QPointer<StoryboardScriptSectionModel> self, Send send, QString shotId);
    static QCoro::Task<> runCommand(QPointer<StoryboardScriptSectionModel> self, Send send);
    static QCoro::Task<> runBatchDelete(QPointer<StoryboardScriptSectionModel> self, Send send, QString episodeId);

    StoryboardScriptSectionData m_data;
    Callbacks m_callbacks;
    FailureSink m_failureSink;
    QPointer<QObject> m_toastContext;
    bool m_shown = false;
    bool m_filled = false;
    // How often the service's episode list replaced the shown one.
    quint64 m_resyncs = 0;
    KeyedListModel* m_episodes;
    QList<StoryboardScriptSectionRow> m_listRows;
    QHash<QString, KeyedListModel*> m_shotLists;
    QHash<QString, KeyedListModel*> m_fieldLists;
    // What each shot's field rows were made from: a shot whose card reads the same keeps its rows untouched.
    struct FieldRowsSource {
        ScriptShotCardContent content;
        bool editing = false;
        bool locked = false;
        int index = 0;
        bool operator==(const FieldRowsSource&) const = default;
    };
    QHash<QString, FieldRowsSource> m_fieldRowsSources;
    // Each card's content as its shot and the current assets make it: a shot that reads the same keeps it (naming
    // a shot's assets walks every asset of the copy).
    struct CachedContent {
        WorkbenchV2ScriptShot shot;
        ScriptShotCardContent content;
    };
    mutable QHash<QString, CachedContent> m_contents;
    // Where each asset stands in its kind's list, for naming a shot's assets; stale once an id changed places.
    ScriptShotAssetIndex m_assetIndex;
    bool m_assetIndexStale = false;
    // Each card's row and its row of `listRows` as last made, with what they were made from: a card whose inputs
    // read the same reuses both (nothing is made again, and the lists compare them at once).
    struct ShotRowSource {
        QString episodeId;
        QString title;
        KeyedListModel* shots = nullptr;
        KeyedListModel* fields = nullptr;
        int position = 0;
        int count = 0;
        bool editing = false;
        bool saving = false;
        bool selected = false;
        bool inSelection = false;
        bool locked = false;
        bool deletable = false;
        bool batchDeleting = false;
        bool reorder = false;
        bool operator==(const ShotRowSource&) const = default;
    };
    struct ShotRows {
        ShotRowSource source;
        KeyedListModel::Row row;
        StoryboardScriptSectionRow listRow;
    };
    QHash<QString, ShotRows> m_shotRows;
    // What an episode's rows were last made from, and the rows: an episode whose shots are the same list as then
    // (a copy read again shares the shots that did not change) and whose cards read the same state keeps them
    // without walking its shots. Dropped when the assets' names change, which reach every card.
    struct EpisodePass {
        QList<WorkbenchV2ScriptShot> shots;
        int episodeNo = 0;
        QString title;
        QString summary;
        bool locked = false;
        bool inSelection = false;
        bool batchDeleting = false;
        bool reorder = false;
        bool deletable = false;
        bool batchDeletable = false;
        bool addable = false;
        bool hasShots = false;
        QSet<QString> editing;
        QSet<QString> saving;
        QSet<QString> selected;
        QHash<QString, QHash<QString, QString>> edits;
        bool operator==(const EpisodePass&) const;
        // What they made.
        QList<StoryboardScriptSectionRow> listRows;
        KeyedListModel::Row episodeRow;
        QStringList shotIds;
        // Where the list rows stand in the section's list.
        qsizetype listAt = 0;
    };
    QHash<QString, EpisodePass> m_episodePasses;
    // episodeId -> the shots in the order shown.
    QHash<QString, QList<WorkbenchV2ScriptShot>> m_order;
    QSet<QString> m_reordering;
    QSet<QString> m_editing;
    QSet<QString> m_saving;
    QHash<QString, QHash<QString, QString>> m_edits;
    std::optional<QString> m_selectionEpisode;
    QSet<QString> m_selected;
    bool m_batchDeleting = false;
    std::optional<Confirm> m_confirm;
    std::optional<QString> m_addShotEpisode;
};

} // namespace mz
