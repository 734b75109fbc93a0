#pragma once

#include "core/network/ReachabilityReload.h"
#include "features/workbench/assets/styles/WorkbenchStyleRecords.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include "core/async/ListenerHandle.h"
#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

class KeyedListModel;

// What the style gallery is opened with: the project's style now, the style id of its settings (assets step only),
// and what a confirmed choice, a delete and the create tile do.
struct StyleGalleryRequest {
    std::optional<SelectedStyle> projectStyle;
    std::optional<qint64> currentStyleId;
    std::function<void(const SelectedStyle& style)> onSelected;
    // True when the style was deleted.
    std::function<QCoro::Task<bool>(qint64 styleId)> onDelete;
    std::function<void()> onCreate;
};

// The style gallery: the catalog's sections as chips over the current section's cards, the highlighted style, the
// confirm (once), and the deletion of custom styles (asked first, one at a time per style).
class StyleGalleryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the gallery's opener")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    // "loading", "error", "empty" or "ready".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(mz::KeyedListModel* chips READ chips CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* cards READ cards CONSTANT)
    Q_PROPERTY(QString currentSectionTitle READ currentSectionTitle NOTIFY changed)
    Q_PROPERTY(QString selectedStyleId READ selectedStyleIdText NOTIFY changed)
    Q_PROPERTY(QString useLabel READ useLabel NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)

public:
    explicit StyleGalleryModel(StyleGalleryRequest request, QObject* parent = nullptr);
    ~StyleGalleryModel() override;

    // Follows the scope's gallery sections (the retry reloads them there).
    void followSections(Scope* scope);
    // The sections' future as the provider gives it (tests feed it directly).
    void setSections(SharedFuture<QList<StyleCategory>> sections);

    QString status() const;
    KeyedListModel* chips() const { return m_chips; }
    KeyedListModel* cards() const { return m_cards; }
    QString currentSectionTitle() const;
    std::optional<QString> selectedStyleId() const;
    QString selectedStyleIdText() const { return selectedStyleId().value_or(QString()); }
    QString useLabel() const;
    bool isShown() const { return m_shown; }
    QSet<qint64> deletingStyleIds() const { return m_deleting; }

    Q_INVOKABLE void selectCategory(const QString& title);
    // Highlights a card of the current section.
    Q_INVOKABLE void selectStyle(const QString& styleId);
    Q_INVOKABLE void confirm();
    // Enter: confirms when the sections have loaded and are not empty.
    Q_INVOKABLE bool confirmFromKeyboard();
    Q_INVOKABLE void close();
    Q_INVOKABLE void create();
    Q_INVOKABLE void retry();
    // A delete press: true when the view is to ask (emits nothing itself); an id that is not a number, or whose
    // deletion runs or is being asked about, is ignored.
    Q_INVOKABLE bool requestDelete(const QString& styleId);
    // The answer of the delete question.
    Q_INVOKABLE void answerDelete(const QString& styleId, bool confirmed);
    QCoro::Task<> deleteConfirmed(qint64 styleId);

signals:
    void changed();
    void closeRequested();

private:
    static QCoro::Task<> runDelete(QPointer<StyleGalleryModel> model, std::function<QCoro::Task<bool>(qint64)> remove,
                                   qint64 styleId);
    const StyleCategory* currentSection() const;
    void rebuild();

    StyleGalleryRequest m_request;
    Scope* m_scope = nullptr;
    Subscription m_subscription;
    SharedFuture<QList<StyleCategory>> m_future;
    quint64 m_generation = 0;
    ListenerHandle m_futureListener;
    std::optional<QList<StyleCategory>> m_sections;
    bool m_failed = false;
    // While the gallery shows its load error: the reload once the service answers again.
    ReachabilityReload m_reloadOnReturn;
    std::optional<SelectedStyle> m_selected;
    std::optional<QString> m_selectedCategoryTitle;
    QSet<qint64> m_deleting;
    QSet<qint64> m_asking;
    bool m_confirmed = false;
    bool m_shown = true;
    KeyedListModel* m_chips;
    KeyedListModel* m_cards;
};

} // namespace mz
