/*
 * Drives the style gallery: it follows a future of style sections, tracks the chosen category and
 * style, and fills two keyed list models, one for the category chips and one for the cards.
 * Changes to sections, choice or running deletions go through rebuild(), which works out both
 * lists afresh and then emits changed(). A failed load arms a reload that calls retry(). Deletion
 * takes two steps, requestDelete() before the user is asked and answerDelete() after. confirm()
 * reports the chosen style at most once and closes the gallery.
 */
#include "StyleGalleryModel.h"

#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"

#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "design/KeyedListModel.h"

namespace mz {

namespace {

// Accepts surrounding spaces, so " 12 " gives 12; empty or non-numeric text gives none.
std::optional<qint64> styleGalleryParseId(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

bool styleGalleryRunning(const VisualStyle& style) {
    return style.taskStatus && (*style.taskStatus == u"queued" || *style.taskStatus == u"running");
}

QCoro::Task<> styleGalleryNothing() {
    co_return;
}

} // namespace

// The role names set the order of the values in each row, so the rows built in rebuild() must list
// theirs in the same order.
StyleGalleryModel::StyleGalleryModel(StyleGalleryRequest request, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_selected(m_request.projectStyle),
      m_chips(new KeyedListModel({"title", "selected"}, this)),
      m_cards(new KeyedListModel(
          {"tile", "styleId", "name", "imageUrl", "selected", "running", "deletable", "deleting"}, this)) {}

StyleGalleryModel::~StyleGalleryModel() = default;

void StyleGalleryModel::followSections(Scope* scope) {
    m_subscription.close();
    // Kept for retry() and for arming the reload after a failed load.
    m_scope = scope;
    if (!scope || scope->isDisposed())
        return;
    QPointer<StyleGalleryModel> self(this);
    using Sections = SharedFuture<QList<StyleCategory>>;
    std::function<void(const std::optional<Sections>&, const Sections&)> listener =
        [self](const std::optional<Sections>&, const Sections& next) {
            if (self)
                self->setSections(next);
        };
    m_subscription = scope->listen(styleGallerySectionsProvider, std::move(listener), fireImmediately);
}

void StyleGalleryModel::setSections(SharedFuture<QList<StyleCategory>> sections) {
    m_futureListener.remove();
    // A reload still waiting from an earlier failure must not fire once newer sections have been
    // handed over.
    m_reloadOnReturn.disarm();
    const quint64 generation = ++m_generation;
    m_future = std::move(sections);
    // The old sections are dropped at once, so status() says "loading" during a reload.
    m_sections.reset();
    m_failed = false;
    if (!m_future.isValid()) {
        rebuild();
        return;
    }
    QPointer<StyleGalleryModel> self(this);
    const SharedFuture<QList<StyleCategory>> watched = m_future;
    // A later future replaces this one: its outcome is no longer shown.
    auto settle = [self, watched, generation]() {
        if (!self || self->m_generation != generation)
            return;
        // Settling sets either m_failed or m_sections, and status() tells the outcomes apart by
        // these two.
        if (watched.hasError())
            self->m_failed = true;
        else
            self->m_sections = watched.peek();
        if (self->m_failed && self->m_scope && !self->m_scope->isDisposed()) {
            Scope& scope = *self->m_scope;
            QPointer<StyleGalleryModel> alive = self;
            self->m_reloadOnReturn.arm(scope.read(apiClientProvider)->reachability(), *scope.read(clockProvider),
                                       *scope.read(timerSourceProvider), [alive] {
                                           if (alive)
                                               alive->retry();
                                       });
        }
        self->rebuild();
    };
    // A finished future is shown directly, skipping the loading rebuild below.
    if (m_future.isDone()) {
        settle();
        return;
    }
    rebuild();
    m_futureListener = m_future.subscribe(settle);
}

QString StyleGalleryModel::status() const {
    if (m_failed)
        return QStringLiteral("error");
    // An invalid future also ends here, since it sets neither sections nor the failure flag.
    if (!m_sections)
        return QStringLiteral("loading");
    return m_sections->isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

std::optional<QString> StyleGalleryModel::selectedStyleId() const {
    // The style picked here, or the project's style it started from, outranks the bare current id.
    if (m_selected)
        return m_selected->styleId;
    if (m_request.currentStyleId)
        return QString::number(*m_request.currentStyleId);
    return std::nullopt;
}

// Tries the chosen category, then the section holding the selected style, then the one marked
// default, then the first. A chosen title that is gone after a reload simply falls through to the
// next rule. The pointer leads into m_sections, so it must not be kept across a change of
// sections.
const StyleCategory* StyleGalleryModel::currentSection() const {
    if (!m_sections || m_sections->isEmpty())
        return nullptr;
    if (m_selectedCategoryTitle) {
        for (const StyleCategory& section : *m_sections) {
            if (section.title == *m_selectedCategoryTitle)
                return &section;
        }
    }
    if (const std::optional<QString> selected = selectedStyleId()) {
        for (const StyleCategory& section : *m_sections) {
            for (const VisualStyle& item : section.items) {
                if (QString::number(item.styleId) == *selected)
                    return &section;
            }
        }
    }
    for (const StyleCategory& section : *m_sections) {
        if (section.isDefault)
            return &section;
    }
    return &m_sections->first();
}

QString StyleGalleryModel::currentSectionTitle() const {
    const StyleCategory* section = currentSection();
    return section ? section->title : QString();
}

QString StyleGalleryModel::useLabel() const {
    QString name;
    // A picked style carries its own name, so the label survives a change of category. A style
    // known only by id is looked up in the current section alone, and elsewhere the label falls
    // back to the general wording.
    if (m_selected) {
        name = m_selected->name;
    } else if (const StyleCategory* section = currentSection(); section && selectedStyleId()) {
        for (const VisualStyle& item : section->items) {
            if (QString::number(item.styleId) == *selectedStyleId())
                name = item.name;
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("当前风格");
    return QStringLiteral("使用「") + name + QStringLiteral("」");
}

void StyleGalleryModel::rebuild() {
    QList<KeyedListModel::Row> chips;
    QList<KeyedListModel::Row> cards;
    const StyleCategory* current = currentSection();
    if (m_sections) {
        // The title is the chip's row key, so a repeated title gets one chip. currentSection()
        // also takes the first section with a title, so both agree.
        QSet<QString> seen;
        for (const StyleCategory& section : *m_sections) {
            if (seen.contains(section.title))
                continue;
            seen.insert(section.title);
            chips.append({section.title, {section.title, current && current->title == section.title}});
        }
    }
    if (current) {
        // The custom section starts with the create tile, even when it holds no styles. Its key
        // "create" cannot clash with the numeric keys of the styles.
        const bool custom = current->title == customStyleCategoryName;
        if (custom)
            cards.append({QStringLiteral("create"),
                          {QStringLiteral("create"), QString(), QStringLiteral("点击创建画面风格"), QString(), false,
                           false, false, false}});
        const std::optional<QString> selected = selectedStyleId();
        QSet<qint64> seen;
        for (const VisualStyle& item : current->items) {
            if (seen.contains(item.styleId))
                continue;
            seen.insert(item.styleId);
            const QString id = QString::number(item.styleId);
            // Only a custom style can count as running, and a running one is not deletable.
            const bool running = item.isCustom && styleGalleryRunning(item);
            cards.append({id,
                          {QStringLiteral("style"), id, item.name, item.imageUrl, selected == id, running,
                           custom && !running, m_deleting.contains(item.styleId)}});
        }
    }
    // Both lists are updated before changed() is emitted, so whoever reacts to it reads lists and
    // properties that match.
    m_chips->apply(chips);
    m_cards->apply(cards);
    emit changed();
}

void StyleGalleryModel::selectCategory(const QString& title) {
    // Switching category leaves the selected style as it is.
    m_selectedCategoryTitle = title;
    rebuild();
}

void StyleGalleryModel::selectStyle(const QString& styleId) {
    const StyleCategory* section = currentSection();
    if (!section)
        return;
    // Only a style of the current section can be picked; an unknown id changes nothing.
    for (const VisualStyle& item : section->items) {
        if (QString::number(item.styleId) == styleId) {
            m_selected = SelectedStyle{styleId, item.name, section->title, item.imageUrl};
            rebuild();
            return;
        }
    }
}

void StyleGalleryModel::confirm() {
    if (m_confirmed)
        return;
    // Set before the callback, so a double press or a call from inside onSelected cannot report
    // the style twice.
    m_confirmed = true;
    // Confirming the project's own style, or with no style picked, only closes the gallery.
    if (m_selected && m_selected != m_request.projectStyle && m_request.onSelected)
        m_request.onSelected(*m_selected);
    close();
}

bool StyleGalleryModel::confirmFromKeyboard() {
    // False means the key press was not used, because there are no styles to confirm yet.
    if (status() != u"ready")
        return false;
    confirm();
    return true;
}

void StyleGalleryModel::close() {
    if (!m_shown)
        return;
    // Cleared before the signals; a deletion still running reads it and then leaves the closed
    // model alone.
    m_shown = false;
    m_subscription.close();
    m_futureListener.remove();
    emit changed();
    emit closeRequested();
}

void StyleGalleryModel::create() {
    if (m_request.onCreate)
        m_request.onCreate();
}

void StyleGalleryModel::retry() {
    // Loads nothing itself: it invalidates the styles, and new sections reach the model through
    // the subscription from followSections().
    if (m_scope && !m_scope->isDisposed())
        invalidateWorkbenchStyles(*m_scope);
}

bool StyleGalleryModel::requestDelete(const QString& styleId) {
    const std::optional<qint64> id = styleGalleryParseId(styleId);
    if (!id || m_deleting.contains(*id) || m_asking.contains(*id) || !m_shown)
        return false;
    // True lets the caller ask the user. It must then call answerDelete() for either answer, or
    // the id stays in m_asking and later requests for it are refused.
    m_asking.insert(*id);
    return true;
}

void StyleGalleryModel::answerDelete(const QString& styleId, bool confirmed) {
    const std::optional<qint64> id = styleGalleryParseId(styleId);
    if (!id)
        return;
    m_asking.remove(*id);
    if (!confirmed)
        return;
    runDetached(QStringLiteral("assets.style-gallery.delete"), deleteConfirmed(*id));
}

QCoro::Task<> StyleGalleryModel::deleteConfirmed(qint64 styleId) {
    // Checked again because the gallery may have closed while the question was open.
    if (!m_shown || m_deleting.contains(styleId) || !m_request.onDelete)
        return styleGalleryNothing();
    // Marked before the task starts, so the card shows the deletion at once and a second request
    // is refused.
    m_deleting.insert(styleId);
    rebuild();
    return runDelete(QPointer<StyleGalleryModel>(this), m_request.onDelete, styleId);
}

// Static, with a weak pointer and its own copy of the callback, so the deletion can finish after
// the gallery is gone.
QCoro::Task<> StyleGalleryModel::runDelete(QPointer<StyleGalleryModel> model,
                                           std::function<QCoro::Task<bool>(qint64)> remove, qint64 styleId) {
    try {
        auto deleting = remove(styleId);
        co_await std::move(deleting);
    } catch (...) {
        if (model && model->m_shown) {
            // The mark is cleared on failure too, so the card can be deleted again; the exception
            // then goes on to the awaiting caller.
            model->m_deleting.remove(styleId);
            model->rebuild();
        }
        throw;
    }
    if (model && model->m_shown) {
        // Only the mark is cleared here. The style remains in m_sections, and its card goes when
        // sections without it arrive.
        model->m_deleting.remove(styleId);
        model->rebuild();
    }
}

} // namespace mz
