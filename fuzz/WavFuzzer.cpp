// WAV files as the render tool reads them: WavInput opens and checks a file holding the input,
// then reads every frame of one of its channels.
//
// Promises held, beyond running clean under the sanitizers:
// - a file it refuses throws a RenderError naming the file, and nothing else;
// - a file it takes has 1 to maximumChannels channels, a rate from lowestSampleRate to
//   highestSampleRate, and no more frames than the file has bytes for;
// - every frame reads, in blocks of any size, every sample asked for is written (two readings
//   into differently filled buffers agree to the bit), and a frame beyond the last is refused;
// - no descriptor stays open, whether the file is taken or refused, nor between the check and
//   the reading.
#include "fuzz/FuzzSupport.h"

#include "tools/WavInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
juce::File wavFile;

// Reads every frame of `channel` into `samples`, which is first filled with `filling`, in blocks
// of changing sizes (a frame alone, a few, a disk's worth).
void readAll (WavInput& wav, int channel, std::vector<float>& samples, float filling)
{
    constexpr int blockSizes[] = { 1, 7, 64, 3, 1000 };

    samples.assign ((size_t) wav.numFrames(), filling);
    juce::int64 position = 0;

    try
    {
        for (size_t block = 0; position < wav.numFrames(); ++block)
        {
            const auto count = (int) std::min<juce::int64> (blockSizes[block % std::size (blockSizes)], wav.numFrames() - position);
            wav.readNext (channel, samples.data() + position, count);
            position += count;
        }
    }
    catch (const RenderError& error)
    {
        Fuzz::fail ("every frame of a file taken reads", error.message);
    }

    float beyond = 0.0f;

    try
    {
        wav.readNext (channel, &beyond, 1);
    }
    catch (const RenderError&)
    {
        return;
    }

    Fuzz::fail ("a frame beyond the last is refused");
}

void requireTaken (WavInput& wav, std::size_t fileSize)
{
    const auto seen = juce::String (wav.numChannels()) + " channels at " + juce::String (wav.sampleRate()) + " Hz, "
                      + juce::String (wav.numFrames()) + " frames in " + juce::String ((juce::int64) fileSize) + " bytes";

    Fuzz::require (wav.numChannels() >= 1 && wav.numChannels() <= WavInput::maximumChannels, "a file taken has 1 to 256 channels", seen);
    Fuzz::require (wav.sampleRate() >= WavInput::lowestSampleRate && wav.sampleRate() <= WavInput::highestSampleRate,
                   "a file taken has a rate the strip is designed for",
                   seen);
    Fuzz::require (wav.numFrames() >= 0 && wav.numFrames() * wav.numChannels() <= (juce::int64) fileSize,
                   "a file taken holds no more frames than it has bytes for",
                   seen);
}

// The file opened and checked, or nothing when it is refused as it promises to be.
std::unique_ptr<WavInput> openChecked (const juce::File& file)
{
    try
    {
        return std::make_unique<WavInput> (file);
    }
    catch (const RenderError& error)
    {
        Fuzz::require (error.message.contains (file.getFullPathName()), "a refused file's error names it", error.message);
        return nullptr;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    wavFile = Fuzz::scratchFolder ("wav").getChildFile ("input.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Fuzz::writeFile (wavFile, data, size);
    const auto descriptorsBefore = Fuzz::openDescriptorCount();

    if (auto wav = openChecked (wavFile))
    {
        Fuzz::require (Fuzz::openDescriptorCount() == descriptorsBefore, "a file checked is closed until it is read");
        requireTaken (*wav, size);

        // A channel the input picks, so every one of them is read now and then.
        const auto channel = (int) (size % (std::size_t) wav->numChannels());
        std::vector<float> samples;
        readAll (*wav, channel, samples, 0.0f);

        auto again = openChecked (wavFile);
        Fuzz::require (again != nullptr, "a file taken once is taken again");
        std::vector<float> samplesAgain;
        readAll (*again, channel, samplesAgain, -12345.0f);

        Fuzz::require (samples.empty() || std::memcmp (samples.data(), samplesAgain.data(), samples.size() * sizeof (float)) == 0,
                       "every sample asked for is written, the same each time");
    }

    Fuzz::require (Fuzz::openDescriptorCount() == descriptorsBefore, "reading a WAV file leaves no descriptor open");
    return 0;
}
