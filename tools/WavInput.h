#pragma once

#include "files/NativeFile.h"
#include "tools/RenderError.h"

#include <juce_core/juce_core.h>

#include <vector>

// A WAV file as the render tool reads it: the header is read and checked against the file itself
// before any sample is, then the audio is read in blocks, so memory stays the same whatever the
// length. Nothing in the header is trusted: a chunk that claims more bytes than the file holds is
// cut to what is there (with a warning for the data), the chunks are found in any order, and
// only what the tool can decode is accepted: integer samples of 8, 16, 24 or 32 bits, float
// samples of 32 or 64 bits, up to maximumChannels channels, plain, extensible or RF64.
class WavInput final
{
public:
    // Opens and checks `file`, and closes it again; throws a RenderError naming the file and the
    // problem. A batch checks every input before it renders any, and an input kept open until
    // its turn would run a large batch out of descriptors.
    explicit WavInput (const juce::File& fileToRead);

    static constexpr int maximumChannels = 256;
    // The rates audio interfaces run at; the channel strip is designed for them.
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 384000.0;

    const juce::File& file() const noexcept { return source; }
    double sampleRate() const noexcept { return rate; }
    int numChannels() const noexcept { return channels; }
    juce::int64 numFrames() const noexcept { return frames; }

    // One line for the player when the header claimed more audio than the file holds (the file
    // was cut short): the audio that is there is read. Empty otherwise.
    const juce::String& warning() const noexcept { return shortfallWarning; }

    // Reads the next `numFrames` frames and gives the samples of `channel` as floats (full scale
    // is 1), exactly as JUCE's WAV reader decodes them. The first call opens the file again.
    // Throws a RenderError when it is no longer the file that was checked, or can no longer be
    // read as far as it could then.
    void readNext (int channel, float* destination, int numFrames);

private:
    enum class Encoding
    {
        unsigned8,
        signed16,
        signed24,
        signed32,
        float32,
        float64
    };

    struct Format;

    [[noreturn]] void fail (const juce::String& problem) const;
    void reopen();
    bool readAt (juce::int64 offset, void* destination, size_t numBytes);
    void readHeader();
    void takeFormat (const Format& format);

    juce::File source;
    // Closed by its own destructor: the constructor's checks throw, and a constructor that throws
    // runs no destructor of its class, only its members'. A batch refuses files by the thousand,
    // and none may keep its file open.
    NativeFile::Handle opened;
    juce::int64 fileSize = 0;
    // Which file was checked.
    NativeFile::Handle::Identity identity;

    double rate = 0.0;
    int channels = 0;
    Encoding encoding = Encoding::signed16;
    int bytesPerSample = 0;
    int bytesPerFrame = 0;

    juce::int64 dataOffset = 0;
    juce::int64 frames = 0;
    juce::int64 framesRead = 0;
    juce::String shortfallWarning;

    std::vector<unsigned char> bytes;

    JUCE_DECLARE_NON_COPYABLE (WavInput)
};
