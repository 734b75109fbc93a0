#pragma once

#include "core/async/Clock.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class KeyedListModel;
class ScriptCopyController;

// One entry of the copy history: a plain copy, or a regeneration request with the copy it produced when that copy
// is listed.
struct ScriptCopyHistoryEntry {
    std::optional<WorkbenchV2ScriptCopySummary> copy;
    std::optional<WorkbenchScriptConversation> conversation;
    // None for a request of unknown age: it is listed after everything else.
    std::optional<TimePoint> time;

    bool operator==(const ScriptCopyHistoryEntry&) const = default;
};

// Copies and requests merged by time, oldest first; a copy that a request produced is listed once, as the request.
QList<ScriptCopyHistoryEntry> buildScriptCopyHistory(const QList<WorkbenchV2ScriptCopySummary>& copies,
                                                     const QList<WorkbenchScriptConversation>& conversations);

// The entry's time in local time, "yyyy-MM-dd HH:mm".
QString formatScriptCopyTime(TimePoint time);

// What one card shows and does.
struct ScriptCopyCardData {
    // "workbench-script-copy-card-<copy id>" or "workbench-script-conversation-card-<task id>".
    QString elementKey;
    // The copy a tap selects and "复刻" replicates.
    std::optional<qint64> copyId;
    bool selected = false;
    bool canReplicate = false;
    QString title;
    QString timeText;
    // "生成剧本" or "重新生成".
    QString actionLabel;
    // Only for a request: its status text and colour.
    QString statusText;
    QColor statusColor;

    bool operator==(const ScriptCopyCardData&) const = default;
};

ScriptCopyCardData scriptCopyCard(const ScriptCopyHistoryEntry& entry, std::optional<qint64> currentCopyId);

// The copy history list of the assets step's composer: the cards as a keyed list ("cards": roles elementKey,
// copyId (0 without one), selected, canSelect, canReplicate, replicateEnabled, replicateKey, title, timeText,
// actionLabel, statusText, statusColor), and what a tap and "复刻" do. Made by the page, which feeds it the state.
class ScriptCopyHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workbench page")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_PROPERTY(mz::KeyedListModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    struct Callbacks {
        // Switches the current copy (the workbench controller's selectScriptCopy).
        std::function<void(qint64 copyId)> select;
        // Replicates a copy into a new one (the workbench controller's replicateScriptCopy).
        std::function<void(qint64 copyId)> replicate;
    };

    explicit ScriptCopyHistoryModel(QObject* parent = nullptr);
    ~ScriptCopyHistoryModel() override;

    KeyedListModel* cards() const { return m_cards; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    static QString emptyText() { return QStringLiteral("输入内容会记录在这里"); }

    // A control whose callback is absent is shown disabled.
    void setCallbacks(Callbacks callbacks);
    void update(const QList<WorkbenchV2ScriptCopySummary>& copies, std::optional<qint64> currentCopyId,
                const QList<WorkbenchScriptConversation>& conversations);

    const QList<ScriptCopyCardData>& cardData() const { return m_cardData; }

    // A tap on the card of that element key: selects its copy unless it has none or is selected already.
    Q_INVOKABLE void activate(const QString& elementKey);
    // "复刻" on that card.
    Q_INVOKABLE void replicate(const QString& elementKey);

signals:
    void emptyChanged();

private:
    const ScriptCopyCardData* cardOf(const QString& elementKey) const;
    void refresh();

    KeyedListModel* m_cards;
    Callbacks m_callbacks;
    QList<ScriptCopyHistoryEntry> m_entries;
    std::optional<qint64> m_currentCopyId;
    QList<ScriptCopyCardData> m_cardData;
};

// The history's callbacks over a project's copy commands (selectScriptCopy, replicateScriptCopy), run on without
// an awaiter: the commands report their own outcome in the state. They do nothing once the commands are gone.
ScriptCopyHistoryModel::Callbacks scriptCopyHistoryCallbacks(std::weak_ptr<ScriptCopyController> commands);

} // namespace mz
