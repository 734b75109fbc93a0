#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "PendingConfirmation.h"

#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace mz {

class AssetsStepMobileModel;
class KeyedListModel;
class StoryboardScriptSectionModel;

// The wide page's result board over the rows the narrow page's model keeps for the same bundle: the header pill,
// the outline and narrator cards, the three kind sections in board order (characters, scenes, props) with their
// one-click buttons, the shot script section, and the footer with the video chip and the next action. The board is
// one virtualised list: `boardRows` holds a row per card row of a kind at the board's column count and a row per
// episode header and shot card of the shot script, so a board of a thousand assets and hundreds of shots creates
// only what is near the view.
class AssetsResultBoardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetsStepMobileModel.h")
    // Rows: rowType ("outline", "narrator", "section", "cards", and the shot script's "scriptHeading",
    // "scriptEpisode" and "scriptShot"), kind, title, text, elementKey, count, regenerateLabel, canRegenerate, assets
    // (the kind's rows), first and span (the card row's window), episodeId, shotId, shots (the episode's card list),
    // firstShot and lastShot (the card opens or closes its episode's panel).
    Q_MOC_INCLUDE("features/workbench/widgets/shots/StoryboardScriptSectionModel.h")
    Q_PROPERTY(mz::KeyedListModel* boardRows READ boardRows CONSTANT)
    // The rows' owner: its kind lists, its add-asset dialog, its full-screen preview and its queue cancel.
    Q_PROPERTY(mz::AssetsStepMobileModel* rows READ rows CONSTANT)
    // The shot script section at the board's foot, over the same bundle's episodes and shot actions.
    Q_PROPERTY(mz::StoryboardScriptSectionModel* shotScript READ shotScript CONSTANT)
    // How many 224-wide cards a row holds (set by the board from its width).
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString footerLabel READ footerLabel NOTIFY changed)
    // The rows' next action is running its storyboard generation (the narrow page's button shows the same).
    Q_PROPERTY(bool nextRunning READ nextRunning NOTIFY changed)
    Q_PROPERTY(QString videoChipLabel READ videoChipLabel NOTIFY changed)
    Q_PROPERTY(bool videoSettingsEnabled READ videoSettingsEnabled NOTIFY changed)
    // Whether the board is on screen (set by the board): quotes are followed only then, and a confirmation answered
    // once it is gone does nothing.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The open confirmation: its purpose ("generate" or "delete"), title, message and confirm label.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmPurpose READ confirmPurpose NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY confirmChanged)

public:
    explicit AssetsResultBoardModel(AssetsStepMobileModel* rows, QObject* parent = nullptr);
    ~AssetsResultBoardModel() override;

    KeyedListModel* boardRows() const { return m_boardRows; }
    AssetsStepMobileModel* rows() const { return m_rows; }
    int columns() const { return m_columns; }
    void setColumns(int columns);
    StoryboardScriptSectionModel* shotScript() const { return m_shotScript; }
    bool editable() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    QString pillText() const;
    QString footerLabel() const;
    bool nextRunning() const;
    QString videoChipLabel() const;
    bool videoSettingsEnabled() const;
    bool confirmOpen() const { return m_confirm.isOpen(); }
    QString confirmPurpose() const { return m_confirm.texts().purpose; }
    QString confirmTitle() const { return m_confirm.texts().title; }
    QString confirmMessage() const { return m_confirm.texts().message; }
    QString confirmLabel() const { return m_confirm.texts().confirmLabel; }

    // The kind functions of the layout: the one-click label, and whether the one-click button acts.
    QString oneClickLabel(WorkbenchAssetKind kind) const;
    bool oneClickActs(WorkbenchAssetKind kind) const;
    // The batch quote key watched for a kind, none when none is.
    std::optional<AssetImageQuoteKey> kindQuoteKey(WorkbenchAssetKind kind) const;
    std::optional<StoryboardGenerationQuoteKey> footerQuoteKey() const { return m_footerKey; }

    // Asks before regenerating all images of a kind; cancelled/cancelled unless confirmed while the board is shown.
    QCoro::Task<WorkbenchCommandResult<>> confirmGenerateKindImages(WorkbenchAssetKind kind);
    // Asks before deleting the asset; deletes only when confirmed while the board is shown and editable.
    QCoro::Task<> confirmDeleteAsset(WorkbenchV2Asset asset);
    // The footer action: to the storyboard step at once when locked, else after an applied storyboard generation.
    QCoro::Task<> goNext();
    // The video settings sheet over `context` with the complete video models; a choice made while the board is shown
    // is saved.
    QCoro::Task<> openVideoSettings(QObject* context);

    // Opens the asset's detail dialog over the context item.
    Q_INVOKABLE void openDetail(const QString& assetId, QObject* dialogContext);
    Q_INVOKABLE void askDelete(const QString& assetId);
    // The one-click button of a kind ("scene", "character", "prop"): the confirmation, then the batch generation.
    Q_INVOKABLE void generateKind(const QString& kind);
    Q_INVOKABLE void answerConfirm(bool confirmed);
    Q_INVOKABLE void next();
    Q_INVOKABLE void showVideoSettings(QObject* context);

signals:
    void changed();
    void columnsChanged();
    void shownChanged();
    void confirmChanged();

private:
    struct KindQuote {
        std::optional<AssetImageQuoteKey> key;
        QuoteProviderState state;
        Subscription subscription;
    };

    static QCoro::Task<bool> ask(QPointer<AssetsResultBoardModel> self, QString purpose, QString title, QString message,
                                 QString confirmLabel);
    static QCoro::Task<WorkbenchCommandResult<>> runGenerateKind(QPointer<AssetsResultBoardModel> self,
                                                                 WorkbenchAssetKind kind);
    // The points a paid confirmation names, fetched first when the quote is not known yet; empty when no price
    // can be had. Without a kind: the storyboard generation of the footer.
    static QCoro::Task<QString> pricedPoints(QPointer<AssetsResultBoardModel> self,
                                             std::optional<WorkbenchAssetKind> kind);
    static QCoro::Task<> runDeleteAsset(QPointer<AssetsResultBoardModel> self, WorkbenchV2Asset asset);
    static QCoro::Task<> runGoNext(QPointer<AssetsResultBoardModel> self);
    static QCoro::Task<> runVideoSettings(QPointer<AssetsResultBoardModel> self, QPointer<QObject> context);

    void onRowsChanged();
    void onShotRowsChanged();
    // Follows the quotes of the shown copy; true when one answered while being followed (the caller builds the rows).
    bool followQuotes();
    void rebuildRows();
    KindQuote& quoteOf(WorkbenchAssetKind kind);
    const KindQuote& quoteOf(WorkbenchAssetKind kind) const;

    QPointer<AssetsStepMobileModel> m_rows;
    // While the kinds' quotes are being followed, and whether one answered then.
    bool m_followingQuotes = false;
    bool m_quotesAnswered = false;
    KeyedListModel* m_boardRows;
    int m_columns = 1;
    StoryboardScriptSectionModel* m_shotScript;
    // The shot script's rows of `boardRows`, made again only when the section's rows change.
    QList<QVariantList> m_scriptRows;
    QStringList m_scriptKeys;
    quint64 m_scriptRowsVersion = 0;
    // What the board's rows were last made from: a publish that changes none of it (one asset's state, one shot's
    // text) leaves the rows alone instead of making and comparing them all again.
    struct RowsSource {
        QString brief;
        QString outline;
        std::optional<QString> narrator;
        int columns = 0;
        struct Kind {
            int count = 0;
            int listed = 0;
            QString oneClickLabel;
            bool oneClickActs = false;
            bool operator==(const Kind&) const = default;
        };
        std::array<Kind, 3> kinds;
        quint64 scriptRowsVersion = 0;
        bool operator==(const RowsSource&) const = default;
    };
    std::optional<RowsSource> m_rowsSource;
    bool m_feedingShots = false;
    bool m_shown = false;
    PendingConfirmation m_confirm{[this] { emit confirmChanged(); }};
    std::array<KindQuote, 3> m_kindQuotes;
    std::optional<StoryboardGenerationQuoteKey> m_footerKey;
    QuoteProviderState m_footerQuote;
    Subscription m_footerSubscription;
    Scope* m_followedScope = nullptr;
};

} // namespace mz
