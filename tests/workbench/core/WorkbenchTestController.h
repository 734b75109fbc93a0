/*
 * Builds a real WorkbenchController on scripted services and counts the signals of its projection
 * store. The services read the harness's identity and task list at each call, so a test can change
 * either after construction and the controller sees the new value next time it asks. ChannelCounts
 * is separate: connect it to a store with listen, act on the controller, then read which channels
 * fired.
 */
#pragma once

// A workbench controller as hydration leaves it, with a scripted identity and task list.
#include "WorkbenchTestValues.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"

#include <memory>

namespace mz::test {

struct ControllerHarness {
    std::optional<SessionIdentity> identity = SessionIdentity{QStringLiteral("u1"), 1};
    QList<WorkbenchAiTaskRecord> tasks;
    std::unique_ptr<WorkbenchController> controller;

    // The services capture this, so a harness must not be moved or copied. With hydrate false,
    // neither a session generation nor a projection store is set up here; store() dereferences the
    // controller's pointer unchecked, so it needs a store to exist first.
    explicit ControllerHarness(qint64 projectId = 7, bool hydrate = true) {
        WorkbenchControllerServices services;
        services.identity = [this] { return identity; };
        // The lambda's projectId is the one asked for and hides the constructor's parameter of the
        // same name.
        services.tasksOfProject = [this](std::optional<qint64> projectId) {
            QList<WorkbenchAiTaskRecord> own;
            for (const WorkbenchAiTaskRecord& record : tasks)
                if (record.projectId == projectId)
                    own.append(record);
            return own;
        };
        controller = std::make_unique<WorkbenchController>(projectId, services);
        if (hydrate) {
            controller->beginSessionGeneration();
            controller->resetProjectionStore();
        }
    }

    WorkbenchController& c() { return *controller; }
    WorkbenchProjectionStore& store() { return *controller->projectionStore(); }
};

// Counts what each channel of a store sent.
struct ChannelCounts {
    int header = 0;
    int script = 0;
    int assets = 0;
    int storyboard = 0;
    int preview = 0;
    WorkbenchHeaderProjection lastHeader;

    // The connections capture this and have no context object to end them, so the counts must
    // outlive the store's last signal. Listening twice to one store would count each signal twice.
    void listen(WorkbenchProjectionStore& store) {
        QObject::connect(&store, &WorkbenchProjectionStore::headerChanged, [this](const WorkbenchHeaderProjection& h) {
            ++header;
            lastHeader = h;
        });
        QObject::connect(&store, &WorkbenchProjectionStore::scriptProjectionChanged, [this] { ++script; });
        QObject::connect(&store, &WorkbenchProjectionStore::assetsProjectionChanged, [this] { ++assets; });
        QObject::connect(&store, &WorkbenchProjectionStore::storyboardProjectionChanged, [this] { ++storyboard; });
        QObject::connect(&store, &WorkbenchProjectionStore::previewProjectionChanged, [this] { ++preview; });
    }
    // Clears the counts only; lastHeader keeps the last value received.
    void reset() { header = script = assets = storyboard = preview = 0; }
    // Names each channel once and in a fixed order, however often it fired: 2 headers and 1 assets
    // give "header,assets", and no signals give an empty string.
    QString sent() const {
        QStringList names;
        if (header)
            names << QStringLiteral("header");
        if (script)
            names << QStringLiteral("script");
        if (assets)
            names << QStringLiteral("assets");
        if (storyboard)
            names << QStringLiteral("storyboard");
        if (preview)
            names << QStringLiteral("preview");
        return names.join(QLatin1Char(','));
    }
};

} // namespace mz::test
