// Typing into a storyboard prompt of about 2,000 characters that holds 40 mentions, down the road the app runs per
// keystroke: the prompt editor takes the edit, writes the shot's draft into the workbench state, the projection is
// published, and the shot's "生视频" action builds the draft of the video request and hashes it for its quote key.
// Time per keystroke (goal: under 1 ms at -O2). The "quotes" counter is how many shot-video quotes were asked for
// in all; typing never pauses here, so it stays at the one asked when the editor opened.
#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

#include "PromptBenchDocument.h"

#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/widgets/mention/PromptAssetCandidatesApi.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace mz;

namespace {

WorkbenchV2Storyboard shotVideoTypingStoryboard() {
    WorkbenchV2Storyboard s;
    s.id = QStringLiteral("31");
    s.shotNo = 3;
    s.contentVersion = 2;
    s.promptVersion = 1;
    s.videoModelId = 11;
    s.storyboardVideoConfigVersion = 1;
    s.durationMs = 5000;
    s.resolvedReferenceImagesHash = QString(64, QLatin1Char('c'));
    s.promptDocument = bench::fortyMentionPrompt();
    return s;
}

QList<WorkbenchV2Asset> shotVideoTypingAssets() {
    QList<WorkbenchV2Asset> assets;
    for (int i = 0; i < 12; ++i) {
        WorkbenchV2Asset asset;
        asset.id = QString::number(900 + i);
        asset.name = QStringLiteral("人物%1").arg(i % 10);
        asset.kind = WorkbenchAssetKind::character;
        asset.mainImageUrl = QStringLiteral("https://img.test/%1.png").arg(900 + i);
        assets.append(asset);
    }
    return assets;
}

void BM_ShotVideoPromptKeystroke(benchmark::State& state) {
    ManualClock clock;
    int quotes = 0;
    Scope scope{{timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
                 clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
                 personalAssetsByIdProvider.overrideWith(
                     [](Ref&, const PersonalAssetWatchKey&) { return asyncData(PersonalAssetsById{}); }),
                 workbenchModelOptionsProvider.overrideWith([](Ref&) { return AsyncValue<WorkbenchModelOptions>{}; }),
                 promptAssetCandidatesProvider.overrideWith(
                     [](Ref&, const PromptAssetCandidatesKey&) { return asyncData(MentionCandidatePages{}); }),
                 storyboardVideoQuoteProvider.overrideWith([&quotes](Ref&, const ShotVideoQuoteKey&) {
                     ++quotes;
                     return AsyncValue<PricingOperationSession>{};
                 })}};
    WorkbenchController& controller = *scope.read(workbenchControllerProvider(7));
    controller.beginSessionGeneration();
    controller.resetProjectionStore();
    WorkbenchState opened = controller.state();
    opened.projectId = 7;
    opened.currentScriptCopyId = 3;
    controller.publish(opened);

    const WorkbenchV2Storyboard storyboard = shotVideoTypingStoryboard();
    PromptEditorInputs inputs;
    inputs.projectId = 7;
    inputs.scriptCopyId = 3;
    inputs.targetStoryboard = storyboard;
    inputs.storyboard = storyboard;
    inputs.assets = shotVideoTypingAssets();
    PromptEditorController editor(scope, inputs);
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();

    const int at = int(editor.text().size()) / 2 + 3;
    bool typed = false;
    for (auto _ : state) {
        // One letter typed in the middle of the prompt, then removed again, alternately (the length stays put).
        QString text = editor.text();
        if (!typed)
            text.insert(at, QChar(0x6D77));
        else
            text.remove(at, 1);
        const int caret = typed ? at : at + 1;
        typed = !typed;
        editor.edited(text, caret, caret, caret);
        benchmark::DoNotOptimize(editor.text());
    }
    state.counters["chars"] = double(editor.text().size());
    state.counters["quotes"] = double(quotes);
}
BENCHMARK(BM_ShotVideoPromptKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
