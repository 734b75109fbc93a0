/*
 * Stands between a page's bundle of view data and actions and the composer that shows it. Getters
 * read the bundle, while edits, model choice, style menu, upload and regeneration go out through
 * its actions, and the page's answer comes back through setBundle(), which also keeps the text
 * field in step. The style name has a second source, a catalog loaded by followStyles().
 * Regeneration hands the page a price question, askPrice(), which waits until answerConfirm()
 * settles it.
 */
#include "AssetsComposerModel.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"

namespace mz {

AssetsComposerModel::AssetsComposerModel(QObject* parent)
    : QObject(parent), m_request(new DraftTextController(this)), m_readOnly(new DraftTextController(this)) {
    // Filled once here; field() switches between the two controllers, so the request text is not
    // overwritten by the read-only text.
    m_readOnly->replaceText(readOnlyText);
}

AssetsComposerModel::~AssetsComposerModel() = default;

void AssetsComposerModel::setBundle(const AssetsStepBundle& bundle) {
    m_bundle = bundle;
    const QString& request = m_bundle.view.promptText;
    // A request from the page that differs from the last one and from what the field holds replaces the field's
    // text; the user's own typing comes back unchanged and is left alone.
    if (!m_seeded || (request != m_lastRequest && request != m_request->text()))
        m_request->replaceText(request);
    m_seeded = true;
    // Remembered even when the field was left alone. With "a" as the last request and "abc" typed
    // since, another bundle that still carries "a" does not undo the typing.
    m_lastRequest = request;
    emit changed();
}

void AssetsComposerModel::setMentionCandidates(MentionCandidateFetchSource* source) {
    if (source == m_mentionCandidates)
        return;
    m_mentionCandidates = source;
    emit changed();
}

void AssetsComposerModel::followStyles(Scope* scope) {
    m_styles.close();
    m_stylesLoad.remove();
    // Makes the callback of a load started earlier return early, should it still arrive.
    ++m_stylesGeneration;
    // The names already loaded stay until the next catalog: following again does not flash the id on the chip.
    if (!scope || scope->isDisposed())
        return;
    QPointer<AssetsComposerModel> self(this);
    using Catalog = SharedFuture<WorkbenchStyleCatalog>;
    std::function<void(const std::optional<Catalog>&, const Catalog&)> listener = [self](const std::optional<Catalog>&,
                                                                                         const Catalog& next) {
        if (!self || !next.isValid())
            return;
        // Only the newest load may write. If load 4 ends after load 5 was announced, its number no
        // longer matches and its result is dropped.
        const quint64 generation = ++self->m_stylesGeneration;
        // The callback keeps its own copy of the future, from which it reads the error or the
        // catalog.
        self->m_stylesLoad = next.subscribe([self, next, generation]() {
            // A failed reload keeps the names loaded before it.
            if (!self || self->m_stylesGeneration != generation)
                return;
            if (next.hasError()) {
                // Only the first failure in a row changes what styleName() returns, so later ones
                // send no signal.
                if (!self->m_stylesFailed) {
                    self->m_stylesFailed = true;
                    emit self->changed();
                }
                return;
            }
            self->m_stylesFailed = false;
            self->m_catalog = next.peek();
            emit self->changed();
        });
    };
    m_styles = scope->listen(workbenchStylesProvider, std::move(listener), fireImmediately);
}

// The catalog's name comes first. With style 12, no catalog yet and the label "风格 12", the loading
// text is shown; any other label is shown at once. A loaded catalog that lacks the style also
// gives the label.
QString AssetsComposerModel::styleName() const {
    const std::optional<qint64>& styleId = m_bundle.view.styleId;
    if (styleId && m_catalog) {
        if (const std::optional<QString> name = catalogStyleName(*m_catalog, *styleId))
            return *name;
    }
    // Before the first catalogue the chip waits for the name instead of showing the bare id; after a failed one
    // it falls back to the state's label.
    if (styleId && !m_catalog && !m_stylesFailed &&
        m_bundle.view.styleLabel == QStringLiteral("风格 ") + QString::number(*styleId))
        return QStringLiteral("风格加载中…");
    return m_bundle.view.styleLabel;
}

MentionCandidateFetchSource* AssetsComposerModel::mentionCandidates() const {
    return m_mentionCandidates.data();
}

// The returned controller depends on the read-only state, so a view must read it again after
// changed() and not keep the first one.
DraftTextController* AssetsComposerModel::field() const {
    return readOnly() ? m_readOnly : m_request;
}

QVariantList AssetsComposerModel::requestMentions() const {
    QVariantList out;
    for (const QVariantMap& mention : m_bundle.view.promptReferences)
        out.append(mention);
    return out;
}

// A double because QML numbers are doubles, exact for whole numbers up to 2^53. 0 means that there
// is no copy.
double AssetsComposerModel::scriptCopyId() const {
    const AssetsStepViewData& view = m_bundle.view;
    if (view.currentScriptCopyId)
        return double(*view.currentScriptCopyId);
    return view.currentCopy ? double(view.currentCopy->scriptCopyId) : 0.0;
}

QVariantList AssetsComposerModel::imageModelOptions() const {
    QVariantList options;
    // Ids are handed out as text, the same form that imageModelValue() returns and
    // chooseImageModel() compares.
    for (const WorkbenchModelOption& model : m_bundle.view.imageModels)
        options.append(QVariantMap{{QStringLiteral("value"), QString::number(model.modelId)},
                                   {QStringLiteral("label"), model.name},
                                   {QStringLiteral("enabled"), true}});
    return options;
}

QString AssetsComposerModel::imageModelValue() const {
    const AssetsStepViewData& view = m_bundle.view;
    // An id of 0 or below counts as none chosen, as in chooseImageModel().
    if (view.imageModelId && *view.imageModelId > 0)
        return QString::number(*view.imageModelId);
    return view.imageModels.isEmpty() ? QString() : QString::number(view.imageModels.first().modelId);
}

void AssetsComposerModel::editRequest(const QString& text, const QVariantList& mentions) {
    if (readOnly())
        return;
    // The field takes the text before the page hears of it: a bundle sent back by the action then
    // matches the field, and setBundle() does not replace the text.
    m_request->edit(text);
    QList<QVariantMap> references;
    for (const QVariant& mention : mentions)
        references.append(mention.toMap());
    if (m_bundle.actions.editRegenerationPrompt)
        m_bundle.actions.editRegenerationPrompt(text, references);
}

void AssetsComposerModel::regenerate() {
    if (!regenerateEnabled())
        return;
    QPointer<AssetsComposerModel> self(this);
    // The page may ask for the price after this model is gone, so the callback holds a QPointer;
    // askPrice() then answers false.
    WorkbenchPriceConfirmation confirm = [self](QString points) { return askPrice(self, std::move(points)); };
    m_bundle.actions.regenerateScript(m_request->text(), std::move(confirm));
}

QCoro::Task<bool> AssetsComposerModel::askPrice(QPointer<AssetsComposerModel> self, QString points) {
    if (!self)
        co_return false;
    PendingConfirmation::Texts texts;
    texts.message =
        QStringLiteral("将按修改要求重新生成剧本，并消耗") + points + QStringLiteral("积分，请确认后继续。");
    const SharedFuture<bool> answer = self->m_confirm.ask(std::move(texts));
    const bool confirmed = co_await answer;
    // The model may also go while the question is open, so a yes counts only if it still exists
    // after the wait.
    co_return confirmed&& self;
}

void AssetsComposerModel::answerConfirm(bool confirmed) {
    // Settles the question askPrice() is waiting on, which lets the regeneration go on or stop.
    m_confirm.answer(confirmed);
}

void AssetsComposerModel::chooseImageModel(const QString& modelId) {
    // The select shows the first model while none is chosen; choosing it is a choice to store. Only the model
    // already stored is no change.
    const std::optional<qint64>& chosen = m_bundle.view.imageModelId;
    if (chosen && *chosen > 0 && modelId == QString::number(*chosen))
        return;
    if (!readOnly() && m_bundle.actions.selectImageModel)
        m_bundle.actions.selectImageModel(modelId);
}

void AssetsComposerModel::openStyleMenu(QObject* dialogContext) {
    // The dialog context is passed on unread; while read-only, or with no picker set, the call
    // does nothing.
    if (!readOnly() && m_bundle.actions.openStylePicker)
        m_bundle.actions.openStylePicker(dialogContext);
}

void AssetsComposerModel::importScriptFile(const QString& fileName, const QByteArray& bytes) {
    // A file that arrives while upload is not enabled is dropped without a message.
    if (uploadEnabled())
        m_bundle.actions.createProjectFromUpload(fileName, bytes);
}

} // namespace mz
