/*
 * Builds fixed script data, fakes the section's commands and reads the resulting model back by
 * key. A test gives the section shotScriptData() and shotScriptCallbacks(), then looks at the
 * fake's calls for what was sent and at shotScriptCard() or shotScriptOrder() for what the model
 * holds. The callbacks share one ShotScriptFake, so an answer, failure or hold set on it applies
 * to all of them.
 */
#pragma once

// The shot script section's inputs for tests: two episodes (three shots, one shot) over named assets, and
// callbacks that record each call and answer when the test says so.
#include "features/workbench/widgets/shots/StoryboardScriptSectionModel.h"

#include "core/result/AppFailure.h"
#include "design/KeyedListModel.h"

#include <QVariantMap>

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <optional>

namespace mz::test {

inline WorkbenchV2Asset shotScriptAsset(const QString& id, WorkbenchAssetKind kind, const QString& name) {
    WorkbenchV2Asset asset;
    asset.id = id;
    asset.kind = kind;
    asset.name = name;
    return asset;
}

// The scene, people and prop ids match the assets in shotScriptData(). Shot number 1 has no
// dialogue, which covers the empty case, and visual ends in the id so that the texts differ
// between shots.
inline WorkbenchV2ScriptShot shotScriptShot(qint64 id, int no, double seconds = 5) {
    WorkbenchV2ScriptShot shot;
    shot.shotId = id;
    shot.shotNo = no;
    shot.sceneId = 5;
    shot.peopleIds = {8, 7};
    shot.propIds = {9};
    shot.camera = QStringLiteral("推镜");
    shot.visual = QStringLiteral("码头的清晨") + QString::number(id);
    shot.dialogue = no == 1 ? QString() : QStringLiteral("我回来了");
    shot.durationSeconds = seconds;
    shot.contentVersion = 3;
    return shot;
}

// The first episode's shots last 5, 2.5 and 5 seconds, 12.5 in all. Character 6 appears in no
// shot. Shots list their people as 8, 7 while the characters here come as 7, 8, so the two orders
// can be told apart.
inline StoryboardScriptSectionData shotScriptData(bool locked = false) {
    StoryboardScriptSectionData data;
    WorkbenchV2ScriptEpisode first;
    first.episodeId = 11;
    first.episodeNo = 1;
    first.title = QStringLiteral("归港");
    first.summary = QStringLiteral("林舟回到故乡");
    first.shots = {shotScriptShot(101, 1), shotScriptShot(102, 2, 2.5), shotScriptShot(103, 3)};
    WorkbenchV2ScriptEpisode second;
    second.episodeId = 12;
    second.episodeNo = 2;
    second.title = QStringLiteral("灯会");
    second.summary = QStringLiteral("阿青的灯笼");
    second.shots = {shotScriptShot(201, 1)};
    data.episodes = {first, second};
    data.assets.scenes = {shotScriptAsset(QStringLiteral("5"), WorkbenchAssetKind::scene, QStringLiteral("码头"))};
    data.assets.characters = {
        shotScriptAsset(QStringLiteral("7"), WorkbenchAssetKind::character, QStringLiteral("林舟")),
        shotScriptAsset(QStringLiteral("8"), WorkbenchAssetKind::character, QStringLiteral("阿青")),
        shotScriptAsset(QStringLiteral("6"), WorkbenchAssetKind::character, QStringLiteral("路人"))};
    data.assets.props = {shotScriptAsset(QStringLiteral("9"), WorkbenchAssetKind::prop, QStringLiteral("灯笼"))};
    data.locked = locked;
    return data;
}

// number holds the seconds of an add or the version of an update, and 0 otherwise. For a reorder,
// ids starts with the episode id, followed by the shot ids in the order asked for.
struct ShotScriptCall {
    QString kind;
    QStringList ids;
    QVariantMap changes;
    qint64 number = 0;
};

struct ShotScriptFake {
    QList<ShotScriptCall> calls;
    WorkbenchCommandResult<> answer = WorkbenchCommandResult<>::applied();
    // Thrown instead of answering, when set.
    std::optional<ConflictFailure> failure;
    // While held, every command waits until release().
    bool hold = false;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();

    // The gate is started at once, so that release() only has to finish it to wake the commands
    // waiting on its future.
    ShotScriptFake() { gate->start(); }
    // Meant for one use per fake: a finished gate stays finished, so setting hold again afterwards
    // would not make commands wait.
    void release() {
        hold = false;
        gate->finish();
    }
};

// Holding the fake by value keeps it alive while the task is suspended. failure and answer are
// read after the wait, so a test can still set them while a command is held; failure wins over
// answer.
inline QCoro::Task<WorkbenchCommandResult<>> shotScriptAnswer(std::shared_ptr<ShotScriptFake> fake) {
    if (fake->hold) {
        const QFuture<void> released = fake->gate->future();
        co_await released;
    }
    if (fake->failure)
        throw *fake->failure;
    co_return fake->answer;
}

// Each callback records its call before it asks for the answer, so calls also lists commands that
// are still held or that fail.
inline StoryboardScriptCallbacks shotScriptCallbacks(const std::shared_ptr<ShotScriptFake>& fake) {
    StoryboardScriptCallbacks callbacks;
    callbacks.deleteShot = [fake](QString shotId) {
        fake->calls.append({QStringLiteral("delete"), {shotId}, {}, 0});
        return shotScriptAnswer(fake);
    };
    callbacks.batchDeleteShots = [fake](QStringList ids) {
        fake->calls.append({QStringLiteral("batch"), ids, {}, 0});
        return shotScriptAnswer(fake);
    };
    callbacks.reorderShots = [fake](QString episodeId, QStringList ids) {
        fake->calls.append({QStringLiteral("reorder"), QStringList{episodeId} + ids, {}, 0});
        return shotScriptAnswer(fake);
    };
    callbacks.addShot = [fake](QString episodeId, int seconds) {
        fake->calls.append({QStringLiteral("add"), {episodeId}, {}, seconds});
        return shotScriptAnswer(fake);
    };
    callbacks.updateShot = [fake](QString shotId, QVariantMap changes, qint64 version) {
        fake->calls.append({QStringLiteral("update"), {shotId}, changes, version});
        return shotScriptAnswer(fake);
    };
    return callbacks;
}

// A role's value in the row of `key`, invalid when there is none.
inline QVariant shotScriptValue(const KeyedListModel* list, const QString& key, const char* role) {
    // A null list is treated like a missing key, so lookups can be chained without checks in
    // between.
    const int row = list ? list->indexOfKey(key) : -1;
    if (row < 0)
        return {};
    return list->data(list->index(row), list->role(role));
}

// For an unknown episode the variant is invalid and converts to a null pointer, so the result is
// null.
inline KeyedListModel* shotScriptShots(const StoryboardScriptSectionModel& section, const QString& episodeId) {
    return qobject_cast<KeyedListModel*>(shotScriptValue(section.episodes(), episodeId, "shots").value<QObject*>());
}

inline QVariant shotScriptCard(const StoryboardScriptSectionModel& section, const QString& episodeId,
                               const QString& shotId, const char* role) {
    return shotScriptValue(shotScriptShots(section, episodeId), shotId, role);
}

// The shot keys in row order; empty for an unknown episode as well as for one without shots.
inline QStringList shotScriptOrder(const StoryboardScriptSectionModel& section, const QString& episodeId) {
    QStringList keys;
    if (const KeyedListModel* list = shotScriptShots(section, episodeId))
        for (const KeyedListModel::Row& row : list->rows())
            keys.append(row.key);
    return keys;
}

} // namespace mz::test
