#pragma once

#include "AssetCollectionRows.h"
#include "AssetUploadFormModel.h"
#include "PendingConfirmation.h"

#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

class KeyedListModel;

// The narrow assets page: the three kind lists as rows, the ready count, the image model chip, the next button and
// the add-asset dialog it opens. Fed a fresh bundle at every change of the step; decides what each press does.
class AssetsStepMobileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("design/KeyedListModel.h")
    Q_MOC_INCLUDE("features/workbench/assets/ui/AssetUploadFormModel.h")
    Q_PROPERTY(mz::KeyedListModel* characters READ characters CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* scenes READ scenes CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* props READ props CONSTANT)
    // The page's scrolling list as one virtualised list: per kind a "section" row, its "asset" rows and (while
    // editable) an "add" row, then the "hint" row; each row says how much space follows it.
    Q_PROPERTY(mz::KeyedListModel* pageRows READ pageRows CONSTANT)
    Q_PROPERTY(int assetCount READ assetCount NOTIFY changed)
    Q_PROPERTY(QString imageModelName READ imageModelName NOTIFY changed)
    Q_PROPERTY(bool storyboardsGenerated READ storyboardsGenerated NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    // The storyboard generation of the next button runs: from its press until the command answers, and while the
    // state holds storyboard work. The button is then disabled under the running label.
    Q_PROPERTY(bool nextRunning READ nextRunning NOTIFY changed)
    // The add-asset dialog's form while one is open, else null.
    Q_PROPERTY(mz::AssetUploadFormModel* uploadForm READ uploadForm NOTIFY uploadFormChanged)
    // Whether the narrow page is on screen (set by the page): only then does the footer follow its quote.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
    // The storyboard generation's price question while it is open.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY confirmChanged)

public:
    static inline const QString nextRunningLabel = QStringLiteral("正在生成分镜");

    explicit AssetsStepMobileModel(QObject* parent = nullptr);
    ~AssetsStepMobileModel() override;

    // The scope whose quotes the footer and the add-asset dialog follow; none shows no prices.
    void setScope(Scope* scope);
    // The project's title (the add-asset dialog's header).
    void setProjectTitle(const QString& title);
    // Switches the workbench to a step number (the next button once storyboards exist).
    void setGoToStep(std::function<void(int step)> goToStep);
    void setBundle(const AssetsStepBundle& bundle);
    // The scope given, none when none is (the wide board follows its own quotes in it).
    Scope* scope() const { return m_scope; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    KeyedListModel* characters() const { return m_characters; }
    KeyedListModel* scenes() const { return m_scenes; }
    KeyedListModel* props() const { return m_props; }
    KeyedListModel* pageRows() const { return m_pageRows; }
    int assetCount() const;
    QString imageModelName() const { return m_bundle.view.imageModelLabel; }
    bool storyboardsGenerated() const { return m_bundle.view.scriptLocked; }
    bool editable() const { return !storyboardsGenerated(); }
    QString nextLabel() const;
    bool nextRunning() const;
    AssetUploadFormModel* uploadForm() const { return m_uploadForm; }

    // The current copy's summary: the one of the current id, else the first marked current.
    std::optional<WorkbenchV2ScriptCopySummary> currentCopy() const;
    // The bundle last given, and one of its assets by id (the wide board reads both).
    const AssetsStepBundle& bundle() const { return m_bundle; }
    std::optional<WorkbenchV2Asset> assetOf(const QString& assetId) const;
    void setFooterQuote(const QuoteProviderState& quote);

    // Opens the add-asset dialog of a kind ("scene", "character", "prop") while assets may be added.
    Q_INVOKABLE bool openUploadForm(const QString& kind);
    Q_INVOKABLE void closeUploadForm();
    // {url, thumbnailUrl, assetId} of an asset with a main image; empty for one without (nothing opens).
    Q_INVOKABLE QVariantMap previewOf(const QString& assetId) const;
    Q_INVOKABLE void cancelQueued(const QString& assetId);
    // The image model picker, while storyboards do not exist yet.
    Q_INVOKABLE void pickImageModel(QObject* dialogContext);
    Q_INVOKABLE void next();
    Q_INVOKABLE void answerConfirm(bool confirmed);
    bool confirmOpen() const { return m_confirm.isOpen(); }
    QString confirmTitle() const { return m_confirm.texts().title; }
    QString confirmMessage() const { return m_confirm.texts().message; }
    QString confirmLabel() const { return m_confirm.texts().confirmLabel; }
    // The step's next action: to the storyboard step at once when locked; else the storyboard generation, and to
    // the storyboard step only when it was applied. The caller has confirmed its price (the wide board asks itself);
    // next() asks it first.
    QCoro::Task<> goNext();

signals:
    void changed();
    void uploadFormChanged();
    void confirmChanged();

private:
    static QCoro::Task<> runGoNext(QPointer<AssetsStepMobileModel> self, bool confirmPrice);
    // Names the storyboard generation's price and asks; false without a price (nothing is asked).
    static QCoro::Task<bool> confirmStoryboards(QPointer<AssetsStepMobileModel> self);
    // Follows the footer's quote for the current copy; true when its first answer came while following (the caller
    // tells the change).
    bool followFooterQuote();
    void rebuildPageRows();
    // The page rows of the asset rows the last pass made again, the others kept.
    void updatePageRows();
    // The page row of an asset row at `index` of its kind's `count`, from the cache when its source is unchanged.
    KeyedListModel::Row pageAssetRow(WorkbenchAssetKind kind, const KeyedListModel::Row& source, int index, int count,
                                     bool canAdd, quint64 pass);

    AssetsStepBundle m_bundle;
    Scope* m_scope = nullptr;
    bool m_shown = false;
    bool m_nextPressed = false;
    QString m_projectTitle;
    std::function<void(int)> m_goToStep;
    KeyedListModel* m_characters;
    KeyedListModel* m_scenes;
    KeyedListModel* m_props;
    KeyedListModel* m_pageRows;
    // Characters, scenes, props.
    AssetCollectionRowCache m_rowCaches[3];
    // The page rows of the assets, by key, with the collection row values each was made from.
    struct PageRowCacheEntry {
        QVariantList source;
        int count = 0;
        int spacing = 0;
        bool canAdd = false;
        KeyedListModel::Row row;
        quint64 pass = 0;
    };
    QHash<QString, PageRowCacheEntry> m_pageRowCache;
    quint64 m_pageRowPass = 0;
    // The page rows last applied, and whether they were made while assets could be added.
    QList<KeyedListModel::Row> m_shownPageRows;
    bool m_pageRowsCanAdd = false;
    bool m_pageRowsMade = false;
    QPointer<AssetUploadFormModel> m_uploadForm;
    std::optional<StoryboardGenerationQuoteKey> m_footerKey;
    QuoteProviderState m_footerQuote;
    // While the footer's quote is being followed, and whether it answered then.
    bool m_followingFooter = false;
    bool m_footerAnswered = false;
    Subscription m_footerSubscription;
    PendingConfirmation m_confirm{[this] { emit confirmChanged(); }};
    bool m_pricing = false;
};

} // namespace mz
