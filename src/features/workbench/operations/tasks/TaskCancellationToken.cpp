/*
 * Puts two kinds of cancellation source behind the same pair of closures, each holding its own
 * copy of the source.
 */
#include "TaskCancellationToken.h"

namespace mz {

TaskCancellationToken::TaskCancellationToken(TaskCancellationSignal signal)
    : m_isCancelled([signal]() { return signal.isCancelled(); }),
      m_onCancel([signal](std::function<void()> callback) { return signal.onCancel(std::move(callback)); }) {}

TaskCancellationToken::TaskCancellationToken(CancelToken token)
    : m_isCancelled([token]() { return token.isCancelled(); }), m_onCancel([token](std::function<void()> callback) {
          const quint64 id = token.onCancel(std::move(callback));
          // An id of 0 leaves nothing to remove later, so the handle is empty.
          if (id == 0)
              return ListenerHandle();
          return ListenerHandle([token, id]() { token.removeCallback(id); });
      }) {}

ListenerHandle TaskCancellationToken::onCancel(std::function<void()> callback) const {
    // A default token has no source: the callback is dropped uncalled.
    if (!m_onCancel)
        return {};
    return m_onCancel(std::move(callback));
}

} // namespace mz
