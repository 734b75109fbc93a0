/*
 * Backs a form that creates one asset of a fixed kind. It follows a price quote, and the submit
 * bar's label and action are worked out from that quote at each read, so changed() is what makes
 * the view read them again. A press either asks for the quote again or submits the two inputs:
 * submit() checks the title and marks the form as submitting, then runSubmit() awaits the create
 * action and takes the mark off. Closing is final, and a creation still running then ends without
 * touching the form.
 */
#include "AssetUploadFormModel.h"

#include "AssetsStepTexts.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "core/async/Detached.h"

namespace mz {

namespace {

// A task with no work, for the paths of submit() that start nothing but still have to return a
// task.
QCoro::Task<> assetUploadFormNothing() {
    co_return;
}

} // namespace

AssetUploadFormModel::AssetUploadFormModel(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_titleInput(new AppTextController(this)),
      m_descriptionInput(new AppTextController(this)) {}

QString AssetUploadFormModel::kindName() const {
    return assetKindValueName(m_config.kind);
}

QString AssetUploadFormModel::kindLabel() const {
    return assetKindDisplayWord(m_config.kind);
}

QString AssetUploadFormModel::headerTitle() const {
    QString title = m_config.projectTitle.value_or(QString()).trimmed();
    // A title of blanks only counts as missing, since it is trimmed first.
    if (title.isEmpty())
        title = QStringLiteral("未命名短剧");
    return title + QStringLiteral("，共 ") + QString::number(m_config.kindCount) + QStringLiteral(" 个") + kindLabel();
}

std::optional<AssetImageQuoteKey> AssetUploadFormModel::quoteKey() const {
    if (!m_config.projectId || m_config.scriptCopyId.value_or(0) < 1 || m_config.scriptVersion.value_or(0) < 1)
        return std::nullopt;
    AssetImageQuoteKey key;
    key.kind = m_config.kind;
    key.projectId = *m_config.projectId;
    key.scriptCopyId = m_config.scriptCopyId;
    key.scriptVersion = m_config.scriptVersion;
    key.batch = true;
    return key;
}

void AssetUploadFormModel::followQuote(Scope* scope) {
    m_quoteSubscription.close();
    const std::optional<AssetImageQuoteKey> key = quoteKey();
    if (!scope || scope->isDisposed() || !key)
        return;
    QPointer<AssetUploadFormModel> self(this);
    using Quote = AsyncValue<PricingOperationSession>;
    std::function<void(const std::optional<Quote>&, const Quote&)> listener = [self](const std::optional<Quote>&,
                                                                                     const Quote& next) {
        if (self)
            self->setQuote(QuoteProviderState{next.value, next.isLoading(), next.hasError()});
    };
    m_quoteSubscription = scope->listen(assetGenerationQuoteProvider(*key), std::move(listener), fireImmediately);
    const AssetImageQuoteKey retryKey = *key;
    m_retryQuote = [scope, retryKey, self]() {
        if (self && !scope->isDisposed())
            scope->invalidate(assetGenerationQuoteProvider(retryKey));
    };
}

void AssetUploadFormModel::setQuote(const QuoteProviderState& quote) {
    m_quote = quote;
    emit changed();
}

QString AssetUploadFormModel::submitLabel() const {
    if (m_submitting)
        return QStringLiteral("新增并生成中...");
    const QString label = QStringLiteral("新增") + kindLabel() + QStringLiteral("并生成主图");
    if (!quoteKey() || !m_quote)
        return label;
    return quoteBadgeLabel(label, *m_quote);
}

// The failed quote is tested before the affordable one, so it leads to a retry and not to a
// submit. A quote that is neither failed nor enough gives none, which also disables the bar.
AssetUploadFormModel::SubmitAction AssetUploadFormModel::submitAction() const {
    if (m_submitting || !quoteKey() || !m_quote)
        return SubmitAction::none;
    const QuoteBadgeState badge = quoteBadgeState(*m_quote);
    if (badge.failed)
        return SubmitAction::retryQuote;
    if (badge.enough)
        return SubmitAction::submit;
    return SubmitAction::none;
}

void AssetUploadFormModel::press() {
    // The action is worked out anew here, so a press follows the state of this moment and not the
    // one the bar was last drawn with.
    switch (submitAction()) {
    case SubmitAction::none:
        return;
    case SubmitAction::retryQuote:
        if (m_retryQuote)
            m_retryQuote();
        return;
    case SubmitAction::submit:
        runDetached(QStringLiteral("assets.upload-form.submit"),
                    submit(m_titleInput->text(), m_descriptionInput->text()));
        return;
    }
}

// A plain function, not a coroutine: the checks and the submitting mark are done before it
// returns, so a second call finds the mark even if the first task is not awaited yet.
QCoro::Task<> AssetUploadFormModel::submit(QString title, QString description) {
    if (m_submitting)
        return assetUploadFormNothing();
    const QString name = title.trimmed();
    if (name.isEmpty()) {
        // The message stays until a submit with a title clears it.
        m_formError = QStringLiteral("请输入") + kindLabel() + QStringLiteral("标题");
        emit changed();
        return assetUploadFormNothing();
    }
    m_submitting = true;
    m_formError.clear();
    emit changed();
    return runSubmit(QPointer<AssetUploadFormModel>(this), m_create, name, description.trimmed());
}

// Static, with each argument held by value: the form may be deleted during the wait, and the
// coroutine must not depend on its members. The QPointer then reads as null.
QCoro::Task<> AssetUploadFormModel::runSubmit(QPointer<AssetUploadFormModel> form, CreateAction create, QString name,
                                              QString description) {
    try {
        if (create) {
            auto creating = create(name, description, std::nullopt);
            co_await std::move(creating);
        }
    } catch (...) {
        // A form that was closed meanwhile keeps its mark and sends no signal. The failure is
        // passed on in either case, so the awaiting caller sees it.
        if (form && form->m_open) {
            form->m_submitting = false;
            emit form->changed();
        }
        throw;
    }
    if (form && form->m_open) {
        form->m_submitting = false;
        emit form->changed();
    }
}

void AssetUploadFormModel::close() {
    // Makes closed() go out once, however often close() is called.
    if (!m_open)
        return;
    m_open = false;
    m_quoteSubscription.close();
    emit changed();
    emit closed();
}

} // namespace mz
