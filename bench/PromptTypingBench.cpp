// Typing into a storyboard prompt of about 2,000 characters that holds 40 mentions: per keystroke the text model
// diffs the input's new text against the old (grapheme boundaries), remaps the edit onto the segments and renders
// the document again; the second case adds what the editor derives for the view (trigger, linked assets, the
// mentions' inline spans). Time per keystroke; the goal is under 1 ms.
#include "features/workbench/storyboard/ui/prompt/PromptEditorRules.h"

#include "PromptBenchDocument.h"

#include "features/workbench/widgets/mention/MentionInlineSpans.h"
#include "features/workbench/widgets/mention/MentionTextModel.h"

#include <benchmark/benchmark.h>

using namespace mz;

namespace {

MentionNameResolver promptTypingBenchResolver() {
    return [](const MentionSegment& m) { return m.nameSnapshot + kMentionPlaceholder; };
}

// One letter typed in the middle of the prompt, then removed again, alternately (the length stays put).
void promptTypingStep(MentionTextModel& model, bool& typed, int at) {
    MentionTextValue value = model.value();
    if (!typed) {
        value.text.insert(at, QChar(0x6D77));
        value.base = value.extent = at + 1;
    } else {
        value.text.remove(at, 1);
        value.base = value.extent = at;
    }
    typed = !typed;
    model.applyValue(value);
}

void BM_PromptTypingTextModel(benchmark::State& state) {
    MentionTextModel model(bench::fortyMentionPrompt(), promptTypingBenchResolver());
    const int at = int(model.value().text.size()) / 2 + 3;
    bool typed = false;
    for (auto _ : state) {
        promptTypingStep(model, typed, at);
        benchmark::DoNotOptimize(model.document());
    }
    state.counters["chars"] = double(model.value().text.size());
    state.counters["mentions"] = double(model.document().mentions().size());
}
BENCHMARK(BM_PromptTypingTextModel)->Unit(benchmark::kMicrosecond);

void BM_PromptTypingEditorDerived(benchmark::State& state) {
    MentionTextModel model(bench::fortyMentionPrompt(), promptTypingBenchResolver());
    const int at = int(model.value().text.size()) / 2 + 3;
    bool typed = false;
    for (auto _ : state) {
        promptTypingStep(model, typed, at);
        benchmark::DoNotOptimize(findEditorMentionTrigger(model.value(), model.positionedSegments()));
        benchmark::DoNotOptimize(linkedScriptAssetIds(model.document()));
        benchmark::DoNotOptimize(mentionInlineSpans(model.positionedSegments()));
    }
}
BENCHMARK(BM_PromptTypingEditorDerived)->Unit(benchmark::kMicrosecond);

} // namespace
