#pragma once

#include "core/scope/Scope.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mz {

// The key of an inspiration work as the detail fetch takes it.
struct ScriptInspirationWorkRef {
    QString key;

    bool operator==(const ScriptInspirationWorkRef&) const = default;
};

struct ScriptInspirationEpisode {
    qint64 durationMs = 0;

    bool operator==(const ScriptInspirationEpisode&) const = default;
};

// A published inspiration, the fields the script step's cards read. Gallery items carry no episodes; a work loaded
// with its detail does.
struct ScriptInspirationWork {
    qint64 id = 0;
    ScriptInspirationWorkRef workKey;
    QString title;
    QString creatorName;
    QString creatorAvatarUrl;
    QString coverUrl;
    QString description;
    qint64 viewCount = 0;
    qint64 forkCount = 0;
    QList<ScriptInspirationEpisode> episodes;
    QStringList episodeTexts;

    bool operator==(const ScriptInspirationWork&) const = default;
};

// The paged list of published inspirations that the script step's gallery shows. It belongs to the home screens;
// the script step reads it through this interface and stays hidden while none is given.
class InspirationsPageController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<ScriptInspirationWork> items() const = 0;
    // The first page is loading.
    virtual bool loading() const = 0;
    // A further page is loading.
    virtual bool loadingMore() const = 0;
    // The user-facing message of a failed first page, or none.
    virtual std::optional<QString> loadError() const = 0;
    // The user-facing message of a failed further page, or none.
    virtual std::optional<QString> loadMoreError() const = 0;
    // Loads the page after the current one and appends it; ignored while a load runs or when no page is left.
    virtual void loadMore() = 0;
    // Loads the first page again after a failure.
    virtual void retry() = 0;
    // Fetches the work's detail and, while `displayContext` is still shown, opens the detail dialog or shows the
    // failure as an error toast.
    virtual void openInspirationDetail(QObject* displayContext, const ScriptInspirationWorkRef& work) = 0;

signals:
    void changed();
};

// The gallery the script step shows: none until the home feature overrides it (the step then hides its grid).
// Released once nothing watches it.
extern const Provider<std::shared_ptr<InspirationsPageController>> inspirationsPageControllerProvider;

} // namespace mz
