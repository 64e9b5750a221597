/*
 * Reads a WAV header once, in the constructor, checks it against the file actually opened, and
 * then closes the file. readHeader walks the chunks, keeping the first ds64, fmt and data chunk it
 * meets, and passes the format to takeFormat, which sets the channel count, rate, sample width and
 * encoding. readNext later reopens the file, confirms by its identity that it is the same file,
 * and decodes one channel block by block into floats. dataOffset, frames, framesRead,
 * bytesPerFrame and the bytes buffer sized by readHeader link the two phases, and every refusal
 * throws a RenderError through fail.
 */
#include "tools/WavInput.h"

#include <algorithm>
#include <cstring>

namespace
{
// Format tags from a fmt chunk: integer PCM, IEEE float, and extensible, whose real tag is read
// from the first two bytes of its sub-format identifier at body offset 24.
constexpr juce::uint16 pcmFormat = 1;
constexpr juce::uint16 floatFormat = 3;
constexpr juce::uint16 extensibleFormat = 0xfffe;

// The byte counts of the RIFF layout.
constexpr size_t chunkHeaderBytes = 8;
// Four bytes of ID, four of size, then "WAVE".
constexpr size_t riffHeaderBytes = 12;
constexpr size_t plainFormatBytes = 16;
// Long enough for the valid-bits field at body offset 18, the sub-format tag at 24 and its 14-byte
// tail at 26 to 39.
constexpr size_t extensibleFormatBytes = 40;
// Only the 64-bit data size at body offset 8 is used.
constexpr size_t ds64Bytes = 24;
// An RF64 chunk size of all ones means "the size is in the ds64 chunk".
constexpr juce::uint32 sizeInDs64 = 0xffffffff;

// The bytes after the first two of an extensible format's sub-format identifier, the same for
// integer and float samples.
constexpr unsigned char subFormatTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// At most this much is read from the disk at once, however wide a frame.
constexpr size_t readBytesAtOnce = 256 * 1024;

// Little-endian helpers: the bytes 0x34 0x12 give 0x1234; little64 joins two little32 values, the
// low word first.
juce::uint16 little16 (const unsigned char* b) noexcept { return (juce::uint16) (b[0] | (b[1] << 8)); }
juce::uint32 little32 (const unsigned char* b) noexcept { return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24); }
juce::uint64 little64 (const unsigned char* b) noexcept { return (juce::uint64) little32 (b) | ((juce::uint64) little32 (b + 4) << 32); }

// Compares exactly four bytes, so id needs no terminator within them.
bool hasId (const unsigned char* b, const char* id) noexcept { return std::memcmp (b, id, 4) == 0; }

// Integer samples are scaled as JUCE's WAV reader scales them (placed in the top bits of a 32-bit
// integer, then multiplied by 1 / (2^31 - 1) in single precision), so a file renders to the same
// floats as it did when JUCE read it.
float fromTopAligned (juce::int32 value) noexcept
{
    // (float) 0x7fffffff rounds to 2^31, so the scale is exactly 2^-31: 0x40000000 gives 0.5 and
    // -2^31 gives -1.0.
    constexpr auto scale = 1.0f / (float) 0x7fffffff;
    return (float) value * scale;
}

juce::String describeBytes (juce::uint64 numBytes)
{
    return juce::String ((juce::int64) numBytes) + " bytes";
}
} // namespace

// The fields of a "fmt " chunk that say how samples are stored.
struct WavInput::Format
{
    // After an extensible chunk this holds the sub-format's tag, not 0xfffe.
    juce::uint16 tag = 0;
    juce::uint16 channels = 0;
    juce::uint32 sampleRate = 0;
    juce::uint16 blockAlign = 0;
    juce::uint16 bitsPerSample = 0;
    // Zero unless an extensible chunk set it; takeFormat only requires that it not exceed
    // bitsPerSample.
    juce::uint16 validBits = 0;
};

WavInput::WavInput (const juce::File& fileToRead)
    : source (fileToRead)
{
    const auto kind = NativeFile::kindOf (fileToRead, true);

    // Thrown directly rather than through fail, so the message reads "no such file" followed by
    // the path.
    if (kind == NativeFile::Kind::missing)
        throw RenderError { "no such file: " + fileToRead.getFullPathName() };

    // Sizes are checked against the file's, and a device or a pipe has none.
    if (kind != NativeFile::Kind::regularFile)
        fail ("not a regular file");

    // Never waiting: a pipe put in the file's place meanwhile must not hold the render up.
    opened = NativeFile::Handle::openToRead (fileToRead, NativeFile::Handle::Waiting::never);

    // The identity recorded here is what reopen compares against before any sample is read.
    if (! opened.isOpen() || opened.kind() != NativeFile::Kind::regularFile || ! opened.identify (identity))
        fail ("cannot be read (" + NativeFile::lastError() + ")");

    // The size comes from the open handle, so every header bound is checked against the file that
    // was actually read; closing afterwards frees the descriptor until readNext needs it.
    fileSize = opened.size();
    readHeader();
    opened.close();
}

void WavInput::fail (const juce::String& problem) const
{
    throw RenderError { source.getFullPathName() + ": " + problem };
}

// Reopens by path, so anything put in the file's place since the check is caught by the identity
// comparison and refused.
void WavInput::reopen()
{
    opened = NativeFile::Handle::openToRead (source, NativeFile::Handle::Waiting::never);
    NativeFile::Handle::Identity now;

    if (! opened.isOpen() || ! opened.identify (now))
        fail ("cannot be read (" + NativeFile::lastError() + ")");

    // The kind is checked too, so a non-regular file put in its place is refused.
    if (opened.kind() != NativeFile::Kind::regularFile || now != identity)
        fail ("is no longer the file that was checked: it was replaced before its render began");
}

// Loops because one read may return fewer bytes than asked. A zero or negative return (end of file
// or error) gives false, with destination possibly part-filled.
bool WavInput::readAt (juce::int64 offset, void* destination, size_t numBytes)
{
    auto* target = static_cast<unsigned char*> (destination);

    while (numBytes > 0)
    {
        const auto got = opened.readAt (offset, target, numBytes);

        if (got <= 0)
            return false;

        target += got;
        offset += got;
        numBytes -= (size_t) got;
    }

    return true;
}

void WavInput::readHeader()
{
    unsigned char riff[riffHeaderBytes];

    // RF64 and BW64 are accepted as well as RIFF; for both, isRf64 below is true.
    if (! readAt (0, riff, sizeof (riff)) || ! hasId (riff + 8, "WAVE")
        || ! (hasId (riff, "RIFF") || hasId (riff, "RF64") || hasId (riff, "BW64")))
        fail ("not a readable WAV file (no RIFF WAVE header)");

    const auto isRf64 = ! hasId (riff, "RIFF");
    juce::uint64 ds64DataSize = 0;
    bool ds64Seen = false;

    Format format;
    bool formatSeen = false;
    bool dataSeen = false;
    juce::uint64 claimedDataBytes = 0;

    // The RIFF size is not trusted either: the chunks are walked up to the end of the file.
    for (auto offset = (juce::int64) riffHeaderBytes; offset + (juce::int64) chunkHeaderBytes <= fileSize;)
    {
        unsigned char header[chunkHeaderBytes];

        if (! readAt (offset, header, sizeof (header)))
            fail ("cannot be read");

        const auto bodyOffset = offset + (juce::int64) chunkHeaderBytes;
        // Never negative: the loop condition keeps bodyOffset at or below fileSize.
        const auto bytesLeft = (juce::uint64) (fileSize - bodyOffset);
        auto size = (juce::uint64) little32 (header + 4);

        // Only the first ds64, and only in an RF64 or BW64 file; any other ds64 is skipped like an
        // unknown chunk.
        if (hasId (header, "ds64") && isRf64 && ! ds64Seen)
        {
            unsigned char body[ds64Bytes];

            if (size < ds64Bytes || size > bytesLeft || ! readAt (bodyOffset, body, sizeof (body)))
                fail ("its ds64 chunk is cut short");

            ds64DataSize = little64 (body + 8);
            ds64Seen = true;
        }
        else if (hasId (header, "fmt ") && ! formatSeen)
        {
            if (size < plainFormatBytes)
                fail ("its fmt chunk is " + describeBytes (size) + " long; a format needs at least 16");

            if (size > bytesLeft)
                fail ("its fmt chunk is cut short");

            // Zeroed so a 16-byte chunk leaves the extension fields at zero; at most 40 bytes are
            // read, and the rest of a longer chunk is skipped.
            unsigned char body[extensibleFormatBytes] = {};

            if (! readAt (bodyOffset, body, (size_t) std::min<juce::uint64> (size, sizeof (body))))
                fail ("cannot be read");

            format.tag = little16 (body);
            format.channels = little16 (body + 2);
            format.sampleRate = little32 (body + 4);
            format.blockAlign = little16 (body + 12);
            format.bitsPerSample = little16 (body + 14);

            if (format.tag == extensibleFormat)
            {
                if (size < extensibleFormatBytes)
                    fail ("its extensible fmt chunk is " + describeBytes (size) + " long, not 40");

                if (std::memcmp (body + 26, subFormatTail, sizeof (subFormatTail)) != 0)
                    fail ("its extensible format names no sample encoding the tool knows");

                format.validBits = little16 (body + 18);
                format.tag = little16 (body + 24);

                // An extensible format whose sub-format tag is again extensible is refused rather
                // than followed.
                if (format.tag == extensibleFormat)
                    fail ("its extensible format names no sample encoding the tool knows");
            }

            formatSeen = true;
        }
        else if (hasId (header, "data") && ! dataSeen)
        {
            dataOffset = bodyOffset;
            // Without an earlier ds64, an all-ones size is taken as it stands, so the walk ends at
            // the size check below.
            claimedDataBytes = isRf64 && size == sizeInDs64 && ds64Seen ? ds64DataSize : size;
            // The walk then skips the data by its real size; for example, a ds64 size larger than
            // bytesLeft ends the walk there.
            size = claimedDataBytes;
            dataSeen = true;
        }
        else if (isRf64 && size == sizeInDs64)
        {
            // Only the data chunk may take its size from the ds64 chunk; the chunks after this
            // one cannot be found.
            break;
        }

        // The next chunk starts on an even byte. A chunk reaching past the end ends the walk:
        // whatever it claims to hold after the end is not there.
        if (size > bytesLeft)
            break;

        // A chunk at 12 with size 5 puts the next chunk at 12 + 8 + 5 + 1 = 26.
        offset = bodyOffset + (juce::int64) size + (juce::int64) (size & 1);
    }

    if (! formatSeen)
        fail ("not a readable WAV file (no fmt chunk)");

    if (! dataSeen)
        fail ("not a readable WAV file (no data chunk)");

    takeFormat (format);

    const auto bytesThere = (juce::uint64) (fileSize - dataOffset);
    // A claim of 2000 bytes with 1002 present and 4-byte frames gives 250 frames plus the warning;
    // a partial trailing frame is dropped.
    const auto dataBytes = std::min (claimedDataBytes, bytesThere);
    frames = (juce::int64) (dataBytes / (juce::uint64) bytesPerFrame);

    if (claimedDataBytes > bytesThere)
        shortfallWarning = source.getFullPathName() + ": warning: the header claims " + describeBytes (claimedDataBytes)
                           + " of audio, the file holds " + describeBytes (bytesThere) + "; rendering the "
                           + juce::String (frames) + " frames (" + juce::String ((double) frames / rate, 3)
                           + " s) that are there";

    // The largest multiple of the frame size within 256 KiB, but never less than one frame: 6-byte
    // frames give 262144 - 4 = 262140 bytes.
    bytes.resize (std::max ((size_t) bytesPerFrame, readBytesAtOnce - readBytesAtOnce % (size_t) bytesPerFrame));
}

void WavInput::takeFormat (const Format& format)
{
    const auto bits = (int) format.bitsPerSample;
    const auto isFloat = format.tag == floatFormat;

    if (format.tag != pcmFormat && ! isFloat)
        fail ("its samples are compressed (WAV format " + juce::String (format.tag)
              + "); the tool reads integer (PCM) and float samples");

    if (format.channels < 1 || format.channels > maximumChannels)
        fail ("it has " + juce::String (format.channels) + " channels; the tool reads 1 to "
              + juce::String (maximumChannels));

    if (format.sampleRate < lowestSampleRate || format.sampleRate > highestSampleRate)
        fail ("its sample rate is " + juce::String (format.sampleRate) + " Hz; the tool reads "
              + juce::String ((int) lowestSampleRate) + " to " + juce::String ((int) highestSampleRate) + " Hz");

    // Only whole bytes per sample pass, so bits / 8 below is exact.
    const auto supported = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

    if (! supported || (format.validBits != 0 && format.validBits > format.bitsPerSample))
        fail (juce::String (bits) + "-bit " + (isFloat ? "float" : "integer")
              + " samples are not supported; the tool reads 8, 16, 24 or 32-bit integer and 32 or 64-bit float samples");

    channels = format.channels;
    rate = (double) format.sampleRate;
    bytesPerSample = bits / 8;
    bytesPerFrame = channels * bytesPerSample;

    // blockAlign must match exactly: 2 channels of 24 bits need 6, and padded frames are refused.
    if (format.blockAlign != bytesPerFrame)
        fail ("its frames are " + juce::String (format.blockAlign) + " bytes; " + juce::String (channels)
              + " channels of " + juce::String (bits) + "-bit samples take " + juce::String (bytesPerFrame));

    if (isFloat)
        encoding = bits == 32 ? Encoding::float32 : Encoding::float64;
    else
        encoding = bits == 8 ? Encoding::unsigned8 : bits == 16 ? Encoding::signed16
                                                 : bits == 24   ? Encoding::signed24
                                                                : Encoding::signed32;
}

// framesRead is shared by all channels, so every call advances the position whatever channel it
// asks for.
void WavInput::readNext (int channel, float* destination, int numFrames)
{
    jassert (channel >= 0 && channel < channels && numFrames >= 0);

    if (! opened.isOpen())
        reopen();

    // At least one, since readHeader sized the buffer to hold a whole frame or more.
    const auto framesAtOnce = (int) (bytes.size() / (size_t) bytesPerFrame);

    while (numFrames > 0)
    {
        const auto count = std::min (numFrames, framesAtOnce);

        // Reading past the frames found in the header throws, as does a short read of a file that
        // has since shrunk.
        if (framesRead + count > frames
            || ! readAt (dataOffset + framesRead * bytesPerFrame, bytes.data(), (size_t) count * (size_t) bytesPerFrame))
            fail ("cannot be read to its end: the file changed or the disk failed");

        // Starts at the requested channel's sample in the first frame; each step then moves one
        // frame.
        const auto* sample = bytes.data() + channel * bytesPerSample;

        for (int i = 0; i < count; ++i, sample += bytesPerFrame)
        {
            switch (encoding)
            {
                case Encoding::unsigned8:
                    // Unsigned 8-bit centres on 128: a 0 byte gives -128, shifted to 0x80000000,
                    // which is -1.0.
                    destination[i] = fromTopAligned ((juce::int32) ((juce::uint32) (sample[0] - 128) << 24));
                    break;
                case Encoding::signed16:
                    // The 16 bits go to the top of the 32-bit value; the sign comes from bit 15.
                    destination[i] = fromTopAligned ((juce::int32) ((juce::uint32) little16 (sample) << 16));
                    break;
                case Encoding::signed24:
                    // The three bytes fill the top 24 bits and the low byte stays zero, matching
                    // JUCE's placement.
                    destination[i] = fromTopAligned ((juce::int32) (((juce::uint32) sample[0] << 8) | ((juce::uint32) sample[1] << 16) | ((juce::uint32) sample[2] << 24)));
                    break;
                case Encoding::signed32:
                    destination[i] = fromTopAligned ((juce::int32) little32 (sample));
                    break;
                case Encoding::float32:
                {
                    const auto raw = little32 (sample);
                    float value;
                    // Copies the bits into a float rather than converting the value.
                    std::memcpy (&value, &raw, sizeof (value));
                    destination[i] = value;
                    break;
                }
                case Encoding::float64:
                {
                    const auto raw = little64 (sample);
                    double value;
                    std::memcpy (&value, &raw, sizeof (value));
                    // The 64-bit sample is narrowed to float, losing precision beyond float's.
                    destination[i] = (float) value;
                    break;
                }
            }
        }

        destination += count;
        numFrames -= count;
        framesRead += count;
    }
}
