// The add-asset form without a screen: its submit label and action by the kind's batch quote, no quote without a
// copy version, a second submit while one runs, and a creation that fails.
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/assets/ui/AssetUploadFormModel.h"

#include <stdexcept>

using namespace mz;
using namespace mz::test;

namespace {

// Names the quote states so that a data row can carry one; assetUploadFormSetQuote() turns it into
// the state the form receives.
enum class AssetUploadFormQuote { none, loading, failed, insufficient, enough };

// A form for props of copy 31. Only the script version varies, because it decides whether the form
// has a quote key: from 1 on it has one, at 0 it has none.
AssetUploadFormModel::Config assetUploadFormConfig(qint64 version) {
    AssetUploadFormModel::Config config;
    config.kind = WorkbenchAssetKind::prop;
    config.projectId = 7;
    config.scriptCopyId = 31;
    config.scriptVersion = version;
    config.kindCount = 2;
    return config;
}

void assetUploadFormSetQuote(AssetUploadFormModel& form, AssetUploadFormQuote quote) {
    switch (quote) {
    // Leaves the form as it was built. This is a different case from loading, where a state
    // without a quote is handed over and the label changes.
    case AssetUploadFormQuote::none:
        return;
    case AssetUploadFormQuote::loading:
        form.setQuote(QuoteProviderState{std::nullopt, true, false});
        return;
    case AssetUploadFormQuote::failed:
        form.setQuote(assetsViewQuoteFailed());
        return;
    case AssetUploadFormQuote::insufficient:
        form.setQuote(assetsViewQuote(false));
        return;
    case AssetUploadFormQuote::enough:
        form.setQuote(assetsViewQuote(true));
        return;
    }
}

// Takes the future by value, so the coroutine keeps its own copy while it is suspended. A
// reference could outlive the temporary that the callers pass in.
QCoro::Task<> assetUploadFormWait(SharedFuture<int> gate) {
    co_await gate;
}

SharedFuture<int> assetUploadFormReady() {
    SharedPromise<int> promise;
    // Completed before the future is handed out, so a task waiting on it has nothing to wait for.
    promise.complete(0);
    return promise.future();
}

// Awaits the task and notes a runtime_error in *threw; other exceptions pass through. The flag
// must outlive the returned task, which writes to it when the awaited one ends.
QCoro::Task<> assetUploadFormCatch(QCoro::Task<> task, bool* threw) {
    try {
        co_await std::move(task);
    } catch (const std::runtime_error&) {
        *threw = true;
    }
}

QCoro::Task<> assetUploadFormThrow() {
    throw std::runtime_error("creation failed");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being kept in the task and thrown where the task is awaited.
    co_return;
}

} // namespace

// Lets the enum travel through QVariant, which the test data columns need. The macro has to stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(AssetUploadFormQuote)

class AssetUploadFormModelTest : public QObject {
    Q_OBJECT

private slots:
    void theSubmitBarFollowsTheKindsQuote_data() {
        QTest::addColumn<qint64>("version");
        QTest::addColumn<AssetUploadFormQuote>("quote");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("action");
        using A = AssetUploadFormModel::SubmitAction;
        QTest::newRow("no quote yet") << qint64(4) << AssetUploadFormQuote::none << QStringLiteral("新增道具并生成主图")
                                      << int(A::none);
        QTest::newRow("loading") << qint64(4) << AssetUploadFormQuote::loading << QStringLiteral("报价加载中…")
                                 << int(A::none);
        // A failed quote leaves the bar enabled, but a press asks for the quote again and creates
        // nothing.
        QTest::newRow("failed asks again")
            << qint64(4) << AssetUploadFormQuote::failed << QStringLiteral("报价失败，点击重试") << int(A::retryQuote);
        QTest::newRow("insufficient") << qint64(4) << AssetUploadFormQuote::insufficient
                                      << QStringLiteral("新增道具并生成主图  积分不足") << int(A::none);
        QTest::newRow("enough") << qint64(4) << AssetUploadFormQuote::enough
                                << QStringLiteral("新增道具并生成主图  消耗40积分") << int(A::submit);
        // Version 0: no quote key, so a quote that arrives anyway neither prices nor enables the bar.
        QTest::newRow("version 0") << qint64(0) << AssetUploadFormQuote::enough << QStringLiteral("新增道具并生成主图")
                                   << int(A::none);
    }
    void theSubmitBarFollowsTheKindsQuote() {
        QFETCH(qint64, version);
        QFETCH(AssetUploadFormQuote, quote);
        QFETCH(QString, label);
        QFETCH(int, action);
        AssetUploadFormModel form(assetUploadFormConfig(version));
        // Version 4 gives a key and version 0 gives none, whatever quote the row goes on to set.
        QCOMPARE(form.quoteKey().has_value(), version >= 1);
        int retries = 0;
        int creates = 0;
        form.setRetryQuote([&retries]() { ++retries; });
        // The lambda is a plain function that returns another coroutine's task, so the counter
        // goes up during the call and no suspended frame depends on the lambda's capture.
        form.setCreateAction([&creates](QString, QString, std::optional<QString>) -> QCoro::Task<> {
            ++creates;
            return assetUploadFormWait(assetUploadFormReady());
        });
        assetUploadFormSetQuote(form, quote);
        QCOMPARE(form.submitLabel(), label);
        QCOMPARE(int(form.submitAction()), action);
        // Checked while the title is still empty: the bar is enabled by its action, so both submit
        // and retryQuote enable it.
        QCOMPARE(form.submitEnabled(), action != int(AssetUploadFormModel::SubmitAction::none));
        // With a title in place, a row that creates nothing does so because of its quote and not
        // because the name is missing.
        form.titleInput()->setText(QStringLiteral("玉佩"));
        form.press();
        // The action decides both counters: retryQuote gives 1 retry and 0 creations, submit gives
        // 0 and 1, none gives 0 and 0.
        QCOMPARE(retries, action == int(AssetUploadFormModel::SubmitAction::retryQuote) ? 1 : 0);
        QCOMPARE(creates, action == int(AssetUploadFormModel::SubmitAction::submit) ? 1 : 0);
    }

    void aSecondSubmitWhileOneRunsIsIgnored() {
        AssetUploadFormModel form(assetUploadFormConfig(4));
        form.setQuote(assetsViewQuote(true));
        // Keeps the first creation running until the test completes it, so the second submit is
        // sure to arrive in between.
        SharedPromise<int> gate;
        QStringList created;
        form.setCreateAction(
            [&created, &gate](QString name, QString description, std::optional<QString> reference) -> QCoro::Task<> {
                // Joins the three arguments into one string. The title " 玉佩 " with no description
                // and no reference has to arrive as "玉佩||none", which also shows that the spaces
                // were cut off.
                created.append(name + QLatin1Char('|') + description + QLatin1Char('|') +
                               reference.value_or(QStringLiteral("none")));
                return assetUploadFormWait(gate.future());
            });
        form.titleInput()->setText(QStringLiteral(" 玉佩 "));
        form.press();
        QVERIFY(form.submitting());
        QCOMPARE(form.submitLabel(), QStringLiteral("新增并生成中..."));
        QVERIFY(!form.submitEnabled());
        form.press();
        // Calls submit() directly, past the bar that press() goes through. The call with another
        // name must be dropped too, so the list below still has its one entry.
        QCoro::Task<> again = form.submit(QStringLiteral("另一个"), QString());
        QCOMPARE(created, QStringList{QStringLiteral("玉佩||none")});
        gate.complete(1);
        QTRY_VERIFY(!form.submitting());
        QVERIFY(form.formError().isEmpty());
        // The quote was kept during the submit, so the priced label is back without a new
        // setQuote().
        QCOMPARE(form.submitLabel(), QStringLiteral("新增道具并生成主图  消耗40积分"));
    }

    void aFailedCreationEndsTheSubmitAndPassesItsErrorOn() {
        AssetUploadFormModel form(assetUploadFormConfig(4));
        form.setQuote(assetsViewQuote(true));
        form.setCreateAction([](QString, QString, std::optional<QString>) { return assetUploadFormThrow(); });
        // Declared before the task that writes to it, so it is destroyed after that task.
        bool threw = false;
        QCoro::Task<> catching = assetUploadFormCatch(form.submit(QStringLiteral("玉佩"), QString()), &threw);
        QTRY_VERIFY(threw);
        QVERIFY(!form.submitting());
        // After the failure the form can be submitted again with the same quote.
        QVERIFY(form.submitEnabled());
    }
};

MZ_TEST(AssetUploadFormModelTest)
#include "AssetUploadFormModelTest.moc"
