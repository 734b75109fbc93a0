/*
 * Turns the shared real-name status into the texts and view name a dialog binds to, and sends the
 * form's name and ID number to the notifier. Status flows one way: the notifier's state reaches
 * m_state through the provider subscription, and the getters derive their values from that copy. A
 * submission runs as a coroutine that reads the fields, waits for the notifier and reports by
 * toast. It holds the controller weakly and checks m_shown after the wait, so a dialog that was
 * closed or destroyed gets no toast and no close request.
 */
#include "features/account/realname/RealNameAuthDialogController.h"

#include "features/account/realname/MaskIdCard.h"
#include "features/account/realname/RealNameValidators.h"

#include "core/async/Detached.h"
#include "design/AppToastQueue.h"

namespace mz {

using RealNameAuthDialogControllerSelf = QPointer<RealNameAuthDialogController>;

namespace {
constexpr int realNameAuthDialogControllerIdCardLength = 18;
}

QString toString(RealNameAuthDialogMode mode) {
    return mode == RealNameAuthDialogMode::readonly ? QStringLiteral("RealNameAuthDialogMode.readonly")
                                                    : QStringLiteral("RealNameAuthDialogMode.submit");
}

struct RealNameAuthDialogController::Ops {
    static QCoro::Task<> submit(RealNameAuthDialogControllerSelf self) {
        const QString name = self->m_name->text().trimmed();
        const QString idCard = self->m_idCard->text().trimmed();
        // Both checks run on trimmed text before the busy flag is set, so a refused form makes no
        // request and leaves the flag alone.
        if (name.isEmpty() || idCard.isEmpty()) {
            self->toast(AppFeedbackTone::warning, QStringLiteral("请填写姓名和身份证号"));
            co_return;
        }
        if (idCard.size() != realNameAuthDialogControllerIdCardLength) {
            self->toast(AppFeedbackTone::warning, QStringLiteral("请输入正确的身份证号（18 位）"));
            co_return;
        }
        self->setSubmitting(true);
        // The local shared pointer keeps the notifier alive while this coroutine is suspended.
        auto notifier = self->m_scope->read(realNameAuthNotifierProvider);
        // Stays empty when the call throws, which is how the branches below tell an exception from
        // a reported failure.
        std::optional<RealNameSubmitResult> result;
        QString thrown;
        try {
            // The task is made in its own statement because g++ 12 destroys temporaries twice when
            // the call sits inside the co_await expression.
            auto submitting = notifier->submit(name, idCard);
            result = co_await std::move(submitting);
        } catch (const std::exception& error) {
            thrown = QString::fromUtf8(error.what());
        } catch (...) {
            thrown = QStringLiteral("unknown");
        }
        // The controller may be gone after the wait, so this test must come before any other use
        // of self; the catch blocks touch only locals. The submission itself is not cancelled by a
        // dismissal, and the notifier still records its outcome.
        if (!self || !self->m_shown)
            co_return;
        if (result && result->ok) {
            self->toast(AppFeedbackTone::success, QStringLiteral("实名认证提交成功！"));
            // The flag is reset before the close request because a receiver may tear the
            // controller down; nothing touches self after the emit.
            self->setSubmitting(false);
            emit self->closeRequested(true);
            co_return;
        }
        // A reply that arrived but did not verify the account also lands here, with ok false and
        // the notifier's message.
        if (result) {
            self->toast(AppFeedbackTone::error, realNameSubmitFailureText(result->message));
        } else {
            // An exception carries only text, so the "already bound" case is recognised by the
            // fragment "已被" in it; other texts, including "unknown", get the general message.
            self->toast(AppFeedbackTone::error, thrown.contains(QStringLiteral("已被")) ? realNameTexts::boundElsewhere
                                                                                        : realNameTexts::unavailable);
        }
        self->setSubmitting(false);
    }
};

RealNameAuthDialogController::RealNameAuthDialogController(Scope& scope, RealNameAuthDialogMode mode, QObject* parent)
    : QObject(parent), m_scope(&scope), m_mode(mode), m_name(new AppTextController(this)),
      m_idCard(new AppTextController(this)) {
    // Takes the present state first, so that the getters have a value before the first change is
    // reported.
    m_state = scope.read(realNameStatusProvider);
    m_stateSubscription = scope.listen<LoadState<RealNameStatus>>(
        realNameStatusProvider, [this](const LoadState<RealNameStatus>&, const LoadState<RealNameStatus>& next) {
            m_state = next;
            emit changed();
        });
}

RealNameAuthDialogController::~RealNameAuthDialogController() = default;

QString RealNameAuthDialogController::modeName() const {
    return m_mode == RealNameAuthDialogMode::readonly ? QStringLiteral("readonly") : QStringLiteral("submit");
}

std::optional<RealNameStatus> RealNameAuthDialogController::status() const {
    return m_state.dataValue();
}

QString RealNameAuthDialogController::view() const {
    // The order matters: an error wins over the mode, and a missing status means loading. A
    // loaded, unverified status gives "form" in submit mode but "verified" in readonly mode, where
    // verifiedHeadline() then shows the status name instead of the check mark.
    if (m_state.isError())
        return QStringLiteral("error");
    const auto loaded = status();
    if (!loaded)
        return QStringLiteral("loading");
    if (m_mode == RealNameAuthDialogMode::readonly || loaded->isVerified())
        return QStringLiteral("verified");
    return QStringLiteral("form");
}

QString RealNameAuthDialogController::errorMessage() const {
    return m_state.isError() ? m_state.message : QString();
}

bool RealNameAuthDialogController::isVerified() const {
    const auto loaded = status();
    return loaded && loaded->isVerified();
}

QString RealNameAuthDialogController::verifiedHeadline() const {
    const auto loaded = status();
    if (!loaded)
        return {};
    if (loaded->isVerified())
        return QStringLiteral("✓ 已认证");
    // Reached in the readonly view of an unverified account; a blank status name falls back to a
    // fixed text.
    const QString name = loaded->statusName.trimmed();
    return name.isEmpty() ? QStringLiteral("未认证") : name;
}

QString RealNameAuthDialogController::realNameLine() const {
    const auto loaded = status();
    return loaded ? QStringLiteral("姓名：") + loaded->realName : QString();
}

QString RealNameAuthDialogController::idCardLine() const {
    const auto loaded = status();
    return loaded ? QStringLiteral("身份证号：") + maskIdCardNumber(loaded->idCard) : QString();
}

QString RealNameAuthDialogController::verifiedAtLine() const {
    const auto loaded = status();
    return loaded && loaded->verifiedAt ? QStringLiteral("认证时间：") + *loaded->verifiedAt : QString();
}

QString RealNameAuthDialogController::rejectReasonLine() const {
    const auto loaded = status();
    // A reason is shown only while the status is rejected, so one left in a pending or verified
    // status stays hidden.
    if (!loaded || !loaded->isRejected() || loaded->rejectReason.isEmpty())
        return {};
    return QStringLiteral("驳回原因：") + loaded->rejectReason;
}

bool RealNameAuthDialogController::offersSubmit() const {
    // Derived from view() so that the submit button and the form cannot disagree.
    return view() == QLatin1String("form");
}

void RealNameAuthDialogController::setToastContext(QObject* context) {
    // The context is held in a QPointer, so it reads as null once the view's object is destroyed.
    if (context == m_toastContext)
        return;
    m_toastContext = context;
    emit toastContextChanged();
}

void RealNameAuthDialogController::toast(AppFeedbackTone tone, const QString& text) {
    m_scope->read(appToastPresenterProvider)(m_toastContext, AppToastMessage{tone, text});
}

void RealNameAuthDialogController::setSubmitting(bool submitting) {
    // Emits only on a real change, which spares the bindings behind the shared changed() signal a
    // needless re-evaluation.
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    emit changed();
}

void RealNameAuthDialogController::firstFrameShown() {
    // Only loaded data skips the request: an error left from an earlier attempt is tried again,
    // and a load already running is joined by the notifier.
    if (!m_shown || m_state.isData())
        return;
    runDetached(QStringLiteral("real_name_dialog.load_status"),
                m_scope->read(realNameAuthNotifierProvider)->loadStatus());
}

void RealNameAuthDialogController::submit() {
    runDetached(QStringLiteral("real_name_dialog.submit"), submitNow());
}

QCoro::Task<> RealNameAuthDialogController::submitNow() {
    // Passes a weak pointer, since the coroutine can outlive the controller.
    return Ops::submit(RealNameAuthDialogControllerSelf(this));
}

void RealNameAuthDialogController::dismissed() {
    // One-way: nothing sets the flag back, so each opening of the dialog needs a new controller.
    m_shown = false;
}

QString RealNameAuthDialogController::validateRealName(const QString& value) const {
    // The mz:: qualifier is needed; without it the name would resolve to this member.
    return mz::validateRealName(value);
}

QString RealNameAuthDialogController::validateIdCardNumber(const QString& value) const {
    return mz::validateIdCardNumber(value);
}

} // namespace mz
