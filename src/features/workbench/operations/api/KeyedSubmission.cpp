/*
 * Sends a request of another feature through PaidSubmission, dressed as a paid target whose
 * authorization carries nothing but a fresh key. The signed-in storage is looked up at each call,
 * not when the provider is built, and a failed lookup leaves the pointer null for
 * PaidSubmission::submit.
 */
#include "features/workbench/operations/api/KeyedSubmission.h"

#include "features/workbench/operations/tasks/PaidSubmission.h"

namespace mz {

namespace {

// A coroutine with by-value parameters: its frame holds its own copy of the callable, so whatever
// the callable captured stays alive until the awaited request ends.
QCoro::Task<qint64> sendUnder(KeyedSend send, PricingOperationAuthorization authorization) {
    QCoro::Task<qint64> sending = send(authorization.idempotencyKey);
    co_return co_await std::move(sending);
}

} // namespace

bool isUnsettledSubmission(const AppFailure& failure) {
    return PaidSubmission::isUnsettled(failure);
}

const Provider<KeyedSubmit> keyedSubmitProvider{
    "keyedSubmitProvider", [](Ref& ref) -> KeyedSubmit {
        Scope* scope = &ref.scope();
        return [scope](QString target, QString freshKey, KeyedSend send) {
            std::shared_ptr<PaidSubmission> paid;
            try {
                paid = scope->read(paidSubmissionProvider);
            } catch (...) {
                // No signed-in storage: nothing is kept.
            }
            PaidTarget kept;
            kept.key = std::move(target);
            kept.keyOnly = true;
            PricingOperationAuthorization authorization;
            authorization.idempotencyKey = std::move(freshKey);
            PaidSubmission::Attempt attempt = [send](PricingOperationAuthorization sent) {
                return sendUnder(send, std::move(sent));
            };
            return PaidSubmission::submit(std::move(paid), std::move(kept), std::move(authorization),
                                          std::move(attempt));
        };
    }};

} // namespace mz
