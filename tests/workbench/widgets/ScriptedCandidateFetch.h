/*
 * Lets a test decide when and how each candidate request ends. function() gives the loader a
 * callable that records the request and returns a task waiting on its promise; answer() or fail()
 * then completes that promise by index and runs the event loop so that the waiting code can go on.
 */
#pragma once

#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "features/workbench/widgets/mention/MentionCandidateLoader.h"

#include <memory>

namespace mz::test {

// A fetch whose answers the test gives, one promise per request in the order they were asked.
struct ScriptedFetch {
    struct Call {
        MentionCandidateRequest request;
        SharedPromise<MentionCandidatePages> answer;
    };
    // Shared with the callable from function(), which therefore does not depend on this object's
    // lifetime.
    std::shared_ptr<QList<std::shared_ptr<Call>>> calls = std::make_shared<QList<std::shared_ptr<Call>>>();

    // Takes the future by value so that it lives in the coroutine's frame while the task waits.
    static QCoro::Task<MentionCandidatePages> awaitAnswer(SharedFuture<MentionCandidatePages> future) {
        MentionCandidatePages pages = co_await future;
        co_return pages;
    }

    MentionCandidateFetch function() const {
        return [calls = calls](MentionCandidateRequest request) {
            auto call = std::make_shared<Call>();
            call->request = std::move(request);
            calls->append(call);
            return awaitAnswer(call->answer.future());
        };
    }
    int count() const { return int(calls->size()); }
    const MentionCandidateRequest& request(int i) const { return calls->at(i)->request; }
    void answer(int i, MentionCandidatePages pages) {
        calls->at(i)->answer.complete(std::move(pages));
        settle();
    }
    void fail(int i, const QString& message) {
        calls->at(i)->answer.fail(std::make_exception_ptr(FormatException(message)));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i)
            processEvents();
    }
};

} // namespace mz::test
