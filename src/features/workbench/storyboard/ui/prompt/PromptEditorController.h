#pragma once

#include "features/workbench/storyboard/ui/prompt/PromptEditorRules.h"

#include "features/workbench/storyboard/data/ShotVideoAction.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QRectF>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

namespace mz {

class MentionCandidateLoader;
class MentionChipHighlighter;
class StoryboardVideoConfigEditorModel;
class WorkbenchController;

// What the host hands the prompt editor.
struct PromptEditorInputs {
    std::optional<qint64> projectId;
    // The key of the controller whose state holds the drafts (`workbenchControllerKeyOf` of the screen); by default
    // the project's.
    std::optional<qint64> controllerKey;
    std::optional<qint64> scriptCopyId;
    // Shown in the panel header and priced by the generate bar.
    std::optional<WorkbenchV2Storyboard> targetStoryboard;
    // The storyboard whose prompt is edited.
    std::optional<WorkbenchV2Storyboard> storyboard;
    // The script copy's scenes, characters and props.
    QList<WorkbenchV2Asset> assets;
    StoryboardPromptWorkspaceLayout layout = StoryboardPromptWorkspaceLayout::workspace;
    // Optional: the reference stack's add button runs it.
    std::function<void()> addReference;
    // Optional: the generate bar's submission (the shot video action's callback).
    ShotVideoAction::GenerateCallback generate;
};

struct PromptEditorOptions {
    // The stack stays spread this long after the pointer left it, and a tile's preview stays open as long.
    std::chrono::milliseconds referencesDelay{150};
    std::chrono::milliseconds previewHideDelay{150};
};

// The prompt editor of one storyboard's shot draft: it keeps the draft's prompt document in a mention text model,
// writes every edit back into the draft (prompt and linked assets) at once, runs the "@" autocomplete over its own
// candidate loader, lists the shot's reference assets with the stack's geometry and preview state, removes a
// reference with its mentions, and drives the compact workspace's panel and generate bar. The QML input hands
// every edit to `edited` and writes back what the controller answers.
class PromptEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the editor's host")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h")
    // "workspace" or "detailDialog".
    Q_PROPERTY(QString layout READ layoutName NOTIFY inputsChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString storyboardId READ storyboardId NOTIFY inputsChanged)
    Q_PROPERTY(bool hasStoryboard READ hasStoryboard NOTIFY inputsChanged)
    // A document is being edited (the draft exists).
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY valueChanged)
    Q_PROPERTY(qint64 projectId READ projectIdValue NOTIFY inputsChanged)

    // The input's text (each mention "@" + name + U+FFFC) and selection.
    Q_PROPERTY(QString text READ text NOTIFY valueChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY valueChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY valueChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY valueChanged)
    // Each chip's image slot: key mention id; roles "offset" (of its U+FFFC), "mentionId", "imageUrl".
    Q_PROPERTY(mz::KeyedListModel* chips READ chips CONSTANT)

    Q_PROPERTY(bool listShown READ listShown NOTIFY autocompleteChanged)
    Q_PROPERTY(QString query READ query NOTIFY autocompleteChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex NOTIFY autocompleteChanged)
    Q_PROPERTY(int candidateCount READ candidateCount NOTIFY autocompleteChanged)
    Q_PROPERTY(QObject* loader READ loaderObject NOTIFY loaderChanged)

    Q_PROPERTY(bool expanded READ expanded NOTIFY panelChanged)
    Q_PROPERTY(bool referencesActive READ referencesActive NOTIFY panelChanged)
    // Rows keyed by asset id: assetId, name, description, imageUrl, thumbnailUrl, kindBadge, tileX, tileY, tileRotation
    // (in degrees), tileWidth, tileHeight, previewShown, pinned, visibleInStack.
    Q_PROPERTY(mz::KeyedListModel* references READ references CONSTANT)
    Q_PROPERTY(int referenceCount READ referenceCount NOTIFY panelChanged)
    Q_PROPERTY(qreal stackWidth READ stackWidth NOTIFY panelChanged)
    Q_PROPERTY(qreal triggerX READ triggerX NOTIFY panelChanged)
    Q_PROPERTY(qreal triggerY READ triggerY NOTIFY panelChanged)
    Q_PROPERTY(qreal triggerWidth READ triggerWidth NOTIFY panelChanged)
    Q_PROPERTY(qreal triggerHeight READ triggerHeight NOTIFY panelChanged)
    Q_PROPERTY(bool canAddReference READ canAddReference NOTIFY inputsChanged)
    Q_PROPERTY(qreal availableStackWidth READ availableStackWidth WRITE setAvailableStackWidth NOTIFY panelChanged)

    // The shot's video model and duration in the generate bar (compact layout; offered with a storyboard).
    Q_PROPERTY(mz::StoryboardVideoConfigEditorModel* videoConfig READ videoConfig NOTIFY videoConfigChanged)
    Q_PROPERTY(bool hasGenerateRunner READ hasGenerateRunner NOTIFY generateChanged)
    Q_PROPERTY(bool generateBusy READ generateBusy NOTIFY generateChanged)
    Q_PROPERTY(QString generatePriceText READ generatePriceText NOTIFY generateChanged)
    Q_PROPERTY(bool generateSpinning READ generateSpinning NOTIFY generateChanged)
    Q_PROPERTY(QString generateTooltip READ generateTooltip NOTIFY generateChanged)
    Q_PROPERTY(bool generateDimmed READ generateDimmed NOTIFY generateChanged)

public:
    PromptEditorController(Scope& scope, PromptEditorInputs inputs, QObject* parent = nullptr,
                           PromptEditorOptions options = {});
    ~PromptEditorController() override;

    // New inputs: another project or copy forgets the triggers and resets the loader; another storyboard also
    // makes a new document and collapses panel and stack.
    void setInputs(PromptEditorInputs inputs);
    const PromptEditorInputs& inputs() const { return m_inputs; }

    QString layoutName() const;
    QString headerTitle() const;
    QString storyboardId() const;
    bool hasStoryboard() const { return m_inputs.storyboard.has_value(); }
    bool hasDocument() const { return m_model.has_value(); }
    qint64 projectIdValue() const { return m_inputs.projectId.value_or(0); }
    // The document being edited (empty without one).
    StoryboardPromptDocument document() const;
    const MentionTextModel* model() const { return m_model ? &*m_model : nullptr; }

    QString text() const;
    int selectionStart() const;
    int selectionEnd() const;
    int cursorPosition() const;
    KeyedListModel* chips() const { return m_chips; }

    bool listShown() const { return m_listShown; }
    QString query() const;
    int highlightedIndex() const { return m_highlight; }
    int candidateCount() const { return int(m_candidates.size()); }
    const QList<MentionCandidate>& candidates() const { return m_candidates; }
    const std::optional<EditorMentionTrigger>& displayedTrigger() const { return m_displayedTrigger; }
    QObject* loaderObject() const;
    MentionCandidateLoader* loader() const { return m_loader; }

    bool expanded() const { return m_expanded; }
    bool referencesActive() const { return m_referencesActive; }
    KeyedListModel* references() const { return m_references; }
    const QList<WorkbenchV2Asset>& referenceAssets() const { return m_referenceAssets; }
    int referenceCount() const { return int(m_referenceAssets.size()); }
    const ReferenceStackGeometry& stackGeometry() const { return m_geometry; }
    qreal stackWidth() const { return m_geometry.width; }
    qreal triggerX() const { return m_geometry.triggerPosition.x(); }
    qreal triggerY() const { return m_geometry.triggerPosition.y(); }
    qreal triggerWidth() const { return m_geometry.triggerSize.width(); }
    qreal triggerHeight() const { return m_geometry.triggerSize.height(); }
    bool canAddReference() const { return bool(m_inputs.addReference); }
    qreal availableStackWidth() const { return m_availableStackWidth; }
    void setAvailableStackWidth(qreal width);
    bool isPinned(const QString& assetId) const { return m_pinned.contains(assetId); }
    bool isPreviewShown(const QString& assetId) const { return m_previewShown.contains(assetId); }

    bool hasGenerateRunner() const;
    bool generateBusy() const { return m_busy; }
    ShotGenerateBarFace generateFace() const;
    QString generatePriceText() const { return generateFace().priceText; }
    bool generateSpinning() const { return generateFace().spinning; }
    QString generateTooltip() const { return generateFace().tooltip; }
    bool generateDimmed() const { return generateFace().dimmed; }
    ShotVideoAction* shotVideoAction() const { return m_action; }
    StoryboardVideoConfigEditorModel* videoConfig() const { return m_videoConfig; }

    // Text operations of the editor.
    void setDocument(const StoryboardPromptDocument& document);
    void refresh();
    void selectRange(int start, int end);
    void insertMention(const MentionSegment& mention);

    // The input's text and selection after the user changed them.
    Q_INVOKABLE void edited(const QString& text, int selectionStart, int selectionEnd, int cursorPosition);
    // A key went down in the input; answers whether the editor took it.
    Q_INVOKABLE bool keyPressed(int key);
    Q_INVOKABLE void chooseIndex(int index);
    Q_INVOKABLE void chooseRefKey(const QString& refKey);
    void chooseCandidate(const MentionCandidate& candidate);
    Q_INVOKABLE void highlight(int index);
    Q_INVOKABLE void setPointerInList(bool inside);
    // The input lost focus and kept it lost for a frame.
    Q_INVOKABLE void focusLost(bool stillUnfocused);
    // Opens the candidate list at the caret without an "@" (the stack's add button): the choice goes there.
    Q_INVOKABLE void openPickerAtCaret();
    // The list's place in the overlay for a caret rectangle in overlay coordinates.
    Q_INVOKABLE QRectF listGeometry(qreal caretX, qreal caretTop, qreal caretBottom, qreal overlayWidth,
                                    qreal overlayHeight) const;
    Q_INVOKABLE void attachDocument(QQuickTextDocument* document);

    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE qreal collapsedHeight(qreal available) const { return collapsedPromptHeight(available); }
    Q_INVOKABLE qreal expandedHeight(qreal available) const { return expandedPromptHeight(available); }

    // The stack's pointer region: entered and left.
    Q_INVOKABLE void activateReferences();
    Q_INVOKABLE void deactivateReferences();
    Q_INVOKABLE void addReference();
    Q_INVOKABLE void removeReference(const QString& assetId);
    // A tile's preview: pointer in and out of tile or preview, a tap (pin), and the card's remove button.
    Q_INVOKABLE void tileEntered(const QString& assetId);
    Q_INVOKABLE void tileExited(const QString& assetId);
    Q_INVOKABLE void tileTapped(const QString& assetId);
    Q_INVOKABLE void closeAndRemove(const QString& assetId);

    Q_INVOKABLE void generate();

signals:
    void inputsChanged();
    void valueChanged();
    void autocompleteChanged();
    void loaderChanged();
    void panelChanged();
    void generateChanged();
    void videoConfigChanged();
    // The input should take the focus back (after a choice, or when the pointer leaves the list).
    void focusRequested();

private:
    static QCoro::Task<> runGenerate(QPointer<PromptEditorController> self, ShotVideoAction::Press press);
    static QCoro::Task<> refreshCandidates(QPointer<PromptEditorController> self, EditorMentionTrigger trigger,
                                           QString storyboardId);

    MentionNameResolver resolver() const;
    PromptEditorAssetSources sources() const;
    std::optional<StoryboardShotDraft> currentDraft() const;
    void saveDraft(const StoryboardShotDraft& draft);
    void watchProject();
    void draftArrived();
    void scheduleBootstrap();
    void ensureModel();
    void watchPersonalAssets();
    void commitEdit();
    void requestCandidates(const EditorMentionTrigger& trigger);
    void onLoaderChanged();
    void hideList();
    void forgetTriggers();
    void rebuildReferences();
    void publishReferences();
    void spreadReferences();
    void foldReferencesLater();
    void rebuildAction();
    void rebuildVideoConfig();
    void refreshChips();
    void makeLoader();
    qint64 controllerKey() const;
    std::shared_ptr<WorkbenchController> workbench() const;

    Scope* m_scope;
    PromptEditorInputs m_inputs;
    PromptEditorOptions m_options;
    TimerSource* m_timers;

    std::optional<MentionTextModel> m_model;
    std::optional<QString> m_modelStoryboardId;
    std::optional<QString> m_pendingBootstrapId;
    Subscription m_projectionWatch;
    Subscription m_personalWatch;
    std::set<qint64> m_personalIds;
    PersonalAssetsById m_personalAssets;
    QHash<QString, MentionCandidate> m_selectedCandidates;
    int m_mentionCounter = 0;

    std::optional<EditorMentionTrigger> m_displayedTrigger;
    std::optional<EditorMentionTrigger> m_requestedTrigger;
    QList<MentionCandidate> m_candidates;
    int m_highlight = 0;
    bool m_listShown = false;
    bool m_pointerInList = false;
    MentionCandidateLoader* m_loader = nullptr;

    bool m_expanded = false;
    bool m_referencesActive = false;
    ScopedTimer m_delayTimer;
    QList<WorkbenchV2Asset> m_referenceAssets;
    ReferenceStackGeometry m_geometry;
    qreal m_availableStackWidth = 420;
    QSet<QString> m_pinned;
    QSet<QString> m_previewShown;
    // Asset id -> how many of its tile and preview the pointer is over; whether it is over the stack.
    QHash<QString, int> m_hovered;
    bool m_stackHovered = false;
    std::map<QString, std::unique_ptr<ScopedTimer>> m_hideTimers;

    ShotVideoAction* m_action = nullptr;
    std::optional<std::tuple<WorkbenchV2Storyboard, qint64, qint64>> m_actionKey;
    bool m_busy = false;
    StoryboardVideoConfigEditorModel* m_videoConfig = nullptr;
    std::optional<std::pair<qint64, QString>> m_videoConfigKey;

    KeyedListModel* m_chips;
    KeyedListModel* m_references;
    QPointer<MentionChipHighlighter> m_highlighter;
};

} // namespace mz
