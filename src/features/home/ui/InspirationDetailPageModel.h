#pragma once

#include "core/result/Result.h"
#include "core/scope/Scope.h"
#include "features/home/data/InspirationWork.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

using InspirationDetailPageLoader = std::function<QCoro::Task<Result<InspirationWork>>(QString workId)>;

// A user work by its id: the repository's getDetail unless overridden.
extern const Provider<InspirationDetailPageLoader> inspirationDetailPageLoaderProvider;

// The page of "/work-detail/<id>": the work's title, author, synopsis and episode titles, or the failure with
// "重试". Only the newest request lands.
class InspirationDetailPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/work-detail/:id\" route")
    // "loading", "error" or "data".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString creatorName READ creatorName NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QStringList episodeTitles READ episodeTitles NOTIFY changed)

public:
    InspirationDetailPageModel(Scope& scope, QString workId, QObject* parent = nullptr);
    ~InspirationDetailPageModel() override;

    // The id of "/work-detail/<id>" (empty for another location).
    static QString workIdOf(const QString& location);

    QString status() const { return m_status; }
    QString errorMessage() const { return m_error; }
    QString title() const { return m_work ? m_work->title : QString(); }
    QString creatorName() const { return m_work ? m_work->creatorName : QString(); }
    QString description() const { return m_work ? m_work->description : QString(); }
    QStringList episodeTitles() const { return m_work ? m_work->episodeTitles : QStringList(); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    static QCoro::Task<> load(QPointer<InspirationDetailPageModel> self, int request);

    Scope& m_scope;
    QString m_workId;
    QString m_status = QStringLiteral("loading");
    QString m_error;
    std::optional<InspirationWork> m_work;
    int m_request = 0;
};

} // namespace mz
