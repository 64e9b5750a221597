#pragma once

// The tests' own plugin host, on JUCE's plugin hosting: loads the bundles this build made, sets
// parameters the way a host's automation does, plays them through ProcessorDriver (the app's way
// of playing a processor: the bass in channel 0 of a two-channel block), and finds the
// processor's state blob inside each format's host state. Beside it, the render tool, run as a
// separate program: every comparison is made against what it renders.

#include "processor/ParameterTable.h"
#include "processor/ProcessorDriver.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PluginHostSupport
{
enum class Format
{
    vst3,
    lv2
};

struct FormatRow
{
    Format format;
    const char* name;
};

inline constexpr FormatRow allFormats[] = { { Format::vst3, "VST3" }, { Format::lv2, "LV2" } };

// Settings as the render tool's --set takes them: a parameter ID and a value in its own unit.
using Settings = std::vector<std::pair<const char*, float>>;

//==============================================================================
// One host with both formats; every plugin it loads must be gone before it is.
class Host final
{
public:
    // The VST3 is the build folder's bundle unless another is named (a host program run on
    // another build's bundle).
    explicit Host (const juce::String& vst3BundlePath = DEEPCUT_VST3_BUNDLE);

    // What the format's scan of the build folder's bundle says.
    juce::PluginDescription describe (Format format);

    // The build folder's plugin in this format, instantiated for the rate and block size given
    // (not prepared). Returns nullptr, with the reason in `error`, when it cannot.
    std::unique_ptr<juce::AudioPluginInstance> load (Format format, juce::String& error, double sampleRate = 48000.0, int blockSize = 256);

private:
    juce::String vst3Bundle;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};

//==============================================================================
// The parameter of the given ID, found by its name as a host shows it (each host lists the
// parameters in an order of its own); nullptr if the plugin has none of that name.
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const char* id);

// The host-side value (0 to 1) that stands for a value in the parameter's own unit. Each host
// means its own thing by it: a VST3 host the plugin's normalised value, on the parameter's
// skewed range; JUCE's LV2 host a straight line from the minimum to the maximum that the plugin
// declares in its Turtle files.
float hostValueFor (Format format, const ParameterSpec& spec, float realValue);

// Sets every setting through the host's parameter interface, as automation does.
void apply (Format format, juce::AudioPluginInstance& plugin, const Settings& settings);

// Every parameter's host-side value, by ID.
std::map<std::string, float> hostValues (juce::AudioPluginInstance& plugin);

// Runs the message loop for the time given: the host hears of latency and state there.
void pumpMessages (int milliseconds);

// Runs the message loop until the host reports the latency expected, or gives up after two
// seconds; returns what the host reports then. An LV2 plugin reports its latency on a port the
// host reads after each run, so for LV2 silent blocks run meanwhile (which moves the plugin on:
// call this after a comparison's audio, not before).
int waitForLatency (Format format, ProcessorDriver& driver, juce::AudioPluginInstance& plugin, int expected, int blockSize);

// The input through a prepared plugin in blocks of `blockSize`, then `tail` samples of silence.
struct Channels
{
    std::vector<float> left, right;
};

Channels render (ProcessorDriver& driver, const std::vector<float>& input, int blockSize, int tail);

//==============================================================================
juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin);

// The processor's own state blob (what the app writes to its state file) inside a host's saved
// state, or an empty block when there is none.
juce::MemoryBlock processorBlobIn (Format format, const juce::MemoryBlock& hostState);

// The host state with the processor's blob in it replaced by `blob`: how a hostile blob reaches
// a plugin, through a saved session.
juce::MemoryBlock withProcessorBlob (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob);

//==============================================================================
// The render tool, run as a player runs it, on a mono input with these settings.
struct ToolRender
{
    int exitCode = -1;
    juce::String output;
    Channels audio; // lined up with the input, as the tool writes it
    juce::MemoryBlock savedState; // --save-state
    int latencySamples = -1; // from --readouts, at the input's rate
};

ToolRender renderWithTool (const std::vector<float>& input, double sampleRate, int blockSize, const Settings& settings);

// A bass line to play through the plugins: E, A and D on the low strings, plucked one after
// another and left ringing into each other, peaking near -6 dBFS.
std::vector<float> bassLine (double sampleRate, double seconds);

// A folder of the running test's own under the build folder, empty.
juce::File scratchFolder (const juce::String& name);

void writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate);
std::vector<std::vector<float>> readWav (const juce::File& file);

// The largest |a[i + offset] - b[i]| over b's length; infinity when a is too short or a value
// is not finite.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t offset = 0);

// Runs a program to its end (at most `timeoutMs`) and returns its exit code and what it printed.
std::pair<int, juce::String> runProgram (const juce::StringArray& arguments, int timeoutMs = 60000);
} // namespace PluginHostSupport
