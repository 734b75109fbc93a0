#pragma once

#include "core/async/SharedFuture.h"

#include <QString>

#include <functional>
#include <optional>

namespace mz {

// The question a step's screen shows before a paid or destructive action: one at a time, its answer given once.
// Asking again while one is open answers that one no first. `changed` runs whenever a question opens or closes,
// before the asker learns the answer, so the screen has closed it by then.
class PendingConfirmation {
public:
    // What the screen shows; a screen reads only the texts it has room for.
    struct Texts {
        QString purpose;
        QString title;
        QString message;
        QString confirmLabel;
    };

    explicit PendingConfirmation(std::function<void()> changed);

    bool isOpen() const { return m_answer.has_value(); }
    // The open question's texts; empty ones while none is open.
    const Texts& texts() const { return m_texts; }

    // Opens a question; the answer comes once, from answer() or abandon().
    SharedFuture<bool> ask(Texts texts);
    // Closes the open question with this answer; nothing when none is open.
    void answer(bool confirmed);
    // Answers an open question no without telling `changed`: for a holder that is going away.
    void abandon();

private:
    std::function<void()> m_changed;
    std::optional<SharedPromise<bool>> m_answer;
    Texts m_texts;
};

} // namespace mz
