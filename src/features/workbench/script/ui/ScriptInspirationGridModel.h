#pragma once

#include "features/workbench/script/api/InspirationsPageController.h"

#include "design/KeyedListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace mz {

// The view's side of the inspiration section under the wide composer: the cards as a keyed list, the section's
// states, the wrap's columns and the load-more trigger. Without a page controller the section is not shown.
class ScriptInspirationGridModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* source READ sourceObject WRITE setSourceObject NOTIFY sourceChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY sourceChanged)
    Q_PROPERTY(KeyedListModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString loadMoreError READ loadMoreError NOTIFY changed)

public:
    explicit ScriptInspirationGridModel(QObject* parent = nullptr);

    InspirationsPageController* source() const { return m_source; }
    void setSource(InspirationsPageController* source);
    QObject* sourceObject() const { return m_source; }
    void setSourceObject(QObject* source);

    bool shown() const { return m_source != nullptr; }
    KeyedListModel* cards() const { return m_cards; }
    bool loading() const;
    bool loadingMore() const;
    bool empty() const;
    QString errorText() const;
    QString loadMoreError() const;

    Q_INVOKABLE int columnsFor(qreal width) const;
    Q_INVOKABLE qreal cardWidthFor(qreal width) const;
    // A scroll notification of the wide layout: asks for the next page within 520 pixels of the end. Answers
    // whether it asked.
    Q_INVOKABLE bool scrolled(qreal maxScrollExtent, qreal pixels);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void open(const QString& workKey, QObject* displayContext);

signals:
    void sourceChanged();
    void changed();

private:
    void refresh();

    QPointer<InspirationsPageController> m_source;
    KeyedListModel* m_cards;
};

} // namespace mz
