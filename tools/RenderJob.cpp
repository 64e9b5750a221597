#include "tools/RenderJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{
// The readouts go to the disk in pieces about this large, not line by line.
constexpr size_t readoutsFlushBytes = 64 * 1024;
constexpr int outputChannels = 2;
constexpr int outputBits = 32;

void appendReadoutLine (std::string& text, const ChannelStripReadOuts& readOuts, double timeSeconds)
{
    char line[256];
    std::snprintf (line,
                   sizeof (line),
                   "{\"time\":%.9g,\"inputLevelDb\":%.9g,\"compressorInputLevelDb\":%.9g,\"gainReductionDb\":%.9g,"
                   "\"tunerFrequencyHz\":%.9g,\"latencyMs\":%.9g}\n",
                   timeSeconds,
                   (double) readOuts.inputLevelDb.load(),
                   (double) readOuts.compressorInputLevelDb.load(),
                   (double) readOuts.gainReductionDb.load(),
                   (double) readOuts.tunerFrequencyHz.load(),
                   readOuts.latencyMs.load());
    text += line;
}
} // namespace

RenderJob::RenderJob (std::unique_ptr<WavInput> input, const juce::File& output, const juce::File& readouts, const Setup& jobSetup)
    : wav (std::move (input)), setup (jobSetup), audioOutput (output)
{
    if (readouts != juce::File())
        readoutsOutput.emplace (readouts);

    processor.setStateInformation (setup.state.getData(), (int) setup.state.getSize());

    // Played exactly as the app's engine plays it.
    driver.prepare (wav->sampleRate(), setup.blockSize);

    // What the processor reports for these settings: the down-tune engine's delay while it is on.
    if (setup.align)
        alignment = processor.getLatencySamples();

    // The first sample at or after each change's time. A time written in decimals names a sample
    // exactly (0.1 s at 44.1 kHz is sample 4410), which its product in binary may overshoot by
    // a hair: a millionth of a sample is forgiven.
    constexpr double forgivenSamples = 1.0e-6;

    // A change at or after the end lands nowhere.
    const auto end = framesToProcess();

    for (const auto& change : setup.changes)
    {
        const auto frame = std::ceil (change.seconds * wav->sampleRate() - forgivenSamples);
        changeFrames.push_back (frame < (double) end ? (juce::int64) frame : end);
    }

    order.resize (changeFrames.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [this] (size_t a, size_t b)
                      { return changeFrames[a] < changeFrames[b]; });
}

void RenderJob::apply (const Change& change)
{
    if (change.spec != nullptr)
        processor.parameters.setRealValue (change.spec->id, change.value);
    else
        processor.parameters.restoreState (change.preset.getData(), (int) change.preset.getSize());
}

RenderJob::~RenderJob() = default;

juce::int64 RenderJob::framesToProcess() const noexcept
{
    return wav->numFrames() + alignment;
}

void RenderJob::render()
{
    const auto sampleRate = wav->sampleRate();
    const auto blockSize = setup.blockSize;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        // The WAV writer owns the stream it is given and completes the header when destroyed,
        // before the file is finished.
        auto stream = audioOutput.writer().releaseStream();
        writer.reset (format.createWriterFor (stream.get(), sampleRate, outputChannels, outputBits, {}, 0));

        if (writer == nullptr)
            throw audioOutput.writeFailed();

        stream.release();
    }

    const auto inputFrames = wav->numFrames();
    const auto total = inputFrames + alignment;
    std::vector<float> block ((size_t) blockSize);

    auto nextChange = order.begin();

    // The input, then `alignment` samples of silence that bring out the tail; the first
    // `alignment` processed samples, the latency, are not written. A block ends where a change
    // lands, so that it lands on its own sample.
    for (juce::int64 start = 0; start < total;)
    {
        for (; nextChange != order.end() && changeFrames[*nextChange] <= start; ++nextChange)
            apply (setup.changes[*nextChange]);

        auto end = std::min<juce::int64> (start + blockSize, total);

        if (nextChange != order.end())
            end = std::min (end, changeFrames[*nextChange]);

        const auto numSamples = (int) (end - start);
        const auto fromFile = (int) juce::jlimit<juce::int64> (0, numSamples, inputFrames - start);

        wav->readNext (setup.inputChannel, block.data(), fromFile);
        std::fill (block.begin() + fromFile, block.begin() + numSamples, 0.0f);

        const auto& rendered = driver.process (block.data(), numSamples);
        const auto skipped = (int) juce::jlimit<juce::int64> (0, numSamples, alignment - start);

        if (skipped < numSamples && ! writer->writeFromAudioSampleBuffer (rendered, skipped, numSamples - skipped))
            throw audioOutput.writeFailed();

        if (readoutsOutput.has_value())
        {
            appendReadoutLine (readoutsPending, processor.readOuts(), (double) start / sampleRate);

            if (readoutsPending.size() >= readoutsFlushBytes)
                flushReadouts();
        }

        processed.store (end, std::memory_order_relaxed);
        start = end;
    }

    writer.reset();
    audioOutput.finish();

    if (readoutsOutput.has_value())
    {
        flushReadouts();
        readoutsOutput->finish();
    }
}

void RenderJob::flushReadouts()
{
    if (! readoutsOutput->writer().getStream().write (readoutsPending.data(), readoutsPending.size()))
        throw readoutsOutput->writeFailed();

    readoutsPending.clear();
}

void RenderJob::commit()
{
    audioOutput.commit();

    if (readoutsOutput.has_value())
        readoutsOutput->commit();
}
