#pragma once

#include "features/workbench/core/model/MentionCandidates.h"
#include "features/workbench/widgets/mention/AssetMentionController.h"
#include "features/workbench/widgets/mention/MentionTrigger.h"

#include "core/async/SharedFuture.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace mz {

class MentionChipHighlighter;

// Every decision of the asset mention field: it keeps the caller's plain text (its controller) and token maps in
// step with the chip text its input shows, finds the "@" trigger, asks the candidate loader and inserts the
// chosen candidate as a mention. The QML input only hands over each edit and writes back what this answers.
class AssetMentionFieldModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(mz::DraftTextController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QVariantList tokens READ tokens WRITE setTokens NOTIFY tokensChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    // "personalAssets" or "projectPromptAssets"; ids of 0 are none.
    Q_PROPERTY(QString sourceKind READ sourceKind WRITE setSourceKind NOTIFY sourceChanged)
    Q_PROPERTY(qint64 projectId READ projectId WRITE setProjectId NOTIFY sourceChanged)
    Q_PROPERTY(qint64 scriptCopyId READ scriptCopyId WRITE setScriptCopyId NOTIFY sourceChanged)
    Q_PROPERTY(
        mz::MentionCandidateFetchSource* fetchSource READ fetchSource WRITE setFetchSource NOTIFY fetchSourceChanged)

    // What the input shows (chip text) and where its selection goes.
    Q_PROPERTY(QString text READ text NOTIFY valueChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY valueChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY valueChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY valueChanged)
    // Each chip's image slot: key mention id; roles "offset" (of its U+FFFC), "refKey", "imageUrl".
    Q_PROPERTY(mz::KeyedListModel* chips READ chips CONSTANT)

    Q_PROPERTY(bool listShown READ listShown NOTIFY autocompleteChanged)
    Q_PROPERTY(QString query READ query NOTIFY autocompleteChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex NOTIFY autocompleteChanged)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY autocompleteChanged)
    Q_PROPERTY(bool showFilters READ showFilters NOTIFY sourceChanged)
    Q_PROPERTY(QObject* loader READ loaderObject NOTIFY loaderChanged)

public:
    struct Options {
        // The floating list's largest height, its gap to the caret and its width bounds.
        qreal listMaxHeight = 320;
        qreal caretGap = 4;
        qreal minWidth = 220;
        qreal maxWidth = 320;
        qreal edgeMargin = 8;
    };

    explicit AssetMentionFieldModel(QObject* parent = nullptr);
    ~AssetMentionFieldModel() override;

    void classBegin() override {}
    void componentComplete() override;

    DraftTextController* controller() const { return m_controller; }
    void setController(DraftTextController* controller);
    QVariantList tokens() const { return m_configuredTokens; }
    void setTokens(const QVariantList& tokens);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    QString sourceKind() const;
    void setSourceKind(const QString& kind);
    qint64 projectId() const { return m_source.projectId.value_or(0); }
    void setProjectId(qint64 id);
    qint64 scriptCopyId() const { return m_source.scriptCopyId.value_or(0); }
    void setScriptCopyId(qint64 id);
    MentionCandidateFetchSource* fetchSource() const { return m_fetchSource; }
    void setFetchSource(MentionCandidateFetchSource* source);

    QString text() const;
    int selectionStart() const;
    int selectionEnd() const;
    int cursorPosition() const;
    KeyedListModel* chips() const { return m_chips; }
    bool listShown() const { return m_listShown; }
    QString query() const { return m_trigger ? m_trigger->query : QString(); }
    int highlightedIndex() const { return m_highlight; }
    int candidateCount() const { return int(m_candidates.size()); }
    bool showFilters() const;
    QObject* loaderObject() const;
    MentionCandidateLoader* loader() const { return m_loader; }
    const std::optional<MentionTrigger>& activeTrigger() const { return m_trigger; }
    const QList<MentionCandidate>& candidates() const { return m_candidates; }
    const AssetMentionController* mentionController() const { return m_mentions.get(); }

    // The input's text and selection after the user changed them.
    Q_INVOKABLE void edited(const QString& text, int selectionStart, int selectionEnd, int cursorPosition);
    // A key went down in the input; answers whether the autocomplete took it.
    Q_INVOKABLE bool keyPressed(int key);
    // The list chose the candidate with this reference key.
    Q_INVOKABLE void chooseRefKey(const QString& refKey);
    Q_INVOKABLE void chooseIndex(int index);
    Q_INVOKABLE void highlight(int index);
    Q_INVOKABLE void setPointerInList(bool inside);
    // The input lost focus and kept it lost for a frame.
    Q_INVOKABLE void focusLost(bool stillUnfocused);
    // The list's place in the overlay for a caret rectangle in overlay coordinates.
    Q_INVOKABLE QRectF listGeometry(qreal caretX, qreal caretTop, qreal caretBottom, qreal overlayWidth,
                                    qreal overlayHeight) const;
    // Styles each chip's "@" + name in the input's document.
    Q_INVOKABLE void attachDocument(QQuickTextDocument* document);

signals:
    void controllerChanged();
    void tokensChanged();
    void readOnlyChanged();
    void sourceChanged();
    void fetchSourceChanged();
    void loaderChanged();
    void valueChanged();
    void autocompleteChanged();
    // The caller's change callback: the plain text and a fresh copy of the token maps.
    void changed(const QString& plainText, const QVariantList& tokens);
    void focusRequested();

private:
    void ensureController();
    void resyncFrom(const QVariantList& tokens);
    void pushPlainValue();
    void callerTextChanged();
    void requestCandidates(const MentionTrigger& trigger);
    void onLoaderChanged();
    void closeAutocomplete();
    void insertCandidate(const MentionCandidate& candidate);
    void makeLoader();
    void disposeLoader();
    void refreshChips();
    MentionCandidateSourceConfig sourceConfig() const { return m_source; }

    Options m_options;
    QPointer<DraftTextController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    QVariantList m_configuredTokens;
    QVariantList m_tokens;
    bool m_readOnly = false;
    MentionCandidateSourceConfig m_source;
    QPointer<MentionCandidateFetchSource> m_fetchSource;
    bool m_complete = false;

    std::unique_ptr<AssetMentionController> m_mentions;
    QString m_lastPlainText;
    bool m_pushing = false;
    bool m_syncing = false;

    std::optional<MentionTrigger> m_trigger;
    QList<MentionCandidate> m_candidates;
    int m_highlight = 0;
    bool m_listShown = false;
    bool m_pointerInList = false;
    int m_requestCounter = 0;
    ListenerHandle m_pendingRequest;
    MentionCandidateLoader* m_loader = nullptr;
    std::shared_ptr<MentionFieldSearchSlot> m_searchSlot;
    KeyedListModel* m_chips = nullptr;
    QPointer<MentionChipHighlighter> m_highlighter;
};

} // namespace mz
