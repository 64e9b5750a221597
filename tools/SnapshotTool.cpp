// orvane-deepcut-snapshot STATE OUT.png
//
// Paints the editor over a processor in a named state into a PNG, with no display: a way to look
// at the layout, colours and texts of every state the editor can be in, on any machine.
// The read-outs the editor shows are set directly instead of feeding audio, so each state
// shows exactly the values it names.
#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "files/AtomicFileWriter.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
// The rate the app usually runs at; the latency line shows the processor's latency at this rate.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Enough 33 ms ticks (two seconds of display) for the slowest meter ballistics, 10 % per tick,
// to settle well below a tenth of a dB.
constexpr int settlingTicks = 60;

constexpr int exitUsage = 2;
constexpr int exitCannotWrite = 1;

// Just out of tune (the tuner counts 5 cents as in tune, so this lights an arrow), and far out of
// tune: the dot well along the line towards its end at 50 cents.
constexpr float outOfTuneCents = 6.0f;
constexpr float farOutOfTuneCents = 30.0f;
// The A string of a bass, and its low E.
constexpr float aStringHz = 110.0f;
constexpr float lowEStringHz = 41.2f;

// A band tuned to A4 = 432 Hz: its A string.
constexpr float referenceOf432Hz = 432.0f;
constexpr float aStringAt432Hz = referenceOf432Hz / 4.0f;

float detuned (float frequencyHz, float cents)
{
    return frequencyHz * std::pow (2.0f, cents / 1200.0f);
}

void setParameter (OrvaneDeepcutAudioProcessor& processor, const char* id, float realValue)
{
    const auto known = processor.parameters.setRealValue (id, realValue);
    jassert (known);
    juce::ignoreUnused (known);
}

void setSwitch (OrvaneDeepcutAudioProcessor& processor, const char* id, bool on)
{
    setParameter (processor, id, on ? 1.0f : 0.0f);
}

void showTuner (OrvaneDeepcutAudioProcessor& processor, ChannelStripReadOuts& shown, float frequencyHz)
{
    setSwitch (processor, ParameterIds::tunerOn, true);
    shown.tunerFrequencyHz.store (frequencyHz);
}

// The low E and the A string plucked together at the same level, a second of them played through
// the processor with the tuner on: the tuner's own reading of two strings, not a value set here.
void showTwoStrings (OrvaneDeepcutAudioProcessor& processor, ChannelStripReadOuts& shown)
{
    setSwitch (processor, ParameterIds::tunerOn, true);

    constexpr double seconds = 1.0;
    // Harmonics 1/k, each dying away faster than the one below, as on a string.
    constexpr int harmonics = 8;
    constexpr double fundamentalDecaySeconds = 1.2;
    constexpr double level = 0.2;
    const auto numSamples = (int) (sampleRate * seconds);
    std::vector<float> input ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        double value = 0.0;

        for (const auto fundamentalHz : { (double) lowEStringHz, (double) aStringHz / 2.0 })
            for (int k = 1; k <= harmonics; ++k)
                value += std::exp (-t * (1.0 + 0.35 * (k - 1)) / fundamentalDecaySeconds)
                         * std::sin (juce::MathConstants<double>::twoPi * k * fundamentalHz * t) / k;

        input[(size_t) i] = (float) (level * value);
    }

    ProcessorDriver driver (processor);
    driver.prepare (sampleRate, blockSize);

    for (int start = 0; start + blockSize <= numSamples; start += blockSize)
        driver.process (input.data() + start, blockSize);

    shown.tunerFrequencyHz.store (processor.readOuts().tunerFrequencyHz.load());
}

struct State
{
    const char* name;
    const char* description;
    std::function<void (OrvaneDeepcutAudioProcessor&, ChannelStripReadOuts&)> apply;
};

const std::vector<State>& states()
{
    static const std::vector<State> table {
        { "defaults", "a new processor: gate, compressor, distortion and EQ on; tuner and down-tune off", [] (auto&, auto&) {} },
        { "all-off", "all six switches off: every panel dark, every knob and meter dimmed", [] (auto& p, auto&)
          {
              for (auto* id : { ParameterIds::downTuneOn, ParameterIds::tunerOn, ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
                  setSwitch (p, id, false);
          } },
        { "tuner-idle", "tuner on with no pitch", [] (auto& p, auto& shown)
          { showTuner (p, shown, 0.0f); } },
        { "tuner-in-tune", "tuner on, low E at 41.2 Hz", [] (auto& p, auto& shown)
          { showTuner (p, shown, lowEStringHz); } },
        { "tuner-sharp", "tuner on, 6 cents above A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, outOfTuneCents)); } },
        { "tuner-flat", "tuner on, 6 cents below A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, -outOfTuneCents)); } },
        { "tuner-sharp-30", "tuner on, 30 cents above A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, farOutOfTuneCents)); } },
        { "tuner-flat-30", "tuner on, 30 cents below A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, -farOutOfTuneCents)); } },
        { "tuner-two-strings", "tuner on, low E and A plucked together through the processor: no reading", [] (auto& p, auto& shown)
          { showTwoStrings (p, shown); } },
        { "tuner-large-sharp", "the large tuner view, 30 cents above A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, farOutOfTuneCents)); } },
        { "tuner-large-flat", "the large tuner view, 30 cents below A (110 Hz)", [] (auto& p, auto& shown)
          { showTuner (p, shown, detuned (aStringHz, -farOutOfTuneCents)); } },
        { "tuner-large-two-strings", "the large tuner view, low E and A plucked together: no reading", [] (auto& p, auto& shown)
          { showTwoStrings (p, shown); } },
        { "tuner-large-432", "the large tuner view with A4 = 432 Hz, the A string at 108 Hz: in tune", [] (auto& p, auto& shown)
          { showTuner (p, shown, aStringAt432Hz); } },
        { "downtune-on", "down-tune and tuner on, tuner at 110 Hz: the output note is Ab", [] (auto& p, auto& shown)
          {
              setSwitch (p, ParameterIds::downTuneOn, true);
              showTuner (p, shown, aStringHz);
          } },
        { "downtune-mono", "down-tune on with the single-note (MONO) engine, tuner at 41.2 Hz", [] (auto& p, auto& shown)
          {
              setSwitch (p, ParameterIds::downTuneOn, true);
              setSwitch (p, ParameterIds::downTuneMono, true);
              showTuner (p, shown, lowEStringHz);
          } },
        { "meters-mid", "input -20 dBFS (green), compressor input -8 dBFS (yellow), 4 dB gain reduction", [] (auto&, auto& shown)
          {
              shown.inputLevelDb.store (-20.0f);
              shown.compressorInputLevelDb.store (-8.0f);
              shown.gainReductionDb.store (4.0f);
          } },
        { "meters-hot", "input -0.5 dBFS and compressor input -1 dBFS (red), 12 dB gain reduction", [] (auto&, auto& shown)
          {
              shown.inputLevelDb.store (-0.5f);
              shown.compressorInputLevelDb.store (-1.0f);
              shown.gainReductionDb.store (12.0f);
          } },
    };
    return table;
}

// How the editor shows a state where not as it opens: the large tuner view, the reference pitch.
struct EditorView
{
    const char* state;
    bool largeTuner;
    float referenceHz;
};

const EditorView editorViews[] = {
    { "tuner-large-sharp", true, TunerReference::defaultHz },
    { "tuner-large-flat", true, TunerReference::defaultHz },
    { "tuner-large-two-strings", true, TunerReference::defaultHz },
    { "tuner-large-432", true, referenceOf432Hz },
};

void printHelp()
{
    std::cout << "usage: orvane-deepcut-snapshot STATE OUT.png\n"
                 "Paints the editor (760 x 720) over a processor in STATE into a PNG file.\n\n"
                 "States:\n";

    // The descriptions in one column, two spaces right of the longest name.
    int nameWidth = 0;

    for (const auto& state : states())
        nameWidth = std::max (nameWidth, (int) std::strlen (state.name));

    for (const auto& state : states())
        std::cout << "  " << juce::String (state.name).paddedRight (' ', nameWidth + 2) << state.description << '\n';
}

bool writePng (const juce::Image& image, const juce::File& target)
{
    if (target.isDirectory())
        return false;

    AtomicFileWriter writer (target);
    return writer.openedOk() && juce::PNGImageFormat().writeImageToStream (image, writer.getStream()) && writer.commit();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc == 2 && (juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h"))
    {
        printHelp();
        return 0;
    }

    if (argc != 3)
    {
        std::cerr << "usage: orvane-deepcut-snapshot STATE OUT.png (--help lists the states)\n";
        return exitUsage;
    }

    const juce::String stateName (argv[1]);
    const auto state = std::find_if (states().begin(), states().end(), [&] (const State& s)
                                     { return stateName == s.name; });

    if (state == states().end())
    {
        std::cerr << "orvane-deepcut-snapshot: unknown state '" << stateName << "' (--help lists the states)\n";
        return exitUsage;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[2]));

    juce::ScopedJuceInitialiser_GUI juceRunning;

    // What the editor shows: the meters and tuner as the state names them, and the latency the
    // processor reports for the state's settings once it has played a block of them.
    OrvaneDeepcutAudioProcessor processor;
    ChannelStripReadOuts shown;
    state->apply (processor, shown);

    ProcessorDriver driver (processor);
    driver.prepare (sampleRate, blockSize);
    driver.process (nullptr, blockSize);
    shown.latencyMs.store (processor.readOuts().latencyMs.load());

    juce::Image image;

    {
        OrvaneDeepcutAudioProcessorEditor editor (processor, processor.parameters, shown);

        for (const auto& view : editorViews)
        {
            if (stateName == view.state)
            {
                editor.setTunerReference (view.referenceHz);
                editor.showLargeTuner (view.largeTuner);
            }
        }

        for (int tick = 0; tick < settlingTicks; ++tick)
            editor.timerCallback();

        image = editor.createComponentSnapshot (editor.getLocalBounds());
    }

    if (! writePng (image, target))
    {
        std::cerr << "orvane-deepcut-snapshot: cannot write " << target.getFullPathName() << '\n';
        return exitCannotWrite;
    }

    return 0;
}
