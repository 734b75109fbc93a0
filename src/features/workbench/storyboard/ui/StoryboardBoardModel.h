#pragma once

#include "design/KeyedListModel.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/storyboard/ui/StoryboardBoardRules.h"
#include "features/workbench/storyboard/ui/StoryboardCardPromptText.h"
#include "features/workbench/storyboard/ui/StoryboardCardVideo.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace mz {

// What the board's cards show beyond their storyboards: the arrangement, the selected card with its priced
// generate pill, the queued tasks and the cards busy deleting or submitting.
struct StoryboardBoardCardState {
    bool wide = true;
    // The workspace hands edit-prompt and generate actions (the wide board).
    bool hasActions = true;
    QString selectedId;
    QSet<QString> deleting;
    QSet<QString> submitting;
    QHash<QString, QString> queued;
    // Shots being generated that offer a cancel (the service answers that it cannot).
    QSet<QString> cancelGeneration;
    QList<WorkbenchV2Asset> assets;
    // The selected card's generate pill, when its storyboard is priced.
    bool priced = false;
    QString generateLabel = QStringLiteral("生视频");
    QString priceLabel;
    bool generateEnabled = false;
    // The selected card's pill before its storyboard is priced: a press chooses it and submits once it is priced.
    bool pressBeforePriced = false;
    // The selected card's detail is being fetched (its edit tile shows that it is busy).
    bool detailLoading = false;

    bool operator==(const StoryboardBoardCardState&) const = default;
};

// The board as lists for the views: one row per episode group, each holding its own keyed list of cards. A new
// board is applied row by row, so a status change of one card changes that one row and nothing else.
class StoryboardBoardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storyboard step")
    // Rows keyed by group: header, episodeNo, count, cards (a KeyedListModel of the group's cards).
    Q_PROPERTY(mz::KeyedListModel* groups READ groups CONSTANT)
    // The board as lines for one virtualised list, keyed by group and line: rowType ("header" or "cards"), header,
    // cards (the group's card list), first and span (the cards of the line) and lastLine (the group's last line).
    // The lines follow `columns`; a change of one card changes no line.
    Q_PROPERTY(mz::KeyedListModel* lines READ lines CONSTANT)
    // Cards per line of the grid (the view sets it from its width).
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The card ids in visual order (the order Tab walks).
    Q_PROPERTY(QStringList cardOrder READ cardOrder NOTIFY changed)
    // The hover video of the cards.
    Q_PROPERTY(mz::StoryboardCardVideo* cardVideo READ cardVideo CONSTANT)

public:
    explicit StoryboardBoardModel(QObject* parent = nullptr);

    void apply(const QList<StoryboardBoardGroup>& groups, const StoryboardBoardCardState& state);

    KeyedListModel* groups() const { return m_groups; }
    KeyedListModel* lines() const { return m_lines; }
    int columns() const { return m_columns; }
    void setColumns(int columns);
    const QStringList& cardOrder() const { return m_order; }
    StoryboardCardVideo* cardVideo() const { return m_cardVideo; }
    // The cards of a group (none for an unknown key).
    KeyedListModel* cardsOf(const QString& groupKey) const { return m_cards.value(groupKey); }

    static QList<QByteArray> cardRoles();
    static KeyedListModel::Row cardRow(const WorkbenchV2Storyboard& storyboard, const StoryboardBoardGroup& group,
                                       const StoryboardBoardCardState& state,
                                       const StoryboardCardPrompt* prompt = nullptr);

signals:
    void changed();
    void columnsChanged();

private:
    // A card's prompt text, kept while its texts and the assets stay the same (most changes touch one card).
    struct PromptCache {
        QString finalPrompt;
        QString visualDescription;
        StoryboardPromptDocument document;
        StoryboardCardPrompt prompt;
    };
    const StoryboardCardPrompt& promptOf(const WorkbenchV2Storyboard& storyboard);

    void applyLines();

    KeyedListModel* m_groups;
    KeyedListModel* m_lines;
    int m_columns = 1;
    StoryboardCardVideo* m_cardVideo;
    QHash<QString, PromptCache> m_prompts;
    QList<WorkbenchV2Asset> m_promptAssets;
    QHash<QString, KeyedListModel*> m_cards;
    QStringList m_order;
};

} // namespace mz
