/*
 * Presents the candidates held by a MentionCandidateLoader as list rows, together with the chosen
 * source and kind and the state of the panel. The loader owns the pages and the filter; this model
 * keeps only a copy of the choice. A new keyword or choice goes to the loader through
 * loadWithChoice(), and the loader's changed signal comes back to refresh(), which copies the
 * filter, rebuilds the rows and emits changed(). With filters shown the chosen source is listed,
 * otherwise whichever source has something to offer. Loading on its own starts only once the
 * component is complete and a loader is set.
 */
#include "PromptAssetPickerModel.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/core/model/AssetKinds.h"

#include <QSet>

#include <algorithm>

namespace mz {

namespace {

// These names match the enum, not the request's "script_copy" and "personal_library". An unknown
// name gives nullopt, which chooseSource() turns into a refusal.
std::optional<StoryboardPromptAssetCandidateSource> promptAssetPickerSourceOfName(const QString& name) {
    if (name == QLatin1String("scriptCopy"))
        return StoryboardPromptAssetCandidateSource::scriptCopy;
    if (name == QLatin1String("personalLibrary"))
        return StoryboardPromptAssetCandidateSource::personalLibrary;
    return std::nullopt;
}

// Inverts assetKindValueName() by trying each kind, so the names are spelled in one place only.
std::optional<WorkbenchAssetKind> promptAssetPickerKindOfName(const QString& name) {
    for (const WorkbenchAssetKind kind :
         {WorkbenchAssetKind::character, WorkbenchAssetKind::scene, WorkbenchAssetKind::prop}) {
        if (assetKindValueName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// A next page that fails leaves the list as it was; the user may scroll again.
QCoro::Task<> promptAssetPickerLoadMoreQuietly(QPointer<MentionCandidateLoader> loader,
                                               StoryboardPromptAssetCandidateSource source) {
    // The loader is held weakly, because the panel's owner may delete it; a loader already gone
    // means there is nothing to do.
    if (!loader)
        co_return;
    try {
        QCoro::Task<> task = loader->loadMore(source);
        co_await std::move(task);
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("prompt asset candidates: next page failed"));
    }
}

} // namespace

// The order of these roles must match the order of the values that refresh() puts in each row.
PromptAssetPickerModel::PromptAssetPickerModel(QObject* parent)
    : QObject(parent), m_rows(new KeyedListModel({QByteArrayLiteral("refKey"), QByteArrayLiteral("name"),
                                                  QByteArrayLiteral("description"), QByteArrayLiteral("imageUrl")},
                                                 this)) {}

// Cut here because the QObject base would drop the connection only after this class's members are
// gone.
PromptAssetPickerModel::~PromptAssetPickerModel() {
    disconnect(m_loaderConnection);
}

void PromptAssetPickerModel::setLoader(MentionCandidateLoader* loader) {
    if (m_loader == loader)
        return;
    // The old loader is disconnected first; otherwise its changes would go on refreshing a model
    // that shows another loader.
    disconnect(m_loaderConnection);
    m_loader = loader;
    if (m_loader)
        m_loaderConnection =
            connect(m_loader, &MentionCandidateLoader::changed, this, &PromptAssetPickerModel::refresh);
    emit loaderChanged();
    start();
    refresh();
}

// An object of another type casts to null and so clears the loader.
void PromptAssetPickerModel::setLoaderObject(QObject* loader) {
    setLoader(qobject_cast<MentionCandidateLoader*>(loader));
}

void PromptAssetPickerModel::setKeyword(const QString& keyword) {
    if (m_keyword == keyword)
        return;
    m_keyword = keyword;
    emit keywordChanged();
    // Without filters the keyword is only stored, and this model starts no load for it.
    if (m_showFilters && m_loader && m_complete)
        loadWithChoice();
}

void PromptAssetPickerModel::setShowFilters(bool show) {
    if (m_showFilters == show)
        return;
    m_showFilters = show;
    emit showFiltersChanged();
    start();
    refresh();
}

// Between this call and componentComplete() the setters store their values without loading, so the
// order in which initial properties arrive does not matter.
void PromptAssetPickerModel::classBegin() {
    m_complete = false;
}

void PromptAssetPickerModel::componentComplete() {
    m_complete = true;
    start();
    refresh();
}

// The choice starts from the loader's filter, so the last choice survives closing and reopening the panel.
void PromptAssetPickerModel::start() {
    if (!m_loader || !m_complete)
        return;
    const std::optional<MentionCandidateFilter>& filter = m_loader->filter();
    m_source = filter && filter->source ? *filter->source : StoryboardPromptAssetCandidateSource::scriptCopy;
    m_kind = filter && filter->kind ? *filter->kind : WorkbenchAssetKind::character;
    // Only a loader without a filter needs a first load; one that has a filter keeps the pages it
    // already holds.
    if (m_showFilters && !filter)
        loadWithChoice();
}

void PromptAssetPickerModel::loadWithChoice() {
    if (!m_loader || m_loader->isDisposed())
        return;
    // The outcome arrives through the loader's notifications; a failure leaves the list as it was.
    m_loader->load(m_keyword, MentionCandidateFilter{m_source, m_kind});
}

QString PromptAssetPickerModel::source() const {
    return candidateSourceName(m_source);
}

QString PromptAssetPickerModel::kind() const {
    return assetKindValueName(m_kind);
}

// Without filters the personal library wins if it has items, else the script copy is shown. The
// result points into the loader, so use it at once and do not store it.
const MentionCandidatePage* PromptAssetPickerModel::shownPage() const {
    if (!m_loader)
        return nullptr;
    if (m_showFilters)
        return &m_loader->pageOf(m_source);
    const MentionCandidatePage& personal = m_loader->personalLibraryPage();
    return personal.items.isEmpty() ? &m_loader->scriptCopyPage() : &personal;
}

// Must choose by the same rule as shownPage(): loadingMore() and scrolled() take their source from
// here, and a mismatch would extend a page that is not on show.
QString PromptAssetPickerModel::shownSource() const {
    if (m_showFilters || !m_loader)
        return candidateSourceName(m_source);
    return m_loader->personalLibraryPage().items.isEmpty()
               ? candidateSourceName(StoryboardPromptAssetCandidateSource::scriptCopy)
               : candidateSourceName(StoryboardPromptAssetCandidateSource::personalLibrary);
}

// Items win over loading, so a list already on show stays visible while a new load runs.
QString PromptAssetPickerModel::resultState() const {
    const MentionCandidatePage* page = shownPage();
    if (page && !page->items.isEmpty())
        return QStringLiteral("list");
    if (m_loader && m_loader->isLoading())
        return QStringLiteral("loading");
    return QStringLiteral("empty");
}

bool PromptAssetPickerModel::hasMore() const {
    const MentionCandidatePage* page = shownPage();
    return page && page->hasMore;
}

bool PromptAssetPickerModel::loadingMore() const {
    const std::optional<StoryboardPromptAssetCandidateSource> source = promptAssetPickerSourceOfName(shownSource());
    return m_loader && source && m_loader->isLoadingMore(*source);
}

bool PromptAssetPickerModel::chooseSource(const QString& sourceName) {
    const std::optional<StoryboardPromptAssetCandidateSource> source = promptAssetPickerSourceOfName(sourceName);
    if (!source || *source == m_source)
        return false;
    // Set before loadWithChoice(), which builds the filter from it; refresh() then reads the
    // choice back from the loader's filter.
    m_source = *source;
    emit highlightReset();
    loadWithChoice();
    refresh();
    return true;
}

bool PromptAssetPickerModel::chooseKind(const QString& kindName) {
    const std::optional<WorkbenchAssetKind> kind = promptAssetPickerKindOfName(kindName);
    if (!kind || *kind == m_kind)
        return false;
    m_kind = *kind;
    emit highlightReset();
    loadWithChoice();
    refresh();
    return true;
}

// Returns true only if a next page was requested; the loadingMore() check stops repeated scroll
// events from asking twice.
bool PromptAssetPickerModel::scrolled(qreal contentY, qreal contentHeight, qreal viewHeight) {
    if (!m_loader || !hasMore() || loadingMore())
        return false;
    // With content 1000 high, a view of 300 and contentY 650, the end is at 700 and the distance
    // is 50. Content shorter than the view gives distance 0.
    const qreal maxExtent = std::max<qreal>(0, contentHeight - viewHeight);
    const qreal distance = std::max<qreal>(0, maxExtent - contentY);
    if (distance > loadMoreDistance)
        return false;
    const std::optional<StoryboardPromptAssetCandidateSource> source = promptAssetPickerSourceOfName(shownSource());
    if (!source)
        return false;
    runDetached(QStringLiteral("prompt_asset_picker.load_more"),
                promptAssetPickerLoadMoreQuietly(QPointer<MentionCandidateLoader>(m_loader), *source));
    return true;
}

QString PromptAssetPickerModel::refKeyAt(int index) const {
    if (index < 0 || index >= m_rows->count())
        return {};
    return m_rows->rows().at(index).key;
}

void PromptAssetPickerModel::refresh() {
    // The panel outlives its showings: the chips follow the loader's filter (every chip press writes it), which
    // the owner may also reset or load anew.
    if (m_loader && m_complete) {
        const std::optional<MentionCandidateFilter>& filter = m_loader->filter();
        m_source = filter && filter->source ? *filter->source : StoryboardPromptAssetCandidateSource::scriptCopy;
        m_kind = filter && filter->kind ? *filter->kind : WorkbenchAssetKind::character;
    }
    // With no loader the rows stay empty, and applying them clears the list.
    QList<KeyedListModel::Row> rows;
    if (const MentionCandidatePage* page = shownPage()) {
        QSet<QString> seen;
        for (const MentionCandidate& candidate : page->items) {
            const QString key = candidateRefKey(candidate);
            // The service's own page may repeat an asset; the list shows it once.
            if (seen.contains(key))
                continue;
            seen.insert(key);
            rows.append({key, {key, candidate.name, candidate.description, mentionCandidatePictureUrl(candidate)}});
        }
    }
    // The rows are replaced before changed() is emitted, so its receivers find rows and state in
    // agreement.
    m_rows->apply(std::move(rows));
    emit changed();
}

} // namespace mz
