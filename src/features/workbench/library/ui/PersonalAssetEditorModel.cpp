/*
 * Holds the edit state of one personal asset and runs the dialog's actions: saving, deleting,
 * picking a reference image and generating a main image for a price. The page supplies callbacks
 * that reach the repository, and a controller runs the generation; the coroutines in Flow call
 * them, store the result in the members and rebuild the view state. An action that needs consent
 * waits on a promise that answerConfirmation() completes, and closing the editor declines it.
 * m_saving and m_generating keep a second action of the same sort from starting meanwhile. After
 * construction start() must be called once to pick up a task still in progress and load the
 * models.
 */
#include "PersonalAssetEditorModel.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/library/controller/PersonalAssetGenerationControls.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"

#include <QFile>
#include <QMimeDatabase>
#include <QVariantMap>

#include <algorithm>

namespace mz {

namespace {

// What a paid press that ended with `error` tells the user when the paid road has its own words for it (a
// submission whose answer was lost is being submitted, not failed).
std::optional<QString> personalAssetPaidText(std::exception_ptr error) {
    // Rethrown to sort the error by its type. Anything that is not an AppFailure yields no text,
    // and generate() then uses its general message.
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return PaidSubmission::userText(failure);
    } catch (...) {
    }
    return std::nullopt;
}

// Turns the shared future into a task. It is taken by value so that the coroutine frame keeps it
// while the answer is pending.
QCoro::Task<bool> personalAssetEditorAwaitAnswer(SharedFuture<bool> answer) {
    co_return co_await answer;
}

// Blank texts are passed over, but the chosen one is returned untrimmed: "  " followed by "a "
// gives "a ".
QString personalAssetEditorFirstNonBlank(std::initializer_list<QString> texts) {
    for (const QString& text : texts)
        if (!text.trimmed().isEmpty())
            return text;
    return {};
}

const QString personalAssetEditorDeleteWarning = QStringLiteral("删除后无法恢复，且后续不能再引用该资产。");

} // namespace

// The counts are named as soon as one of them is above zero, so 2 projects and 0 script copies
// still give the long text. No impact, or two zeros, gives just the warning.
QString personalAssetDeleteMessage(const std::optional<PersonalAssetDeleteImpact>& impact) {
    if (!impact || (impact->projectCount == 0 && impact->scriptCopyCount == 0))
        return personalAssetEditorDeleteWarning;
    return QStringLiteral("该资产被 %1 个项目、%2 个剧本副本引用。\n\n")
               .arg(impact->projectCount)
               .arg(impact->scriptCopyCount) +
           personalAssetEditorDeleteWarning;
}

// Keeps 48 free in the window and stops at 1420: a window of 1000 gives 952, one of 1600 gives
// 1420, and one of 40 gives 0 instead of -8.
double personalAssetEditorWidth(double windowWidth) {
    return std::max(0.0, std::min(windowWidth - 48, 1420.0));
}

// The same rule with 72 free and a limit of 780: 800 gives 728, and 900 gives 780.
double personalAssetEditorHeight(double windowHeight) {
    return std::max(0.0, std::min(windowHeight - 72, 780.0));
}

bool personalAssetEditorSideBySide(double dialogWidth) {
    return dialogWidth >= 820;
}

// The flows run as static functions over a guarded pointer: the editor may close during any wait.
struct PersonalAssetEditorModel::Flow {
    using Self = QPointer<PersonalAssetEditorModel>;

    // Closed (and about to be deleted) or deleted: nothing more lands in it.
    static bool gone(const Self& self) { return !self || self->m_closed; }

    static QCoro::Task<> save(Self self) {
        // A second press while a save, a delete or a reference removal runs is ignored, since
        // those three share this flag.
        if (self->m_saving)
            co_return;
        const PersonalAssetForm form = self->currentForm();
        // The form's name is already trimmed, so a name of spaces ends here too.
        if (form.name.isEmpty())
            co_return;
        self->m_saving = true;
        self->rebuild();
        PersonalAssetSaveRequest request;
        request.asset = self->m_asset;
        request.form = form;
        // The shown state goes first because a finished generation or a task reload raises its
        // revision while m_asset keeps the one it had. With 6 shown and 4 in the asset, the save
        // is sent with 6.
        if (self->m_shown)
            request.expectedSourceRevision = self->m_shown->sourceRevision;
        else if (self->m_asset)
            request.expectedSourceRevision = self->m_asset->sourceRevision;
        request.referenceFileName = self->m_pickedName;
        request.referenceBytes = self->m_pickedBytes;
        // Set when the last attempt wrote the asset but not its image and the text has not changed
        // since. Once the name or description differs, the full save runs again so that the edit
        // is not lost.
        request.uploadOnly = self->m_uploadRetry && self->m_asset && self->m_pickedBytes &&
                             self->m_asset->name == form.name && self->m_asset->description == form.description;
        PersonalAssetSaveOutcome outcome;
        try {
            QCoro::Task<PersonalAssetSaveOutcome> saving = self->m_callbacks.save(request);
            outcome = co_await std::move(saving);
        } catch (...) {
            // The page shows its own failures; anything else only keeps the editor open.
        }
        // The page may have closed or deleted the editor during the save, and nothing below may
        // run then.
        if (gone(self))
            co_return;
        if (outcome.close) {
            self->m_saving = false;
            self->close();
            co_return;
        }
        if (outcome.saved) {
            // The asset exists now (or took a new revision) though its image did not go: edit that one from here.
            self->m_asset = outcome.saved;
            self->m_uploadRetry = true;
            // The next save takes its expected revision from the shown state first. Without this
            // update a retry would send the revision from before the write, say 4 when the asset
            // now stands at 5. The images and the task in the state are left as they are.
            if (self->m_shown && self->m_shown->sourceAssetId == outcome.saved->sourceAssetId) {
                self->m_shown->sourceRevision = outcome.saved->sourceRevision;
                self->m_shown->name = outcome.saved->name;
                self->m_shown->description = outcome.saved->description;
            }
        }
        self->m_saving = false;
        self->rebuild();
    }

    // Goes from the impact to the question to the deletion, each with its own wait. m_saving is
    // set only after the user agreed, so the form is not locked while the question is open.
    static QCoro::Task<> remove(Self self) {
        if (self->m_saving || !self->m_callbacks.remove)
            co_return;
        std::optional<PersonalAssetDeleteImpact> impact;
        // An impact that could not be read ends the flow without a question. If the callback is
        // not set at all, the question is asked without counts.
        if (self->m_callbacks.deleteImpact) {
            try {
                QCoro::Task<std::optional<PersonalAssetDeleteImpact>> loading = self->m_callbacks.deleteImpact();
                impact = co_await std::move(loading);
            } catch (...) {
                impact.reset();
            }
            if (gone(self) || !impact)
                co_return;
        }
        QCoro::Task<bool> asking = self->askConfirmation(QStringLiteral("delete"), personalAssetDeleteMessage(impact));
        const bool confirmed = co_await std::move(asking);
        if (gone(self) || !confirmed)
            co_return;
        self->m_saving = true;
        self->rebuild();
        bool closeEditor = false;
        try {
            QCoro::Task<bool> deleting = self->m_callbacks.remove();
            closeEditor = co_await std::move(deleting);
        } catch (...) {
            closeEditor = false;
        }
        if (gone(self))
            co_return;
        self->m_saving = false;
        // The callback also returns true when the asset no longer existed; in both cases there is
        // nothing left to edit.
        if (closeEditor) {
            self->close();
            co_return;
        }
        self->rebuild();
    }

    static QCoro::Task<> deleteReference(Self self) {
        if (self->m_saving || !self->m_callbacks.deleteReference)
            co_return;
        self->m_saving = true;
        self->rebuild();
        std::optional<PersonalAssetState> state;
        try {
            QCoro::Task<std::optional<PersonalAssetState>> removing = self->m_callbacks.deleteReference();
            state = co_await std::move(removing);
        } catch (...) {
            state.reset();
        }
        if (gone(self))
            co_return;
        // An empty result means the removal did not go through, so the reference image stays on
        // show.
        if (state)
            self->m_shown = state;
        self->m_saving = false;
        self->rebuild();
    }

    // One button serves three cases, tested in this order: reload a task, report one that still
    // runs, or buy a new image by quote, question and submission. Only the last one costs
    // anything, so the first two must be ruled out before it.
    static QCoro::Task<> generate(Self self) {
        // The local shared pointer keeps the controller alive through the waits, even if the
        // editor is deleted meanwhile.
        const auto controller = self->m_controller;
        if (!controller || self->m_generating)
            co_return;
        if (personalAssetGeneratePressReloads(&controller->state())) {
            co_await reload(self);
            co_return;
        }
        if (personalAssetGeneratePressRunsOn(&controller->state())) {
            // The asset's task may still run: a second one would be bought and paid beside it.
            self->toast(AppFeedbackTone::info, taskStillRunningNotice);
            co_return;
        }
        // Stays set while the question is open, so the model cannot be changed between the quote
        // and the answer; see selectModel().
        self->m_generating = true;
        self->rebuild();
        try {
            // Thrown into the catch below like any other error, so the path that clears
            // m_generating is still taken.
            if (!self->m_shown)
                throw StateError(QStringLiteral("No personal asset state is shown"));
            // Both numbers are copied before the first wait, so the quote is asked for one
            // consistent version of the asset and its reference image.
            const qint64 referenceVersion = self->m_shown->referenceImageVersion;
            const qint64 revision = self->m_shown->sourceRevision;
            QCoro::Task<PersonalAssetImageQuote> quoting = controller->quote(referenceVersion, revision);
            const PersonalAssetImageQuote quote = co_await std::move(quoting);
            if (gone(self))
                co_return;
            // The controller holds the quote now, and the view must learn of it because
            // confirmEnabled() reads it from there.
            self->rebuild();
            QCoro::Task<bool> asking =
                self->askConfirmation(QStringLiteral("generation"), personalAssetGenerationConfirmText(quote));
            const bool confirmed = co_await std::move(asking);
            if (gone(self))
                co_return;
            // A declined question falls through to the end, where the button is released without a
            // message.
            if (confirmed) {
                QCoro::Task<PersonalAssetImageTask> submitting = controller->submit();
                co_await std::move(submitting);
                if (gone(self))
                    co_return;
                self->toast(AppFeedbackTone::success, QStringLiteral("出图任务已提交"));
                // The submission returns once the task is accepted; its end is followed
                // separately, so this flow can finish.
                self->queueObserve();
            }
        } catch (...) {
            if (!gone(self)) {
                if (const std::optional<QString> said = personalAssetPaidText(std::current_exception()))
                    self->toast(PaidSubmission::isQuietText(*said) ? AppFeedbackTone::info : AppFeedbackTone::error,
                                *said);
                else
                    self->toast(AppFeedbackTone::error, QStringLiteral("出图操作未完成，请稍后重试"));
            }
        }
        if (gone(self))
            co_return;
        // Reached after success, refusal and error alike, so the button does not stay blocked.
        self->m_generating = false;
        self->rebuild();
    }

    // Called from generate() before that sets m_generating, so the flag is set and cleared here.
    static QCoro::Task<> reload(Self self) {
        const auto controller = self->m_controller;
        self->m_generating = true;
        self->rebuild();
        try {
            QCoro::Task<PersonalAssetImageTaskProgress> reloading = controller->reloadTask();
            const PersonalAssetImageTaskProgress progress = co_await std::move(reloading);
            if (gone(self))
                co_return;
            // The reply passed the data source's identity check (the asked task of the asked asset); it reaches
            // the shown state only when that state is of the controller's asset.
            if (progress.newImageUrl && progress.newSourceRevision) {
                if (self->m_shown && self->m_shown->sourceAssetId == controller->sourceAssetId()) {
                    self->m_shown->sourceRevision = *progress.newSourceRevision;
                    self->m_shown->imageUrl = *progress.newImageUrl;
                    // With the status set to generated and the task id dropped, the shown state no
                    // longer points at a task that has ended.
                    self->m_shown->generationStatus = PersonalAssetGenerationStatus::generated;
                    self->m_shown->currentTaskId.reset();
                }
            } else if (progress.taskStatus == PersonalAssetTaskStatus::queued ||
                       progress.taskStatus == PersonalAssetTaskStatus::running) {
                self->queueObserve();
            }
        } catch (...) {
            if (!gone(self))
                self->toast(AppFeedbackTone::error, QStringLiteral("任务重新加载失败，请稍后重试"));
        }
        if (gone(self))
            co_return;
        self->m_generating = false;
        self->rebuild();
    }

    static QCoro::Task<> observe(Self self, std::shared_ptr<PersonalAssetImageGenerationController> controller) {
        // Kept apart from the editor: the charge shows on the rail even when the editor closed meanwhile.
        const std::function<void()> refreshBalance = self->m_callbacks.refreshBalance;
        // Captures the callback alone and not the editor, so it can run before the gone() tests
        // below.
        const auto balanceAfterEnd = [refreshBalance]() {
            if (refreshBalance)
                refreshBalance();
        };
        std::optional<PersonalAssetState> state;
        bool failed = false;
        try {
            QCoro::Task<std::optional<PersonalAssetState>> observing = controller->observe();
            state = co_await std::move(observing);
        } catch (...) {
            failed = true;
        }
        // The task has ended or the observation failed, so a charge may have been booked. This
        // comes before the test for a closed editor, which would otherwise skip the refresh.
        if (failed || !controller->isFollowedOn())
            balanceAfterEnd();
        if (gone(self))
            co_return;
        if (!failed && controller->isFollowedOn()) {
            // Its end could not be read: still running, followed on, and the button stays off until it ends.
            self->rebuild();
            self->toast(AppFeedbackTone::info, taskStillRunningNotice);
            // A second wait, this time for the end of the task that is followed on; the balance is
            // refreshed after it for the same reason as above.
            QCoro::Task<std::optional<PersonalAssetState>> following = controller->awaitFollowedOn();
            state = co_await std::move(following);
            balanceAfterEnd();
            if (gone(self))
                co_return;
        }
        if (failed) {
            self->rebuild();
            self->toast(AppFeedbackTone::error, QStringLiteral("出图任务状态获取失败，请稍后重试"));
            co_return;
        }
        // An empty state leaves the old one on show, and the success message below is then left
        // out as well.
        if (state)
            self->m_shown = state;
        self->rebuild();
        if (state)
            self->toast(AppFeedbackTone::success, QStringLiteral("主图生成完成"));
    }

    static QCoro::Task<> loadModels(Self self, std::shared_ptr<PersonalAssetImageGenerationController> controller) {
        try {
            QCoro::Task<QList<PersonalAssetImageModelOption>> loading = controller->loadModels();
            co_await std::move(loading);
        } catch (...) {
            // Shown only as the failed phase.
        }
        // Needed after success and failure alike, because the model menu and the button read the
        // controller's state.
        if (!gone(self))
            self->rebuild();
    }

    static QCoro::Task<> pick(Self self) {
        if (self->m_saving || !self->m_services.picker)
            co_return;
        std::optional<PickedFile> file;
        try {
            QCoro::Task<std::optional<PickedFile>> picking = self->m_services.picker->pickImage(
                self->m_viewContext.data(), QStringList{QStringLiteral("png"), QStringLiteral("jpg"),
                                                        QStringLiteral("jpeg"), QStringLiteral("webp")});
            file = co_await std::move(picking);
        } catch (...) {
            // A dialog that failed is treated like one that was cancelled: the editor keeps the
            // image picked before.
            file.reset();
        }
        if (gone(self) || !file)
            co_return;
        // A picker may hand over the content or just a path. The file is read only when no bytes
        // came; if it cannot be opened the bytes stay empty and takePickedFile() ignores them.
        QByteArray bytes = file->bytes.value_or(QByteArray());
        if (bytes.isEmpty() && file->path) {
            QFile source(*file->path);
            if (source.open(QIODevice::ReadOnly))
                bytes = source.readAll();
        }
        self->takePickedFile(file->name, bytes);
    }
};

PersonalAssetEditorModel::PersonalAssetEditorModel(PersonalAssetEditorInputs inputs,
                                                   PersonalAssetEditorServices services, QObject* parent)
    : QObject(parent), m_asset(std::move(inputs.asset)), m_shown(std::move(inputs.initialState)),
      m_controller(std::move(inputs.controller)), m_callbacks(std::move(inputs.callbacks)),
      m_services(std::move(services)) {
    // An existing asset decides its own category; the page's current tab counts only for a new
    // one.
    if (m_asset) {
        m_name = m_asset->name;
        m_description = m_asset->description;
        m_category = assetLibraryCategoryOf(m_asset->kind);
    } else {
        m_category = inputs.initialCategory;
    }
}

PersonalAssetEditorModel::~PersonalAssetEditorModel() {
    // Answers an open question with no, so that the flow waiting on it can end instead of waiting
    // forever. The answer goes through the dispatcher because the editor is being destroyed at
    // this point.
    if (!m_confirmation.isEmpty() && m_services.dispatcher)
        m_confirmAnswer.completeLater(*m_services.dispatcher, false);
}

// Without a controller, as for a new asset, there is no generation to prepare. Otherwise a task
// named in the loaded state is handed to the controller, so work begun before this editor opened
// shows up again.
void PersonalAssetEditorModel::start() {
    if (!m_controller)
        return;
    std::optional<PersonalAssetTaskStatus> adopted;
    if (m_shown && m_shown->currentTaskId) {
        switch (m_shown->generationStatus) {
        case PersonalAssetGenerationStatus::queued:
            adopted = PersonalAssetTaskStatus::queued;
            break;
        case PersonalAssetGenerationStatus::running:
            adopted = PersonalAssetTaskStatus::running;
            break;
        case PersonalAssetGenerationStatus::failed:
            adopted = PersonalAssetTaskStatus::failed;
            break;
        // Any other status needs no follow-up, and the task id is then left unused.
        default:
            break;
        }
    }
    if (adopted) {
        PersonalAssetImageTask task;
        task.taskId = *m_shown->currentTaskId;
        task.sourceAssetId = m_shown->sourceAssetId;
        task.taskStatus = *adopted;
        m_controller->adoptTask(task);
    }
    // A failed task is adopted so that the button can offer its reload, but there is no end left
    // to wait for, so it is not observed.
    if (adopted == PersonalAssetTaskStatus::queued || adopted == PersonalAssetTaskStatus::running)
        queueObserve();
    queueLoadModels();
    rebuild();
}

void PersonalAssetEditorModel::queueObserve() {
    if (!m_controller || !m_services.dispatcher)
        return;
    const QPointer<PersonalAssetEditorModel> self = this;
    // The controller is captured besides the guarded pointer, so the observation can go on and
    // refresh the balance after the editor has gone.
    const auto controller = m_controller;
    m_services.dispatcher->post([self, controller]() {
        runDetached(QStringLiteral("PersonalAssetEditor.observe"), Flow::observe(self, controller));
    });
}

void PersonalAssetEditorModel::queueLoadModels() {
    if (!m_controller || !m_services.dispatcher)
        return;
    const QPointer<PersonalAssetEditorModel> self = this;
    const auto controller = m_controller;
    m_services.dispatcher->post([self, controller]() {
        runDetached(QStringLiteral("PersonalAssetEditor.loadModels"), Flow::loadModels(self, controller));
    });
}

// An untitled asset is named by its category, so the title of a new one follows the chosen
// category until a name is typed.
QString PersonalAssetEditorModel::title() const {
    const QString trimmed = m_name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名") + categoryLabel() : trimmed;
}

QString PersonalAssetEditorModel::sourceLine() const {
    return isNew() ? QStringLiteral("来源 用户新增 · 待保存") : QStringLiteral("来源 用户资产 · 可编辑");
}

QString PersonalAssetEditorModel::categoryKey() const {
    return QStringLiteral("asset-library-editor-category-") + toString(m_category).section(QLatin1Char('.'), -1);
}

QString PersonalAssetEditorModel::categoryLabel() const {
    return assetLibraryTypeLabel(assetLibraryTypeOf(m_category));
}

QString PersonalAssetEditorModel::nameHint() const {
    return QStringLiteral("请输入") + categoryLabel() + QStringLiteral("名称");
}

QString PersonalAssetEditorModel::referenceHint() const {
    return QStringLiteral("点击上传一张图片作为参考，帮助补充") + categoryLabel() + QStringLiteral("的视觉信息。");
}

QString PersonalAssetEditorModel::saveLabel() const {
    return isNew() ? QStringLiteral("保存资产") : QStringLiteral("保存修改");
}

// A freshly picked file hides the stored reference image until it is saved.
QString PersonalAssetEditorModel::referenceTile() const {
    if (m_pickedBytes)
        return QStringLiteral("picked");
    if (!referenceImageUrl().isEmpty())
        return QStringLiteral("state");
    return QStringLiteral("empty");
}

QString PersonalAssetEditorModel::referenceImageUrl() const {
    // A missing address and a blank one are treated alike, so the other methods need only test for
    // an empty text.
    if (!m_shown || !m_shown->referenceImageUrl || m_shown->referenceImageUrl->trimmed().isEmpty())
        return {};
    return *m_shown->referenceImageUrl;
}

// Puts the whole file into the address, so no temporary file is needed: the bytes "abc" with the
// type image/png give "data:image/png;base64,YWJj".
QString PersonalAssetEditorModel::pickedImageUrl() const {
    if (!m_pickedBytes)
        return {};
    return QStringLiteral("data:") + m_pickedMime + QStringLiteral(";base64,") +
           QString::fromLatin1(m_pickedBytes->toBase64());
}

// Asks for the stored image and not the picked one, as only a stored image can be deleted through
// the callback.
bool PersonalAssetEditorModel::showReferenceDelete() const {
    return !referenceImageUrl().isEmpty() && static_cast<bool>(m_callbacks.deleteReference);
}

QString PersonalAssetEditorModel::mainView() const {
    if (m_pickedBytes)
        return QStringLiteral("picked");
    if (!mainImageUrl().isEmpty())
        return QStringLiteral("image");
    return QStringLiteral("empty");
}

// The state's image goes first because a generation updates it while m_asset stays as opened; the
// asset's thumbnail is the last resort.
QString PersonalAssetEditorModel::mainImageUrl() const {
    const QString shown = m_shown ? m_shown->imageUrl.value_or(QString()) : QString();
    return personalAssetEditorFirstNonBlank(
        {shown, m_asset ? m_asset->imageUrl : QString(), m_asset ? m_asset->thumbnailUrl : QString()});
}

// The state's full image goes before the asset's thumbnail, which may still show the picture from
// before a generation.
QString PersonalAssetEditorModel::mainThumbnailUrl() const {
    const QString shown = m_shown ? m_shown->imageUrl.value_or(QString()) : QString();
    return personalAssetEditorFirstNonBlank({shown, m_asset ? m_asset->thumbnailUrl : QString()});
}

bool PersonalAssetEditorModel::showModelMenu() const {
    return m_controller && !isNew() && !personalAssetModelMenuEntries(m_controller->state()).isEmpty();
}

QVariantList PersonalAssetEditorModel::modelEntries() const {
    QVariantList entries;
    if (!m_controller)
        return entries;
    for (const PersonalAssetImageModelOption& option : personalAssetModelMenuEntries(m_controller->state()))
        entries.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("asset-library-editor-model-") +
                                                               QString::number(option.imageModelId)},
                                   {QStringLiteral("modelId"), option.imageModelId},
                                   {QStringLiteral("name"), option.name}});
    return entries;
}

qint64 PersonalAssetEditorModel::modelValue() const {
    if (!m_controller)
        return 0;
    // 0 stands for no selection, here and without a controller, so the view needs no null case.
    return personalAssetModelMenuValue(m_controller->state()).value_or(0);
}

// Built from the same three inputs as generateEnabled() below; change both together, or the label
// and the enabled state may disagree. The pointers refer to live members and are used only during
// the call.
QString PersonalAssetEditorModel::generateLabel() const {
    PersonalAssetGenerationControlsInput input;
    input.generation = m_controller ? &m_controller->state() : nullptr;
    input.busy = m_generating;
    input.shownState = m_shown ? &*m_shown : nullptr;
    return personalAssetGenerateButtonLabel(input);
}

bool PersonalAssetEditorModel::generateEnabled() const {
    PersonalAssetGenerationControlsInput input;
    input.generation = m_controller ? &m_controller->state() : nullptr;
    input.busy = m_generating;
    input.shownState = m_shown ? &*m_shown : nullptr;
    return personalAssetGenerateButtonEnabled(input);
}

QString PersonalAssetEditorModel::confirmTitle() const {
    if (m_confirmation == QLatin1String("generation"))
        return QStringLiteral("确认生成主图？");
    if (m_confirmation == QLatin1String("delete"))
        return QStringLiteral("删除个人资产？");
    return {};
}

QString PersonalAssetEditorModel::confirmLabel() const {
    return m_confirmation == QLatin1String("delete") ? QStringLiteral("删除") : QStringLiteral("确认生成");
}

QString PersonalAssetEditorModel::confirmKey() const {
    return m_confirmation == QLatin1String("delete") ? QStringLiteral("asset-library-delete-confirm")
                                                     : QStringLiteral("asset-library-generation-confirm");
}

bool PersonalAssetEditorModel::confirmEnabled() const {
    // A question about deletion can be confirmed at any time, while a generation needs a quote
    // that allows submission.
    if (m_confirmation != QLatin1String("generation"))
        return true;
    return m_controller && m_controller->state().quote && m_controller->state().quote->canSubmit;
}

void PersonalAssetEditorModel::setViewContext(QObject* context) {
    if (m_viewContext == context)
        return;
    m_viewContext = context;
    emit viewContextChanged();
}

void PersonalAssetEditorModel::setName(const QString& name) {
    // Edits are ignored while saving, because the request already holds a copy of the form and
    // would not contain them.
    if (m_saving || name == m_name)
        return;
    // Cut to 50 UTF-16 units, so of 51 plain letters the last one is dropped. The rebuild then
    // gives the view the shortened text.
    m_name = name.left(50);
    rebuild();
}

void PersonalAssetEditorModel::setDescription(const QString& description) {
    if (m_saving || description == m_description)
        return;
    // The same cut as for the name, here at 300 units.
    m_description = description.left(300);
    rebuild();
}

void PersonalAssetEditorModel::setCategory(int category) {
    // An existing asset keeps its type.
    if (!isNew() || m_saving || category < 0 || category > 2 || category == int(m_category))
        return;
    m_category = AssetLibraryCategory(category);
    rebuild();
}

// Trims here and not in the setters, so a space typed between two words is not removed while the
// user is still writing. The kind of an existing asset is taken from the asset itself.
PersonalAssetForm PersonalAssetEditorModel::currentForm() const {
    PersonalAssetForm form;
    form.kind = m_asset ? m_asset->kind : assetLibraryTypeOf(m_category);
    form.name = m_name.trimmed();
    form.description = m_description.trimmed();
    return form;
}

// The name, the bytes and the type belong together and are replaced as a set. Empty content is
// refused, which leaves an earlier pick in place.
void PersonalAssetEditorModel::takePickedFile(const QString& fileName, const QByteArray& bytes) {
    if (bytes.isEmpty() || m_closed)
        return;
    m_pickedName = fileName;
    m_pickedBytes = bytes;
    // Determined from the name and the content together, so a wrong extension alone need not
    // decide the type used in the preview address.
    m_pickedMime = QMimeDatabase().mimeTypeForFileNameAndData(fileName, bytes).name();
    rebuild();
}

// The run methods return the task for a caller that wants to wait; the slots below start the same
// tasks detached.
QCoro::Task<> PersonalAssetEditorModel::runSave() {
    return Flow::save(this);
}

QCoro::Task<> PersonalAssetEditorModel::runDelete() {
    return Flow::remove(this);
}

QCoro::Task<> PersonalAssetEditorModel::runDeleteReference() {
    return Flow::deleteReference(this);
}

QCoro::Task<> PersonalAssetEditorModel::runGenerate() {
    return Flow::generate(this);
}

QCoro::Task<> PersonalAssetEditorModel::runPick() {
    return Flow::pick(this);
}

void PersonalAssetEditorModel::pickImage() {
    runDetached(QStringLiteral("PersonalAssetEditor.pick"), runPick());
}

void PersonalAssetEditorModel::save() {
    runDetached(QStringLiteral("PersonalAssetEditor.save"), runSave());
}

void PersonalAssetEditorModel::requestDelete() {
    runDetached(QStringLiteral("PersonalAssetEditor.delete"), runDelete());
}

void PersonalAssetEditorModel::deleteReference() {
    runDetached(QStringLiteral("PersonalAssetEditor.deleteReference"), runDeleteReference());
}

void PersonalAssetEditorModel::generate() {
    // Repeats the button's own test, so a press that arrives after the state has changed starts
    // nothing.
    if (!generateEnabled())
        return;
    runDetached(QStringLiteral("PersonalAssetEditor.generate"), runGenerate());
}

void PersonalAssetEditorModel::selectModel(qint64 imageModelId) {
    // Locked during a generation, because the quote the user is asked to confirm was made for the
    // model selected before.
    if (!m_controller || m_generating)
        return;
    if (m_controller->selectModel(imageModelId))
        rebuild();
}

void PersonalAssetEditorModel::answerConfirmation(bool confirmed) {
    // Without an open question there is no promise to complete, which also makes a second press on
    // the dialog's buttons harmless.
    if (m_confirmation.isEmpty())
        return;
    m_confirmation.clear();
    m_confirmMessage.clear();
    rebuild();
    // The question is cleared and the promise copied before it is completed. Completing may resume
    // the waiting flow, which can open another question and replace m_confirmAnswer.
    auto pending = m_confirmAnswer;
    pending.complete(confirmed);
}

void PersonalAssetEditorModel::close() {
    // Makes the second call harmless: the page answers closeRequested with closeEditor(), which
    // calls close() again.
    if (m_closed)
        return;
    // Declined before the flag is set and the signal goes out, so a flow waiting for consent ends
    // without deleting or buying anything.
    answerConfirmation(false);
    m_closed = true;
    emit closeRequested();
}

QCoro::Task<bool> PersonalAssetEditorModel::askConfirmation(const QString& kind, QString message) {
    // A confirmation still open counts as declined.
    answerConfirmation(false);
    // Each question gets a new promise, as the old one may already be completed and would answer
    // at once.
    m_confirmAnswer = SharedPromise<bool>();
    m_confirmation = kind;
    m_confirmMessage = std::move(message);
    // The question must be visible before the caller starts waiting, or nobody could answer it.
    rebuild();
    return personalAssetEditorAwaitAnswer(m_confirmAnswer.future());
}

void PersonalAssetEditorModel::toast(AppFeedbackTone tone, const QString& message) {
    // The message goes to the view context held at this moment, so it follows a change made while
    // the editor is open.
    if (m_services.toast)
        m_services.toast(m_viewContext.data(), AppToastMessage{tone, message});
}

} // namespace mz
