// Not built: scripts/check-coawait runs its query over this file too and fails unless it flags every line marked
// "planted" and nothing else, so a check that has gone blind cannot pass.
#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace {

struct Options {
    int retries = 0;
    QString label;
};

struct Tuned {
    Tuned() {}
    int retries = 0;
};

QCoro::Task<int> withOptions(Options options = {}) {
    co_return options.retries;
}
QCoro::Task<int> withTuned(Tuned tuned = {}) {
    co_return tuned.retries;
}
QCoro::Task<int> withCallback(std::function<int()> callback) {
    co_return callback();
}
QCoro::Task<QString> text() {
    co_return QStringLiteral("x");
}

QCoro::Task<int> planted(bool flag) {
    int sum = co_await withOptions(Options{1, QStringLiteral("a")}); // planted
    sum += co_await withCallback([] { return 2; });                  // planted
    sum += co_await withOptions();                                   // planted
    const QString chosen = flag ? co_await text() : QString();       // planted
    sum += flag ? co_await withTuned() : 0;                          // planted
    if (co_await withTuned() > 0)                                    // planted
        ++sum;
    while (!flag && co_await withTuned() == 0) // planted
        ++sum;
    switch (co_await withTuned()) { // planted
    default:
        break;
    }
    const bool both = flag && co_await withTuned() > 0; // planted
    // Named first, as the rule asks: none of these is flagged.
    Options options{3, QStringLiteral("b")};
    auto task = withOptions(options);
    sum += co_await std::move(task);
    sum += co_await withTuned();
    auto callback = [] { return 4; };
    sum += co_await withCallback(callback);
    const QString named = co_await text();
    const int tuned = co_await withTuned();
    if (flag && tuned > 0)
        ++sum;
    co_return sum + (both ? 1 : 0) + static_cast<int>(chosen.size() + named.size());
}

} // namespace

int plantedEntry() {
    return planted(true).isReady() ? 1 : 0;
}
