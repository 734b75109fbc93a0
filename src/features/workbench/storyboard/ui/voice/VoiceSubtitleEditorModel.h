#pragma once

#include "DialogueLines.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/CreationCatalogRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"
#include "features/workbench/operations/model/PricingOperationRequest.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/widgets/video/VideoPlaybackHolder.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

class TimerSource;
class VoicePickerModel;
class VoiceSubtitlePreviewModel;

// The dialogue data of a shot (project id, storyboard id). No source of the service delivers any yet: the default
// answers none; a later source (or a test) overrides it.
using StoryboardDialogueSource =
    std::function<QCoro::Task<std::optional<StoryboardDialogueDetail>>(qint64 projectId, qint64 storyboardId)>;
extern const Provider<StoryboardDialogueSource> storyboardDialogueSourceProvider;

// What the voice and subtitle editor calls out to.
struct VoiceSubtitleEditorDeps {
    using Regenerate = std::function<QCoro::Task<WorkbenchCommandResult<>>(WorkbenchV2Storyboard, QString)>;
    Regenerate regenerate;
    // The shot's dialogue data; none when there is none (no source of this service delivers any yet).
    StoryboardDialogueSource loadDialogue;
    // Watches a quote: the listener gets the current state at once and every later one.
    std::function<Subscription(PricingOperationRequest, std::function<void(const QuoteProviderState&)>)> watchQuote;
    std::function<QCoro::Task<QList<VoiceOption>>()> loadVoices;
    std::function<QCoro::Task<QList<Emotion>>()> loadEmotions;
    // The preview's inline video.
    VideoControllerCreate createVideo;
    // The voice samples (rows and picker).
    VideoPlaybackHolder::AdapterFactory samples;
    TimerSource* timers = nullptr;
    // While `failed`, `reload` waits for the service's return (none: a failed dialogue load waits for nothing).
    std::function<void(ReachabilityReload& pending, bool failed, std::function<void()> reload)> reloadOnReturn;
};

// The inputs of one editor.
struct VoiceSubtitleEditorInputs {
    WorkbenchV2Storyboard storyboard;
    QStringList historyCoverUrls;
    qint64 projectId = 0;
    qint64 storyboardId = 0;
    // The workbench's current script copy, which the regeneration quote prices the shot in.
    std::optional<qint64> scriptCopyId;
    std::optional<StoryboardDialogueDetail> initialDetail;
};

// The voice and subtitle editor of one shot: the dialogue parsed from the storyboard, the dialogue data of the
// shot with its loading, failed and loaded states, one row per entry, the subtitle text, the regeneration quote and
// button, the submission (one at a time; applied closes, anything else shows its message), the per-row voice and
// emotion choices, the history thumbnails and the preview. Closing disposes the samples, the picker and the video.
class VoiceSubtitleEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the storyboard step")
    Q_MOC_INCLUDE("VoicePickerModel.h")
    Q_MOC_INCLUDE("VoiceSubtitlePreviewModel.h")
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
    Q_PROPERTY(QString shotLabel READ shotLabel CONSTANT)
    Q_PROPERTY(QString emotionText READ emotionText CONSTANT)
    Q_PROPERTY(QStringList historyThumbnails READ historyThumbnails CONSTANT)
    // "loading", "failed" or "loaded".
    Q_PROPERTY(QString dataState READ dataState NOTIFY changed)
    // Rows keyed "storyboard-<id>-line-<entry id>": index, lineText, voiceName, emotionName.
    Q_PROPERTY(mz::KeyedListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY changed)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY changed)
    Q_PROPERTY(bool showsSubtitle READ showsSubtitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString regenerateLabel READ regenerateLabel NOTIFY changed)
    Q_PROPERTY(bool regenerateEnabled READ regenerateEnabled NOTIFY changed)
    Q_PROPERTY(mz::VoiceSubtitlePreviewModel* preview READ preview CONSTANT)
    Q_PROPERTY(mz::VoicePickerModel* voicePicker READ voicePicker NOTIFY pickersChanged)
    Q_PROPERTY(bool emotionPickerOpen READ emotionPickerOpen NOTIFY pickersChanged)
    Q_PROPERTY(QStringList emotionNames READ emotionNames NOTIFY pickersChanged)
    Q_PROPERTY(bool historySheetOpen READ historySheetOpen NOTIFY pickersChanged)

public:
    VoiceSubtitleEditorModel(VoiceSubtitleEditorInputs inputs, VoiceSubtitleEditorDeps deps, QObject* parent = nullptr);
    // Over the scope's dialogue source, quotes, catalogs, controller factory and timers; `regenerate` submits.
    static VoiceSubtitleEditorModel* overScope(Scope& scope, VoiceSubtitleEditorInputs inputs,
                                               VoiceSubtitleEditorDeps::Regenerate regenerate,
                                               QObject* parent = nullptr);
    ~VoiceSubtitleEditorModel() override;

    // "镜头 " + the shot number as at least two digits + " · " + the title.
    static QString shotLabelFor(const WorkbenchV2Storyboard& storyboard);
    // The storyboard's cover first, then the history covers: at most three places.
    static QStringList historyThumbnailsFor(const QString& coverUrl, const QStringList& historyCoverUrls);

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    // Unknown (0) counts as wide.
    bool compact() const { return m_width > 0 && m_width < 600; }
    QString shotLabel() const { return shotLabelFor(m_inputs.storyboard); }
    QString emotionText() const;
    QStringList historyThumbnails() const;
    QString dataState() const;
    KeyedListModel* rows() const { return m_rows; }
    bool hasRows() const { return m_rows->count() > 0; }
    QString subtitleText() const { return dialogueSubtitleText(m_detail); }
    bool showsSubtitle() const;
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool submitting() const { return m_submitting; }
    QString regenerateLabel() const;
    bool regenerateEnabled() const;
    VoiceSubtitlePreviewModel* preview() const { return m_preview; }
    VoicePickerModel* voicePicker() const { return m_voicePicker; }
    bool emotionPickerOpen() const { return m_emotionRow >= 0; }
    QStringList emotionNames() const;
    bool historySheetOpen() const { return m_historyOpen; }

    const DialogueLines& lines() const { return m_lines; }
    DialogueLines currentLines() const { return dialogueLinesFor(m_lines, m_detail); }
    const std::optional<StoryboardDialogueDetail>& detail() const { return m_detail; }
    PricingOperationRequest quoteRequest() const;
    const QuoteProviderState& quote() const { return m_quote; }
    bool isClosed() const { return m_closed; }
    VideoPlaybackHolder* samples() const { return m_samples; }

    Q_INVOKABLE void setLineText(int index, const QString& text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void pickVoice(int index);
    Q_INVOKABLE void pickEmotion(int index);
    Q_INVOKABLE void chooseEmotion(int emotionIndex);
    Q_INVOKABLE void closeEmotionPicker();
    Q_INVOKABLE void closeVoicePicker();
    Q_INVOKABLE void openHistory();
    // An earlier version of the history column (1 and on; 0 is the shown one) asked to be restored.
    Q_INVOKABLE void restoreVersion(int version);
    void setRestoreVersion(std::function<void(int version)> restore) { m_restoreVersion = std::move(restore); }
    Q_INVOKABLE void closeHistory();
    // Closes the innermost of: a picker, the history sheet, the editor.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void close();

signals:
    void changed();
    void layoutChanged();
    void pickersChanged();
    void closeRequested();

private:
    static QCoro::Task<void> loadDetail(QPointer<VoiceSubtitleEditorModel> self);
    static QCoro::Task<void> submitBody(QPointer<VoiceSubtitleEditorModel> self, QString payload);
    static QCoro::Task<void> openVoicePicker(QPointer<VoiceSubtitleEditorModel> self, QString lineKey);
    static QCoro::Task<void> openEmotionPicker(QPointer<VoiceSubtitleEditorModel> self, int row);
    void setDetail(std::optional<StoryboardDialogueDetail> detail, bool failed);
    void rebuildRows();
    QString lineKey(int index) const;

    VoiceSubtitleEditorInputs m_inputs;
    VoiceSubtitleEditorDeps m_deps;
    KeyedListModel* m_rows;
    VoiceSubtitlePreviewModel* m_preview;
    VideoPlaybackHolder* m_samples;
    VoicePickerModel* m_voicePicker = nullptr;
    Subscription m_quoteWatch;
    QuoteProviderState m_quote;
    DialogueLines m_lines;
    std::optional<StoryboardDialogueDetail> m_detail;
    bool m_detailLoading = true;
    bool m_detailFailed = false;
    bool m_submitting = false;
    std::optional<QString> m_errorText;
    QHash<QString, VoiceOption> m_voiceChoices;
    QHash<QString, Emotion> m_emotionChoices;
    QList<Emotion> m_emotions;
    int m_emotionRow = -1;
    bool m_historyOpen = false;
    std::function<void(int version)> m_restoreVersion;
    qreal m_width = 0;
    bool m_closed = false;
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
