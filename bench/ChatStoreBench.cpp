// The chat's local store at its limit and the list's merge: a file of 10,000 rows of which 5,000 are the account's
// (the other 5,000 another account's), opening a session from it (the 50 newest read on the worker and turned into
// messages on the UI thread), one write of a message with the trim that keeps 5,000 per account, and merging a
// history page of 50 into a list of 200.
#include "features/support/messages/ChatMessageListState.h"
#include "features/support/protocol/ChatFrameDecoder.h"
#include "features/support/store/ChatDatabase.h"
#include "features/support/store/ChatMessageDao.h"
#include "features/support/store/ChatMessageRow.h"

#include "core/async/SharedFuture.h"
#include "core/result/Diagnostics.h"
#include "core/storage/SqliteTempDirectory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace mz;

namespace {

constexpr qint64 benchSession = 7;
const QString benchAccount = QStringLiteral("1001");
const QString otherAccount = QStringLiteral("1002");

ChatMessage benchMessage(qint64 id, qint64 session) {
    ChatMessage m;
    m.id = QString::number(id);
    m.sessionId = QString::number(session);
    m.msgType = 1;
    m.isFromUser = id % 2 == 0;
    m.content = QStringLiteral("您好，请问我的短剧生成进度如何？这是第 %1 条消息。").arg(id);
    m.createdText = chatLocalDateTimeText(1'767'225'600 + id * 30);
    return m;
}

QCoro::Task<bool> upserted(ChatMessageDao& dao, QList<ChatMessageRowCompanion> rows) {
    co_await dao.upsertAll(std::move(rows));
    co_return true;
}

// Runs the event loop until the task has finished on the worker and come back (the UI thread is free meanwhile).
template <class T> T finish(QCoro::Task<T> task) {
    auto future = SharedFuture<T>::fromTask(std::move(task));
    while (!future.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    if (future.hasError())
        throw std::runtime_error("the chat store failed");
    return future.peek();
}

// A store file with 5,000 rows of each of two accounts, the account's in one session.
struct ChatStoreFixture {
    QTemporaryDir documents;
    std::shared_ptr<ChatDatabase> database;
    std::shared_ptr<ChatMessageDao> dao;
    qint64 nextId = 1;

    ChatStoreFixture() {
        ensureSqliteTempDirectory();
        const QString folder = documents.path();
        database = std::make_shared<ChatDatabase>([folder]() { return folder; });
        dao = std::make_shared<ChatMessageDao>(database);
        for (const QString& account : {benchAccount, otherAccount}) {
            QList<ChatMessageRowCompanion> rows;
            for (int i = 0; i < 5000; ++i)
                rows << chatMessageToRow(benchMessage(nextId++, benchSession), account);
            finish(upserted(*dao, rows));
        }
    }
};

void BM_ChatOpenSessionFrom10000Rows(benchmark::State& state) {
    auto previous = diagnostics::setSink([](const QString&) {});
    ChatStoreFixture fixture;
    for (auto _ : state) {
        const QList<ChatMessageRowData> rows = finish(fixture.dao->selectChatMessages(benchAccount, benchSession));
        QList<ChatMessage> items;
        items.reserve(rows.size());
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            items << chatRowToMessage(*it);
        if (items.size() != ChatMessageDao::sessionReadLimit) {
            state.SkipWithError("the session did not read its 50 newest rows");
            break;
        }
        benchmark::DoNotOptimize(items);
    }
    diagnostics::setSink(previous);
}
BENCHMARK(BM_ChatOpenSessionFrom10000Rows)->Unit(benchmark::kMicrosecond);

// One new message at 5,000 rows of the account: the insert and the trim of its oldest row, in one transaction.
void BM_ChatWriteOneWithTrimAt5000(benchmark::State& state) {
    auto previous = diagnostics::setSink([](const QString&) {});
    ChatStoreFixture fixture;
    for (auto _ : state) {
        finish(upserted(*fixture.dao, {chatMessageToRow(benchMessage(fixture.nextId++, benchSession), benchAccount)}));
    }
    diagnostics::setSink(previous);
}
BENCHMARK(BM_ChatWriteOneWithTrimAt5000)->Unit(benchmark::kMicrosecond);

// A history page of 50 (half of it already listed) merged into 200 listed messages.
void BM_ChatMergePageOf50Into200(benchmark::State& state) {
    QList<ChatMessage> listed;
    for (qint64 id = 1; id <= 200; ++id)
        listed << benchMessage(1000 + id, benchSession);
    QList<ChatMessage> page;
    for (qint64 id = 176; id <= 225; ++id)
        page << benchMessage(1000 + id, benchSession);
    for (auto _ : state) {
        QList<ChatMessage> merged = mergeChatMessages(page, listed);
        if (merged.size() != 225) {
            state.SkipWithError("the merge kept a duplicate or lost a message");
            break;
        }
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_ChatMergePageOf50Into200)->Unit(benchmark::kMicrosecond);

} // namespace
