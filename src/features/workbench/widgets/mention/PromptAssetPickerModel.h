#pragma once

#include "design/KeyedListModel.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The view's side of the prompt asset picker over one editor's candidate loader: the chosen source and kind, the
// page shown, its rows as a keyed list, what the result area shows and when the list asks for the next page.
class PromptAssetPickerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject* loader READ loaderObject WRITE setLoaderObject NOTIFY loaderChanged)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    Q_PROPERTY(bool showFilters READ showFilters WRITE setShowFilters NOTIFY showFiltersChanged)
    // "scriptCopy" or "personalLibrary".
    Q_PROPERTY(QString source READ source NOTIFY changed)
    // "character", "scene" or "prop".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    // The source of the page shown (the chosen one with filters).
    Q_PROPERTY(QString shownSource READ shownSource NOTIFY changed)
    Q_PROPERTY(KeyedListModel* rows READ rows CONSTANT)
    // "list", "empty" or "loading".
    Q_PROPERTY(QString resultState READ resultState NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)

public:
    // The distance to the end of the list at which the next page is asked for.
    static constexpr qreal loadMoreDistance = 48;

    explicit PromptAssetPickerModel(QObject* parent = nullptr);
    ~PromptAssetPickerModel() override;

    MentionCandidateLoader* loader() const { return m_loader; }
    void setLoader(MentionCandidateLoader* loader);
    QObject* loaderObject() const { return m_loader; }
    void setLoaderObject(QObject* loader);

    const QString& keyword() const { return m_keyword; }
    void setKeyword(const QString& keyword);
    bool showFilters() const { return m_showFilters; }
    void setShowFilters(bool show);

    QString source() const;
    QString kind() const;
    QString shownSource() const;
    KeyedListModel* rows() const { return m_rows; }
    QString resultState() const;

    // Made from QML, the picker starts once all its properties are set.
    void classBegin() override;
    void componentComplete() override;
    bool hasMore() const;
    bool loadingMore() const;

    // Chip presses; the chosen value again does nothing. Answer whether the choice changed.
    Q_INVOKABLE bool chooseSource(const QString& sourceName);
    Q_INVOKABLE bool chooseKind(const QString& kindName);
    // A scroll of the list: asks for the next page of the shown source when it has more, none is loading and the
    // end is at most 48 pixels away. Answers whether it asked.
    Q_INVOKABLE bool scrolled(qreal contentY, qreal contentHeight, qreal viewHeight);
    // The reference key of row `index`, or "".
    Q_INVOKABLE QString refKeyAt(int index) const;

signals:
    void loaderChanged();
    void keywordChanged();
    void showFiltersChanged();
    void changed();
    // A chip changed the filter: the owner's highlight goes back to the first row.
    void highlightReset();

private:
    void start();
    void loadWithChoice();
    void refresh();
    const MentionCandidatePage* shownPage() const;

    QPointer<MentionCandidateLoader> m_loader;
    QMetaObject::Connection m_loaderConnection;
    QString m_keyword;
    bool m_showFilters = false;
    bool m_complete = true;
    StoryboardPromptAssetCandidateSource m_source = StoryboardPromptAssetCandidateSource::scriptCopy;
    WorkbenchAssetKind m_kind = WorkbenchAssetKind::character;
    KeyedListModel* m_rows;
};

} // namespace mz
