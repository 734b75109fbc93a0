#pragma once

#include <QString>
#include <QtGlobal>

namespace mz {

class StandinServer;

// A big project for benchmarks and for trying the app by hand: the demo account (made when it does not exist yet)
// gets a project of 1,000 assets (400 characters, 300 scenes, 300 props) and 300 shots in 5 episodes, resumed at
// the storyboard step, and 500 orders.
struct StandinBigProject {
    qint64 userId = 0;
    qint64 projectId = 0;
    // False when the account had the project already (a store kept from an earlier run).
    bool created = false;
};

QString standinBigProjectTitle();
StandinBigProject standinSeedBigProject(StandinServer& server);

} // namespace mz
