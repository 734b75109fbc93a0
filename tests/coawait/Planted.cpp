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
QCoro::Task<bool> accepted() {
    co_return true;
}
QCoro::Task<QString> text() {
    co_return QStringLiteral("x");
}

QCoro::Task<int> planted(bool flag) {
    int sum = co_await withOptions(Options{1, QStringLiteral("a")}); // planted
    sum += co_await withCallback([] { return 2; });                  // planted
    sum += co_await withOptions();                                   // planted
    const QString chosen = flag ? co_await text() : QString();       // planted
    if (!co_await accepted())                                        // planted
        ++sum;
    if (flag && co_await accepted()) // planted
        ++sum;
    while (!co_await accepted()) // planted
        ++sum;
    for (; !co_await accepted();) // planted
        ++sum;
    do { // planted
        ++sum;
    } while (!co_await accepted());
    switch (co_await withTuned()) { // planted
    default:
        ++sum;
    }
    auto inLambda = []() -> QCoro::Task<int> {
        if (co_await accepted()) // planted
            co_return 1;
        co_return 0;
    };
    sum += co_await inLambda();
    // Named first, as the rule asks: none of these is flagged (the lambda's co_await is its own frame's).
    if ([]() -> QCoro::Task<bool> { co_return co_await accepted(); }().isReady())
        ++sum;
    const bool ok = co_await accepted();
    if (!ok)
        ++sum;
    if (const bool named = co_await accepted())
        sum += named;
    if (const bool named = co_await accepted(); !named)
        ++sum;
    if (flag)
        sum += co_await withTuned();
    sum += flag && co_await accepted() ? 1 : 0;
    Options options{3, QStringLiteral("b")};
    auto task = withOptions(options);
    sum += co_await std::move(task);
    sum += co_await withTuned();
    auto callback = [] { return 4; };
    sum += co_await withCallback(callback);
    const QString named = co_await text();
    co_return sum + static_cast<int>(chosen.size() + named.size());
}

} // namespace

int plantedEntry() {
    return planted(true).isReady() ? 1 : 0;
}
