/*
 * Turns each edit of a QML input into a change of the mention document and reports it as plain
 * text plus token maps. Until componentComplete runs there is no document or loader; after it, a
 * new controller, token list or caller text rebuilds the document through ensureController. A user
 * changes it through edited or insertCandidate, which both push the plain text to the caller's
 * controller under a flag that keeps the echo out. m_trigger and m_requestCounter tie the
 * candidate list to the latest request, so closing the list also voids a late answer.
 */
#include "features/workbench/widgets/mention/AssetMentionFieldModel.h"

#include "features/workbench/widgets/mention/MentionCandidateFetchSource.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"
#include "features/workbench/widgets/mention/MentionCandidateTokens.h"
#include "features/workbench/widgets/mention/MentionFieldCandidateFetch.h"
#include "features/workbench/widgets/mention/MentionInlineSpans.h"

#include "design/KeyedListModel.h"
#include "features/workbench/core/api/DraftTextController.h"

#include <QColor>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextDocument>

namespace mz {

namespace {

// A coroutine, so that a request can be answered with a finished task when there is no source to
// ask.
QCoro::Task<MentionCandidatePages> assetMentionFieldEmptyPages() {
    MentionCandidatePages pages;
    co_return pages;
}

MentionTextValue assetMentionFieldInputValue(const QString& text, int selectionStart, int selectionEnd,
                                             int cursorPosition) {
    MentionTextValue value;
    value.text = text;
    // The caret is the extent; the other end of a selection is its base.
    value.extent = cursorPosition;
    // For a selection from 2 to 5 with the caret at 2, extent is 2 and base is 5; with the caret
    // at 5, base is 2. Without a selection both ends are equal.
    value.base = cursorPosition == selectionStart ? selectionEnd : selectionStart;
    return value;
}

} // namespace

AssetMentionFieldModel::AssetMentionFieldModel(QObject* parent)
    : QObject(parent), m_searchSlot(std::make_shared<MentionFieldSearchSlot>()),
      m_chips(new KeyedListModel({"offset", "refKey", "imageUrl"}, this)) {
    m_source.sourceKind = AssetMentionCandidateSourceKind::personalAssets;
}

AssetMentionFieldModel::~AssetMentionFieldModel() {
    // Everything that could call back is cut before the members go. The slot is shared with the
    // fetch function, which may outlive the field, so it is released here and not left to its last
    // owner.
    QObject::disconnect(m_controllerConnection);
    m_pendingRequest = {};
    disposeLoader();
    if (m_searchSlot)
        m_searchSlot->release();
}

void AssetMentionFieldModel::componentComplete() {
    // QML has set the initial properties by now, so the document is built once from all of them.
    m_complete = true;
    m_tokens = copyTokenMaps(m_configuredTokens);
    ensureController();
    makeLoader();
}

void AssetMentionFieldModel::ensureController() {
    const QString plain = m_controller ? m_controller->text() : QString();
    // Without a controller the field starts from empty text. The caret is clamped, so a position
    // of 9 in a text of 4 characters becomes 4.
    const int caret = m_controller ? qBound(0, m_controller->cursorPosition(), int(plain.size())) : 0;
    if (!m_mentions)
        m_mentions = std::make_unique<AssetMentionController>(m_tokens, caret, caret, plain);
    else
        m_mentions->resyncFromPlain(m_tokens, caret, caret, plain);
    // edited compares the next plain text with this one to see whether an "@" was inserted, so
    // whatever replaces the document must refresh it.
    m_lastPlainText = m_mentions->plainText();
    refreshChips();
    emit valueChanged();
}

void AssetMentionFieldModel::makeLoader() {
    if (m_loader)
        return;
    // The loader copies this function into running coroutines, so it can be called after the field
    // is gone: the field is held weakly, the slot by shared ownership.
    QPointer<AssetMentionFieldModel> self(this);
    const std::shared_ptr<MentionFieldSearchSlot> slot = m_searchSlot;
    MentionCandidateFetch fetch = [self, slot](MentionCandidateRequest request) -> QCoro::Task<MentionCandidatePages> {
        // The field's source as it stands when the request goes out.
        MentionCandidateFetch inner =
            self && self->m_fetchSource ? self->m_fetchSource->fetchFor(self->m_source, slot) : MentionCandidateFetch();
        // A deleted field, an unset fetch source and a source without a factory all end here.
        if (!inner)
            return assetMentionFieldEmptyPages();
        return inner(std::move(request));
    };
    m_loader = new MentionCandidateLoader(std::move(fetch), this);
    connect(m_loader, &MentionCandidateLoader::changed, this, &AssetMentionFieldModel::onLoaderChanged);
    emit loaderChanged();
}

void AssetMentionFieldModel::disposeLoader() {
    if (!m_loader)
        return;
    // Disconnected first, so nothing the loader still emits reaches the field; dispose then keeps
    // running fetches from storing pages.
    disconnect(m_loader, nullptr, this, nullptr);
    m_loader->dispose();
    m_loader->deleteLater();
    m_loader = nullptr;
}

void AssetMentionFieldModel::setController(DraftTextController* controller) {
    if (m_controller == controller)
        return;
    QObject::disconnect(m_controllerConnection);
    m_controller = controller;
    if (controller)
        m_controllerConnection =
            connect(controller, &DraftTextController::textChanged, this, &AssetMentionFieldModel::callerTextChanged);
    emit controllerChanged();
    if (!m_complete)
        return;
    m_tokens = copyTokenMaps(m_configuredTokens);
    // The trigger's positions belong to the old text, so it is dropped before the new text is
    // loaded.
    m_trigger.reset();
    closeAutocomplete();
    ensureController();
}

// m_configuredTokens is what the caller last set, m_tokens what the document holds. User edits
// change only the second, so the two differ until the caller writes the reported list back.
void AssetMentionFieldModel::setTokens(const QVariantList& tokens) {
    if (m_configuredTokens == tokens)
        return;
    m_configuredTokens = tokens;
    emit tokensChanged();
    // The tokens this field reported itself come back through the caller unchanged: nothing to redo.
    if (!m_complete || tokens == m_tokens)
        return;
    resyncFrom(tokens);
}

// Does not emit changed: the new state came from the caller, who already has it.
void AssetMentionFieldModel::resyncFrom(const QVariantList& tokens) {
    m_tokens = copyTokenMaps(tokens);
    m_trigger.reset();
    closeAutocomplete();
    ensureController();
}

void AssetMentionFieldModel::setReadOnly(bool readOnly) {
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (readOnly) {
        m_trigger.reset();
        closeAutocomplete();
    }
    emit readOnlyChanged();
}

QString AssetMentionFieldModel::sourceKind() const {
    return m_source.sourceKind == AssetMentionCandidateSourceKind::personalAssets
               ? QStringLiteral("personalAssets")
               : QStringLiteral("projectPromptAssets");
}

void AssetMentionFieldModel::setSourceKind(const QString& kind) {
    MentionCandidateSourceConfig next = m_source;
    // Any other string, a misspelt one included, selects personalAssets.
    next.sourceKind = kind == QStringLiteral("projectPromptAssets")
                          ? AssetMentionCandidateSourceKind::projectPromptAssets
                          : AssetMentionCandidateSourceKind::personalAssets;
    if (next == m_source)
        return;
    m_source = next;
    if (m_complete) {
        // The trigger goes first, because the loader's reset emits changed and onLoaderChanged
        // ignores that without a trigger. The reset itself is needed since the loader caches by
        // keyword and filter only and would answer the same keyword with the old source's pages.
        m_trigger.reset();
        closeAutocomplete();
        if (m_loader)
            m_loader->reset();
    }
    emit sourceChanged();
}

void AssetMentionFieldModel::setProjectId(qint64 id) {
    // Both 0 and -5 become nullopt and read back as 0, so going from one to the other emits
    // nothing.
    const std::optional<qint64> next = id > 0 ? std::optional<qint64>(id) : std::nullopt;
    if (next == m_source.projectId)
        return;
    m_source.projectId = next;
    if (m_complete) {
        m_trigger.reset();
        closeAutocomplete();
        if (m_loader)
            m_loader->reset();
    }
    emit sourceChanged();
}

void AssetMentionFieldModel::setScriptCopyId(qint64 id) {
    const std::optional<qint64> next = id > 0 ? std::optional<qint64>(id) : std::nullopt;
    if (next == m_source.scriptCopyId)
        return;
    m_source.scriptCopyId = next;
    if (m_complete) {
        m_trigger.reset();
        closeAutocomplete();
        if (m_loader)
            m_loader->reset();
    }
    emit sourceChanged();
}

void AssetMentionFieldModel::setFetchSource(MentionCandidateFetchSource* source) {
    if (m_fetchSource == source)
        return;
    // The loader's fetch reads this pointer on each request, so a new source takes effect with the
    // next one; pages already loaded stay.
    m_fetchSource = source;
    emit fetchSourceChanged();
}

QString AssetMentionFieldModel::text() const {
    return m_mentions ? m_mentions->value().text : QString();
}

int AssetMentionFieldModel::selectionStart() const {
    return m_mentions ? m_mentions->value().selectionStart() : 0;
}

int AssetMentionFieldModel::selectionEnd() const {
    return m_mentions ? m_mentions->value().selectionEnd() : 0;
}

int AssetMentionFieldModel::cursorPosition() const {
    return m_mentions ? m_mentions->value().extent : 0;
}

bool AssetMentionFieldModel::showFilters() const {
    return m_source.sourceKind == AssetMentionCandidateSourceKind::projectPromptAssets;
}

QObject* AssetMentionFieldModel::loaderObject() const {
    return m_loader;
}

void AssetMentionFieldModel::pushPlainValue() {
    if (!m_controller || !m_mentions)
        return;
    const QString plain = m_mentions->plainText();
    if (m_controller->text() == plain)
        return;
    // Lets callerTextChanged tell the field's own write from one by the caller.
    m_pushing = true;
    m_controller->edit(plain);
    m_pushing = false;
}

void AssetMentionFieldModel::callerTextChanged() {
    if (m_pushing || !m_complete || !m_controller || !m_mentions)
        return;
    if (m_controller->text() == m_mentions->plainText())
        return;
    // The current tokens are kept and matched against the caller's new text.
    resyncFrom(m_tokens);
}

void AssetMentionFieldModel::edited(const QString& text, int selectionStart, int selectionEnd, int cursorPosition) {
    if (!m_mentions || m_syncing)
        return;
    const MentionTextValue before = m_mentions->value();
    const MentionTextValue input = assetMentionFieldInputValue(text, selectionStart, selectionEnd, cursorPosition);
    // While this is set a nested call to edited returns at once, so an input that reacts to the
    // controller's new text cannot feed it back in the middle of an edit.
    m_syncing = true;
    try {
        m_mentions->applyEditedValue(input);
    } catch (...) {
        // A diff that does not add up leaves the document as it was; the input shows it again.
        m_syncing = false;
        emit valueChanged();
        return;
    }
    pushPlainValue();
    m_syncing = false;
    const MentionTextValue& now = m_mentions->value();
    // The input is told to write the value back only when the document settled on another text or
    // selection than the one it sent.
    if (!(now == input))
        emit valueChanged();
    refreshChips();
    if (before.text == now.text && text == now.text)
        return; // a caret move: no change to report
    const std::optional<MentionTrigger> trigger = findMentionTrigger(now, m_mentions->model().positionedSegments());
    const QString plain = m_mentions->plainText();
    // With no active trigger, a new one opens the list only if this edit inserted an "@". With one
    // active, a changed trigger is requested without that test.
    const bool allowed = m_trigger ? true : isAtSignInsertion(m_lastPlainText, plain);
    if (trigger != m_trigger) {
        // Stored before the request, because the answer's listener and onLoaderChanged both check
        // m_trigger.
        m_trigger = trigger;
        if (!trigger || !allowed || m_readOnly)
            closeAutocomplete();
        else
            requestCandidates(*trigger);
    } else if (trigger) {
        emit autocompleteChanged();
    }
    // Updated before changed goes out, so a caller that binds the list straight back meets the
    // equality test in setTokens and causes no resync.
    m_tokens = m_mentions->tokensJson();
    m_lastPlainText = plain;
    emit changed(plain, copyTokenMaps(m_tokens));
}

void AssetMentionFieldModel::requestCandidates(const MentionTrigger& trigger) {
    if (!m_loader)
        return;
    // Each request takes a number: if "c" got 7 and "ca" got 8, a late answer for "c" finds 8 here
    // and is ignored.
    const int counter = ++m_requestCounter;
    const SharedFuture<QList<MentionCandidate>> future =
        requestMentionCandidates(*m_loader, m_source.sourceKind, trigger.query);
    QPointer<AssetMentionFieldModel> self(this);
    emit autocompleteChanged();
    m_pendingRequest = future.subscribe([self, counter, trigger, future]() {
        if (!self || self->m_requestCounter != counter || self->m_trigger != trigger || future.hasError())
            return;
        self->m_candidates = future.peek();
        self->m_highlight = 0;
        // With personal assets an empty answer closes the list. With project prompt assets it
        // stays open, since showFilters is true there.
        if (self->m_candidates.isEmpty() &&
            self->m_source.sourceKind == AssetMentionCandidateSourceKind::personalAssets) {
            self->closeAutocomplete();
            return;
        }
        self->m_listShown = true;
        emit self->autocompleteChanged();
    });
}

void AssetMentionFieldModel::onLoaderChanged() {
    if (!m_loader || !m_trigger)
        return;
    // Refreshes the rows of any finished or running load but does not open the list; the listener
    // in requestCandidates does that.
    m_candidates = m_loader->currentCandidates();
    if (!m_candidates.isEmpty()) {
        // If row 4 is highlighted and the list shrinks to 3 rows, the highlight returns to 0.
        if (m_highlight >= m_candidates.size())
            m_highlight = 0;
    } else if (!m_loader->isLoading() && m_source.sourceKind != AssetMentionCandidateSourceKind::projectPromptAssets) {
        m_listShown = false;
    }
    emit autocompleteChanged();
}

void AssetMentionFieldModel::closeAutocomplete() {
    // Voids an answer already on its way. m_trigger is left alone, so callers that end the mention
    // reset it themselves.
    ++m_requestCounter;
    m_pendingRequest = {};
    if (m_searchSlot)
        m_searchSlot->release();
    m_listShown = false;
    m_candidates.clear();
    m_highlight = 0;
    m_pointerInList = false;
    emit autocompleteChanged();
}

bool AssetMentionFieldModel::keyPressed(int key) {
    // False leaves the key to the input, so Enter and the arrows work as usual while there is
    // nothing to choose.
    if (!m_listShown || m_candidates.isEmpty())
        return false;
    const int count = int(m_candidates.size());
    switch (key) {
    case Qt::Key_Down:
        // Adding count before the modulo wraps both ways: with 3 rows, Down from 2 gives 6 % 3 =
        // 0, and Up from 0 gives 2 % 3 = 2, never a negative index.
        m_highlight = (m_highlight + 1 + count) % count;
        emit autocompleteChanged();
        return true;
    case Qt::Key_Up:
        m_highlight = (m_highlight - 1 + count) % count;
        emit autocompleteChanged();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        chooseIndex(m_highlight);
        return true;
    case Qt::Key_Escape:
        // Ends the trigger as well, so loader changes are ignored until an edit finds a trigger
        // again.
        m_trigger.reset();
        closeAutocomplete();
        return true;
    default:
        return false;
    }
}

void AssetMentionFieldModel::chooseIndex(int index) {
    if (index < 0 || index >= m_candidates.size())
        return;
    insertCandidate(m_candidates[index]);
}

void AssetMentionFieldModel::chooseRefKey(const QString& refKey) {
    for (const MentionCandidate& candidate : std::as_const(m_candidates)) {
        if (candidateRefKey(candidate) == refKey) {
            insertCandidate(candidate);
            // The insertion clears m_candidates, so the loop must not continue.
            return;
        }
    }
    if (m_loader) {
        if (const std::optional<MentionCandidate> candidate = m_loader->candidateByRefKey(refKey))
            insertCandidate(*candidate);
    }
}

void AssetMentionFieldModel::insertCandidate(const MentionCandidate& candidate) {
    if (!m_trigger || !m_mentions || m_readOnly)
        return;
    const MentionTrigger trigger = *m_trigger;
    // The candidate may be an element of m_candidates, so its token is made before
    // closeAutocomplete clears that list.
    m_mentions->insertToken(mentionTokenFromCandidate(candidate), trigger.start, trigger.end);
    m_tokens = m_mentions->tokensJson();
    pushPlainValue();
    m_trigger.reset();
    closeAutocomplete();
    // This path bypasses edited, so it has to update the tokens, the last plain text and the chips
    // itself.
    m_lastPlainText = m_mentions->plainText();
    refreshChips();
    emit valueChanged();
    emit changed(m_lastPlainText, copyTokenMaps(m_tokens));
    emit focusRequested();
}

void AssetMentionFieldModel::highlight(int index) {
    if (index < 0 || index >= m_candidates.size() || index == m_highlight)
        return;
    m_highlight = index;
    emit autocompleteChanged();
}

void AssetMentionFieldModel::setPointerInList(bool inside) {
    m_pointerInList = inside;
    if (!inside && m_listShown)
        emit focusRequested();
}

void AssetMentionFieldModel::focusLost(bool stillUnfocused) {
    // Pressing a row can take the focus from the input; closing then would clear the candidates
    // before the choice arrives.
    if (!stillUnfocused || m_pointerInList)
        return;
    m_trigger.reset();
    closeAutocomplete();
}

QRectF AssetMentionFieldModel::listGeometry(qreal caretX, qreal caretTop, qreal caretBottom, qreal overlayWidth,
                                            qreal overlayHeight) const {
    // Filled by position, so the order must match the fields of MentionListPlacement.
    const MentionListPlacement placement{m_options.listMaxHeight, m_options.caretGap, m_options.minWidth,
                                         m_options.maxWidth, m_options.edgeMargin};
    return mentionListGeometry(placement, caretX, caretTop, caretBottom, overlayWidth, overlayHeight);
}

void AssetMentionFieldModel::attachDocument(QQuickTextDocument* document) {
    if (!document || !document->textDocument())
        return;
    if (m_highlighter && m_highlighter->document() == document->textDocument())
        return;
    // The QPointer is null if the old highlighter is already gone, and deleting null does nothing.
    delete m_highlighter;
    m_highlighter = new MentionChipHighlighter(document->textDocument());
    refreshChips();
}

void AssetMentionFieldModel::refreshChips() {
    if (!m_mentions)
        return;
    QList<KeyedListModel::Row> rows;
    const QList<MentionInlineSpan> spans = mentionInlineSpans(m_mentions->model().positionedSegments());
    // The values follow the role order given in the constructor: offset, refKey, imageUrl.
    for (const MentionInlineSpan& span : spans)
        rows.append(
            {span.mentionId,
             {span.imageOffset(), mentionRefKeyOfSegment(*span.mention), m_mentions->imageUrlOf(*span.mention)}});
    m_chips->apply(std::move(rows));
    // Before attachDocument there is no highlighter; that method calls refreshChips again to hand
    // over the spans.
    if (m_highlighter)
        m_highlighter->setSpans(spans);
}

} // namespace mz
