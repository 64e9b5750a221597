#include "ProcessorHarness.h"

#include "processor/PresetLibrary.h"

#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

// A footswitch, a program change or a controller moved mid-song must not click: around the
// change, the output moves from one sample to the next by no more than twice what the bass
// itself moves with the settings held, before or after.
namespace
{
constexpr double rate = 48000.0;
// Not a power of two, so the change lands inside a block as well as at its start.
constexpr int blockSize = 200;
constexpr int changeAt = (int) (0.3 * rate) + 37;
// A click is heard in the 50 ms around the change: the window measured.
constexpr int halfWindow = (int) (0.025 * rate);
constexpr int numSamples = changeAt + 4 * halfWindow;
constexpr double allowedStepRatio = 2.0;

using Settings = std::vector<std::pair<const char*, float>>;
using Apply = std::function<void (OrvaneDeepcutAudioProcessor&)>;

enum class Bass
{
    steadySine,
    pluckedNote
};

const char* nameOf (Bass bass) { return bass == Bass::steadySine ? "steady 55 Hz sine" : "plucked note"; }

std::vector<float> play (Bass bass)
{
    if (bass == Bass::steadySine)
        return Signals::sine (55.0, rate, numSamples, 0.3f);

    // Plucked 150 ms before the change: the note still rings loud, its attack is over.
    return Signals::pluckedTone (55.0, rate, numSamples, changeAt - (int) (0.15 * rate));
}

Apply settingsOf (const Settings& settings)
{
    return [settings] (OrvaneDeepcutAudioProcessor& processor)
    {
        for (const auto& [id, value] : settings)
            ASSERT_TRUE (processor.parameters.setRealValue (id, value)) << id;
    };
}

Apply presetOf (int index)
{
    return [index] (OrvaneDeepcutAudioProcessor& processor)
    { processor.setCurrentProgram (index); };
}

// The bass through a processor set by `before`, then by `after` from sample `changeAt` on (the
// block split there): channel 0.
std::vector<float> render (Bass bass, const Apply& before, const Apply& after)
{
    ProcessorHarness harness (rate, blockSize);
    before (harness.processor);

    const auto input = play (bass);
    std::vector<float> output (input.size());

    for (int start = 0; start < numSamples;)
    {
        if (start == changeAt)
            after (harness.processor);

        const auto end = std::min (start < changeAt ? changeAt : numSamples, start + blockSize);
        const auto out = harness.processBlock (input.data() + start, end - start);
        std::copy_n (out.getReadPointer (0), end - start, output.begin() + start);
        start = end;
    }

    return output;
}

double largestStepAroundChange (const std::vector<float>& output)
{
    return Measure::largestStep (output.data() + changeAt - halfWindow, (size_t) (2 * halfWindow));
}

// The one check: the change heard against the two settings held still.
void expectNoClick (Bass bass, const Apply& before, const Apply& after)
{
    SCOPED_TRACE (nameOf (bass));
    const auto held = std::max (largestStepAroundChange (render (bass, before, before)),
                                largestStepAroundChange (render (bass, after, after)));
    const auto changed = largestStepAroundChange (render (bass, before, after));

    ASSERT_GT (held, 1.0e-3) << "the bass plays through both settings";
    EXPECT_LE (changed, allowedStepRatio * held) << "largest step " << changed << " against " << held << " held still ("
                                                 << changed / held << " times)";
}

// Every section on and away from its defaults, so that each switch changes the sound.
const Settings busyStrip { { ParameterIds::gateThreshold, -60.0f },
                           { ParameterIds::compThreshold, -26.0f },
                           { ParameterIds::compRatio, 4.5f },
                           { ParameterIds::compGain, 3.0f },
                           { ParameterIds::drive, 14.0f },
                           { ParameterIds::mix, 55.0f },
                           { ParameterIds::distGain, -5.0f },
                           { ParameterIds::bass, 6.0f },
                           { ParameterIds::lowMid, -2.0f },
                           { ParameterIds::middle, 3.5f },
                           { ParameterIds::treble, -3.0f } };

Settings busyStripWith (const Settings& changes)
{
    auto settings = busyStrip;
    settings.insert (settings.end(), changes.begin(), changes.end());
    return settings;
}

struct Change
{
    const char* name;
    Settings before, after;
};
} // namespace

TEST (NoClick, switchingAnySectionOnOrOffFadesWithoutAStep)
{
    namespace id = ParameterIds;
    const Change switches[] {
        { "down-tune on (POLY)", {}, { { id::downTuneOn, 1.0f } } },
        { "down-tune off (POLY)", { { id::downTuneOn, 1.0f } }, {} },
        { "down-tune on (MONO)", { { id::downTuneMono, 1.0f } }, { { id::downTuneOn, 1.0f }, { id::downTuneMono, 1.0f } } },
        { "down-tune off (MONO)", { { id::downTuneOn, 1.0f }, { id::downTuneMono, 1.0f } }, { { id::downTuneMono, 1.0f } } },
        { "POLY to MONO", { { id::downTuneOn, 1.0f } }, { { id::downTuneOn, 1.0f }, { id::downTuneMono, 1.0f } } },
        { "MONO to POLY", { { id::downTuneOn, 1.0f }, { id::downTuneMono, 1.0f } }, { { id::downTuneOn, 1.0f } } },
        { "gate off", {}, { { id::gateOn, 0.0f } } },
        { "gate on", { { id::gateOn, 0.0f } }, {} },
        { "compressor off", {}, { { id::compressorOn, 0.0f } } },
        { "compressor on", { { id::compressorOn, 0.0f } }, {} },
        { "distortion off", {}, { { id::distortionOn, 0.0f } } },
        { "distortion on", { { id::distortionOn, 0.0f } }, {} },
        { "equaliser off", {}, { { id::eqOn, 0.0f } } },
        { "equaliser on", { { id::eqOn, 0.0f } }, {} },
    };

    for (const auto& change : switches)
    {
        SCOPED_TRACE (change.name);

        for (const auto bass : { Bass::steadySine, Bass::pluckedNote })
            expectNoClick (bass, settingsOf (busyStripWith (change.before)), settingsOf (busyStripWith (change.after)));
    }
}

TEST (NoClick, aControllerSweptAcrossItsWholeTravelInOneMoveGlidesWithoutAStep)
{
    namespace id = ParameterIds;
    // From one end of the knob to the other between two blocks: the largest jump a MIDI pedal
    // or a learnt knob can make.
    const std::pair<const char*, std::pair<float, float>> jumps[] {
        { id::gateThreshold, { -80.0f, -20.0f } },
        { id::gateGain, { -24.0f, 12.0f } },
        { id::compThreshold, { 0.0f, -60.0f } },
        { id::compRatio, { 1.0f, 20.0f } },
        { id::compGain, { -12.0f, 18.0f } },
        { id::drive, { 0.0f, 24.0f } },
        { id::mix, { 0.0f, 100.0f } },
        { id::distGain, { 12.0f, -18.0f } },
        { id::bass, { -12.0f, 12.0f } },
        { id::lowMid, { 12.0f, -12.0f } },
        { id::middle, { -12.0f, 12.0f } },
        { id::treble, { 12.0f, -12.0f } },
        { id::output, { -24.0f, 12.0f } },
    };

    for (const auto& [parameter, travel] : jumps)
    {
        SCOPED_TRACE (parameter);

        for (const auto bass : { Bass::steadySine, Bass::pluckedNote })
            expectNoClick (bass,
                           settingsOf (busyStripWith ({ { parameter, travel.first } })),
                           settingsOf (busyStripWith ({ { parameter, travel.second } })));
    }
}

TEST (NoClick, loadingAFactoryPresetMidNoteGlidesFromEveryOtherWithoutAStep)
{
    const auto count = PresetLibrary::numFactoryPresets();
    auto pairs = 0;

    for (auto from = 0; from < count; ++from)
    {
        for (auto to = 0; to < count; ++to)
        {
            if (from == to)
                continue;

            SCOPED_TRACE (PresetLibrary::factoryPresetName (from) + " to " + PresetLibrary::factoryPresetName (to));

            for (const auto bass : { Bass::steadySine, Bass::pluckedNote })
                expectNoClick (bass, presetOf (from), presetOf (to));

            ++pairs;
        }
    }

    EXPECT_EQ (pairs, count * (count - 1));
    EXPECT_GE (count, 5);
}

TEST (NoClick, aSectionSwitchedOffPassesItsInputBitForBitOnceItsFadeHasEnded)
{
    // Nothing of a fade lingers: once it has ended, a strip switched off at run time is as
    // transparent as one that started off, which passes its input untouched.
    ProcessorHarness harness (rate, blockSize);
    const auto input = Signals::noise (numSamples, 0.5f);
    const auto warmUp = std::vector<float> (input.begin(), input.begin() + changeAt);
    harness.process (warmUp);

    harness.bypassEverything();
    const auto fadeSamples = (int) (0.05 * rate); // well past any fade
    const std::vector<float> during (input.begin() + changeAt, input.begin() + changeAt + fadeSamples);
    harness.process (during);

    const std::vector<float> after (input.begin() + changeAt + fadeSamples, input.end());
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (harness.process (after), after);
}
