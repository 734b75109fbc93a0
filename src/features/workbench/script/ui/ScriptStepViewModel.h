#pragma once

#include "features/workbench/core/api/ScriptStepBundle.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mz {

class InspirationsPageController;

// Every decision of the script step's screens, taken from the page's bundle and the watched script quote: what is
// enabled, what each control shows and what a press calls. The screens only bind to it.
class ScriptStepViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DraftTextController* ideaField READ ideaField NOTIFY changed)
    Q_PROPERTY(DraftTextController* scriptField READ scriptField NOTIFY changed)
    Q_PROPERTY(QObject* inspirations READ inspirations NOTIFY inspirationsChanged)
    // The idea's mentioned assets as token maps (the wide field's initial mentions).
    Q_PROPERTY(QVariantList ideaReferences READ ideaReferences NOTIFY changed)
    // Where the wide idea field takes its mention candidates from; none leaves its list empty.
    Q_PROPERTY(
        mz::MentionCandidateFetchSource* mentionCandidates READ mentionCandidates NOTIFY mentionCandidatesChanged)

    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY changed)
    Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY changed)
    Q_PROPERTY(QString wideGenerateLabel READ wideGenerateLabel NOTIFY changed)
    Q_PROPERTY(QString narrowGenerateLabel READ narrowGenerateLabel NOTIFY changed)
    Q_PROPERTY(bool wideGenerateProgress READ wideGenerateProgress NOTIFY changed)
    Q_PROPERTY(bool quoteWatched READ quoteWatched NOTIFY changed)

    // "retry", "loading" or "pickers": the row of model controls.
    Q_PROPERTY(QString modelRow READ modelRow NOTIFY changed)
    Q_PROPERTY(bool contextSaving READ contextSaving NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(QString styleLabel READ styleLabel NOTIFY changed)
    Q_PROPERTY(bool styleEnabled READ styleEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList textModelOptions READ textModelOptions NOTIFY changed)
    Q_PROPERTY(QString textModelValue READ textModelValue NOTIFY changed)
    Q_PROPERTY(bool textModelEnabled READ textModelEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList imageModelOptions READ imageModelOptions NOTIFY changed)
    Q_PROPERTY(QString imageModelValue READ imageModelValue NOTIFY changed)
    Q_PROPERTY(bool imageModelEnabled READ imageModelEnabled NOTIFY changed)
    Q_PROPERTY(QString videoSummary READ videoSummary NOTIFY changed)
    Q_PROPERTY(bool videoEnabled READ videoEnabled NOTIFY changed)
    // The wide row's video settings panel, fed from every bundle; its choices go to applyVideoSettings.
    Q_PROPERTY(mz::VideoSettingsPanelModel* videoSettings READ videoSettings CONSTANT)

    Q_PROPERTY(bool hasUploadedFile READ hasUploadedFile NOTIFY changed)
    Q_PROPERTY(QString uploadedFileName READ uploadedFileName NOTIFY changed)
    Q_PROPERTY(bool fileProcessing READ fileProcessing NOTIFY changed)
    Q_PROPERTY(bool uploadEnabled READ uploadEnabled NOTIFY changed)
    Q_PROPERTY(bool importEnabled READ importEnabled NOTIFY changed)
    Q_PROPERTY(bool removeFileEnabled READ removeFileEnabled NOTIFY changed)
    Q_PROPERTY(bool polishEnabled READ polishEnabled NOTIFY changed)
    Q_PROPERTY(bool nextStepEnabled READ nextStepEnabled NOTIFY changed)

public:
    explicit ScriptStepViewModel(QObject* parent = nullptr);
    ~ScriptStepViewModel() override;

    // The page sets a fresh bundle at every rebuild; the screens rebind from it.
    void setBundle(ScriptStepBundle bundle);
    const ScriptStepBundle& bundle() const { return m_bundle; }
    // The watched script generation quote. Only read while quoteKey() gives a key; otherwise the quote counts as
    // loading.
    void setQuote(QuoteProviderState quote);
    // The key of the script generation quote to watch, or none while the inputs cannot be priced.
    std::optional<ScriptGenerationQuoteKey> quoteKey() const;
    // The gallery under the wide composer; none hides it.
    void setInspirations(InspirationsPageController* inspirations);

    DraftTextController* ideaField() const { return m_bundle.ideaField; }
    DraftTextController* scriptField() const { return m_bundle.scriptField; }
    QObject* inspirations() const;
    QVariantList ideaReferences() const;
    MentionCandidateFetchSource* mentionCandidates() const;
    void setMentionCandidates(MentionCandidateFetchSource* source);

    bool generating() const { return m_bundle.view.busy == WorkbenchBusy::script; }
    bool canGenerate() const { return !generating(); }
    // Not while generating, not without an idea or a script file (the label says so), not while the watched quote
    // says the points are not enough.
    bool generateEnabled() const;
    // Neither an idea nor an uploaded script file: nothing to generate from.
    bool ideaMissing() const;
    QString wideGenerateLabel() const;
    QString narrowGenerateLabel() const;
    bool wideGenerateProgress() const { return generating() && !m_bundle.view.blockingTask; }
    bool quoteWatched() const { return quoteKey().has_value(); }

    QString modelRow() const;
    bool contextSaving() const { return m_bundle.view.contextSaving; }
    bool retryEnabled() const { return bool(m_bundle.actions.reloadModelOptions); }
    QString styleLabel() const { return m_bundle.view.styleLabel; }
    bool styleEnabled() const { return !contextSaving() && bool(m_bundle.actions.openStylePicker); }
    QVariantList textModelOptions() const;
    QString textModelValue() const;
    bool textModelEnabled() const { return !contextSaving() && bool(m_bundle.actions.selectTextModel); }
    QVariantList imageModelOptions() const;
    QString imageModelValue() const;
    bool imageModelEnabled() const { return !contextSaving() && bool(m_bundle.actions.selectImageModel); }
    // The shown video model's name (or "暂无可选视频模型"), the context's ratio and resolution, joined by " · ".
    QString videoSummary() const;
    bool videoEnabled() const;
    // The option the video settings show: the context's video model, else the first option, else none.
    std::optional<WorkbenchModelOption> shownVideoModel() const;
    VideoSettingsPanelModel* videoSettings() const { return m_videoSettings; }

    bool hasUploadedFile() const { return m_bundle.view.inputFile.has_value(); }
    QString uploadedFileName() const { return m_bundle.view.inputFile ? m_bundle.view.inputFile->name : QString(); }
    bool fileProcessing() const { return m_bundle.view.scriptFileBusy; }
    bool uploadEnabled() const { return canGenerate() && bool(m_bundle.actions.createProjectFromUpload); }
    bool importEnabled() const { return uploadEnabled(); }
    bool removeFileEnabled() const { return !fileProcessing() && bool(m_bundle.actions.removeScriptFile); }
    bool polishEnabled() const { return canGenerate() && bool(m_bundle.actions.polishScript); }
    bool nextStepEnabled() const { return bool(m_bundle.actions.continueToAssets); }

    // What the fields and buttons call. A call whose control is disabled does nothing.
    // The idea as typed; the wide field also hands its mentions over.
    Q_INVOKABLE void editIdea(const QString& text, bool withMentions);
    // A change of the wide field: the text, then its mentions, each time (the field has already written the text
    // into the idea field).
    Q_INVOKABLE void editIdeaWithMentions(const QString& text, const QVariantList& mentions);
    Q_INVOKABLE void editScript(const QString& text);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void polish();
    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void importFile(const QString& fileName, const QByteArray& bytes);
    Q_INVOKABLE void removeFile();
    Q_INVOKABLE void selectTextModel(const QString& modelId);
    Q_INVOKABLE void selectImageModel(const QString& modelId);
    Q_INVOKABLE void applyVideoSettings(const QString& videoModelId, int duration, const QString& ratio,
                                        const QString& resolution);
    // The narrow row's trigger: shows the model settings sheet over `trigger` and applies what it confirms while
    // the trigger is still there.
    Q_INVOKABLE void openVideoSettingsSheet(QObject* trigger);
    Q_INVOKABLE void retryModelOptions();
    Q_INVOKABLE void openStyleGallery(QObject* displayContext);
    // The script field's text onto the clipboard; no message.
    Q_INVOKABLE void copyScript();
    // Empties the script field and stores the empty script; no confirmation.
    Q_INVOKABLE void clearScript();

signals:
    void changed();
    // A press found the quote failed: its watch asks for it again.
    void quoteRetryRequested();
    void inspirationsChanged();
    void mentionCandidatesChanged();

private:
    ScriptStepBundle m_bundle;
    QuoteProviderState m_quote;
    QPointer<InspirationsPageController> m_inspirations;
    QPointer<MentionCandidateFetchSource> m_mentionCandidates;
    VideoSettingsPanelModel* m_videoSettings;
};

} // namespace mz
