#pragma once

#include "core/async/SharedFuture.h"
#include "design/AppToastQueue.h"
#include "features/workbench/library/controller/PersonalAssetImageGeneration.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AvatarFilePicker;
class UiDispatcher;

// What the editor's save hands the page.
struct PersonalAssetSaveRequest {
    // The asset being edited (none for a new one).
    std::optional<PersonalAsset> asset;
    PersonalAssetForm form;
    std::optional<qint64> expectedSourceRevision;
    std::optional<QString> referenceFileName;
    std::optional<QByteArray> referenceBytes;
    // The asset exists already with exactly this form and only its reference image is still to be sent (the
    // retry after a save whose upload failed).
    bool uploadOnly = false;

    PersonalAssetSaveRequest() {}
};

// What the page answers: close the editor, or stay open, possibly on the asset the save did write (a create or an
// update whose upload then failed), which the editor then edits.
struct PersonalAssetSaveOutcome {
    bool close = false;
    std::optional<PersonalAsset> saved;

    PersonalAssetSaveOutcome() {}
};

// The page's callbacks; all but save are absent for a new asset.
struct PersonalAssetEditorCallbacks {
    std::function<QCoro::Task<PersonalAssetSaveOutcome>(PersonalAssetSaveRequest)> save;
    std::function<QCoro::Task<bool>()> remove;
    std::function<QCoro::Task<std::optional<PersonalAssetDeleteImpact>>()> deleteImpact;
    std::function<QCoro::Task<std::optional<PersonalAssetState>>()> deleteReference;
    // Reads the balance again in the background: called once a paid image task's end is known.
    std::function<void()> refreshBalance;
};

// What the editor is opened with.
struct PersonalAssetEditorInputs {
    std::optional<PersonalAsset> asset;
    std::optional<PersonalAssetState> initialState;
    std::shared_ptr<PersonalAssetImageGenerationController> controller;
    AssetLibraryCategory initialCategory = AssetLibraryCategory::characters;
    PersonalAssetEditorCallbacks callbacks;
};

// What the editor uses of the platform.
struct PersonalAssetEditorServices {
    UiDispatcher* dispatcher = nullptr;
    AppToastPresenter toast;
    std::shared_ptr<AvatarFilePicker> picker;
};

// "该资产被 N 个项目、M 个剧本副本引用。\n\n删除后无法恢复，且后续不能再引用该资产。", or only the second sentence when
// nothing references the asset (or no impact is known).
QString personalAssetDeleteMessage(const std::optional<PersonalAssetDeleteImpact>& impact);
// The dialog's frame for the window it opens in: min(width - 48, 1420) by min(height - 72, 780).
double personalAssetEditorWidth(double windowWidth);
double personalAssetEditorHeight(double windowHeight);
// Form and preview side by side from 820.
bool personalAssetEditorSideBySide(double dialogWidth);

// The library editor's state and flows (the dialog PersonalAssetEditorDialog.qml draws it): the form with its
// picked reference image (uploaded only by the save), save, delete after its impact and confirmation, reference
// removal, and the main-image generation over the asset's controller. It makes no request itself: the page's
// callbacks do. Everything is read through `state` properties after the one stateChanged; it asks to be closed
// with closeRequested().
class PersonalAssetEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the asset library page")

    Q_PROPERTY(bool isNew READ isNew NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)
    Q_PROPERTY(QString description READ description NOTIFY stateChanged)
    Q_PROPERTY(int category READ categoryIndex NOTIFY stateChanged)
    Q_PROPERTY(QString categoryKey READ categoryKey NOTIFY stateChanged)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY stateChanged)
    Q_PROPERTY(QString nameHint READ nameHint NOTIFY stateChanged)
    Q_PROPERTY(QString referenceHint READ referenceHint NOTIFY stateChanged)
    Q_PROPERTY(bool showVoice READ showVoice NOTIFY stateChanged)
    Q_PROPERTY(bool showTypeMenu READ isNew NOTIFY stateChanged)
    Q_PROPERTY(bool showDelete READ showDelete NOTIFY stateChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY stateChanged)
    // "picked", "state" or "empty".
    Q_PROPERTY(QString referenceTile READ referenceTile NOTIFY stateChanged)
    Q_PROPERTY(QString referenceImageUrl READ referenceImageUrl NOTIFY stateChanged)
    // A data URL of the picked image ("" while none is picked).
    Q_PROPERTY(QString pickedImageUrl READ pickedImageUrl NOTIFY stateChanged)
    Q_PROPERTY(QString pickedFileName READ pickedFileName NOTIFY stateChanged)
    Q_PROPERTY(bool showReferenceDelete READ showReferenceDelete NOTIFY stateChanged)
    // "picked", "image" or "empty".
    Q_PROPERTY(QString mainView READ mainView NOTIFY stateChanged)
    Q_PROPERTY(QString mainImageUrl READ mainImageUrl NOTIFY stateChanged)
    Q_PROPERTY(QString mainThumbnailUrl READ mainThumbnailUrl NOTIFY stateChanged)
    Q_PROPERTY(bool showModelMenu READ showModelMenu NOTIFY stateChanged)
    // [{"key", "modelId", "name"}] of the enabled models.
    Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY stateChanged)
    Q_PROPERTY(qint64 modelValue READ modelValue NOTIFY stateChanged)
    Q_PROPERTY(bool modelMenuEnabled READ modelMenuEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showGenerate READ showGenerate NOTIFY stateChanged)
    Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY stateChanged)
    Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY stateChanged)
    // "generation", "delete" or "" (none open).
    Q_PROPERTY(QString confirmation READ confirmation NOTIFY stateChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY stateChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY stateChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY stateChanged)
    Q_PROPERTY(QString confirmKey READ confirmKey NOTIFY stateChanged)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY stateChanged)
    // The item the file picker and the toasts open over.
    Q_PROPERTY(QObject* viewContext READ viewContext WRITE setViewContext NOTIFY viewContextChanged)

public:
    PersonalAssetEditorModel(PersonalAssetEditorInputs inputs, PersonalAssetEditorServices services,
                             QObject* parent = nullptr);
    ~PersonalAssetEditorModel() override;

    // The opening steps: a task of the shown state is adopted; its observation (queued or running) and the model
    // loading are queued to run after this step, in that order.
    void start();

    bool isNew() const { return !m_asset.has_value(); }
    QString title() const;
    QString sourceLine() const;
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    AssetLibraryCategory category() const { return m_category; }
    int categoryIndex() const { return int(m_category); }
    QString categoryKey() const;
    QString categoryLabel() const;
    QString nameHint() const;
    QString referenceHint() const;
    bool showVoice() const { return m_category == AssetLibraryCategory::characters; }
    bool showDelete() const { return !isNew() && static_cast<bool>(m_callbacks.remove); }
    QString saveLabel() const;
    bool saving() const { return m_saving; }
    bool generating() const { return m_generating; }
    QString referenceTile() const;
    QString referenceImageUrl() const;
    QString pickedImageUrl() const;
    QString pickedFileName() const { return m_pickedName.value_or(QString()); }
    bool showReferenceDelete() const;
    QString mainView() const;
    QString mainImageUrl() const;
    QString mainThumbnailUrl() const;
    bool showModelMenu() const;
    QVariantList modelEntries() const;
    qint64 modelValue() const;
    bool modelMenuEnabled() const { return m_controller && !m_generating; }
    bool showGenerate() const { return !isNew(); }
    QString generateLabel() const;
    bool generateEnabled() const;
    QString confirmation() const { return m_confirmation; }
    QString confirmTitle() const;
    QString confirmMessage() const { return m_confirmMessage; }
    QString confirmLabel() const;
    QString confirmKey() const;
    bool confirmEnabled() const;
    QObject* viewContext() const { return m_viewContext.data(); }
    void setViewContext(QObject* context);

    const std::optional<PersonalAsset>& asset() const { return m_asset; }
    const std::optional<PersonalAssetState>& shownState() const { return m_shown; }
    const std::shared_ptr<PersonalAssetImageGenerationController>& controller() const { return m_controller; }
    bool hasPickedReference() const { return m_pickedBytes.has_value(); }

    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE void setDescription(const QString& description);
    Q_INVOKABLE void setCategory(int category);
    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void save();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void deleteReference();
    Q_INVOKABLE void generate();
    Q_INVOKABLE void selectModel(qint64 imageModelId);
    // The open confirmation closed: true only for its confirm button.
    Q_INVOKABLE void answerConfirmation(bool confirmed);
    Q_INVOKABLE void close();

    // The flows, awaitable for tests (the invokables above run them detached).
    QCoro::Task<> runSave();
    QCoro::Task<> runDelete();
    QCoro::Task<> runDeleteReference();
    QCoro::Task<> runGenerate();
    QCoro::Task<> runPick();
    // A picked file as the picker gives it; one without contents is ignored.
    void takePickedFile(const QString& fileName, const QByteArray& bytes);

signals:
    void stateChanged();
    void viewContextChanged();
    void closeRequested();

private:
    struct Flow;
    void rebuild() { emit stateChanged(); }
    QCoro::Task<bool> askConfirmation(const QString& kind, QString message);
    void toast(AppFeedbackTone tone, const QString& message);
    void queueObserve();
    void queueLoadModels();
    PersonalAssetForm currentForm() const;

    std::optional<PersonalAsset> m_asset;
    std::optional<PersonalAssetState> m_shown;
    std::shared_ptr<PersonalAssetImageGenerationController> m_controller;
    PersonalAssetEditorCallbacks m_callbacks;
    PersonalAssetEditorServices m_services;
    QString m_name;
    QString m_description;
    AssetLibraryCategory m_category = AssetLibraryCategory::characters;
    bool m_saving = false;
    bool m_generating = false;
    bool m_uploadRetry = false;
    std::optional<QString> m_pickedName;
    std::optional<QByteArray> m_pickedBytes;
    QString m_pickedMime;
    QString m_confirmation;
    QString m_confirmMessage;
    SharedPromise<bool> m_confirmAnswer;
    QPointer<QObject> m_viewContext;
    bool m_closed = false;
};

} // namespace mz
