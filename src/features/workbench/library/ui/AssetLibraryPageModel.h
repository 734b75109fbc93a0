#pragma once

#include "core/async/Debouncer.h"
#include "core/network/ReachabilityReload.h"
#include "core/result/AppFailure.h"
#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"
#include "design/KeyedListModel.h"
#include "features/workbench/library/model/PersonalAssets.h"
#include "features/workbench/library/ui/PersonalAssetEditorModel.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class AssetLibraryRepository;
class AvatarFilePicker;
class Clock;
class UiDispatcher;
struct PersonalAssetSaveOutcome;
struct PersonalAssetSaveRequest;

// The file picker of the library editor (the platform's image dialog).
extern const Provider<std::shared_ptr<AvatarFilePicker>> personalAssetImagePickerProvider;

// How far from the end of the list the next page loads.
inline constexpr double assetLibraryLoadMoreExtent = 240;

// The grid's layout for the width it is given: 2 columns (spacing 10, tiles 0.78 wide per high) below 600, else 4
// (spacing 20, 0.92).
int assetLibraryGridColumns(double width);
double assetLibraryGridSpacing(double width);
double assetLibraryTileAspect(double width);
// The tabs sit above a full-width search input below a toolbar width of 620.
bool assetLibraryToolbarStacked(double toolbarWidth);

// The grid's rows for the items of a category, in list order, and the add card last (roles: assetLibraryGridRoles).
QList<KeyedListModel::Row> assetLibraryGridRows(const QList<PersonalAsset>& items, AssetLibraryCategory category);
QList<QByteArray> assetLibraryGridRoles();

// The personal asset library page ("/asset-library"): one category at a time with its count on each tab, the
// debounced name search, paging while scrolling, and the editor it opens with its callbacks. Each first-page load
// takes a new request number, so only the newest lands (a load of the next page lands only while no newer first
// page started). The grid rows go through a keyed list model (inserts, moves and changes; never a reset).
class AssetLibraryPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for the asset library route")

    Q_PROPERTY(int category READ categoryIndex NOTIFY stateChanged)
    Q_PROPERTY(mz::KeyedListModel* tabs READ tabs CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* grid READ grid CONSTANT)
    // "loading", "error", "grid" or "noMatch".
    Q_PROPERTY(QString content READ content NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(QString keyword READ keyword NOTIFY stateChanged)
    Q_PROPERTY(mz::PersonalAssetEditorModel* editor READ editor NOTIFY editorChanged)
    // The item toasts open over.
    Q_PROPERTY(QObject* viewContext READ viewContext WRITE setViewContext NOTIFY viewContextChanged)

public:
    struct Settings {
        std::optional<std::chrono::milliseconds> debounce;
        Settings() {}
    };

    explicit AssetLibraryPageModel(Scope& scope, QObject* parent = nullptr);
    AssetLibraryPageModel(Scope& scope, Settings settings, QObject* parent = nullptr);
    ~AssetLibraryPageModel() override;

    AssetLibraryCategory category() const { return m_category; }
    int categoryIndex() const { return int(m_category); }
    KeyedListModel* tabs() const { return m_tabs; }
    KeyedListModel* grid() const { return m_grid; }
    QString content() const;
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    QString keyword() const { return m_keyword; }
    const QList<PersonalAsset>& items() const { return m_items; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    qint64 countOf(AssetLibraryCategory category) const { return m_counts.value(int(category), 0); }
    bool hasCount(AssetLibraryCategory category) const { return m_counts.contains(int(category)); }
    const std::optional<AppFailure>& loadError() const { return m_loadError; }
    int requestCounter() const { return m_requestCounter; }
    PersonalAssetEditorModel* editor() const { return m_editor.data(); }
    QObject* viewContext() const { return m_viewContext.data(); }
    void setViewContext(QObject* context);

    Q_INVOKABLE void selectCategory(int category);
    // Every change of the search input; the search runs after the debounce.
    Q_INVOKABLE void setSearchText(const QString& text);
    Q_INVOKABLE void retry();
    // Every change of the grid's scroll position, with the extent left below it.
    Q_INVOKABLE void scrolled(double remainingExtent);
    Q_INVOKABLE void openItem(qint64 sourceAssetId);
    Q_INVOKABLE void openNew();
    Q_INVOKABLE void closeEditor();

    Q_INVOKABLE int gridColumns(double width) const { return assetLibraryGridColumns(width); }
    Q_INVOKABLE double gridSpacing(double width) const { return assetLibraryGridSpacing(width); }
    Q_INVOKABLE double tileAspect(double width) const { return assetLibraryTileAspect(width); }
    Q_INVOKABLE bool toolbarStacked(double width) const { return assetLibraryToolbarStacked(width); }
    Q_INVOKABLE double editorWidth(double windowWidth) const;
    Q_INVOKABLE double editorHeight(double windowHeight) const;
    Q_INVOKABLE bool editorSideBySide(double dialogWidth) const;

    // The loads and the editor's opening, awaitable for tests.
    QCoro::Task<> reloadList();
    QCoro::Task<> loadMore(double remainingExtent);
    QCoro::Task<> openEditor(std::optional<qint64> sourceAssetId);

signals:
    void stateChanged();
    void editorChanged();
    void viewContextChanged();

private:
    struct Flow;
    void rebuild();
    void applyChanged(const QList<PersonalAsset>& changed);
    void toastFailure(std::exception_ptr error);
    void toast(AppFeedbackTone tone, const QString& message);

    Scope* m_scope;
    std::shared_ptr<AssetLibraryRepository> m_repository;
    PersonalAssetTaskWaiter m_waiter;
    const Clock* m_clock = nullptr;
    UiDispatcher* m_dispatcher = nullptr;
    AppToastPresenter m_toast;
    std::unique_ptr<Debouncer> m_debounce;
    KeyedListModel* m_tabs = nullptr;
    KeyedListModel* m_grid = nullptr;
    AssetLibraryCategory m_category = AssetLibraryCategory::characters;
    QList<PersonalAsset> m_items;
    QHash<int, qint64> m_counts;
    QString m_keyword;
    std::optional<QString> m_nextCursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    std::optional<AppFailure> m_loadError;
    int m_requestCounter = 0;
    int m_openRequest = 0;
    QPointer<PersonalAssetEditorModel> m_editor;
    QPointer<QObject> m_viewContext;
    QMetaObject::Connection m_changes;
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
