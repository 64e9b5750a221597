// The render tool against hostile and clumsy input: WAV headers that lie, files that are not
// files, outputs that would destroy an input, signals, and renders long enough to exhaust memory
// if it were held. Every file is made by the test.

#include "RenderToolSupport.h"

#include "files/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/sysmacros.h>
#include <thread>

using namespace RenderToolSupport;

namespace
{
// Every section off: the output's channel 0 is the input channel exactly as the tool decoded it.
const juce::StringArray passThrough { "--set", "gateOn=0", "--set", "compressorOn=0", "--set", "distortionOn=0", "--set", "eqOn=0" };

// Copies each float's bit pattern into a 32-bit integer with memcpy, so no value conversion
// happens, and appends it as four bytes. The float data chunks built this way must decode to
// exactly the floats given.
Bytes bytesOfFloats (const std::vector<float>& values)
{
    Bytes bytes;
    for (auto value : values)
    {
        std::uint32_t raw;
        std::memcpy (&raw, &value, sizeof (raw));
        appendLittle (bytes, raw, 4);
    }
    return bytes;
}

// A WAV file whose data chunk claims `numBytes` of audio and holds them as a hole in the file:
// zeros that take no room on the disk.
void writeSparseWav (const juce::File& file, std::uint16_t channels, std::uint32_t rate, std::uint64_t numBytes)
{
    // The data chunk gets no bytes, only a claimed size of numBytes cast to 32 bits, so the claim
    // matches the hole only below 4 GiB. Both callers stay far under that; ten minutes of 48 kHz
    // mono 16-bit is 57,600,000 bytes.
    const auto header = riffFile ({ { "fmt ", formatBody (pcmTag, channels, rate, 16) }, { "data", {}, (std::uint32_t) numBytes } });
    writeBytes (file, header);
    // Extends the file to the header plus the claimed audio, and the extension reads back as
    // zeros. ASSERT_EQ inside a void helper returns only from this helper, so a caller carries on
    // even when this step fails.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.size() + numBytes)), 0);
}

// Each test gets a fresh folder of its own with out.wav named inside it. Snapshots taken by
// folderContents therefore see only what the test and the tool made.
class RenderToolInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only yields an unused name; createDirectory turns it into the folder.
        folder = juce::File::createTempFile ("render-tool-input-test");
        ASSERT_TRUE (folder.createDirectory());
        output = folder.getChildFile ("out.wav");
    }

    // Runs even after an assertion has ended the test early, so a failing test still removes its
    // links, pipes and sparse files.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, output;
};
} // namespace

TEST_F (RenderToolInput, aWavFileIsReadAsFarAsItGoesOrRefusedInOneLine)
{
    constexpr std::uint32_t rate = 44100;
    constexpr double twoPi = 6.283185307179586;

    // There are 200 frames of a 441 Hz sine at 44100 Hz, which is 100 samples a cycle and so
    // exactly two cycles. The 16-bit version peaks at 20000.
    std::vector<std::int16_t> tone (200);
    std::vector<double> fine (200);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = (std::int16_t) std::lround (20000.0 * std::sin (twoPi * 441.0 * (double) i / rate));
        // This is the same sine at 0.6, kept in doubles and shifted by 1e-9, so sample 0 is not
        // zero either. floats below is the plain double-to-float conversion of these values, and
        // the 64-bit row expects the tool's output to equal it bit for bit.
        fine[i] = 0.6 * std::sin (twoPi * 441.0 * (double) i / rate) + 1.0e-9;
    }

    const auto data16 = pcm16 (tone);
    const auto format16 = formatBody (pcmTag, 1, rate, 16);
    const auto plain16 = riffFile ({ { "fmt ", format16 }, { "data", data16 } });

    Bytes data24;
    for (auto sample : tone)
        appendLittle (data24, (std::uint32_t) ((std::int32_t) sample * 256 + 17), 3);
    const auto plain24 = riffFile ({ { "fmt ", formatBody (pcmTag, 1, rate, 24) }, { "data", data24 } });

    // This serves as the expected output of the 64-bit float row and as the data of the 32-bit
    // float rows, so both float paths are checked against one conversion.
    std::vector<float> floats (fine.begin(), fine.end());
    Bytes data64;
    for (auto value : fine)
    {
        std::uint64_t raw;
        std::memcpy (&raw, &value, sizeof (raw));
        appendLittle (data64, raw, 8);
    }

    const auto format8 = formatBody (pcmTag, 1, rate, 8);
    const Bytes twoBytes { 0x20, 0xe0 };

    // The ds64 body holds the RIFF size, the data size, the frame count and a table count of zero.
    // At 2 bytes a frame, 4 Gi frames make the 8 GiB claimed, while the data chunk itself holds
    // only 400 bytes.
    Bytes ds64;
    appendLittle (ds64, (8ull << 30) + 36, 8); // the RIFF size
    appendLittle (ds64, 8ull << 30, 8); // the data size: 8 GiB
    appendLittle (ds64, 4ull << 30, 8); // the frames
    appendLittle (ds64, 0, 4); // no table

    // In the extensible layout the fmt body ends with the sub-format identifier. Flipping its last
    // byte leaves an identifier that matches no encoding, while the rest still describes 16-bit
    // mono.
    auto unknownEncoding = extensibleFormatBody (1, 1, rate, 16, 16);
    unknownEncoding.back() ^= 0xff;

    auto fmtCutShort = riffFile ({ { "fmt ", format16 } });
    // The file keeps 12 bytes of RIFF header, 8 of fmt chunk header and only 6 of the body, while
    // the chunk's size field still claims the whole format.
    fmtCutShort.resize (12 + 8 + 6);

    struct Row
    {
        const char* name;
        Bytes file;
        // 0 means the input is read and rendered; 1 means it is refused.
        int exitCode;
        // Refused: the one line's gist. Read: a warning it must give, or nullptr for silence.
        const char* messageContains;
        // Read: the same audio in a plain file that JUCE's reader reads, or else the samples.
        Bytes reference = {};
        // Used only when reference is empty, which is the 64-bit float row, a format the reference
        // reader is not asked to decode.
        std::vector<float> expected = {};
    };

    // The first ten rows must be read and the rest refused, which is counted by readRows below. As
    // a worked size, the first file is 12 bytes of RIFF header, 8 plus 16 of fmt and 8 plus 2 of
    // data, 46 in all. The 882000 bytes claimed by the cut-short row are ten seconds of 16-bit
    // mono at 44100 Hz. The fifth formatBody argument is the frame size, as the row reporting
    // 3-byte frames shows.
    const Row rows[] = {
        // Read, with a warning where the header claims more than is there.
        { "8-bit data claiming 0xFFFFFFFF bytes, 46 bytes in all", riffFile ({ { "fmt ", format8 }, { "data", twoBytes, 0xffffffff } }), 0, "warning: the header claims 4294967295 bytes of audio, the file holds 2 bytes", riffFile ({ { "fmt ", format8 }, { "data", twoBytes } }) },
        { "RF64 whose ds64 chunk claims 8 GiB", riffFile ({ { "ds64", ds64 }, { "fmt ", format16 }, { "data", data16, 0xffffffff } }, "RF64", 0xffffffff), 0, "warning: the header claims 8589934592 bytes", plain16 },
        { "a header claiming 10 s, cut after 200 frames", riffFile ({ { "fmt ", format16 }, { "data", data16, 882000 } }), 0, "rendering the 200 frames", plain16 },
        { "the data chunk before the fmt chunk", riffFile ({ { "data", data16 }, { "fmt ", format16 } }), 0, nullptr, plain16 },
        { "an odd-sized chunk, padded, before the data", riffFile ({ { "fmt ", format16 }, { "LIST", { 1, 2, 3, 4, 5 } }, { "data", data16 } }), 0, nullptr, plain16 },
        { "an odd-sized 8-bit data chunk with a chunk after it", riffFile ({ { "fmt ", format8 }, { "data", { 0x10, 0x80, 0xf0 } }, { "cue ", { 0, 0, 0, 0 } } }), 0, nullptr, riffFile ({ { "fmt ", format8 }, { "data", { 0x10, 0x80, 0xf0 } } }) },
        { "24-bit extensible", riffFile ({ { "fmt ", extensibleFormatBody (1, 1, rate, 24, 24) }, { "data", data24 } }), 0, nullptr, plain24 },
        { "20 valid bits in 24", riffFile ({ { "fmt ", extensibleFormatBody (1, 1, rate, 24, 20) }, { "data", data24 } }), 0, nullptr, plain24 },
        { "32-bit float extensible", riffFile ({ { "fmt ", extensibleFormatBody (3, 1, rate, 32, 32) }, { "data", bytesOfFloats (floats) } }), 0, nullptr, riffFile ({ { "fmt ", formatBody (floatTag, 1, rate, 32) }, { "data", bytesOfFloats (floats) } }) },
        { "64-bit float", riffFile ({ { "fmt ", formatBody (floatTag, 1, rate, 64) }, { "data", data64 } }), 0, nullptr, {}, floats },

        // Refused, in one line.
        { "2881 channels of 16-bit audio", riffFile ({ { "fmt ", formatBody (pcmTag, 2881, rate, 16) }, { "data", Bytes (2881 * 2 * 4) } }), 1, "it has 2881 channels; the tool reads 1 to 256" },
        { "no channels", riffFile ({ { "fmt ", formatBody (pcmTag, 0, rate, 16, 2) }, { "data", data16 } }), 1, "it has 0 channels" },
        { "12-bit integer samples", riffFile ({ { "fmt ", formatBody (pcmTag, 1, rate, 12, 2) }, { "data", data16 } }), 1, "12-bit integer samples are not supported" },
        { "float samples of 16 bits", riffFile ({ { "fmt ", formatBody (floatTag, 1, rate, 16) }, { "data", data16 } }), 1, "16-bit float samples are not supported" },
        { "valid bits beyond the container", riffFile ({ { "fmt ", extensibleFormatBody (1, 1, rate, 16, 24) }, { "data", data16 } }), 1, "16-bit integer samples are not supported" },
        { "a fmt chunk of 0 bytes", riffFile ({ { "fmt ", {} }, { "data", data16 } }), 1, "its fmt chunk is 0 bytes long" },
        { "a fmt chunk of 2 bytes", riffFile ({ { "fmt ", { 1, 0 } }, { "data", data16 } }), 1, "its fmt chunk is 2 bytes long" },
        { "a fmt chunk cut short by the end of the file", fmtCutShort, 1, "its fmt chunk is cut short" },
        { "no data chunk", riffFile ({ { "fmt ", format16 } }), 1, "no data chunk" },
        { "no fmt chunk", riffFile ({ { "data", data16 } }), 1, "no fmt chunk" },
        { "a chunk before the format claiming more than the file", riffFile ({ { "JUNK", { 0, 0 }, 0x7fffffff }, { "fmt ", format16 }, { "data", data16 } }), 1, "no fmt chunk" },
        { "compressed samples (ADPCM)", riffFile ({ { "fmt ", formatBody (2, 1, rate, 4, 256) }, { "data", data16 } }), 1, "compressed (WAV format 2)" },
        { "an extensible format naming an unknown encoding", riffFile ({ { "fmt ", unknownEncoding }, { "data", data16 } }), 1, "names no sample encoding" },
        { "frames of the wrong size", riffFile ({ { "fmt ", formatBody (pcmTag, 2, rate, 16, 3) }, { "data", data16 } }), 1, "its frames are 3 bytes" },
        { "a sample rate of 0", riffFile ({ { "fmt ", formatBody (pcmTag, 1, 0, 16) }, { "data", data16 } }), 1, "its sample rate is 0 Hz" },
        { "a sample rate of 4 GHz", riffFile ({ { "fmt ", formatBody (pcmTag, 1, 0xffffffff, 16) }, { "data", data16 } }), 1, "its sample rate is 4294967295 Hz" },
        { "an RF64 ds64 chunk cut short", riffFile ({ { "ds64", Bytes (8) }, { "fmt ", format16 }, { "data", data16 } }, "RF64"), 1, "its ds64 chunk is cut short" },
        { "an empty file", {}, 1, "not a readable WAV file" },
        { "a RIFF header and nothing else", riffFile ({}), 1, "no fmt chunk" },
        { "text", Bytes ({ 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!' }), 1, "not a readable WAV file" },
    };

    const auto input = folder.getChildFile ("in.wav");
    // Rises only when a read row gets through every check. A read row that the tool refused, or
    // that an assertion ended early, leaves it short of 10.
    int readRows = 0;

    // Checks one row; an assertion that fails ends the row, not the table.
    auto check = [&] (const Row& row)
    {
        // Removing the last row's output means a row that writes nothing cannot be checked against
        // a stale file. The snapshot is taken after the input is written, so only files the tool
        // makes count as left behind.
        output.deleteFile();
        writeBytes (input, row.file);
        const auto before = folderContents (folder);

        // Everything is switched off, so rendered channel 0 is the decoded input and can be
        // compared without tolerance.
        auto arguments = passThrough;
        arguments.addArray ({ input.getFullPathName(), output.getFullPathName() });
        const auto result = runTool (arguments, 20000);
        ASSERT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, row.exitCode) << result.output;

        if (row.exitCode != 0)
        {
            // A refusal must be a single line that carries both the row's gist and the input's
            // path, and it must not leave even a partial output.
            EXPECT_EQ (result.lines().size(), 1) << result.output;
            EXPECT_TRUE (result.output.contains (row.messageContains)) << result.output;
            EXPECT_TRUE (result.output.contains (input.getFullPathName())) << result.output;
            EXPECT_EQ (folderContents (folder), before) << "nothing left behind";
            return;
        }

        if (row.messageContains != nullptr)
        {
            // A warning is allowed, but only as a single line, and the file is still rendered.
            EXPECT_EQ (result.lines().size(), 1) << result.output;
            EXPECT_TRUE (result.output.contains (row.messageContains)) << result.output;
        }
        else
        {
            // A well-formed but unusual layout must be read without any output at all.
            EXPECT_TRUE (result.output.isEmpty()) << result.output;
        }

        auto expected = row.expected;

        // The reference is decoded by readWav and removed straight away. Its decoded samples
        // become the expected channel 0.
        if (! row.reference.empty())
        {
            const auto reference = folder.getChildFile ("reference.wav");
            writeBytes (reference, row.reference);
            const auto decoded = readWav (reference);
            reference.deleteFile();
            ASSERT_EQ (decoded.getNumChannels(), 1);
            expected.assign (decoded.getReadPointer (0), decoded.getReadPointer (0) + decoded.getNumSamples());
        }

        const auto rendered = readWav (output);
        // The output is stereo, and only channel 0 is compared with the mono input.
        ASSERT_EQ (rendered.getNumChannels(), 2);
        ASSERT_EQ (rendered.getNumSamples(), (int) expected.size());
        // Without this, a row whose reference decoded to nothing would pass, because the loop
        // below would compare zero samples.
        ASSERT_FALSE (expected.empty());

        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (0, i), expected[(size_t) i]) << "sample " << i;

        ++readRows;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        check (row);
    }

    // Ten read rows are in the table, so a lower count means a read row ended early.
    EXPECT_EQ (readRows, 10);
}

TEST_F (RenderToolInput, refusesOutputsThatWouldDestroyAFileBeforeWritingAny)
{
    const auto input = folder.getChildFile ("bass.wav");
    // The input is 4800 frames of a constant 0.25 at 48 kHz, a tenth of a second in 16 bits.
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);
    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();

    const auto state = folder.getChildFile ("sound.state");
    {
        // A first, valid run makes a real state file for the --state rows to name. Its scratch
        // output is removed before the snapshot below.
        const auto made = runTool ({ in, folder.getChildFile ("scratch.wav").getFullPathName(), "--save-state", state.getFullPathName() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        folder.getChildFile ("scratch.wav").deleteFile();
    }

    // These are the ways one file can be named twice: a symbolic link, a hard link, and, further
    // down, a path through "..".
    const auto symlinkToInput = folder.getChildFile ("link.wav");
    ASSERT_EQ (::symlink (in.toRawUTF8(), symlinkToInput.getFullPathName().toRawUTF8()), 0);
    const auto hardLinkToInput = folder.getChildFile ("hard.wav");
    ASSERT_EQ (::link (in.toRawUTF8(), hardLinkToInput.getFullPathName().toRawUTF8()), 0);
    const auto subfolder = folder.getChildFile ("sub");
    ASSERT_TRUE (subfolder.createDirectory());
    // A copy with the input's base name in another folder. Rendered into one --out-dir, the two
    // would collide on one output name.
    const auto sameName = subfolder.getChildFile ("bass.wav");
    ASSERT_TRUE (input.copyFileTo (sameName));
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
    const auto existingOutput = folder.getChildFile ("existing.wav");
    // Used as the output in the rows that fail on another file. If the tool wrote the audio before
    // that check, this file's text would change and the snapshot would catch it.
    existingOutput.replaceWithText ("an earlier render");

    // A path whose folder does not exist.
    const auto missing = folder.getChildFile ("missing/file").getFullPathName();
    // This --out-dir does not exist yet; the refusal must come before the tool creates it, or the
    // snapshot would differ.
    const auto rendered = folder.getChildFile ("rendered").getFullPathName();

    struct Row
    {
        const char* name;
        juce::StringArray arguments;
        const char* messageContains;
    };

    // Every row must fail with exit code 1 and a single line containing its gist. /dev/zero never
    // ends, so that row passes only if the tool stops reading at a size limit.
    const Row rows[] = {
        { "the output is the input", { in, in }, "is the input" },
        { "the output is the input through a symbolic link", { in, symlinkToInput.getFullPathName() }, "is the input" },
        { "the output is a hard link to the input", { in, hardLinkToInput.getFullPathName() }, "is the input" },
        { "the output is the input by another path", { in, folder.getChildFile ("sub").getFullPathName() + "/../bass.wav" }, "is the input" },
        { "--out-dir is the input's folder", { "--out-dir", folder.getFullPathName(), in }, "is the input" },
        { "--save-state is the output", { in, out, "--save-state", out }, "the output and --save-state are the same file" },
        { "--readouts is the output", { in, out, "--readouts", out }, "the output and --readouts are the same file" },
        { "--readouts is --save-state", { in, out, "--readouts", existingOutput.getFullPathName(), "--save-state", existingOutput.getFullPathName() }, "--readouts and --save-state are the same file" },
        { "the output is the --state file", { in, state.getFullPathName(), "--state", state.getFullPathName() }, "is the state file given to --state" },
        { "--readouts is the --state file", { in, out, "--state", state.getFullPathName(), "--readouts", state.getFullPathName() }, "is the state file given to --state" },
        { "the output is a folder", { in, subfolder.getFullPathName() }, "exists and is not a regular file" },
        { "the output is a pipe", { in, pipe.getFullPathName() }, "exists and is not a regular file" },
        { "--save-state is a folder", { in, out, "--save-state", subfolder.getFullPathName() }, "exists and is not a regular file" },
        { "--save-state in a missing folder", { in, existingOutput.getFullPathName(), "--save-state", missing }, "cannot write" },
        { "--readouts in a missing folder", { in, existingOutput.getFullPathName(), "--readouts", missing }, "cannot write" },
        { "two inputs of one name into --out-dir", { "--out-dir", rendered, in, sameName.getFullPathName() }, "are the same file" },
        { "--state is a folder", { in, out, "--state", subfolder.getFullPathName() }, "cannot read the state file" },
        { "--state is a device that never ends", { in, out, "--state", "/dev/zero" }, "larger than 64 KiB" },
    };

    // One snapshot is shared by all rows. A row that writes anything also makes every later row
    // fail its comparison.
    const auto before = folderContents (folder);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The tool is run with a timeout of 20000, so a tool that blocks on the pipe row is
        // reported and the test does not hang.
        const auto result = runTool (row.arguments, 20000);
        ASSERT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.lines().size(), 1) << result.output;
        EXPECT_TRUE (result.output.contains (row.messageContains)) << result.output;
        EXPECT_EQ (folderContents (folder), before) << "nothing written";
    }
}

TEST_F (RenderToolInput, aFileThatCannotBeWrittenOrReadIsRefusedForWhatIsWrongWithIt)
{
    const auto input = folder.getChildFile ("bass.wav");
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);
    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();
    const auto state = folder.getChildFile ("sound.state");
    const auto readouts = folder.getChildFile ("readouts.jsonl");
    const auto subfolder = folder.getChildFile ("sub");
    ASSERT_TRUE (subfolder.createDirectory());

    // Each file is written beside its target first, under a name of its own; something else
    // already there is not the tool's to write into or remove.
    const auto temporaryOf = [] (const juce::File& file)
    { return AtomicFileWriter::temporaryFileFor (file).getFullPathName(); };

    struct Row
    {
        const char* name;
        // Places something at the temporary name before the run. A false result stops the test at
        // the ASSERT_TRUE below.
        std::function<bool()> arrange;
        juce::StringArray arguments;
        // The whole line after the tool's name, compared exactly.
        juce::String message;
    };

    std::vector<Row> rows {
        { "the output's temporary name is a folder", [&]
          { return juce::File (temporaryOf (output)).createDirectory().wasOk(); },
          { in, out },
          "cannot write " + out + ": the temporary file " + temporaryOf (output) + " is a folder" },
        { "--save-state's temporary name is a folder", [&]
          { return juce::File (temporaryOf (state)).createDirectory().wasOk(); },
          { in, out, "--save-state", state.getFullPathName() },
          "cannot write " + state.getFullPathName() + ": the temporary file " + temporaryOf (state) + " is a folder" },
        // Opened for writing, a pipe would wait for a reader for ever.
        { "--save-state's temporary name is a pipe", [&]
          { return ::mkfifo (temporaryOf (state).toRawUTF8(), 0644) == 0; },
          { in, out, "--save-state", state.getFullPathName() },
          "cannot write " + state.getFullPathName() + ": the temporary file " + temporaryOf (state) + " exists and is not a regular file" },
        { "--state is a folder", []
          { return true; },
          { in, out, "--state", subfolder.getFullPathName() },
          "cannot read the state file " + subfolder.getFullPathName() + ": it is a folder" },
        { "--state does not exist", []
          { return true; },
          { in, out, "--state", folder.getChildFile ("missing.state").getFullPathName() },
          "cannot read the state file " + folder.getChildFile ("missing.state").getFullPathName() + ": No such file or directory" },
    };

    // A device takes what is written and fails the checks after it; only root makes one.
    if (::geteuid() == 0)
        rows.push_back ({ "--readouts' temporary name is a device", [&]
                          { return ::mknod (temporaryOf (readouts).toRawUTF8(), S_IFCHR | 0644, ::makedev (1, 3)) == 0; },
                          { in, out, "--readouts", readouts.getFullPathName() },
                          "cannot write " + readouts.getFullPathName() + ": the temporary file " + temporaryOf (readouts) + " exists and is not a regular file" });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // This ASSERT sits in the test body, not in a lambda as in the first test, so a failed
        // arrangement ends the remaining rows as well.
        ASSERT_TRUE (row.arrange());
        // Taken after the arrangement, so the planted folder, pipe or device is part of what must
        // still be there.
        const auto before = folderContents (folder);

        const auto result = runTool (row.arguments, 20000);
        ASSERT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.lines().size(), 1) << result.output;
        // The line must be exactly the tool's name, a colon and the message, with nothing after
        // it.
        EXPECT_EQ (result.lines()[0], "orvane-deepcut-render: " + row.message);
        EXPECT_EQ (folderContents (folder), before) << "what was there is left as it was, and nothing written";

        // Clears the planted temporaries of all three targets before the next row. ::remove
        // deletes an empty folder as well as a file, pipe or device.
        for (const auto& file : { output, state, readouts })
            ::remove (temporaryOf (file).toRawUTF8());
    }
}

TEST_F (RenderToolInput, aStateFromAPipeIsReadNoFurtherThanTheLargestStateCouldBe)
{
    const auto input = folder.getChildFile ("bass.wav");
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);
    const auto pipe = folder.getChildFile ("state-pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    // A writer that never stops: it ends when the tool closes the pipe.
    std::atomic<long long> written { 0 };
    std::thread writer ([&]
                        {
                            // Opening a pipe for writing blocks until the tool opens it for
                            // reading.
                            const auto descriptor = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
                            if (descriptor < 0)
                                return;
                            const std::vector<char> junk (65536, 'x');
                            for (;;)
                            {
                                // Once the tool closes its end, write fails with EPIPE instead of
                                // raising SIGPIPE, because SIGPIPE is ignored below. That failure
                                // is the only way out of the loop.
                                const auto sent = ::write (descriptor, junk.data(), junk.size());
                                if (sent <= 0)
                                    break;
                                written += sent;
                            }
                            ::close (descriptor); });

    // The setting is process-wide and stays in force for the tests that run after this one.
    std::signal (SIGPIPE, SIG_IGN);
    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--state", pipe.getFullPathName() }, 20000);
    // The writer ends only after the tool has closed the pipe, so the join follows the tool's
    // exit.
    writer.join();

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("larger than 64 KiB")) << result.output;
    EXPECT_FALSE (output.exists());
    // A reader capped at 64 KiB lets the writer get its 64 KiB in plus a pipe's buffer. A tool
    // that read to the end would keep taking data until its timeout, far past 4 MiB.
    EXPECT_LT (written.load(), 4 * 1024 * 1024) << "the pipe's buffer, not what the writer could send";
}

TEST_F (RenderToolInput, aRenderWritesAsItGoesAndAnInterruptedOneLeavesTheOldFilesAsTheyWere)
{
    // Ten minutes of audio: a render that is still running when it is interrupted.
    const auto input = folder.getChildFile ("long.wav");
    // That is 10 × 60 × 48000 frames of 2 bytes, or 57,600,000 bytes of zeros, far more than can
    // be rendered before the signal arrives.
    writeSparseWav (input, 1, 48000, 10ull * 60 * 48000 * 2);
    const auto readouts = folder.getChildFile ("readouts.jsonl");

    // Each signal gets a fresh render, with the old output restored and no readouts file.
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE ("signal " + juce::String (signalNumber));
        // The old output's text, which must survive the interruption. Readouts are deleted so
        // their absence afterwards shows that no readouts file appeared.
        output.replaceWithText ("an earlier render");
        readouts.deleteFile();

        Process render ({ input.getFullPathName(), output.getFullPathName(), "--readouts", readouts.getFullPathName() });
        ASSERT_TRUE (render.started());

        // Both files reach the disk while the render runs, not at its end.
        const auto audioTemporary = AtomicFileWriter::temporaryFileFor (output);
        const auto readoutsTemporary = AtomicFileWriter::temporaryFileFor (readouts);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        // Polls every 5 ms, for at most 20 seconds, until both temporaries hold bytes. This proves
        // the render writes while running and not only at its end.
        while ((audioTemporary.getSize() == 0 || readoutsTemporary.getSize() == 0) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        EXPECT_GT (audioTemporary.getSize(), 0);
        EXPECT_GT (readoutsTemporary.getSize(), 0);

        // Sent while both temporaries are growing, so the tool has partly written files to clean
        // up.
        render.sendSignal (signalNumber);
        const auto result = render.wait (20000);

        // The tool must die of the signal it was sent, not exit with a code, after removing both
        // temporaries and renaming nothing.
        EXPECT_EQ (result.signal, signalNumber) << result.output;
        EXPECT_FALSE (audioTemporary.exists());
        EXPECT_FALSE (readoutsTemporary.exists());
        EXPECT_EQ (output.loadFileAsString(), "an earlier render");
        EXPECT_FALSE (readouts.exists());
    }
}

TEST_F (RenderToolInput, aRenderThatRunsOutOfRoomKeepsEveryOldFile)
{
    // A limit on the size of the files the tool may write (as ulimit -f sets) fails its writes as
    // a full disk would, after the small state has been written and before the audio is: nothing
    // is replaced, since every output is finished before any is renamed.
    const auto input = folder.getChildFile ("bass.wav");
    // The output would be 48000 stereo frames of 4-byte samples, 384,000 bytes, against the
    // 65,536-byte limit set below.
    writeWav (input, { std::vector<float> (48000, 0.25f) }, 48000.0, 16);
    const auto state = folder.getChildFile ("sound.state");
    const auto readouts = folder.getChildFile ("readouts.jsonl");

    // Each of the three targets already exists with known text, so any rename would show in the
    // snapshot.
    for (const auto& file : { output, state, readouts })
        file.replaceWithText ("from before");

    const auto before = folderContents (folder);

    // The limit is set on the test process so the child inherits it when started. It is restored
    // right after the start, so the test's own later writes are not limited.
    rlimit original {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = 64 * 1024; // the 384 KB of audio do not fit
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

    Process render ({ input.getFullPathName(), output.getFullPathName(), "--save-state", state.getFullPathName(), "--readouts", readouts.getFullPathName() });
    ::setrlimit (RLIMIT_FSIZE, &original);
    const auto result = render.wait();

    // The tool must report the write error in one line and exit, not leave a half-written output.
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_EQ (result.lines().size(), 1) << result.output;
    // "File too large" is the system's text for the error a write past the file size limit
    // returns.
    EXPECT_TRUE (result.output.contains ("cannot write " + output.getFullPathName() + ": File too large")) << result.output;
    // Everything compares equal to before, so the state and readouts written before the failure
    // were never renamed over the old files.
    EXPECT_EQ (folderContents (folder), before);
}

TEST_F (RenderToolInput, anOutputThatIsALinkIsWrittenThroughIt)
{
    const auto input = folder.getChildFile ("bass.wav");
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);
    // create makes the renders folder as well as an empty take.wav for the link to point at.
    const auto target = folder.getChildFile ("renders").getChildFile ("take.wav");
    ASSERT_TRUE (target.create().wasOk());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), output.getFullPathName().toRawUTF8()), 0);

    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The output must be replaced through the link; the link itself must not be swapped for a
    // regular file.
    EXPECT_TRUE (output.isSymbolicLink()) << "the link is kept";
    EXPECT_EQ (readWav (target).getNumSamples(), 4800) << "the file it points to is replaced";
}

TEST_F (RenderToolInput, anOutputLinkToANameThatIsNotUtf8IsRefusedWithItsNameShown)
{
    // A link's target is any bytes; JUCE's conversion of malformed ones writes past its buffer.
    const auto input = folder.getChildFile ("bass.wav");
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);
    // The target's name holds two bytes that are not valid UTF-8. The tool must show each of them
    // as a question mark in its message.
    const auto target = folder.getFullPathName().toStdString() + "/take\xC0\x80.wav";
    ASSERT_EQ (::symlink (target.c_str(), output.getFullPathName().toRawUTF8()), 0);
    // Taken after the link exists, so the only change allowed is none at all.
    const auto before = folderContents (folder);

    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName() });

    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_EQ (result.lines().size(), 1) << result.output;
    EXPECT_TRUE (result.output.contains ("not UTF-8 text (" + folder.getFullPathName() + "/take??.wav)")) << result.output;
    EXPECT_EQ (folderContents (folder), before);
}

TEST_F (RenderToolInput, aLinkThatAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    // In a folder that is sticky and writable by everyone (/tmp), anyone may make a link under
    // the name a render is about to write, and point it at a file of the user who runs it. The
    // tool follows such a link only when it belongs to that user or to the folder's owner, as the
    // kernel does with fs.protected_symlinks on (the tool cannot count on it being on).
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user takes root";

    // A user other than root and the test's own user, used to own the planted links.
    constexpr uid_t otherUser = 65534; // nobody
    const auto me = ::geteuid();
    const auto input = folder.getChildFile ("bass.wav");
    writeWav (input, { std::vector<float> (4800, 0.25f) }, 48000.0, 16);

    struct Row
    {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t linkOwner;
        bool linkIsAFolderOnTheWay; // the link names the folder the output is in, not the output
        const char* option; // the option the link is given to; the output itself when nullptr
        // True when the tool must write through the link, replacing the file it points at.
        bool followed;
    };

    // The first four rows, links of another user in a sticky, world-writable folder of the test's
    // user, are refused. The rest are followed because the link's owner is the user, the link's
    // owner is the folder's owner, the folder is not sticky, or the folder is not writable by
    // others.
    const Row rows[] = {
        { "another user's link as the output", me, 01777, otherUser, false, nullptr, false },
        { "another user's link as --save-state", me, 01777, otherUser, false, "--save-state", false },
        { "another user's link as --readouts", me, 01777, otherUser, false, "--readouts", false },
        { "another user's link to the folder the output is in", me, 01777, otherUser, true, nullptr, false },
        { "a link of the user running the tool", me, 01777, me, false, nullptr, true },
        { "a link of the shared folder's owner", otherUser, 01777, otherUser, false, nullptr, true },
        { "another user's link in a folder that is not sticky", me, 0777, otherUser, false, nullptr, true },
        { "another user's link in a sticky folder only its owner writes to", me, 01755, otherUser, false, nullptr, true },
    };

    // refused counts the rows that took the refusal path, checked against the four such rows at
    // the end.
    int rowNumber = 0, refused = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row gets its own folder, so its links and snapshot are not mixed with another
        // row's.
        const auto rowFolder = folder.getChildFile ("row " + juce::String (++rowNumber));
        const auto shared = rowFolder.getChildFile ("shared");
        const auto kept = rowFolder.getChildFile ("kept");
        const auto target = kept.getChildFile ("take");
        ASSERT_TRUE (shared.createDirectory());
        ASSERT_TRUE (kept.createDirectory());
        // A group of -1 leaves the folder's group as it was; only the owner changes.
        ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), row.folderOwner, (gid_t) -1), 0);
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), row.folderMode), 0);
        ASSERT_TRUE (target.replaceWithText ("an earlier take"));

        // When the link names a folder, it is called renders and points at kept, and the output
        // path goes through it to kept/take. Otherwise the link is take itself and points at the
        // target file.
        const auto link = shared.getChildFile (row.linkIsAFolderOnTheWay ? "renders" : "take");
        const auto path = row.linkIsAFolderOnTheWay ? link.getChildFile ("take") : link;
        const auto pointsAt = row.linkIsAFolderOnTheWay ? kept : target;
        ASSERT_EQ (::symlink (pointsAt.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        // lchown changes the owner of the link itself, not of the file it points to.
        ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), row.linkOwner, (gid_t) -1), 0);

        juce::StringArray arguments { input.getFullPathName() };

        // For option rows, a real out.wav in the row folder is the output, and the link path is
        // given to the option instead.
        if (row.option == nullptr)
            arguments.add (path.getFullPathName());
        else
            arguments.addArray ({ rowFolder.getChildFile ("out.wav").getFullPathName(), row.option, path.getFullPathName() });

        const auto before = folderContents (rowFolder);
        const auto result = runTool (arguments);
        EXPECT_TRUE (link.isSymbolicLink()) << "the link is kept";

        if (row.followed)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            // The 4800-frame render has replaced the earlier take's text.
            EXPECT_EQ (readWav (target).getNumSamples(), 4800) << "the file it points to is replaced";
        }
        else
        {
            ++refused;
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_EQ (result.lines().size(), 1) << result.output;
            // The message must name both the link and the shared folder it sits in.
            EXPECT_TRUE (result.output.contains (link.getFullPathName() + " is a link in " + shared.getFullPathName())) << result.output;
            EXPECT_TRUE (result.output.contains ("refusing to follow it")) << result.output;
            EXPECT_EQ (target.loadFileAsString(), "an earlier take");
            EXPECT_EQ (folderContents (rowFolder), before) << "nothing written";
        }
    }

    // Four refusals confirm that every row meant to be refused reached that branch.
    EXPECT_EQ (refused, 4);
}

TEST_F (RenderToolInput, aLongRenderTakesNoMoreMemoryThanAShortOne)
{
    // Ten seconds and twenty minutes at 8 kHz: held in memory, the long one's stereo output alone
    // would take 77 MB more.
    const auto shortInput = folder.getChildFile ("short.wav");
    const auto longInput = folder.getChildFile ("long.wav");
    // The short input is 80,000 frames and the long one 9,600,000. Held as stereo 4-byte samples,
    // the long output alone would be 76.8 MB.
    writeSparseWav (shortInput, 1, 8000, 10ull * 8000 * 2);
    writeSparseWav (longInput, 1, 8000, 20ull * 60 * 8000 * 2);

    const auto shortRun = runTool ({ shortInput.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (shortRun.exitCode, 0) << shortRun.output;
    // The long render gets a limit of 120000 instead of the 20000 used elsewhere.
    const auto longRun = runTool ({ longInput.getFullPathName(), output.getFullPathName() }, 120000);
    ASSERT_EQ (longRun.exitCode, 0) << longRun.output;

    // The output left here is the long run's, which overwrote the short one's.
    EXPECT_EQ (readWav (output).getNumSamples(), 20 * 60 * 8000);
    // A zero reading for the short run would make the difference below meaningless.
    EXPECT_GT (shortRun.maximumResidentKiB, 0);
    // The long run may use at most 16 MiB more than the short run, far below the 77 MB that
    // holding its output in memory would take.
    EXPECT_LT (longRun.maximumResidentKiB - shortRun.maximumResidentKiB, 16 * 1024)
        << shortRun.maximumResidentKiB << " KiB against " << longRun.maximumResidentKiB << " KiB";
}
