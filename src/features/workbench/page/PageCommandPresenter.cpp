#include "PageCommandPresenter.h"

#include "core/async/Detached.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

namespace mz {

namespace {

bool onScreen(const PageCommandPresenter::Inner& inner) {
    return inner.onScreen && inner.onScreen();
}

QCoro::Task<WorkbenchCommandResult<>> runShown(std::shared_ptr<PageCommandPresenter::Inner> inner,
                                               PageCommandPresenter::Command command) {
    if (!onScreen(*inner) || !command)
        co_return WorkbenchCommandResult<>::cancelled();
    auto running = command();
    const WorkbenchCommandResult<> result = co_await std::move(running);
    if (onScreen(*inner)) {
        const std::optional<AppToastMessage> toast = PageCommandPresenter::toastFor(result);
        if (toast && inner->presenter)
            inner->presenter(inner->toastContext.data(), *toast);
    }
    co_return result;
}

} // namespace

PageCommandPresenter::PageCommandPresenter(std::function<bool()> onScreen, QObject* toastContext,
                                           AppToastPresenter presenter)
    : m_inner(std::make_shared<Inner>(Inner{std::move(onScreen), toastContext, std::move(presenter)})) {}

QCoro::Task<WorkbenchCommandResult<>> PageCommandPresenter::runWithResultToast(Command command) const {
    return runShown(m_inner, std::move(command));
}

void PageCommandPresenter::startWithResultToast(Command command) const {
    runDetached(QStringLiteral("workbench.page.command"), runShown(m_inner, std::move(command)));
}

void PageCommandPresenter::run(const std::function<void()>& action) const {
    if (action && onScreen(*m_inner))
        action();
}

std::optional<AppToastMessage> PageCommandPresenter::toastFor(const WorkbenchCommandResult<>& result) {
    const std::optional<QString> text = workbenchCommandFailureMessage(result);
    std::optional<AppFeedbackTone> tone = workbenchCommandToastTone(result.status);
    if (!text || !tone)
        return std::nullopt;
    // Paid work that may still run is news, not a failure.
    if (PaidSubmission::isQuietText(*text))
        tone = AppFeedbackTone::info;
    return AppToastMessage{*tone, *text};
}

bool PageCommandPresenter::isNoticedFileFailure(const WorkbenchCommandResult<>& result) {
    return result.status == WorkbenchCommandStatus::failed && result.reason &&
           *result.reason != WorkbenchCommandReason::unknown;
}

void PageCommandPresenter::showWarning(const QString& text) const {
    if (onScreen(*m_inner) && m_inner->presenter)
        m_inner->presenter(m_inner->toastContext.data(), AppToastMessage{AppFeedbackTone::warning, text});
}

void PageCommandPresenter::showToast(const AppToastMessage& message) const {
    if (onScreen(*m_inner) && m_inner->presenter)
        m_inner->presenter(m_inner->toastContext.data(), message);
}

bool PageCommandPresenter::isOnScreen() const {
    return onScreen(*m_inner);
}

} // namespace mz
