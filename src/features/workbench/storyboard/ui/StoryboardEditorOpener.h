#pragma once

#include "features/workbench/storyboard/controller/StoryboardStepActionSet.h"
#include "features/workbench/storyboard/data/ShotVideoAction.h"
#include "features/workbench/storyboard/ui/StoryboardStepPort.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mz {

class StoryboardDetailEditorModel;
class VoiceSubtitleEditorModel;

// The storyboard's two editors, the detail editor and the voice and subtitle editor: which is open or loading and
// its model. The storyboard step's screen holds one for its dialogs; a screen outside the step that only knows a
// storyboard's id (the preview's timeline) holds its own, opened through the step's own actions (the same
// refusals, loads and toasts), with no board, choice or quote of the step. StoryboardDetailDialog.qml and
// VoiceSubtitleEditor.qml show it.
class StoryboardEditorOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page for the screen that opens the editors")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h")
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY dialogsChanged)
    // A detail asked for is loading (its dialog shows the loading frame).
    Q_PROPERTY(bool detailLoading READ detailLoading NOTIFY dialogsChanged)
    Q_PROPERTY(QObject* detailEditor READ detailEditorObject NOTIFY dialogsChanged)
    Q_PROPERTY(mz::VoiceSubtitleEditorModel* voiceEditor READ voiceEditor NOTIFY dialogsChanged)

public:
    explicit StoryboardEditorOpener(QObject* parent = nullptr);
    ~StoryboardEditorOpener() override;

    // What the page lends: the scope, the forwarders to the project's storyboard controller, the state and the
    // toasts. Only those parts of the port are read.
    void setPort(StoryboardStepPort port);
    // Where its toasts go instead of the port's.
    void setToast(std::function<void(AppFeedbackTone tone, QString message)> toast) { m_toast = std::move(toast); }
    // What the detail's footer runs instead of submitting on its own (the step's press guard over its cards).
    void setDetailGenerate(ShotVideoAction::GenerateCallback generate) { m_detailGenerate = std::move(generate); }

    bool detailOpen() const { return m_detail.has_value(); }
    const std::optional<StoryboardDetailWithHistory>& detail() const { return m_detail; }
    bool detailLoading() const { return m_detailLoading; }
    QObject* detailEditorObject() const;
    StoryboardDetailEditorModel* detailEditor() const;
    VoiceSubtitleEditorModel* voiceEditor() const;

    // Loads the storyboard and opens its detail editor.
    Q_INVOKABLE void openStoryboardDetail(const QString& storyboardId);
    // Loads the storyboard with its history and opens the voice and subtitle editor.
    Q_INVOKABLE void openVoiceSubtitleEditor(const QString& storyboardId);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void closeVoice();
    // Closes whatever is open or loading (the screen goes away).
    void closeAll();
    // What the actions' hooks show once a detail has loaded: the detail editor only while it is still awaited (its
    // model only over a live scope), the voice editor in place of one that was open.
    void presentDetail(StoryboardDetailWithHistory detail);
    void presentVoice(const StoryboardDetailWithHistory& detail, qint64 projectId, qint64 storyboardId);

signals:
    void dialogsChanged();

private:
    static QCoro::Task<> openDetailLoading(QPointer<StoryboardEditorOpener> self, QString storyboardId);
    static QCoro::Task<> submitFromDetail(QPointer<StoryboardEditorOpener> self, WorkbenchV2Storyboard storyboard,
                                          std::optional<StoryboardVideoGenerationRequest> request);
    void rebuildActions();
    void toast(AppFeedbackTone tone, const QString& message);

    StoryboardStepPort m_port;
    StoryboardStepActionSet m_actions;
    std::function<void(AppFeedbackTone tone, QString message)> m_toast;
    ShotVideoAction::GenerateCallback m_detailGenerate;
    std::optional<StoryboardDetailWithHistory> m_detail;
    QPointer<StoryboardDetailEditorModel> m_detailEditor;
    QPointer<VoiceSubtitleEditorModel> m_voiceEditor;
    bool m_detailLoading = false;
    quint64 m_detailRequest = 0;
    // Shots whose video is being submitted from the detail: a second submission waits for the first.
    QSet<QString> m_submitting;
};

} // namespace mz
