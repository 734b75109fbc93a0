#include "PendingConfirmation.h"

namespace mz {

PendingConfirmation::PendingConfirmation(std::function<void()> changed) : m_changed(std::move(changed)) {}

SharedFuture<bool> PendingConfirmation::ask(Texts texts) {
    answer(false);
    SharedPromise<bool> promise;
    m_answer = promise;
    m_texts = std::move(texts);
    m_changed();
    return promise.future();
}

void PendingConfirmation::answer(bool confirmed) {
    if (!m_answer)
        return;
    // Closed before the asker resumes, so what it does next sees no open question.
    SharedPromise<bool> pending = *m_answer;
    m_answer.reset();
    m_texts = {};
    m_changed();
    pending.complete(confirmed);
}

void PendingConfirmation::abandon() {
    if (!m_answer)
        return;
    SharedPromise<bool> pending = *m_answer;
    m_answer.reset();
    m_texts = {};
    pending.complete(false);
}

} // namespace mz
