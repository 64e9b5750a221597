// The editor's cost on the message thread: one 33 ms timer tick, and one full repaint of the
// 760 x 720 editor on the software renderer (what a tick asks for, 30 times a second).
#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
void setSwitch (OrvaneDeepcutAudioProcessor& processor, const char* id, bool on)
{
    processor.parameters.setRealValue (id, on ? 1.0f : 0.0f);
}

// A busy display: tuner on and reading, down-tune on, all three meters moving.
void makeBusy (OrvaneDeepcutAudioProcessor& processor, ChannelStripReadOuts& shown)
{
    setSwitch (processor, ParameterIds::tunerOn, true);
    setSwitch (processor, ParameterIds::downTuneOn, true);
    shown.tunerFrequencyHz.store (110.4f);
    shown.inputLevelDb.store (-6.0f);
    shown.compressorInputLevelDb.store (-9.0f);
    shown.gainReductionDb.store (7.5f);
}

void editorTimerTick (benchmark::State& state)
{
    OrvaneDeepcutAudioProcessor processor;
    ChannelStripReadOuts shown;
    makeBusy (processor, shown);
    OrvaneDeepcutAudioProcessorEditor editor (processor, processor.parameters, shown);
    float level = -6.0f;

    for (auto _ : state)
    {
        // Keep the smoothing working: the input level alternates between two values.
        level = level < -10.0f ? -3.0f : -20.0f;
        shown.inputLevelDb.store (level, std::memory_order_relaxed);
        editor.timerCallback();
    }
}

void editorFullPaint (benchmark::State& state)
{
    OrvaneDeepcutAudioProcessor processor;
    ChannelStripReadOuts shown;

    if (state.range (0) != 0)
        makeBusy (processor, shown);

    OrvaneDeepcutAudioProcessorEditor editor (processor, processor.parameters, shown);

    for (int tick = 0; tick < 60; ++tick)
        editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }

    state.SetLabel (state.range (0) != 0 ? "tuner, down-tune and meters active" : "defaults");
}
} // namespace

BENCHMARK (editorTimerTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (editorFullPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// JUCE's message manager and fonts must be up before any component exists.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRunning;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
