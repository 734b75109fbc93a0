/*
 * Holds the state of the custom style form and runs its two slow actions, picking and uploading a
 * reference image and submitting. The style catalog arrives as a future through followCatalog()
 * and setCatalog(), and quota, price and default model are worked out from the last one loaded.
 * Both actions check their conditions at once, then hand copies of what they need to a static
 * coroutine that holds the form only weakly. After each wait the coroutine checks that the form
 * still exists and is shown. close() ends the form for good, since nothing sets m_shown back to
 * true.
 */
#include "CustomStyleFormModel.h"

#include "ReferenceUploadText.h"

#include "features/account/api/AvatarPicker.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"

#include "core/async/Detached.h"

#include <QFile>
#include <QFileInfo>

namespace mz {

namespace {

// A task with nothing to do, so a refused action still returns something its caller can await.
QCoro::Task<> customStyleFormNothing() {
    co_return;
}

QStringList customStyleReferenceExtensions() {
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")};
}

// The picked file's size without reading it: the bytes handed over, else the file on disk; -1 when unknown.
qint64 customStyleReferenceSize(const PickedFile& picked) {
    if (picked.bytes)
        return picked.bytes->size();
    if (picked.path && !picked.path->isEmpty()) {
        const QFileInfo info(*picked.path);
        return info.exists() ? info.size() : -1;
    }
    return -1;
}

} // namespace

CustomStyleFormModel::CustomStyleFormModel(CustomStyleFormRequest request, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_name(new AppTextController(this)),
      m_prompt(new AppTextController(this)) {}

CustomStyleFormModel::~CustomStyleFormModel() = default;

void CustomStyleFormModel::followCatalog(Scope* scope) {
    // The earlier subscription goes first, so a second call, or one with a null or disposed scope,
    // leaves no old listener feeding the form.
    m_subscription.close();
    if (!scope || scope->isDisposed())
        return;
    QPointer<CustomStyleFormModel> self(this);
    using Catalog = SharedFuture<WorkbenchStyleCatalog>;
    std::function<void(const std::optional<Catalog>&, const Catalog&)> listener = [self](const std::optional<Catalog>&,
                                                                                         const Catalog& next) {
        if (self)
            self->setCatalog(next);
    };
    m_subscription = scope->listen(workbenchStylesProvider, std::move(listener), fireImmediately);
}

void CustomStyleFormModel::setCatalog(SharedFuture<WorkbenchStyleCatalog> catalog) {
    m_futureListener.remove();
    // Numbers each catalog future. If future 1 settles after future 2 was set, its captured 1 no
    // longer equals m_generation and the result is dropped.
    const quint64 generation = ++m_generation;
    // An invalid future only ends the loading state; a catalog loaded earlier stays in use.
    if (!catalog.isValid()) {
        m_loading = false;
        emit changed();
        return;
    }
    QPointer<CustomStyleFormModel> self(this);
    auto settle = [self, catalog, generation]() {
        if (!self || self->m_generation != generation)
            return;
        self->m_loading = false;
        // A failed reload keeps the catalog loaded before it.
        if (!catalog.hasError())
            self->m_catalog = catalog.peek();
        emit self->changed();
    };
    // A finished future is applied at once, without showing a loading state in between.
    if (catalog.isDone()) {
        settle();
        return;
    }
    // This blocks submitting only during the first load: catalogLoading() is false as soon as an
    // older catalog is held.
    m_loading = true;
    emit changed();
    m_futureListener = catalog.subscribe(settle);
}

std::optional<ImageModelOption> CustomStyleFormModel::defaultImageModel() const {
    if (!m_catalog || m_catalog->imageModelOptions.isEmpty())
        return std::nullopt;
    // The first option marked default wins, else the first in the list. cost() and
    // submitCustomStyle() both use this choice, so the price shown belongs to the model that is
    // sent.
    for (const ImageModelOption& option : m_catalog->imageModelOptions) {
        if (option.isDefault)
            return option;
    }
    return m_catalog->imageModelOptions.first();
}

std::optional<qint64> CustomStyleFormModel::cost() const {
    const std::optional<ImageModelOption> model = defaultImageModel();
    if (!canGenerateReference() || !model)
        return std::nullopt;
    return model->unitPoints;
}

QString CustomStyleFormModel::notice() const {
    // The quota outranks the missing image models. noticeTone() tests the same conditions in the
    // same order, and the two must change together to keep text and tone matched.
    if (limitReached())
        return QStringLiteral("自定义风格数量已达上限");
    if (m_catalog && !canGenerateReference())
        return QStringLiteral("参考图生成暂不可用");
    return {};
}

QString CustomStyleFormModel::noticeTone() const {
    if (limitReached())
        return QStringLiteral("warning");
    if (m_catalog && !canGenerateReference())
        return QStringLiteral("muted");
    return {};
}

QString CustomStyleFormModel::referenceUnavailable() const {
    return canUploadReference() ? QString() : referenceUploadUnavailable;
}

QString CustomStyleFormModel::referenceLabel() const {
    if (m_uploading)
        return QStringLiteral("上传中...");
    return m_referenceImageUrl ? QStringLiteral("更换风格参考图") : QStringLiteral("上传风格参考图");
}

void CustomStyleFormModel::pickReference(QObject* context) {
    runDetached(QStringLiteral("assets.custom-style.pick"), pickReferenceImage(context));
}

QCoro::Task<> CustomStyleFormModel::pickReferenceImage(QObject* context) {
    // These checks run before any coroutine starts, so a refused pick never opens the picker.
    if (!canPick() || !m_shown || !m_request.picker)
        return customStyleFormNothing();
    return runPick(QPointer<CustomStyleFormModel>(this), m_request.picker, QPointer<QObject>(context), m_request);
}

QCoro::Task<> CustomStyleFormModel::runPick(QPointer<CustomStyleFormModel> form,
                                            std::shared_ptr<AvatarFilePicker> picker, QPointer<QObject> context,
                                            CustomStyleFormRequest request) {
    auto picking = picker->pickImage(context.data(), customStyleReferenceExtensions());
    const std::optional<PickedFile> picked = co_await std::move(picking);
    // The form may have closed, or begun a submit or another upload, while the picker was open, so
    // the conditions are tested again.
    if (!form || !form->m_shown || !picked || !form->canPick())
        co_return;
    const qint64 size = customStyleReferenceSize(*picked);
    // Exactly 5,242,880 bytes passes. An unknown size of -1 passes too and is settled by the read
    // below.
    if (size > customStyleReferenceLimit) {
        if (request.warn)
            request.warn(QStringLiteral("参考图需为 jpg / png / webp，且不超过 5MB"));
        co_return;
    }
    QByteArray bytes;
    if (picked->bytes) {
        bytes = *picked->bytes;
    } else if (picked->path && !picked->path->isEmpty()) {
        // Reads at most one byte over the limit, which is enough to recognise a file that is too
        // large without loading all of it.
        QFile file(*picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(customStyleReferenceLimit + 1);
    }
    // The file may have grown between the check and the read.
    if (bytes.size() > customStyleReferenceLimit) {
        if (request.warn)
            request.warn(QStringLiteral("参考图需为 jpg / png / webp，且不超过 5MB"));
        co_return;
    }
    // An empty or unreadable file ends the pick silently, before the uploading state is shown.
    if (bytes.isEmpty())
        co_return;
    form->m_uploading = true;
    emit form->changed();
    std::optional<QString> url;
    try {
        if (request.uploadReferenceImage) {
            // With no name given, the path supplies it: "/tmp/a.png" gives "a.png".
            const QString name =
                picked->name.isEmpty() && picked->path ? QFileInfo(*picked->path).fileName() : picked->name;
            auto uploading = request.uploadReferenceImage(name, bytes);
            url = co_await std::move(uploading);
        }
    } catch (...) {
        // A failed upload shows nothing more; the previous reference stays.
        url.reset();
    }
    if (!form)
        co_return;
    if (form->m_shown) {
        form->m_uploading = false;
        // A missing or blank URL counts as a failed upload and leaves the previous reference in
        // place.
        const QString trimmed = url.value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            form->m_referenceImageUrl = trimmed;
        emit form->changed();
    }
}

void CustomStyleFormModel::submit() {
    runDetached(QStringLiteral("assets.custom-style.submit"), submitCustomStyle());
}

QCoro::Task<> CustomStyleFormModel::submitCustomStyle() {
    if (!canSubmit() || !m_shown || !m_request.onSubmit)
        return customStyleFormNothing();
    // Set before the coroutine starts, so a second submit is refused by canSubmit() while this one
    // runs.
    m_submitting = true;
    emit changed();
    const std::optional<ImageModelOption> model = defaultImageModel();
    // The inputs are copied here; edits made while the submit is running do not change what is
    // sent.
    return runSubmit(QPointer<CustomStyleFormModel>(this), m_request, m_name->text(), m_prompt->text(),
                     m_referenceImageUrl, canGenerateReference(),
                     model ? std::optional<qint64>(model->imageModelId) : std::nullopt);
}

QCoro::Task<> CustomStyleFormModel::runSubmit(QPointer<CustomStyleFormModel> form, CustomStyleFormRequest request,
                                              QString name, QString prompt, std::optional<QString> reference,
                                              bool generate, std::optional<qint64> modelId) {
    bool created = false;
    try {
        auto submitting = request.onSubmit(name, prompt, reference, generate, modelId);
        created = co_await std::move(submitting);
    } catch (...) {
        // Frees the form for another try, then passes the exception on to whoever awaits the task.
        if (form && form->m_shown) {
            form->m_submitting = false;
            emit form->changed();
        }
        throw;
    }
    if (!form || !form->m_shown)
        co_return;
    // On success m_submitting stays true, so the closing form cannot submit again. A false result
    // leaves the form open with its input.
    if (created) {
        form->close();
        co_return;
    }
    form->m_submitting = false;
    emit form->changed();
}

void CustomStyleFormModel::close() {
    // The guard makes closeRequested fire once. m_shown is cleared before the signals, so their
    // handlers already see a closed form.
    if (!m_shown)
        return;
    m_shown = false;
    m_subscription.close();
    m_futureListener.remove();
    emit changed();
    emit closeRequested();
}

} // namespace mz
