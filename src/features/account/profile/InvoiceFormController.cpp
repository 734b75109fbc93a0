/*
 * Keeps the texts of an invoice request, tidies them as they are set, checks them on submit and
 * sends them in a detached coroutine. The setters normalise and cut first, then store and emit
 * changed() only when the stored value really differs. m_submitting locks the form: while it is
 * true the setters, chooseType and submit do nothing, so the fields still match what was sent.
 * submitTask shows the outcome as a toast and then calls done, which unlocks the form and asks for
 * closing only after an accepted request.
 */
#include "features/account/profile/InvoiceFormController.h"

#include "features/account/profile/PersonalCentreNotifier.h"

#include "core/async/Detached.h"

#include <QPointer>

namespace mz {

namespace {

// Every parameter is taken by value because the coroutine can outlive the call in submit;
// references would dangle after the first suspension. The shared pointer keeps the notifier alive
// until the answer comes, while the QPointer turns null when the form is destroyed.
QCoro::Task<> submitTask(QPointer<InvoiceFormController> self, std::shared_ptr<PersonalCentreNotifier> centre,
                         InvoiceRequest request, InvoiceFormController::Toast toast, std::function<void(bool)> done) {
    // Unset when the outcome is not known yet.
    std::optional<bool> accepted;
    // A throw from the call or from the wait counts as a refusal (false), which is distinct from
    // an answer without a value, the unknown outcome.
    try {
        auto submitting = centre->submitInvoice(std::move(request));
        accepted = co_await std::move(submitting);
    } catch (...) {
        accepted = false;
    }
    // The page (and the form) went meanwhile: nothing to tell.
    if (!self)
        co_return;
    // Only a definite true gets the success path; false and unknown both go on below, where the
    // tone tells them apart: error for false, info for unknown.
    if (accepted.value_or(false)) {
        toast(AppFeedbackTone::success, QStringLiteral("发票申请已提交，请等待审核开票"));
        done(true);
        co_return;
    }
    // Read after the wait, so a message that the submission left in the orders state can replace
    // the general text.
    const LoadState<Orders> orders = centre->state().orders;
    // An unknown outcome is never shown as a failure.
    toast(accepted ? AppFeedbackTone::error : AppFeedbackTone::info,
          orders.isError() && !orders.message.isEmpty() ? orders.message
                                                        : QStringLiteral("发票申请提交失败，请稍后重试"));
    // Unlocks the form with its texts kept, so the user can submit again.
    done(false);
}

} // namespace

// The order of the checks decides which message wins: a company request with both fields blank
// reports the title. Blanks at the ends are ignored here, so callers may pass raw text.
std::optional<QString> invoiceFormProblem(InvoiceType type, const QString& title, const QString& taxNo) {
    if (title.trimmed().isEmpty())
        return QStringLiteral("请填写发票抬头");
    if (type == InvoiceType::company && taxNo.trimmed().isEmpty())
        return QStringLiteral("企业发票请填写税号");
    // Counts characters only, so 17 fail and 18 pass whatever they are. Personal requests skip
    // both tax checks.
    if (type == InvoiceType::company && taxNo.trimmed().size() != 18)
        return QStringLiteral("税号必须为18位");
    return std::nullopt;
}

InvoiceFormController::InvoiceFormController(std::shared_ptr<PersonalCentreNotifier> centre, qint64 orderId,
                                             Toast toast, QObject* parent)
    : QObject(parent), m_centre(std::move(centre)), m_orderId(orderId), m_toast(std::move(toast)) {}

InvoiceFormController::~InvoiceFormController() = default;

QString InvoiceFormController::typeName() const {
    return m_type == InvoiceType::company ? QStringLiteral("company") : QStringLiteral("personal");
}

namespace {
// A one-line field holds one line: a pasted line break becomes a blank.
QString oneLine(const QString& text) {
    QString line = text;
    // The pair goes first so that "a\r\nb" becomes "a b"; replacing the single characters first
    // would leave two blanks.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar breaking : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x0B), QChar(0x0C)})
        line.replace(breaking, QLatin1Char(' '));
    return line;
}

// Leading blanks are dropped before the cut, so a pasted value keeps its last characters.
QString withoutLeadingBlanks(const QString& text) {
    // Blanks at the end stay, so a space typed between two words is not lost while typing. Text of
    // blanks only gives an empty string.
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    return text.mid(start);
}
} // namespace

void InvoiceFormController::setTitle(const QString& text) {
    // With three leading blanks and 100 characters, all 100 survive; cutting first would lose the
    // last three.
    const QString cut = withoutLeadingBlanks(oneLine(text)).left(titleLimit);
    if (m_submitting || cut == m_title)
        return;
    m_title = cut;
    emit changed();
}

// Only the ends are trimmed: a blank inside the number stays and counts towards the 18 characters.
void InvoiceFormController::setTaxNo(const QString& text) {
    // A tax number has no blanks: trimmed first, then cut at its length.
    const QString cut = oneLine(text).trimmed().left(taxNoLimit);
    if (m_submitting || cut == m_taxNo)
        return;
    m_taxNo = cut;
    emit changed();
}

// Line breaks and outer blanks are kept while editing; submit trims the ends of what is sent.
void InvoiceFormController::setRemark(const QString& text) {
    const QString cut = text.left(remarkLimit);
    if (m_submitting || cut == m_remark)
        return;
    m_remark = cut;
    emit changed();
}

void InvoiceFormController::chooseType(const QString& type) {
    // Any text other than exactly "company" selects the personal type.
    const InvoiceType chosen = type == QLatin1String("company") ? InvoiceType::company : InvoiceType::personal;
    if (m_submitting || chosen == m_type)
        return;
    m_type = chosen;
    // Going from company to personal and back therefore starts with an empty tax number.
    if (chosen == InvoiceType::personal)
        m_taxNo.clear();
    emit changed();
}

void InvoiceFormController::submit() {
    if (m_submitting)
        return;
    const QString title = m_title.trimmed();
    const QString taxNo = m_taxNo.trimmed();
    if (const auto problem = invoiceFormProblem(m_type, title, taxNo)) {
        if (m_toast)
            m_toast(AppFeedbackTone::warning, *problem);
        return;
    }
    InvoiceRequest request;
    request.orderId = m_orderId;
    request.type = m_type;
    request.title = title;
    // setTaxNo accepts a number under either type, so a personal request has to drop it here as
    // well.
    request.taxNo = m_type == InvoiceType::company ? taxNo : QString();
    request.remark = m_remark.trimmed();
    // Set before the task starts: a task that finishes at once calls done straight away, and
    // setting the flag afterwards would leave the form locked.
    m_submitting = true;
    emit changed();
    QPointer<InvoiceFormController> self(this);
    auto done = [self](bool accepted) {
        if (!self)
            return;
        self->m_submitting = false;
        emit self->changed();
        if (accepted)
            emit self->closeRequested();
    };
    runDetached(QStringLiteral("profile_page.submit_invoice"),
                submitTask(self, m_centre, std::move(request), m_toast, std::move(done)));
}

} // namespace mz
