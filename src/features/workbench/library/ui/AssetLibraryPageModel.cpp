/*
 * Drives the personal asset grid: it loads pages from the repository, turns them into keyed rows
 * for the tabs and the grid, and opens an editor over one asset or a new one. User input enters
 * through the plain methods, which start the coroutines of Flow detached; those change the shared
 * members and then call rebuild(), which derives the rows again and announces the new state. Flow
 * also supplies the editor's callbacks, so saves and deletes run here and reload the list before
 * the editor is told to close. Since the page may be deleted during a wait, the flows hold a
 * guarded pointer and test it after a wait before touching the page again.
 */
#include "AssetLibraryPageModel.h"

#include "PersonalAssetEditorModel.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "design/KeyedListModel.h"
#include "features/account/api/AvatarPicker.h"
#include "features/workbench/library/controller/PersonalAssetImageGeneration.h"
#include "features/workbench/library/controller/PersonalAssetTaskKeeper.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

namespace mz {

// Read from the scope when an editor opens, so a scope that overrides this provider gives the
// editor another picker without a change to the page.
const Provider<std::shared_ptr<AvatarFilePicker>> personalAssetImagePickerProvider{
    "personalAssetImagePickerProvider", [](Ref&) -> std::shared_ptr<AvatarFilePicker> {
        QuickFileDialogPicker::Texts texts;
        texts.title = QStringLiteral("选择参考图");
        return std::make_shared<QuickFileDialogPicker>(std::move(texts));
    }};

// This function and the two below compare with the same 600 and must change together: a width of
// 599 gives 2 columns with spacing 10, while 600 gives 4 columns with spacing 20.
int assetLibraryGridColumns(double width) {
    return width < 600 ? 2 : 4;
}

double assetLibraryGridSpacing(double width) {
    return width < 600 ? 10 : 20;
}

// Width divided by height: a tile 300 wide comes out about 326 high at 0.92 and about 385 high at
// 0.78.
double assetLibraryTileAspect(double width) {
    return width < 600 ? 0.78 : 0.92;
}

bool assetLibraryToolbarStacked(double toolbarWidth) {
    return toolbarWidth < 620;
}

namespace {

// The order of this list is the order of the tabs.
const QList<AssetLibraryCategory> assetLibraryPageCategories{AssetLibraryCategory::characters,
                                                             AssetLibraryCategory::scenes, AssetLibraryCategory::props};

// Keeps what follows the last dot, so a text like "A.scenes" gives "scenes" and a text without a
// dot comes back whole. The result goes into row keys.
QString assetLibraryPageCategoryName(AssetLibraryCategory category) {
    return toString(category).section(QLatin1Char('.'), -1);
}

QString assetLibraryPageWord(AssetLibraryCategory category) {
    return assetLibraryTypeLabel(assetLibraryTypeOf(category));
}

// "person", "image" or "inventory" by the category.
QString assetLibraryPageIcon(AssetLibraryCategory category) {
    switch (category) {
    case AssetLibraryCategory::characters:
        return QStringLiteral("person");
    case AssetLibraryCategory::scenes:
        return QStringLiteral("image");
    case AssetLibraryCategory::props:
        return QStringLiteral("inventory");
    }
    // Reached only by a value outside the enumerators above; the row then has an empty icon name.
    return {};
}

// Shown when an error cannot be read as an AppFailure and so has no text of its own for the user.
const QString assetLibraryPageGenericFailure = QStringLiteral("操作未完成，请稍后重试");

} // namespace

// The values of a row are matched to the roles by position, so both row shapes below must keep the
// ten entries in the order of assetLibraryGridRoles().
QList<KeyedListModel::Row> assetLibraryGridRows(const QList<PersonalAsset>& items, AssetLibraryCategory category) {
    QList<KeyedListModel::Row> rows;
    rows.reserve(items.size() + 1);
    const QString badge = assetLibraryPageWord(category);
    const QString icon = assetLibraryPageIcon(category);
    for (const PersonalAsset& asset : items) {
        // Leaves out assets of another category. While a newly chosen category loads, the old
        // items are still in the list and must not appear under the new badge.
        if (assetLibraryCategoryOf(asset.kind) != category)
            continue;
        // The key is built from the asset's id alone, so a renamed or updated asset keeps its row
        // and only the values change.
        rows.append({QStringLiteral("asset-library-item-") + QString::number(asset.sourceAssetId),
                     {QStringLiteral("asset"), asset.sourceAssetId, asset.name, asset.description, asset.imageUrl,
                      asset.thumbnailUrl, badge, QStringLiteral("编辑") + asset.name, icon, QString()}});
    }
    // Added even when no item matched, so an empty category still offers a way to create its first
    // asset. The key carries the category, which gives each tab its own add row.
    rows.append({QStringLiteral("asset-library-add-") + assetLibraryPageCategoryName(category),
                 {QStringLiteral("add"), qint64(0), QString(), QStringLiteral("上传参考图或输入提示词生成"), QString(),
                  QString(), QString(), QStringLiteral("新建") + badge, icon, QStringLiteral("新建") + badge}});
    return rows;
}

// A role added or moved here needs the same change in both rows of assetLibraryGridRows(), or
// values would show under the wrong role.
QList<QByteArray> assetLibraryGridRoles() {
    return {"itemKind",        "sourceAssetId",   "name", "description", "imageUrl", "thumbnailUrl", "badge",
            "accessibleLabel", "placeholderIcon", "title"};
}

// The coroutines take the guarded pointer by value, so it lives in the coroutine frame and turns
// null when the page is deleted. What a flow needs across a wait, such as the repository, is
// copied to a local first.
struct AssetLibraryPageModel::Flow {
    using Self = QPointer<AssetLibraryPageModel>;

    static QCoro::Task<> reloadList(Self self) {
        // The number is kept locally and compared after the wait. If load 3 is waiting when load 4
        // starts, load 3 finds the counter at 4 and leaves without touching the items or the
        // loading flag, which now belong to load 4.
        const int request = ++self->m_requestCounter;
        const QString keyword = self->m_keyword;
        const AssetLibraryCategory category = self->m_category;
        self->m_loading = true;
        self->m_loadError.reset();
        // The cursor belongs to the old search. With it cleared, loadMore() cannot ask for a
        // further page until the new first page has brought its own.
        self->m_nextCursor.reset();
        // A load of the next page still running lands nowhere now; it must not keep the next one from starting.
        self->m_loadingMore = false;
        self->rebuild();
        const auto repository = self->m_repository;
        std::optional<PersonalAssetPage> page;
        std::exception_ptr error;
        try {
            // Thrown inside the try so that a missing repository ends in the error view by the
            // same path as a failed request.
            if (!repository)
                throw UnavailableFailure(QStringLiteral("The personal asset library is not available"));
            const std::set<AssetLibraryAssetType> kinds{assetLibraryTypeOf(category)};
            QCoro::Task<PersonalAssetPage> searching =
                repository->search(kinds, keyword, AssetLibraryScope::personal, std::nullopt);
            page = co_await std::move(searching);
        } catch (...) {
            error = std::current_exception();
        }
        // The null test must come first, since the counter can only be read while the page lives.
        if (!self || self->m_requestCounter != request)
            co_return;
        if (page) {
            self->m_items = page->items;
            self->m_nextCursor = page->nextCursor;
            // Without a total from the service, the number of items on this first page stands in:
            // 20 items and no total give a count of 20. The local category is used, the one the
            // request was made for.
            self->m_counts.insert(int(category), page->total.value_or(page->items.size()));
        } else {
            // A failed load leaves the old items in place; content() reports the error before it
            // looks at them.
            self->m_loadError = appFailureOf(error).value_or(UnexpectedFailure(assetLibraryPageGenericFailure));
        }
        self->m_loading = false;
        self->rebuild();
    }

    static QCoro::Task<> loadMore(Self self, double remainingExtent) {
        // Scroll events come in quick succession, so this returns early while any load runs. A
        // missing cursor means there is no further page to ask for.
        if (self->m_loading || self->m_loadingMore || !self->m_nextCursor || !self->m_repository)
            co_return;
        // An extent below zero, as when scrolled past the end, counts as 0. So -15 and 240 both
        // load, while 241 does not.
        if (std::max(0.0, remainingExtent) > assetLibraryLoadMoreExtent)
            co_return;
        // Takes the current number without raising it: a next page belongs to the first page it
        // continues, and any reload started meanwhile makes it stale.
        const int request = self->m_requestCounter;
        const std::optional<QString> cursor = self->m_nextCursor;
        const std::set<AssetLibraryAssetType> kinds{assetLibraryTypeOf(self->m_category)};
        const QString keyword = self->m_keyword;
        self->m_loadingMore = true;
        self->rebuild();
        const auto repository = self->m_repository;
        std::optional<PersonalAssetPage> page;
        std::exception_ptr error;
        try {
            QCoro::Task<PersonalAssetPage> searching =
                repository->search(kinds, keyword, AssetLibraryScope::personal, cursor);
            page = co_await std::move(searching);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || self->m_requestCounter != request)
            co_return;
        if (page) {
            QList<PersonalAsset> merged = self->m_items;
            for (const PersonalAsset& asset : page->items) {
                // The list may have shifted between two requests, so a page can repeat an asset.
                // The newer copy replaces the old one in its place: 1, 2, 3 followed by a page of
                // 3, 4 gives 1, 2, 3, 4 with the new 3, and no key occurs twice for that asset.
                const auto known = std::find_if(merged.begin(), merged.end(), [&](const PersonalAsset& item) {
                    return item.sourceAssetId == asset.sourceAssetId;
                });
                if (known != merged.end())
                    *known = asset;
                else
                    merged.append(asset);
            }
            self->m_items = merged;
            self->m_nextCursor = page->nextCursor;
        } else {
            // The cursor and the items stay as they were, so the next scroll near the end asks for
            // the same page again.
            self->toastFailure(error);
        }
        self->m_loadingMore = false;
        self->rebuild();
    }

    // Writes the asset first and its reference image second, since the upload needs the id that
    // create() returns. The outcome tells the editor whether to close, or which asset it must go
    // on with when only the image failed.
    static QCoro::Task<PersonalAssetSaveOutcome> save(Self self, PersonalAssetSaveRequest request) {
        PersonalAssetSaveOutcome outcome;
        const auto repository = self->m_repository;
        std::optional<PersonalAsset> saved;
        std::exception_ptr error;
        try {
            if (!repository)
                throw UnavailableFailure(QStringLiteral("The personal asset library is not available"));
            // The asset was written by an earlier attempt and only its image is outstanding, so
            // nothing is created or updated again. Taking it as saved gives the upload below its
            // id.
            if (request.uploadOnly && request.asset) {
                saved = request.asset;
            } else if (!request.asset) {
                QCoro::Task<PersonalAsset> creating = repository->create(request.form);
                saved = co_await std::move(creating);
            } else {
                // The revision the editor last saw goes along with the update; the asset's own
                // revision serves when the request names none.
                const qint64 expected = request.expectedSourceRevision.value_or(request.asset->sourceRevision);
                QCoro::Task<PersonalAsset> updating =
                    repository->update(request.form, expected, request.asset->sourceAssetId);
                saved = co_await std::move(updating);
            }
            // Both the name and the bytes are needed; without a newly picked file the save ends
            // with the asset itself.
            if (request.referenceFileName && request.referenceBytes) {
                QCoro::Task<PersonalAssetState> uploading = repository->uploadReferenceImage(
                    *request.referenceBytes, *request.referenceFileName, saved->sourceAssetId);
                co_await std::move(uploading);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return outcome;
        if (error) {
            self->toastFailure(error);
            if (saved) {
                // The asset was written though its image was not: the editor goes on with it, the list shows it.
                outcome.saved = saved;
                // After a failed upload-only attempt the two are equal, nothing in the list has
                // changed, and the reload is skipped.
                if (saved != request.asset)
                    co_await reloadList(self);
            }
            co_return outcome;
        }
        self->toast(AppFeedbackTone::success, QStringLiteral("资产已保存"));
        // Awaited before the outcome is returned, so the editor closes over a list that has
        // already been asked for again. Nothing of the page is used after this wait, so no further
        // test of the pointer is needed.
        co_await reloadList(self);
        outcome.close = true;
        co_return outcome;
    }

    // Returns true when the editor should close, which covers an asset that was already gone as
    // well as one deleted now.
    static QCoro::Task<bool> remove(Self self, PersonalAsset asset) {
        const auto repository = self->m_repository;
        qint64 revision = asset.sourceRevision;
        // The asset was captured when the editor opened and its revision may be old by now. If the
        // list holds the same asset, its revision is used: opened at 3 and listed at 5, the delete
        // is sent with 5.
        for (const PersonalAsset& item : self->m_items)
            if (item.sourceAssetId == asset.sourceAssetId)
                revision = item.sourceRevision;
        std::exception_ptr error;
        try {
            if (!repository)
                throw UnavailableFailure(QStringLiteral("The personal asset library is not available"));
            QCoro::Task<void> deleting = repository->deleteAsset(revision, asset.sourceAssetId);
            co_await std::move(deleting);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return false;
        if (!error) {
            self->toast(AppFeedbackTone::success, QStringLiteral("资产已删除"));
            co_await reloadList(self);
            co_return true;
        }
        const std::optional<AppFailure> failure = appFailureOf(error);
        // Codes are read from business failures only; any other failure gives an empty code,
        // passes both comparisons below and ends in the general toast.
        const QString code = failure && failure->kind() == AppFailureKind::business ? failure->code() : QString();
        // The reload brings the current revision into the list, where the loop above finds it on
        // the next try. False keeps the editor open so that the user can confirm again.
        if (code == QLatin1String("source_changed")) {
            co_await reloadList(self);
            // The reload was another wait, so the page may have been deleted since the last test.
            if (self)
                self->toast(AppFeedbackTone::error, QStringLiteral("资产已更新，请刷新后重新确认删除"));
            co_return false;
        }
        if (code == QLatin1String("personal_asset_not_found")) {
            co_await reloadList(self);
            if (self)
                self->toast(AppFeedbackTone::error, QStringLiteral("资产已不存在，列表已刷新"));
            // There is nothing left to edit, so this counts as done and closes the editor.
            co_return true;
        }
        self->toastFailure(error);
        co_return false;
    }

    // An empty result means the impact could not be read. The editor then stops before asking, so
    // no delete is confirmed without its numbers.
    static QCoro::Task<std::optional<PersonalAssetDeleteImpact>> deleteImpact(Self self, qint64 sourceAssetId) {
        const auto repository = self->m_repository;
        std::optional<PersonalAssetDeleteImpact> impact;
        std::exception_ptr error;
        try {
            QCoro::Task<PersonalAssetDeleteImpact> loading = repository->fetchDeleteImpact(sourceAssetId);
            impact = co_await std::move(loading);
        } catch (...) {
            error = std::current_exception();
        }
        if (self && error)
            self->toastFailure(error);
        co_return impact;
    }

    // Returns the state after the removal for the editor to show, or nothing on failure, which
    // leaves the editor's state as it is.
    static QCoro::Task<std::optional<PersonalAssetState>> deleteReference(Self self, qint64 sourceAssetId) {
        const auto repository = self->m_repository;
        std::optional<PersonalAssetState> state;
        std::exception_ptr error;
        try {
            QCoro::Task<PersonalAssetState> removing = repository->deleteReferenceImage(sourceAssetId);
            state = co_await std::move(removing);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        if (error) {
            self->toastFailure(error);
            co_return std::nullopt;
        }
        self->toast(AppFeedbackTone::success, QStringLiteral("参考图已删除"));
        co_return state;
    }

    static QCoro::Task<> openEditor(Self self, std::optional<qint64> sourceAssetId) {
        // Only the newest tap opens: an older card whose state comes back later must not replace its editor.
        const int opening = ++self->m_openRequest;
        std::optional<PersonalAsset> asset;
        if (sourceAssetId) {
            for (const PersonalAsset& item : self->m_items)
                if (item.sourceAssetId == *sourceAssetId)
                    asset = item;
            // The card's asset is no longer in the list, for instance after a reload, so there is
            // nothing to open.
            if (!asset)
                co_return;
        }
        const auto repository = self->m_repository;
        std::optional<PersonalAssetState> state;
        if (asset && repository) {
            try {
                QCoro::Task<PersonalAssetState> fetching = repository->fetchState(asset->sourceAssetId);
                state = co_await std::move(fetching);
            } catch (...) {
                // Opens without a state: no reference image shown, generation disabled.
                state.reset();
            }
        }
        // Checked before the open editor is closed, so a request overtaken by a newer tap leaves
        // that tap's editor alone.
        if (!self || self->m_openRequest != opening)
            co_return;
        PersonalAssetEditorInputs inputs;
        inputs.asset = asset;
        inputs.initialState = state;
        inputs.initialCategory = self->m_category;
        // Image generation works on an asset id, so a new asset gets no controller and the editor
        // runs without its generation part.
        if (asset && repository)
            inputs.controller = std::make_shared<PersonalAssetImageGenerationController>(
                personalAssetImageServiceOf(repository), asset->sourceAssetId, *self->m_clock, self->m_waiter,
                self->m_scope->read(paidSubmissionProvider), self->m_scope->read(personalAssetTaskKeeperProvider),
                self->m_scope->read(personalAssetTaskFollowProvider));
        inputs.callbacks.save = [self](PersonalAssetSaveRequest request) {
            return Flow::save(self, std::move(request));
        };
        inputs.callbacks.refreshBalance = [self]() {
            if (self)
                runDetached(QStringLiteral("library.asset_image.balance"),
                            self->m_scope->read(balanceProvider)->refresh());
        };
        // For a new asset these three stay unset. The editor tests them before use, so it neither
        // deletes nor offers to delete something that was not stored yet.
        if (asset) {
            // Copied by value into the callbacks, because the list may be replaced while the
            // editor is open.
            const PersonalAsset opened = *asset;
            inputs.callbacks.remove = [self, opened]() { return Flow::remove(self, opened); };
            inputs.callbacks.deleteImpact = [self, opened]() { return Flow::deleteImpact(self, opened.sourceAssetId); };
            inputs.callbacks.deleteReference = [self, opened]() {
                return Flow::deleteReference(self, opened.sourceAssetId);
            };
        }
        PersonalAssetEditorServices services;
        services.dispatcher = self->m_dispatcher;
        services.toast = self->m_toast;
        services.picker = self->m_scope->read(personalAssetImagePickerProvider);
        // Placed after the last wait and right before the new editor is made, so at most one
        // editor is held at a time.
        self->closeEditor();
        auto* editor = new PersonalAssetEditorModel(std::move(inputs), std::move(services), self.data());
        editor->setViewContext(self->m_viewContext.data());
        // The comparison keeps a late signal of an earlier editor from closing the one that has
        // taken its place.
        QObject::connect(editor, &PersonalAssetEditorModel::closeRequested, self.data(), [self, editor]() {
            if (self && self->m_editor == editor)
                self->closeEditor();
        });
        self->m_editor = editor;
        emit self->editorChanged();
        // Called once the page holds the editor and has announced it, so whatever start() changes
        // reaches a view that already knows the editor.
        editor->start();
    }
};

AssetLibraryPageModel::AssetLibraryPageModel(Scope& scope, QObject* parent)
    : AssetLibraryPageModel(scope, Settings(), parent) {}

AssetLibraryPageModel::AssetLibraryPageModel(Scope& scope, Settings settings, QObject* parent)
    : QObject(parent), m_scope(&scope) {
    m_repository = scope.read(assetLibraryServiceProvider);
    m_waiter = scope.read(personalAssetTaskWaiterProvider);
    m_clock = scope.read(clockProvider);
    m_dispatcher = scope.read(uiDispatcherProvider);
    m_toast = scope.read(appToastPresenterProvider);
    TimerSource* timers = scope.read(timerSourceProvider);
    // A debounce given in the settings goes before the one from the scope.
    m_debounce = std::make_unique<Debouncer>(
        *timers, settings.debounce.value_or(scope.read(assetLibrarySearchDebounceProvider)));
    m_tabs = new KeyedListModel({"category", "label", "accessibleLabel", "selected"}, this);
    m_grid = new KeyedListModel(assetLibraryGridRoles(), this);
    // The repository can be missing; the page is still built, and its first load then ends in the
    // error view.
    if (m_repository)
        m_changes = connect(m_repository.get(), &AssetLibraryRepository::assetsChanged, this,
                            &AssetLibraryPageModel::applyChanged);
    // Fills the tabs with zero counts and the view with its loading state, since m_loading starts
    // as true.
    rebuild();
    const QPointer<AssetLibraryPageModel> self = this;
    // The first load is posted instead of started in the constructor. The guarded pointer covers a
    // page deleted before the posted call runs.
    m_dispatcher->post([self]() {
        if (self)
            runDetached(QStringLiteral("AssetLibraryPage.reloadList"), Flow::reloadList(self));
    });
}

// Drops a pending search first, then cuts the link to the repository, which is shared and may
// outlive the page, so that no change arrives while the members are being destroyed.
AssetLibraryPageModel::~AssetLibraryPageModel() {
    m_debounce.reset();
    disconnect(m_changes);
}

// The order of the tests decides: loading hides an earlier error, and an error hides old items. An
// empty list without a keyword is still "grid", showing just the add card; with a keyword it is
// "noMatch".
QString AssetLibraryPageModel::content() const {
    if (m_loading)
        return QStringLiteral("loading");
    if (m_loadError)
        return QStringLiteral("error");
    if (!m_items.isEmpty() || m_keyword.isEmpty())
        return QStringLiteral("grid");
    return QStringLiteral("noMatch");
}

// An editor already open is moved to the new context too, so its toasts and its file dialog do not
// stay with the old one.
void AssetLibraryPageModel::setViewContext(QObject* context) {
    if (m_viewContext == context)
        return;
    m_viewContext = context;
    if (m_editor)
        m_editor->setViewContext(context);
    emit viewContextChanged();
}

// Call this after any change to the members the view reads: it is what updates both row lists and
// emits stateChanged. Outside the "grid" content the grid is given an empty list.
void AssetLibraryPageModel::rebuild() {
    QList<KeyedListModel::Row> tabs;
    for (const AssetLibraryCategory category : assetLibraryPageCategories) {
        const QString word = assetLibraryPageWord(category);
        // A category that has not been loaded since the keyword last changed shows 0, the fallback
        // of countOf().
        const QString count = QString::number(countOf(category));
        tabs.append({QStringLiteral("asset-library-tab-") + assetLibraryPageCategoryName(category),
                     {int(category), word + QStringLiteral("  ") + count, word + QLatin1Char(' ') + count,
                      category == m_category}});
    }
    m_tabs->apply(tabs);
    QList<KeyedListModel::Row> rows;
    if (content() == QLatin1String("grid"))
        rows = assetLibraryGridRows(m_items, m_category);
    m_grid->apply(rows);
    const QPointer<AssetLibraryPageModel> self = this;
    // Passed on every rebuild with whether the error view shows, so the helper knows if a retry is
    // wanted at this moment.
    reloadWhenServiceReturns(m_reloadOnReturn, *m_scope, content() == QLatin1String("error"), [self] {
        if (self)
            self->retry();
    });
    emit stateChanged();
}

// Updates assets already in the list and ignores the others; it neither adds nor removes. With
// revision 5 held, an incoming 4 is dropped as older, while another 5 is taken if its content
// differs, such as a new image.
void AssetLibraryPageModel::applyChanged(const QList<PersonalAsset>& changed) {
    bool any = false;
    for (const PersonalAsset& asset : changed)
        for (PersonalAsset& item : m_items)
            if (item.sourceAssetId == asset.sourceAssetId && item.sourceRevision <= asset.sourceRevision &&
                item != asset) {
                item = asset;
                any = true;
            }
    if (any)
        rebuild();
}

void AssetLibraryPageModel::selectCategory(int category) {
    // The range test protects the cast below, as the index comes from the view. Choosing the
    // current category does not load again.
    if (category < 0 || category > 2 || category == int(m_category))
        return;
    m_category = AssetLibraryCategory(category);
    runDetached(QStringLiteral("AssetLibraryPage.reloadList"), reloadList());
}

void AssetLibraryPageModel::setSearchText(const QString& text) {
    const QPointer<AssetLibraryPageModel> self = this;
    // The comparison with the current keyword runs after the delay, so typing a letter and
    // deleting it again within that time starts no search.
    m_debounce->call([self, text]() {
        if (!self || text == self->m_keyword)
            return;
        self->m_keyword = text;
        // The counts were taken under the old keyword and would mislead on the other tabs; each
        // returns when its category is loaded.
        self->m_counts.clear();
        runDetached(QStringLiteral("AssetLibraryPage.reloadList"), self->reloadList());
    });
}

void AssetLibraryPageModel::retry() {
    runDetached(QStringLiteral("AssetLibraryPage.reloadList"), reloadList());
}

// Starts a coroutine for every scroll event; the tests at the top of Flow::loadMore() end nearly
// all the needless ones before any request.
void AssetLibraryPageModel::scrolled(double remainingExtent) {
    runDetached(QStringLiteral("AssetLibraryPage.loadMore"), loadMore(remainingExtent));
}

void AssetLibraryPageModel::openItem(qint64 sourceAssetId) {
    runDetached(QStringLiteral("AssetLibraryPage.openEditor"), openEditor(sourceAssetId));
}

void AssetLibraryPageModel::openNew() {
    runDetached(QStringLiteral("AssetLibraryPage.openEditor"), openEditor(std::nullopt));
}

void AssetLibraryPageModel::closeEditor() {
    if (!m_editor)
        return;
    PersonalAssetEditorModel* editor = m_editor;
    // Cleared before close(), because close() emits closeRequested and the handler set in
    // openEditor() calls this method again if the page still holds that editor.
    m_editor = nullptr;
    editor->close();
    // Deleted later and not at once, since this can run inside a signal the editor itself is
    // emitting.
    editor->deleteLater();
    emit editorChanged();
}

double AssetLibraryPageModel::editorWidth(double windowWidth) const {
    return personalAssetEditorWidth(windowWidth);
}

double AssetLibraryPageModel::editorHeight(double windowHeight) const {
    return personalAssetEditorHeight(windowHeight);
}

bool AssetLibraryPageModel::editorSideBySide(double dialogWidth) const {
    return personalAssetEditorSideBySide(dialogWidth);
}

// This and the two methods below return the task, so a caller can wait for the end; the view's
// methods run the same tasks detached.
QCoro::Task<> AssetLibraryPageModel::reloadList() {
    return Flow::reloadList(this);
}

QCoro::Task<> AssetLibraryPageModel::loadMore(double remainingExtent) {
    return Flow::loadMore(this, remainingExtent);
}

QCoro::Task<> AssetLibraryPageModel::openEditor(std::optional<qint64> sourceAssetId) {
    return Flow::openEditor(this, sourceAssetId);
}

// Prefers the failure's own text for the user and falls back to the general sentence for errors of
// another kind.
void AssetLibraryPageModel::toastFailure(std::exception_ptr error) {
    const std::optional<AppFailure> failure = appFailureOf(error);
    toast(AppFeedbackTone::error, failure ? failure->userMessage() : assetLibraryPageGenericFailure);
}

void AssetLibraryPageModel::toast(AppFeedbackTone tone, const QString& message) {
    // The presenter may be empty, and the message is then dropped.
    if (m_toast)
        m_toast(m_viewContext.data(), AppToastMessage{tone, message});
}

} // namespace mz
