// How exactly each pitch shifter lowers a steady bass note by a semitone: the single-note
// engine, the spectral engine, and the peer libraries that pitchshift_bench times, on the
// same harmonic tones at 48 kHz in 256-sample blocks. Per tone and shifter it prints the worst
// pitch error of the first six harmonics (cents: the strongest peak of a Hann-windowed DFT
// within a quarter of the fundamental of each expected harmonic, over one second) and the
// energy left off the ideal harmonic series (dB: a least-squares fit of the series at the
// expected frequencies, residual over total, over two seconds), on the shifter's steady output.
// Each peer is compiled in only where its library was found.

#include "pitchshift/MonoPitchShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"
#include "support/Measure.h"
#include "support/Signals.h"

#if DEEPCUT_BENCH_RUBBERBAND
    #include <rubberband/RubberBandStretcher.h>
#endif

#if DEEPCUT_BENCH_SOUNDTOUCH
    #include <soundtouch/SoundTouch.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int inputBlocks = 940; // about five seconds
constexpr double measuredSeconds = 2.0;
constexpr int checkedHarmonics = 6;
constexpr int toneHarmonics = 12;

struct Tone
{
    const char* name;
    double hz;
};

constexpr Tone tones[] = { { "B0 30.87 Hz", 30.87 }, { "E1 41.2 Hz", 41.2 }, { "A1 55 Hz", 55.0 }, { "E2 82.4 Hz", 82.4 }, { "A2 110 Hz", 110.0 }, { "G3 196 Hz", 196.0 } };

// A shifter as a whole-signal function: input in, whatever output it has produced out.
struct Shifter
{
    std::string name;
    std::function<std::vector<float> (const std::vector<float>&)> run;
};

std::vector<float> runMono (const std::vector<float>& input)
{
    MonoPitchShifter shifter;
    shifter.prepare (sampleRate);
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    std::vector<float> output (input.size());

    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        shifter.process (input.data() + start, output.data() + start, blockSize);

    return output;
}

std::vector<float> runSpectral (const std::vector<float>& input)
{
    SpectralPitchShifter shifter;
    shifter.seedRandom (1);
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    std::vector<float> output (input.size());

    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        shifter.process (input.data() + start, output.data() + start, blockSize);

    return output;
}

#if DEEPCUT_BENCH_RUBBERBAND
std::vector<float> runRubberBand (const std::vector<float>& input, RubberBand::RubberBandStretcher::Options engine)
{
    using Stretcher = RubberBand::RubberBandStretcher;
    Stretcher stretcher (static_cast<std::size_t> (sampleRate), 1, Stretcher::OptionProcessRealTime | engine, 1.0, static_cast<double> (Transposition::semitoneDownFactor));
    stretcher.setMaxProcessSize (blockSize);
    std::vector<float> output, block (4 * blockSize);

    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        const float* inputs[] = { input.data() + start };
        stretcher.process (inputs, blockSize, false);

        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* outputs[] = { block.data() };
            const auto got = stretcher.retrieve (outputs, std::min (static_cast<std::size_t> (available), block.size()));
            output.insert (output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t> (got));
        }
    }

    return output;
}
#endif

#if DEEPCUT_BENCH_SOUNDTOUCH
std::vector<float> runSoundTouch (const std::vector<float>& input)
{
    soundtouch::SoundTouch soundTouch;
    soundTouch.setSampleRate (static_cast<unsigned int> (sampleRate));
    soundTouch.setChannels (1);
    soundTouch.setPitchSemiTones (-1);
    std::vector<float> output, block (blockSize);

    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        soundTouch.putSamples (input.data() + start, blockSize);

        for (auto got = soundTouch.receiveSamples (block.data(), blockSize); got > 0; got = soundTouch.receiveSamples (block.data(), blockSize))
            output.insert (output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t> (got));
    }

    return output;
}
#endif

// Magnitude of the Hann-windowed DFT at one frequency; the phasors turn by recurrence.
double windowedMagnitude (const float* samples, std::size_t count, double frequency)
{
    const auto step = std::polar (1.0, -Measure::twoPi * frequency / sampleRate);
    const auto windowStep = std::polar (1.0, Measure::twoPi / static_cast<double> (count));
    std::complex<double> phasor (1.0, 0.0), windowPhasor (1.0, 0.0), sum;

    for (std::size_t i = 0; i < count; ++i)
    {
        sum += (0.5 - 0.5 * windowPhasor.real()) * static_cast<double> (samples[i]) * phasor;
        phasor *= step;
        windowPhasor *= windowStep;
    }

    return std::abs (sum);
}

// The strongest partial within a quarter of `spacingHz` of `expectedHz`: a scan in quarter
// bins, then the golden-section refinement of Measure.
double strongestNear (const float* samples, std::size_t count, double expectedHz, double spacingHz)
{
    const double step = 0.25 * sampleRate / static_cast<double> (count);
    double best = expectedHz, bestMagnitude = -1.0;

    for (double frequency = expectedHz - 0.25 * spacingHz; frequency <= expectedHz + 0.25 * spacingHz; frequency += step)
    {
        const double magnitude = windowedMagnitude (samples, count, frequency);

        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = frequency;
        }
    }

    return Measure::refineFrequency (samples, count, sampleRate, best, step);
}

// Worst cents over the first harmonics, and the off-harmonic energy in dB, of the last
// measuredSeconds of the output (or of what there is, past its first second).
std::pair<double, double> measure (const std::vector<float>& output, double fundamentalHz)
{
    const auto wanted = static_cast<std::size_t> (measuredSeconds * sampleRate);
    const auto settled = static_cast<std::size_t> (sampleRate);

    if (output.size() < settled + wanted / 2)
        return { NAN, NAN };

    const auto count = std::min (wanted, output.size() - settled);
    const float* steady = output.data() + output.size() - count;
    double worst = 0.0;

    const auto second = static_cast<std::size_t> (sampleRate);

    for (int k = 1; k <= checkedHarmonics; ++k)
    {
        const double found = strongestNear (steady + count - second, second, k * fundamentalHz, fundamentalHz);
        const double cents = Measure::cents (found, k * fundamentalHz);
        worst = std::abs (cents) > std::abs (worst) ? cents : worst;
    }

    const double residual = Measure::offHarmonicEnergy (steady, count, sampleRate, fundamentalHz, toneHarmonics);
    return { worst, 10.0 * std::log10 (std::max (residual, 1.0e-30)) };
}
} // namespace

int main()
{
    std::vector<Shifter> shifters = { { "Deepcut MONO", runMono }, { "Deepcut spectral", runSpectral } };

#if DEEPCUT_BENCH_SOUNDTOUCH
    shifters.push_back ({ "SoundTouch", runSoundTouch });
#endif

#if DEEPCUT_BENCH_RUBBERBAND
    shifters.push_back ({ "Rubber Band R2", [] (const std::vector<float>& input)
                          { return runRubberBand (input, RubberBand::RubberBandStretcher::OptionEngineFaster); } });
    shifters.push_back ({ "Rubber Band R3", [] (const std::vector<float>& input)
                          { return runRubberBand (input, RubberBand::RubberBandStretcher::OptionEngineFiner); } });
#endif

    std::printf ("One semitone down, steady tones of %d harmonics at 1/k, 48 kHz, %d-sample blocks.\n", toneHarmonics, blockSize);
    std::printf ("Each cell: worst pitch error of harmonics 1-%d (cents) / energy off the harmonic series (dB).\n\n", checkedHarmonics);
    std::printf ("%-14s", "tone");

    for (const auto& shifter : shifters)
        std::printf (" | %-20s", shifter.name.c_str());

    std::printf ("\n");

    for (const auto& tone : tones)
    {
        const auto input = Signals::harmonicTone (tone.hz, sampleRate, inputBlocks * blockSize, toneHarmonics);
        const double expected = tone.hz * static_cast<double> (Transposition::semitoneDownFactor);
        std::printf ("%-14s", tone.name);

        for (const auto& shifter : shifters)
        {
            const auto [cents, offHarmonic] = measure (shifter.run (input), expected);
            std::printf (" | %+8.3f c %7.1f dB", cents, offHarmonic);
        }

        std::printf ("\n");
    }

    return 0;
}
