/*
 * Fills the store with one large project and its orders for the demo account, so that the app can
 * be tried under load. Seeding first finds or creates the user, then looks for the project by
 * owner and title. A match ends the run early with created left false and the orders untouched;
 * otherwise the project is made and the orders are topped up.
 */
#include "StandinBigProject.h"

#include "StandinServer.h"
#include "StandinStore.h"
#include "StandinWorkbench.h"
#include "routes/CommerceRoutes.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

constexpr int bigProjectPeople = 400;
constexpr int bigProjectScenes = 300;
constexpr int bigProjectProps = 300;
constexpr int bigProjectEpisodes = 5;
constexpr int bigProjectShotsPerEpisode = 60;
constexpr int bigProjectOrders = 500;

// The demo account's id, made as a first sign-in of its phone would make it.
qint64 bigProjectDemoUser(StandinStore& store) {
    const std::string mobile = StandinWorkbench::demoMobile().toStdString();
    Json& users = store.table("auth_users");
    // Cancelled accounts are passed over, so a number whose account was cancelled gets a fresh
    // user with a new id.
    for (const Json& user : users)
        if (user["mobile"] == mobile && !user["cancelled"].get<bool>())
            return user["id"].get<qint64>();
    const qint64 id = store.nextId();
    users.push_back(Json{{"id", id},
                         {"username", (QStringLiteral("用户") + StandinWorkbench::demoMobile().right(4)).toStdString()},
                         {"mobile", mobile},
                         {"email", nullptr},
                         {"cancelled", false}});
    return id;
}

} // namespace

QString standinBigProjectTitle() {
    return QStringLiteral("港城群像");
}

StandinBigProject standinSeedBigProject(StandinServer& server) {
    StandinStore& store = server.store();
    StandinBigProject seeded;
    seeded.userId = bigProjectDemoUser(store);
    StandinWorkbench workbench(store);
    const std::string title = standinBigProjectTitle().toStdString();
    for (const Json& project : workbench.projects()) {
        if (project["ownerId"].get<qint64>() == seeded.userId && project["title"] == title) {
            seeded.projectId = project["projectId"].get<qint64>();
            return seeded;
        }
    }
    seeded.projectId =
        workbench.seedBigProjectFor(seeded.userId, standinBigProjectTitle(), bigProjectPeople, bigProjectScenes,
                                    bigProjectProps, bigProjectEpisodes, bigProjectShotsPerEpisode);
    seeded.created = true;
    // The account's orders come to 500 in all: the demo's own few are not added on top.
    Json& demoOrdersSeeded = store.table("addonOrdersDemoSeeded");
    bool marked = false;
    // The marker is looked up first, so the account's id is not entered twice.
    for (const Json& id : demoOrdersSeeded)
        marked = marked || id == seeded.userId;
    if (!marked)
        demoOrdersSeeded.push_back(seeded.userId);
    int orders = 0;
    for (const Json& order : store.table("addonOrders"))
        orders += order.value("userId", qint64(0)) == seeded.userId ? 1 : 0;
    // Starts at the number of orders already there: with 3 present, i runs from 3 to 499 and adds
    // 497. The third argument cycles through 1 to 4, and the last is false for every fourth index,
    // such as i = 3.
    for (int i = orders; i < bigProjectOrders; ++i)
        standinAddOrder(server, seeded.userId, 1 + i % 4, i % 4 != 3);
    return seeded;
}

} // namespace mz
