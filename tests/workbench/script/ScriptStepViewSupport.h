#pragma once

#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/api/ScriptStepBundle.h"
#include "features/workbench/script/api/InspirationsPageController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace mz::test {

// What the script screen asked of the page, in order.
struct ScriptStepCalls {
    QStringList log;
    QStringList ideaTexts;
    QList<QList<QVariantMap>> ideaReferences;
    QStringList scriptTexts;
    QList<QPair<QString, QByteArray>> imports;
    QStringList textModels;
    QStringList imageModels;
    QList<ScriptVideoSettings> videoSettings;
    QList<QPointer<QObject>> styleContexts;
};

// The page's side for the screen's tests: the two draft fields and a bundle whose actions record their calls.
class ScriptStepPageDouble {
public:
    ScriptStepPageDouble();

    ScriptStepBundle bundle(ScriptStepViewData view = standardView()) const;
    // A bundle with no actions at all.
    ScriptStepBundle bundleWithoutActions(ScriptStepViewData view = standardView()) const;

    // A saved project with versions, loaded options and a context: the screen's usual state.
    static ScriptStepViewData standardView();
    static WorkbenchModelOptions modelOptions();

    DraftTextController idea;
    DraftTextController script;
    std::shared_ptr<ScriptStepCalls> calls = std::make_shared<ScriptStepCalls>();
};

// A page of inspirations held in memory.
class FakeInspirations final : public InspirationsPageController {
    Q_OBJECT

public:
    using InspirationsPageController::InspirationsPageController;

    QList<ScriptInspirationWork> items() const override { return m_items; }
    bool loading() const override { return m_loading; }
    bool loadingMore() const override { return m_loadingMore; }
    std::optional<QString> loadError() const override { return m_loadError; }
    std::optional<QString> loadMoreError() const override { return m_loadMoreError; }
    void loadMore() override { ++loadMoreCalls; }
    void retry() override { ++retryCalls; }
    void openInspirationDetail(QObject* displayContext, const ScriptInspirationWorkRef& work) override {
        opened.append(work.key);
        openedContexts.append(displayContext);
    }

    void setItems(QList<ScriptInspirationWork> items) {
        m_items = std::move(items);
        emit changed();
    }
    void setLoadMoreError(std::optional<QString> error) {
        m_loadMoreError = std::move(error);
        emit changed();
    }
    void setLoading(bool loading) {
        m_loading = loading;
        emit changed();
    }
    void setLoadingMore(bool loading) {
        m_loadingMore = loading;
        emit changed();
    }
    void setLoadError(std::optional<QString> error) {
        m_loadError = std::move(error);
        emit changed();
    }

    static ScriptInspirationWork work(qint64 id, const QString& title);

    int loadMoreCalls = 0;
    int retryCalls = 0;
    QStringList opened;
    QList<QPointer<QObject>> openedContexts;

private:
    QList<ScriptInspirationWork> m_items;
    bool m_loading = false;
    bool m_loadingMore = false;
    std::optional<QString> m_loadError;
    std::optional<QString> m_loadMoreError;
};

} // namespace mz::test
