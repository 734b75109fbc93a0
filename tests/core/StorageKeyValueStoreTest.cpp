/*
 * Checks a key-value store that keeps its values as one JSON file in a folder, next to a lock
 * file. Most checks follow one path: write through a store, look at the file's bytes, close the
 * store, then open the folder again and read back. Closing comes first because an open store holds
 * the folder's lock. Where timing matters, a commit hook passed to open() runs just before the
 * file is replaced; it counts commits, abandons them, or holds the writer thread at a gate. Small
 * coroutines then record in a shared log when they went on and what the file held.
 */
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "core/result/JsonValues.h"
#include "core/storage/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <coroutine>
#include <csignal>
#include <mutex>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace mz;

namespace {

// A file that can't be opened gives the same empty result as an empty file, so comparisons against
// it mean something only where the file is known to have content.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The "user" bits depend on who runs the test, so a comparison with them in would differ between
// accounts; the mask leaves just the nine mode bits.
QFileDevice::Permissions permissionsOf(const QString& path) {
    // Only the owner/group/other bits: Qt adds the "user" bits of the running user.
    return QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Wraps a write in a QCoro task so that test::await can run it. The write is taken by value and so
// lives in the coroutine's frame across the suspension.
QCoro::Task<bool> acknowledged(KeyValueWrite write) {
    co_return co_await write;
}

// A coroutine its owner can destroy while it is suspended (a QCoro task only lets its coroutine run to the end).
struct Destroyable {
    // The promise decides the frame's lifetime: the body starts inside the call and runs to its
    // first suspension, and the frame outlives the body until the owner destroys it.
    struct promise_type {
        Destroyable get_return_object() {
            return Destroyable(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        // Starting at once means that awaitWrite has already reached its co_await when it returns,
        // so waiters register in the order of the calls.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Suspending at the end keeps the handle valid after the body has finished. Without it the
        // frame would free itself, and the owner's destroy() would free it a second time.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit Destroyable(std::coroutine_handle<promise_type> h) : handle(h) {}
    // Empties the source, so exactly one object destroys the frame. std::vector needs this move
    // when it grows.
    Destroyable(Destroyable&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Destroyable& operator=(Destroyable&&) = delete;
    ~Destroyable() { destroy(); }
    // Clears the handle before destroying the frame, so a later call, such as the destructor's
    // after a test destroyed the coroutine itself, does nothing. Destroying a suspended frame runs
    // the destructors of what it holds, including the awaiter of the pending write.
    void destroy() {
        if (handle)
            std::exchange(handle, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle;
};

// What the awaiting coroutines saw when they went on: who, in which order, with which answer, and whether the file
// on disk held their write at that moment.
struct WaiterLog {
    // The three lists grow together, one entry for each resumed coroutine, so the same index in
    // each belongs to the same waiter.
    QList<int> resumed;
    QList<bool> answers;
    QList<bool> fileHeldIt;
};

// Everything is taken by value because the coroutine goes on long after the caller's temporaries
// are gone; the shared pointer keeps the log alive for as long as a frame may write to it.
Destroyable awaitWrite(KeyValueWrite write, int id, QString path, QByteArray expected, std::shared_ptr<WaiterLog> log) {
    const bool answer = co_await write;
    log->resumed.append(id);
    log->answers.append(answer);
    // Reads the file at the very moment of resumption. A later look from the test could not tell a
    // write that was already in the file from one that arrived shortly after.
    log->fileHeldIt.append(contentsOf(path).contains(expected));
}

// Holds the writer thread inside its commit hook until released; then commits or abandons the write.
struct CommitGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool accept = true;

    // Runs on the writer thread. The predicate covers a release that came before this call as well
    // as spurious wake-ups, and since released is never reset, commits after the first release
    // pass straight through.
    bool pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return accept;
    }
    // Polled from the test thread while the writer may be setting the flag, hence the lock.
    bool hasEntered() {
        std::lock_guard lock(mutex);
        return entered;
    }
    // Sets the flag under the lock, so the writer can't miss it between testing the predicate and
    // going to sleep; notifying after the unlock lets the woken thread take the mutex at once.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

enum class DestroyWhen { never, whileWriting, afterTheAnswer };
enum class Settled { byWait, byDisposal };

} // namespace

// QFETCH columns go through QMetaType, which needs these declarations. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(DestroyWhen)
Q_DECLARE_METATYPE(Settled)

namespace {} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot of the same name without that ending.
class StorageKeyValueStoreTest : public QObject {
    Q_OBJECT

private slots:
    void typedValues_surviveAReload() {
        QTemporaryDir dir;
        {
            // The inner block ends this store's life, which gives up the lock; the open() after it
            // would otherwise be refused.
            auto store = KeyValueStore::open(dir.path());
            QVERIFY(store->writeString("text", "墨舟"));
            QVERIFY(store->writeInt("count", 2));
            QVERIFY(store->writeDouble("ratio", 2.0));
            QVERIFY(store->writeBool("flag", true));
            QVERIFY(store->writeStringList("list", {"a", "b"}));
            QVERIFY(store->writeJson("app_settings", Json{{"theme", "dark"}, {"size", 2}}));
            QVERIFY(store->writeString("gone", "x"));
            QVERIFY(store->remove("gone"));
            // Removing a key that isn't there counts as success.
            QVERIFY(store->remove("never-there"));
        }
        auto store = KeyValueStore::open(dir.path());
        // Keys come back in the order they were first written, and the removed one leaves no
        // trace.
        QCOMPARE(store->keys(), (QStringList{"text", "count", "ratio", "flag", "list", "app_settings"}));
        QCOMPARE(store->readString("text"), std::optional<QString>("墨舟"));
        QCOMPARE(store->readInt("count"), std::optional<qint64>(2));
        QCOMPARE(store->readDouble("ratio"), std::optional<double>(2.0));
        // Reading goes one way: an integer may be read as a double, while the double 2.0 is
        // refused as an integer further down.
        QCOMPARE(store->readDouble("count"), std::optional<double>(2.0));
        QCOMPARE(store->readBool("flag"), std::optional<bool>(true));
        QCOMPARE(store->readStringList("list"), std::optional<QStringList>(QStringList{"a", "b"}));
        // Members keep the order they were given in; a sorted object would print "size" before
        // "theme".
        QCOMPARE(store->readJsonMap("app_settings")->dump(), std::string(R"({"theme":"dark","size":2})"));
        QVERIFY(!store->contains("gone"));
        QCOMPARE(store->readString("gone"), std::nullopt);

        // A stored 2.0 stays a double and a 2 an integer; reading another type is a type error.
        QVERIFY_THROWS_EXCEPTION(KeyValueTypeError, store->readInt("ratio"));
        QVERIFY_THROWS_EXCEPTION(KeyValueTypeError, store->readString("count"));
        QVERIFY_THROWS_EXCEPTION(KeyValueTypeError, store->readStringList("text"));
        // JSON has no form for NaN, so the write is refused and the key is not created.
        QVERIFY(!store->writeDouble("nan", std::nan("")));
        QVERIFY(!store->contains("nan"));
    }

    // Only text that parses to an object gives a map. Valid JSON of another kind, such as a list
    // or a number, gives no value, just like broken or empty text.
    void readJsonMap_neverThrows_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("object") << R"({"a":1})" << true;
        QTest::newRow("not JSON") << "{oops" << false;
        QTest::newRow("a list") << "[1,2]" << false;
        QTest::newRow("a number") << "3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void readJsonMap_neverThrows() {
        QFETCH(QString, stored);
        QFETCH(bool, isObject);
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->writeString("k", stored));
        QVERIFY(store->writeInt("n", 7));
        QCOMPARE(store->readJsonMap("k").has_value(), isObject);
        // A stored integer gives no value here, whereas readString and readInt throw
        // KeyValueTypeError on the wrong type.
        QCOMPARE(store->readJsonMap("n"), std::nullopt);
        QCOMPARE(store->readJsonMap("absent"), std::nullopt);
    }

    // An interrupted write: the new content was written beside the file but never swapped in.
    void interruptedWrite_leavesThePreviousContent() {
        QTemporaryDir dir;
        bool interrupt = false;
        // The flag is captured by reference, so the same store can first commit normally and then
        // be interrupted.
        auto store = KeyValueStore::open({dir.path(), [&](QSaveFile& pending) {
                                              if (!interrupt)
                                                  return true;
                                              // Leaves stray bytes in the pending file, so the
                                              // checks below would notice if any of it reached the
                                              // real one.
                                              pending.write("{\"half\":");
                                              return false;
                                          }});
        QVERIFY(store->writeString("token", "old"));
        const QByteArray before = contentsOf(store->filePath());

        interrupt = true;
        QVERIFY(!store->writeString("token", "new"));
        QVERIFY(!store->writeString("other", "x"));
        QVERIFY(!store->remove("token"));

        QCOMPARE(contentsOf(store->filePath()), before);
        // Memory has to fall back together with the file: after a failed write, readers see the
        // old value and not the one that was never stored.
        QCOMPARE(store->readString("token"), std::optional<QString>("old"));
        QVERIFY(!store->contains("other"));
        // Lists hidden entries too, so that a pending file left behind under a dot name would show
        // up. Just the store's file and its lock may remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{KeyValueStore::fileName, KeyValueStore::lockFileName}));
        store.reset();
        QCOMPARE(KeyValueStore::open(dir.path())->keys(), QStringList{"token"});
    }

    // A write the disk refuses half-way (the file-size limit stands in for a full disk).
    void refusedWrite_leavesThePreviousContent() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->writeString("token", "old"));
        const QByteArray before = contentsOf(store->filePath());

        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write call fail with an error that the store can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = original;
        // Only the soft limit is lowered, so it can be raised again without privileges. The
        // 4096-character value can't fit in 256 bytes, while the small file written before does.
        limited.rlim_cur = 256;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto unlimit = [&] {
            setrlimit(RLIMIT_FSIZE, &original);
            std::signal(SIGXFSZ, previousHandler);
        };
        // Covers an early exit from the test; the limit applies to the whole process and would
        // otherwise hit the tests that follow.
        auto restore = qScopeGuard(unlimit);

        // Waits before the limit is lifted, because the writing happens on another thread and
        // might otherwise run without the limit.
        const bool written = store->writeString("token", QString(4096, QLatin1Char('n'))).wait();
        // Lifted before the first check, since a failure message written to a log file would fall
        // under the limit too.
        unlimit();
        restore.dismiss();
        QVERIFY(!written);

        QCOMPARE(contentsOf(store->filePath()), before);
        QCOMPARE(store->readString("token"), std::optional<QString>("old"));
        store.reset();
        QCOMPARE(KeyValueStore::open(dir.path())->readString("token"), std::optional<QString>("old"));
    }

    void secondInstance_getsAClearError() {
        QTemporaryDir dir;
        auto first = KeyValueStore::open(dir.path());
        QVERIFY(first->writeString("k", "v"));
        const QByteArray before = contentsOf(first->filePath());
        try {
            // Both stores live in one process here, so the process id expected in the message is
            // the test's own.
            KeyValueStore::open(dir.path());
            QFAIL("a second instance must not open the store");
        } catch (const StateError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("in use by another running instance of the app")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QString::number(QCoreApplication::applicationPid())),
                     qPrintable(e.message()));
        }
        // The refused open must not have touched the file that the first instance is using.
        QCOMPARE(contentsOf(first->filePath()), before);
        first.reset();
        QCOMPARE(KeyValueStore::open(dir.path())->readString("k"), std::optional<QString>("v"));
    }

    // A lock left behind by a crashed instance does not keep the app from starting.
    void lockOfADeadProcess_isTakenOver() {
        QTemporaryDir dir;
        const QString lockPath = QDir(dir.path()).filePath(KeyValueStore::lockFileName);
        QByteArray lockInfo;
        {
            // Lets Qt write a lock file of its own, so that everything after the process id has
            // the form Qt expects. The block's end releases the lock before the altered copy is
            // written.
            QLockFile probe(lockPath);
            QVERIFY(probe.tryLock());
            lockInfo = contentsOf(lockPath);
        }
        QProcess finished;
        finished.start(QStringLiteral("true"), {});
        QVERIFY(finished.waitForStarted());
        // The id must be read while the process is known to have started; once it has finished,
        // the id belongs to no running process.
        const qint64 deadPid = finished.processId();
        QVERIFY(finished.waitForFinished());
        // Swaps the first line only: "100", newline, rest becomes "200", newline, rest when the
        // ended process had id 200. mid() starts at the newline, so the separator is kept.
        writeFile(lockPath, QByteArray::number(deadPid) + lockInfo.mid(lockInfo.indexOf('\n')));

        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->writeString("k", "v"));
    }

    void unreadableFile_isSetAside() {
        QTemporaryDir dir;
        writeFile(QDir(dir.path()).filePath(KeyValueStore::fileName), "{not json");
        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({KeyValueStore::fileName + QStringLiteral(".corrupt-*")});
        QCOMPARE(aside.size(), 1);
        // The bytes are kept unchanged under the new name, so the user's data can still be
        // recovered by hand.
        QCOMPARE(contentsOf(QDir(dir.path()).filePath(aside.first())), QByteArray("{not json"));
        QVERIFY(store->writeString("k", "v"));
    }

    // A coroutine awaiting a write goes on from the event loop once the file holds the write: not inside the write
    // call, not while the writer thread still writes, not inside the wait() or the disposal that settled it. Waiters
    // go on in the order they arrived; one whose coroutine was destroyed is never resumed (ASan sees it otherwise),
    // also when the store is gone by then.
    void awaitedWrites_resumeFromTheEventLoopOnceDurable_data() {
        QTest::addColumn<int>("waiters");
        QTest::addColumn<bool>("accept");
        // The id of the waiter to destroy; -1 matches no id, so all waiters are expected to go on.
        QTest::addColumn<int>("destroyed");
        QTest::addColumn<DestroyWhen>("destroyWhen");
        QTest::addColumn<Settled>("settled");
        QTest::newRow("one waiter") << 1 << true << -1 << DestroyWhen::never << Settled::byWait;
        QTest::newRow("three, in arrival order") << 3 << true << -1 << DestroyWhen::never << Settled::byWait;
        QTest::newRow("refused by the file") << 2 << false << -1 << DestroyWhen::never << Settled::byWait;
        QTest::newRow("destroyed while written") << 3 << true << 1 << DestroyWhen::whileWriting << Settled::byWait;
        QTest::newRow("destroyed after the answer, before its turn")
            << 3 << true << 0 << DestroyWhen::afterTheAnswer << Settled::byWait;
        QTest::newRow("store disposed with waiters") << 2 << true << -1 << DestroyWhen::never << Settled::byDisposal;
        QTest::newRow("store disposed, then a waiter destroyed")
            << 3 << true << 2 << DestroyWhen::afterTheAnswer << Settled::byDisposal;
        QTest::newRow("destroyed while written, store disposed")
            << 2 << true << 0 << DestroyWhen::whileWriting << Settled::byDisposal;
    }

    void awaitedWrites_resumeFromTheEventLoopOnceDurable() {
        QFETCH(int, waiters);
        QFETCH(bool, accept);
        QFETCH(int, destroyed);
        QFETCH(DestroyWhen, destroyWhen);
        QFETCH(Settled, settled);

        QTemporaryDir dir;
        // Declared before the store, so it is destroyed after it: the hook on the writer thread
        // refers to the gate for as long as the store lives.
        CommitGate gate;
        gate.accept = accept;
        auto store = KeyValueStore::open({dir.path(), [&](QSaveFile&) { return gate.pass(); }});
        const QString path = store->filePath();
        auto log = std::make_shared<WaiterLog>();
        std::vector<Destroyable> coroutines;
        for (int id = 0; id < waiters; ++id) {
            const QString value = QStringLiteral("value-%1").arg(id);
            // Each call returns with its coroutine suspended on the write, so all writes of the
            // loop are pending in the same turn.
            coroutines.push_back(
                awaitWrite(store->writeString(QStringLiteral("k%1").arg(id), value), id, path, value.toUtf8(), log));
        }
        QVERIFY(log->resumed.isEmpty());
        // The writes of this turn reach the writer at its end; it is held before the file is replaced.
        QVERIFY(test::waitFor([&] { return gate.hasEntered(); }));
        // Gives a waiter that was queued too early the chance to run, so the check after it can
        // catch it.
        test::processEvents();
        QVERIFY(log->resumed.isEmpty());
        if (destroyWhen == DestroyWhen::whileWriting)
            coroutines[std::size_t(destroyed)].destroy();

        // Has to come before both the wait and the disposal, since either settles writes that the
        // held writer is still working on.
        gate.release();
        if (settled == Settled::byWait)
            QCOMPARE(store->flush().wait(), accept);
        else
            store.reset();
        // Settled now, but nobody went on inside that call.
        QVERIFY(log->resumed.isEmpty());
        // The answer is known by now, but the waiter's turn in the event loop hasn't come;
        // destroying it here must cancel that turn.
        if (destroyWhen == DestroyWhen::afterTheAnswer)
            coroutines[std::size_t(destroyed)].destroy();

        // With three waiters and the first destroyed, the expected list is 1, 2: the others keep
        // their order and are not held up.
        QList<int> expected;
        for (int id = 0; id < waiters; ++id) {
            if (id != destroyed)
                expected.append(id);
        }
        QVERIFY(test::waitFor([&] { return log->resumed.size() >= expected.size(); }));
        // The wait above stops as soon as enough waiters have gone on; another round of events
        // would bring out one resumed twice or after its destruction.
        test::processEvents();
        QCOMPARE(log->resumed, expected);
        QCOMPARE(log->answers, QList<bool>(expected.size(), accept));
        // An accepted write is in the file when its waiter goes on, and a refused one is not, so
        // both lists repeat the same flag.
        QCOMPARE(log->fileHeldIt, QList<bool>(expected.size(), accept));
    }

    // The writes of one turn reach the file together, on the writer thread, and each is acknowledged only then.
    void writesOfOneTurn_goToTheFileTogether() {
        QTemporaryDir dir;
        // Atomic because the hook counts on the writer thread while the test reads the number.
        std::atomic<int> commits = 0;
        auto store = KeyValueStore::open({dir.path(), [&](QSaveFile&) {
                                              ++commits;
                                              return true;
                                          }});
        QVERIFY(store->writeString("a", "1"));
        // The commit has already happened here, so using a write as a truth value waits for its
        // answer.
        QCOMPARE(commits.load(), 1);
        const QByteArray before = contentsOf(store->filePath());

        // The three results are kept as objects and not tested as values, because that would wait
        // for each and split them into separate commits.
        KeyValueWrite b = store->writeString("b", "2");
        KeyValueWrite c = store->writeJson("c", Json{{"x", 1}});
        KeyValueWrite removed = store->remove("a");
        // Memory has them at once; the file and the answers wait for the writer.
        QCOMPARE(store->keys(), (QStringList{"b", "c"}));
        QVERIFY(!b.isSettled());
        QCOMPARE(contentsOf(store->filePath()), before);

        QVERIFY(test::await(acknowledged(removed)));
        // Only the removal was awaited; the other two are settled as well because the same commit
        // carried them.
        QVERIFY(b.isSettled() && c.isSettled());
        QVERIFY(b.wait() && c.wait());
        // One commit for "a" and one for the three changes after it.
        QCOMPARE(commits.load(), 2);
        // The file is not rewritten for a value it already holds.
        QVERIFY(test::await(acknowledged(store->writeString("b", "2"))));
        QCOMPARE(commits.load(), 2);

        // Values are stored as JSON, not as text holding JSON.
        const Json file = Json::parse(contentsOf(store->filePath()).toStdString());
        QVERIFY(file == Json::parse(R"({"b":"2","c":{"x":1}})"));
    }

    // The form older builds wrote (an object as its text) still reads back; a new write stores the object itself.
    void objectsStoredAsText_readBack() {
        QTemporaryDir dir;
        // The text form older builds wrote (built from parts: moc of Qt 6.4 misreads some raw strings).
        const QByteArray older = QByteArray::fromStdString(Json{{"app_settings", R"({"theme":"dark"})"}}.dump());
        // Written before any store is open, so that open() finds it as existing content.
        writeFile(QDir(dir.path()).filePath(KeyValueStore::fileName), older);
        {
            auto store = KeyValueStore::open(dir.path());
            QVERIFY(store->readJsonMap("app_settings") == Json::parse(R"({"theme":"dark"})"));
            QVERIFY(store->writeJson("app_settings", Json{{"theme", "light"}}));
        }
        const Json file = Json::parse(contentsOf(QDir(dir.path()).filePath(KeyValueStore::fileName)).toStdString());
        QVERIFY(file["app_settings"].is_object());
    }

    void valuesNestedTooDeeply_areRefused() {
        QTemporaryDir dir;
        auto store = KeyValueStore::open(dir.path());
        // One level short of the limit: the file's own object makes it the limit.
        Json deep = Json::array();
        // The empty array has depth 1 and the loop adds limit - 2 levels. With a limit of 5, i
        // runs over 2, 3 and 4, giving depth 4, and the file's object around it makes 5.
        for (std::size_t i = 2; i < jsonDepthLimit; ++i)
            deep = Json::array({std::move(deep)});
        QCOMPARE(json::depth(deep), jsonDepthLimit - 1);
        // One more array brings the file to limit + 1. Refusing this at the write matters because
        // a file that deep would be set aside at the next open, with all its other values.
        QVERIFY(!store->writeJson("deep", Json::array({deep})));
        QVERIFY(!store->contains("deep"));
        QVERIFY(store->writeJson("deep", deep));
        store.reset();
        // A file exactly at the limit must still open, so writing and reading agree on where the
        // limit lies.
        QVERIFY(KeyValueStore::open(dir.path())->contains("deep"));
    }

    void aFileNestedTooDeeply_isSetAside() {
        QTemporaryDir dir;
        // The brackets balance, so the text is well-formed JSON and depth alone is the reason to
        // set it aside.
        const QByteArray deep = "{\"k\":" + QByteArray(10'000, '[') + QByteArray(10'000, ']') + "}";
        writeFile(QDir(dir.path()).filePath(KeyValueStore::fileName), deep);
        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({KeyValueStore::fileName + QStringLiteral(".corrupt-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contentsOf(QDir(dir.path()).filePath(aside.first())), deep);
        QVERIFY(store->writeString("k", "v"));
    }

    // A second corrupt file within the same second (or one left from an earlier start) does not stop start-up.
    void setAsideName_alreadyTaken() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(KeyValueStore::fileName);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The aside name carries the time in seconds. Taking the names for now and the next two
        // seconds makes a clash certain even if the clock moves on before open() runs.
        for (int second = 0; second < 3; ++second) {
            writeFile(path + QStringLiteral(".corrupt-") +
                          now.addSecs(second).toString(QStringLiteral("yyyyMMddHHmmss")),
                      "earlier");
        }
        writeFile(path, "{not json");
        auto store = KeyValueStore::open(dir.path());
        QVERIFY(store->keys().isEmpty());
        // The corrupt file was moved rather than copied, and opening alone does not create a new
        // one.
        QVERIFY(!QFile::exists(path));
        // Three earlier files plus the new one: none of them was overwritten.
        QCOMPARE(QDir(dir.path()).entryList({KeyValueStore::fileName + QStringLiteral(".corrupt-*")}).size(), 4);
        QVERIFY(store->writeString("k", "v"));
    }

    void readInt_refusesWhatAQint64CannotHold_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true;
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true;
        // 2^63 is one more than a qint64 holds but still fits an unsigned 64-bit number, so a
        // plain conversion would wrap it to a negative value.
        QTest::newRow("one above") << QByteArray("9223372036854775808") << false;
        QTest::newRow("largest unsigned") << QByteArray("18446744073709551615") << false;
        // 2^64 fits no 64-bit integer, and the parser falls back to a double for it.
        QTest::newRow("above 64 bits") << QByteArray("18446744073709551616") << false;
    }
    void readInt_refusesWhatAQint64CannotHold() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        // Written as raw text because writeInt takes a qint64 and could not produce the larger
        // numbers.
        writeFile(QDir(dir.path()).filePath(KeyValueStore::fileName), "{\"n\":" + stored + "}");
        auto store = KeyValueStore::open(dir.path());
        if (readable)
            QCOMPARE(QByteArray::number(*store->readInt("n")), stored);
        else
            QVERIFY_THROWS_EXCEPTION(KeyValueTypeError, store->readInt("n"));
    }

    // The app's data is the user's alone: the folder 0700, the file and its lock 0600 (also a file an older build
    // left readable).
    void folderAndFiles_arePrivate() {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("org/app"));
        QVERIFY(QDir().mkpath(folder));
        // Qt's permission flags have four hex digits: owner, user, group, other. 0x7755 is
        // therefore mode 0755, and 0x6644 below is 0644.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        const QString file = QDir(folder).filePath(KeyValueStore::fileName);
        writeFile(file, "{}");
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6644)));
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        {
            auto store = KeyValueStore::open(folder);
            // Opening alone tightens what was already there, before anything is written.
            QCOMPARE(permissionsOf(folder), owner | QFileDevice::ExeOwner);
            QCOMPARE(permissionsOf(file), owner);
            QCOMPARE(permissionsOf(QDir(folder).filePath(KeyValueStore::lockFileName)), owner);
        }
        // With the old file gone, the next write creates a new one, which has to be private from
        // its own creation and not from a correction at opening.
        QVERIFY(QFile::remove(file));
        auto store = KeyValueStore::open(folder);
        QVERIFY(store->writeString("k", "v"));
        QCOMPARE(permissionsOf(file), owner);
    }

    // A full disk is named as such (Qt reports a short write without any reason: "Unknown error").
    void aFullDisk_saysSo() {
        QTemporaryDir dir;
        const QByteArray mountPoint = QFile::encodeName(dir.path());
        // The mount is part of the condition: it is tried only as root, and a refusal skips the
        // test just as a missing privilege does.
        if (geteuid() != 0 || mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("needs a small file system of its own (root may mount one)");
        // Declared after the folder, so it runs before the folder is removed. MNT_DETACH takes the
        // mount out of the tree even if something still uses it.
        auto unmount = qScopeGuard([&] { umount2(mountPoint.constData(), MNT_DETACH); });
        {
            auto store = KeyValueStore::open(dir.path());
            QVERIFY(store->writeString("small", "kept"));
            // 256 KiB can't fit on a 64 KiB file system, while the small value can. The write is
            // kept in a variable because the reason is read from it after the wait.
            KeyValueWrite big = store->writeString("big", QString(256 * 1024, QLatin1Char('x')));
            QVERIFY(!big.wait());
            QVERIFY2(big.error().contains(QStringLiteral("the disk is full")), qPrintable(big.error()));
            QVERIFY(!store->contains("big"));
            QCOMPARE(store->readString("small"), std::optional<QString>("kept"));
        }
    }

    void processWideStore_isOpenedOnce() {
        // Static, and made before the process-wide store exists, so that it outlives the store (which keeps its lock
        // until the process ends).
        static QTemporaryDir dir;
        QTemporaryDir other;
        // Holds only while nothing in this process has opened the store yet; then both ways of
        // reaching it must throw instead of creating one.
        if (!processKeyValueStore()) {
            QVERIFY_THROWS_EXCEPTION(StateError, readStoredString("k"));
            Scope scope;
            QVERIFY_THROWS_EXCEPTION(StateError, scope.read(keyValueStoreProvider));
        }
        auto store = initKeyValueStore(dir.path());
        // A second call returns the existing store and ignores the other folder.
        QCOMPARE(initKeyValueStore(other.path()), store);
        QCOMPARE(processKeyValueStore(), store);
        QVERIFY(store->writeString("greeting", "hi"));
        QCOMPARE(readStoredString("greeting"), std::optional<QString>("hi"));
        Scope scope;
        // The provider hands out the very same store, so code reading through a scope and code
        // reading directly see the same values.
        QCOMPARE(scope.read(keyValueStoreProvider), store);
    }
};

MZ_TEST(StorageKeyValueStoreTest)
#include "StorageKeyValueStoreTest.moc"
