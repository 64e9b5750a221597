// The pitch shifters' cost beside peer libraries doing the same job (one semitone down, mono,
// 48 kHz, 256-sample real-time blocks), and the spectral shifter's 640-point transform beside
// FFTW's real transform of the same length. Everything runs side by side in one program, so
// the ratios printed at the end hold even on a busy machine. Each comparison is compiled only
// where its library was found. The spectral shifter also plays the chain's bass line, whose
// decaying partials leave most bands quiet. Last, the single-note engine's dearest block at
// 96 kHz.

#include "BassLine.h"
#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/MonoPitchShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"

#include <benchmark/benchmark.h>

#if DEEPCUT_BENCH_RUBBERBAND
    #include <rubberband/RubberBandStretcher.h>
#endif

#if DEEPCUT_BENCH_SOUNDTOUCH
    #include <soundtouch/SoundTouch.h>
#endif

#if DEEPCUT_BENCH_FFTW
    #include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double blocksPerSecond = sampleRate / blockSize;
constexpr int fftLength = 640;
constexpr double twoPi = 6.283185307179586476925286766559;

// The same factor the processor passes; the peer libraries take it in double precision.
const double semitoneDown = static_cast<double> (Transposition::semitoneDownFactor);

const char* const minimumStatistic = "min";

const char* const shifterName = "pitch shift/Deepcut SpectralPitchShifter";
const char* const shifterBassLineName = "pitch shift/Deepcut SpectralPitchShifter, bass line";
const char* const monoName = "pitch shift/Deepcut MonoPitchShifter";
const char* const rubberBandR2Name = "pitch shift/Rubber Band R2 (faster), real-time";
const char* const rubberBandR3Name = "pitch shift/Rubber Band R3 (finer), real-time";
const char* const soundTouchName = "pitch shift/SoundTouch";
const char* const halfBinName = "640-point real FFT/HalfBinRealFft forward";
const char* const fftwName = "640-point real FFT/FFTW r2c, FFTW_MEASURE";

// A signal looped block by block.
class LoopedSignal final
{
public:
    explicit LoopedSignal (std::vector<float> signal)
        : samples (std::move (signal))
    {
    }

    const float* nextBlock() noexcept
    {
        if (position + blockSize > samples.size())
            position = 0;

        const float* block = samples.data() + position;
        position += blockSize;
        return block;
    }

private:
    std::vector<float> samples;
    std::size_t position = 0;
};

// One second of something bass-like: a 55 Hz (A1) tone with harmonics falling off at 1/n, and a
// little noise so that no engine can take a silent shortcut.
std::vector<float> steadyBassTone()
{
    std::vector<float> samples (static_cast<std::size_t> (sampleRate));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    constexpr double fundamental = 55.0;
    constexpr int harmonics = 12;

    for (std::size_t n = 0; n < samples.size(); ++n)
    {
        double value = 0.0;

        for (int h = 1; h <= harmonics; ++h)
            value += std::sin (twoPi * fundamental * h * static_cast<double> (n) / sampleRate) / h;

        samples[n] = static_cast<float> (0.25 * value) + noise (random);
    }

    return samples;
}

class BassLoop final
{
public:
    const float* nextBlock() noexcept { return signal.nextBlock(); }

private:
    LoopedSignal signal { steadyBassTone() };
};

// The chain's bass line, five notes of half a second, looped.
constexpr int bassLineSeconds = 5;

void benchShifterOnBassLine (benchmark::State& state)
{
    SpectralPitchShifter shifter;
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    LoopedSignal source (bassLine (bassLineSeconds * static_cast<int> (sampleRate), sampleRate));
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        shifter.process (source.nextBlock(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}

void benchShifter (benchmark::State& state)
{
    SpectralPitchShifter shifter;
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    BassLoop source;
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        shifter.process (source.nextBlock(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}

// The single-note engine on the same loop: its period searches, joins and attack detection all
// run, a join about every 15 000 samples at 55 Hz.
void benchMono (benchmark::State& state)
{
    MonoPitchShifter shifter;
    shifter.prepare (sampleRate);
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    BassLoop source;
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        shifter.process (source.nextBlock(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}

#if DEEPCUT_BENCH_RUBBERBAND
void benchRubberBand (benchmark::State& state, RubberBand::RubberBandStretcher::Options engine)
{
    using Stretcher = RubberBand::RubberBandStretcher;
    Stretcher stretcher (static_cast<std::size_t> (sampleRate), 1, Stretcher::OptionProcessRealTime | engine, 1.0, semitoneDown);
    stretcher.setMaxProcessSize (blockSize);
    BassLoop source;
    std::vector<float> output (4 * blockSize);

    for (auto _ : state)
    {
        const float* inputs[] = { source.nextBlock() };
        stretcher.process (inputs, blockSize, false);

        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* outputs[] = { output.data() };
            stretcher.retrieve (outputs, std::min (static_cast<std::size_t> (available), output.size()));
        }

        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}
#endif

#if DEEPCUT_BENCH_SOUNDTOUCH
void benchSoundTouch (benchmark::State& state)
{
    soundtouch::SoundTouch soundTouch;
    soundTouch.setSampleRate (static_cast<unsigned int> (sampleRate));
    soundTouch.setChannels (1);
    soundTouch.setPitchSemiTones (-1);
    BassLoop source;
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        soundTouch.putSamples (source.nextBlock(), blockSize);

        while (soundTouch.receiveSamples (output.data(), blockSize) > 0)
            benchmark::DoNotOptimize (output.data());

        benchmark::ClobberMemory();
    }
}
#endif

std::vector<float> randomFrame()
{
    std::mt19937 random (2);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame (fftLength);

    for (auto& sample : frame)
        sample = uniform (random);

    return frame;
}

void benchHalfBinRealFft (benchmark::State& state)
{
    HalfBinRealFft fft;
    fft.setSize (fftLength);
    const auto frame = randomFrame();
    std::vector<ComplexFloat> bins (fftLength / 2);

    for (auto _ : state)
    {
        fft.forward (frame.data(), bins.data());
        benchmark::DoNotOptimize (bins.data());
        benchmark::ClobberMemory();
    }
}

#if DEEPCUT_BENCH_FFTW
void benchFftw (benchmark::State& state)
{
    float* input = fftwf_alloc_real (fftLength);
    fftwf_complex* output = fftwf_alloc_complex (fftLength / 2 + 1);

    // Planned once, with measurement, before the input is filled (planning overwrites it).
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (fftLength, input, output, FFTW_MEASURE);
    const auto frame = randomFrame();
    std::copy (frame.begin(), frame.end(), input);

    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (output);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (plan);
    fftwf_free (output);
    fftwf_free (input);
}
#endif

// Prints the usual console table and keeps, for each benchmark, the lowest CPU time per
// iteration over its repetitions: the machine may be shared, and the least disturbed
// repetition is the fairest figure for every engine alike.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            // Single runs, or the "min" statistic when only aggregates are shown.
            const bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == minimumStatistic;

            if (! usable || run.error_occurred || run.iterations == 0)
                continue;

            const double seconds = run.cpu_accumulated_time / static_cast<double> (run.iterations);
            const auto& name = run.run_name.function_name;
            const auto found = secondsPerIteration.find (name);

            if (found == secondsPerIteration.end() || seconds < found->second)
                secondsPerIteration[name] = seconds;
        }
    }

    // Seconds per iteration, or a negative number when the benchmark did not run.
    double lookup (const std::string& name) const
    {
        const auto found = secondsPerIteration.find (name);
        return found == secondsPerIteration.end() ? -1.0 : found->second;
    }

private:
    std::map<std::string, double> secondsPerIteration;
};

void printShifterRow (const RatioReporter& reporter, const char* name, const char* label, double shifterCost)
{
    const double perBlock = reporter.lookup (name);

    if (perBlock < 0.0)
    {
        std::printf ("  %-34s not measured (library not built in, or filtered out)\n", label);
        return;
    }

    const double microsecondsPerSecond = perBlock * blocksPerSecond * 1e6;
    std::printf ("  %-34s %10.1f us per second of audio (%.2f %% of one core)", label, microsecondsPerSecond, microsecondsPerSecond / 1e4);

    if (shifterCost > 0.0 && std::string (name) != shifterName && std::string (name) != shifterBassLineName)
        std::printf ("  -> shifter %.1fx cheaper", microsecondsPerSecond / shifterCost);

    std::printf ("\n");
}

void printSummary (const RatioReporter& reporter)
{
    const double shifterPerBlock = reporter.lookup (shifterName);
    const double shifterCost = shifterPerBlock < 0.0 ? -1.0 : shifterPerBlock * blocksPerSecond * 1e6;

    std::printf ("\nPitch shift one semitone down, mono, 48 kHz, %d-sample blocks (CPU time):\n", blockSize);
    printShifterRow (reporter, shifterName, "Deepcut SpectralPitchShifter", shifterCost);
    printShifterRow (reporter, shifterBassLineName, "  the same, on the chain's bass line", shifterCost);
    printShifterRow (reporter, rubberBandR2Name, "Rubber Band R2 (faster), real-time", shifterCost);
    printShifterRow (reporter, rubberBandR3Name, "Rubber Band R3 (finer), real-time", shifterCost);
    printShifterRow (reporter, soundTouchName, "SoundTouch", shifterCost);

    const double rubberBandR2 = reporter.lookup (rubberBandR2Name);

    if (shifterPerBlock > 0.0 && rubberBandR2 > 0.0)
    {
        const double ratio = rubberBandR2 / shifterPerBlock;
        std::printf ("  shifter vs Rubber Band R2: %.1fx cheaper (floor 4x: %s)\n", ratio, ratio >= 4.0 ? "met" : "NOT MET");
    }

    const double mono = reporter.lookup (monoName);

    if (mono > 0.0)
    {
        std::printf ("\nSingle-note engine, same job:\n");
        std::printf ("  %-34s %10.1f us per second of audio (%.2f %% of one core)\n", "Deepcut MonoPitchShifter", mono * blocksPerSecond * 1e6, mono * blocksPerSecond * 1e2);

        // Each peer's cost over the single-note engine's: above 1, the engine is cheaper.
        const auto printRatio = [&] (const char* name, const char* label, const char* verdict)
        {
            const double peer = reporter.lookup (name);

            if (peer > 0.0)
                std::printf ("  %-34s %10.2fx the engine's cost%s\n", label, peer / mono, verdict == nullptr ? "" : (peer >= mono ? verdict : " NOT MET"));
        };

        printRatio (shifterName, "Deepcut SpectralPitchShifter", " (floor 1x: met)");
        printRatio (soundTouchName, "SoundTouch", " (goal 1x: met)");
        printRatio (rubberBandR2Name, "Rubber Band R2 (faster), real-time", nullptr);
        printRatio (rubberBandR3Name, "Rubber Band R3 (finer), real-time", nullptr);
    }

    const double halfBin = reporter.lookup (halfBinName);
    const double fftw = reporter.lookup (fftwName);

    std::printf ("\n640-point real transform, forward:\n");

    if (halfBin > 0.0)
        std::printf ("  %-34s %10.1f ns\n", "HalfBinRealFft", halfBin * 1e9);

    if (fftw > 0.0)
        std::printf ("  %-34s %10.1f ns\n", "FFTW r2c (FFTW_MEASURE)", fftw * 1e9);

    if (halfBin > 0.0 && fftw > 0.0)
    {
        const double ratio = halfBin / fftw;
        std::printf ("  HalfBinRealFft vs FFTW: %.2fx FFTW's time (floor within 2x: %s)\n", ratio, ratio <= 2.0 ? "met" : "NOT MET");
    }
}

// The single-note engine's dearest 64-sample block at 96 kHz, where a block lasts 667 us. Its
// period searches run a slice per analysis sample, so that no block carries a whole search;
// this shows it on eleven seconds of bass: plucks from B0 to G3, each over the last one's
// ringing, then noise (no period: the fallback jumps) and silence. The engine does the same
// work in every run, so each block's time is the least over five runs: what another process
// or an interrupt added to one run drops out.
void printWorstBlock()
{
    constexpr double rate = 96000.0;
    constexpr int block = 64;
    constexpr int runs = 5;
    constexpr double notesHz[] = { 30.87, 41.2, 55.0, 73.42, 98.0, 196.0, 61.74, 30.87 };
    constexpr double noteSeconds = 1.2;
    constexpr int harmonics = 12;
    // As the tests' plucked notes: the fundamental dies away over 1.2 s, each harmonic above
    // it faster by 35 % of that rate.
    constexpr double fundamentalDecaySeconds = 1.2;
    constexpr double decayGrowthPerHarmonic = 0.35;
    constexpr double level = 0.3;

    // Each note rings on under the next one, and stops when the one after that starts.
    const auto noteLength = static_cast<std::size_t> (noteSeconds * rate);
    std::vector<float> input (std::size (notesHz) * noteLength, 0.0f);

    for (std::size_t note = 0; note < std::size (notesHz); ++note)
    {
        const auto start = note * noteLength;

        for (std::size_t i = start; i < std::min (input.size(), start + 2 * noteLength); ++i)
        {
            const double t = static_cast<double> (i - start) / rate;
            double value = 0.0;

            for (int k = 1; k <= harmonics; ++k)
                value += std::exp (-t * (1.0 + decayGrowthPerHarmonic * (k - 1)) / fundamentalDecaySeconds) * std::sin (twoPi * k * notesHz[note] * t) / k;

            input[i] += static_cast<float> (level * value);
        }
    }

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-static_cast<float> (level), static_cast<float> (level));

    for (int i = 0; i < static_cast<int> (rate); ++i)
        input.push_back (noise (random));

    input.resize (input.size() + static_cast<std::size_t> (rate / 2), 0.0f);
    const auto blocks = input.size() / block;
    std::vector<double> least (blocks, std::numeric_limits<double>::max());
    std::vector<float> output (block);

    for (int run = 0; run < runs; ++run)
    {
        MonoPitchShifter shifter;
        shifter.prepare (rate);
        shifter.setTransposeFactor (Transposition::semitoneDownFactor);

        for (std::size_t b = 0; b < blocks; ++b)
        {
            const auto before = std::chrono::steady_clock::now();
            shifter.process (input.data() + b * block, output.data(), block);
            const auto after = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (output.data());
            least[b] = std::min (least[b], std::chrono::duration<double, std::micro> (after - before).count());
        }
    }

    double sum = 0.0;

    for (const double time : least)
        sum += time;

    auto sorted = least;
    std::sort (sorted.begin(), sorted.end());
    const double blockMicroseconds = 1e6 * block / rate;
    const double worst = sorted.back();

    std::printf ("\nSingle-note engine, 96 kHz, %d-sample blocks (%.0f us each), %zu blocks of notes, noise and silence:\n", block, blockMicroseconds, blocks);
    std::printf ("  mean %.2f us, 99.9th percentile %.2f us, worst %.2f us (%.1f %% of the block)\n", sum / static_cast<double> (blocks), sorted[sorted.size() * 999 / 1000], worst, 100.0 * worst / blockMicroseconds);
}
} // namespace

int main (int argc, char** argv)
{
    // One iteration is one 256-sample block for the shifters and one transform for the FFTs.
    // Half a second per repetition covers a hundred seconds of audio for the shifter and a few
    // for the slowest peer; five repetitions give the minimum something to choose from.
    constexpr double minTime = 0.5;
    constexpr int repetitions = 5;
    const auto configure = [] (benchmark::internal::Benchmark* bench)
    {
        bench->MinTime (minTime)->Repetitions (repetitions)->ComputeStatistics (minimumStatistic, [] (const std::vector<double>& values)
                                                                                { return *std::min_element (values.begin(), values.end()); });
    };

    configure (benchmark::RegisterBenchmark (shifterName, benchShifter));
    configure (benchmark::RegisterBenchmark (shifterBassLineName, benchShifterOnBassLine));
    configure (benchmark::RegisterBenchmark (monoName, benchMono));

#if DEEPCUT_BENCH_RUBBERBAND
    configure (benchmark::RegisterBenchmark (rubberBandR2Name, benchRubberBand, RubberBand::RubberBandStretcher::OptionEngineFaster));
    configure (benchmark::RegisterBenchmark (rubberBandR3Name, benchRubberBand, RubberBand::RubberBandStretcher::OptionEngineFiner));
#endif

#if DEEPCUT_BENCH_SOUNDTOUCH
    configure (benchmark::RegisterBenchmark (soundTouchName, benchSoundTouch));
#endif

    configure (benchmark::RegisterBenchmark (halfBinName, benchHalfBinRealFft));

#if DEEPCUT_BENCH_FFTW
    configure (benchmark::RegisterBenchmark (fftwName, benchFftw));
#endif

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter);
    printWorstBlock();
    return 0;
}
