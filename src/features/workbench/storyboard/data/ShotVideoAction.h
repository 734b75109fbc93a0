#pragma once

#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/model/StoryboardShotDraft.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The state behind a "生视频" control of one storyboard: it follows the shot's draft and the shot-video quote of
// that draft and says what the control shows, whether it is enabled and what a press sends. Pressing hands the
// callback the storyboard with the versions that were priced and the request of that quote, so what is generated
// is what was priced. Made for one storyboard; `changed` asks the host to read it again.
class ShotVideoAction : public QObject {
    Q_OBJECT

public:
    // The host's generation (the storyboard and the request that belongs to the quote; none when the quote holds
    // no shot-video request).
    using GenerateCallback = std::function<QCoro::Task<WorkbenchCommandResult<>>(
        WorkbenchV2Storyboard storyboard, std::optional<StoryboardVideoGenerationRequest> request)>;
    using Press = std::function<QCoro::Task<WorkbenchCommandResult<>>()>;

    // How long the draft must stay unchanged before it is priced: typing asks for one quote per pause, not per key.
    static constexpr std::chrono::milliseconds defaultQuotePause{600};

    // `controllerKey`: the key of the controller whose state holds the shot's draft (`workbenchControllerKeyOf` of the
    // screen); by default the project's. The pause runs on the scope's timer source.
    ShotVideoAction(Scope& scope, WorkbenchV2Storyboard storyboard, std::optional<qint64> projectId,
                    std::optional<qint64> scriptCopyId, QObject* parent = nullptr,
                    std::optional<qint64> controllerKey = std::nullopt,
                    std::chrono::milliseconds quotePause = defaultQuotePause);

    // A project of at least 1 and a copy above 0: the shot has a price to show.
    bool needsQuote() const { return m_needsQuote; }
    // The priced operation of the current draft; none when it cannot be priced.
    const std::optional<ShotVideoQuoteKey>& pricingOperation() const { return m_operation; }
    const std::optional<StoryboardShotDraft>& draft() const { return m_draft; }

    QString label() const;
    QString priceLabel() const;
    // While the quote loads, or the edited draft waits for its pause to be priced.
    bool busy() const;
    bool canGenerate() const;
    // None while the control is disabled or without a callback. A press while the quote failed spends nothing: it
    // asks for the quote again ("报价失败，点击重试").
    std::optional<Press> pressAction(GenerateCallback onGenerate) const;
    // The points a confirmation names: the quote's, while it holds a non-blank one the user has enough for.
    std::optional<QString> confirmablePoints() const;

signals:
    void changed();

private:
    void takeDraft(const std::optional<StoryboardShotDraft>& draft);
    void followQuote();
    void retryQuote() const;
    bool quoteAbsent() const { return !m_operation.has_value(); }

    Scope* m_scope;
    WorkbenchV2Storyboard m_storyboard;
    std::optional<qint64> m_projectId;
    std::optional<qint64> m_scriptCopyId;
    bool m_needsQuote = false;
    std::optional<StoryboardShotDraft> m_draft;
    std::optional<ShotVideoQuoteKey> m_operation;
    QuoteProviderState m_quote;
    bool m_quoteFollowed = false;
    Subscription m_draftWatch;
    Subscription m_quoteWatch;
    std::chrono::milliseconds m_quotePause;
    std::unique_ptr<ScopedTimer> m_pricePause;
};

} // namespace mz
