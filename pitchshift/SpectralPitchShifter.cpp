#include "pitchshift/SpectralPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Frame geometry, the same at every sample rate: a 576-sample frame (12 ms at 48 kHz) resolves
// bass partials into 75 Hz bands once padded to the transform length, and a new frame every
// quarter frame (144 samples, four-fold overlap) keeps the overlap-add smooth.
constexpr int frameSamples = 576;
constexpr int stepSamples = 144;
constexpr int channelCount = 1;

// After a reset the first frames are divided by their own window product plus a tenth of the
// steady-state sum, so the output fades in instead of jumping.
constexpr float resetPrefillWeight = 0.1f;

// A block whose summed squared samples fall below this is digital silence (a 256-sample block
// of it stays below about -174 dBFS).
constexpr float silentBlockEnergy = 1e-15f;

// Keeps divisions by band energies defined; a band whose neighbours sum to no more than this
// takes its phase from its own prediction.
constexpr float energyFloor = 1e-15f;

// 2 pi rounded to single precision, as the band phases are computed in single precision.
constexpr float twoPiFloat = 6.2831855f;

// Below this time factor the neighbour stride is the factor itself; above it (the first steps
// after construction or a bypass, when the input jumped by much less than an interval) the
// stride is jittered so that phase comparisons spread over the band range.
constexpr float largestUnjitteredTimeFactor = 2.0f;
constexpr float smallestTimeFactor = 0.5f;

// 2^-24 turns the top 24 bits of a 32-bit draw into a float in [0, 1) exactly.
constexpr float unitFromTop24Bits = 1.0f / 16777216.0f;

constexpr std::uint64_t stepDue = ~std::uint64_t { 0 };

// Stage 3's phase rule. A partial's phase advance over the interval is read from the input at
// an output band's mapped position x, as the phase of input(x) * conj(prevInput(x)); that phase
// is only known modulo 2 pi, so it is unwrapped to the value nearest the advance of a sinusoid
// at the centre of band x, 2 pi (x + 1/2) I / N. The output band then advances by the
// transposition factor times that, so the partial comes out at the factor times its frequency,
// to a fraction of a cent, wherever it lies between band centres.
//
// (Turning the previous spectrum band by band to the centre frequencies and interpolating the
// turned values between bands, the textbook shortcut, pulls every partial towards the nearer
// band centre: with bands turned 81 degrees apart at this frame geometry, a semitone down came
// out half a semitone down.)
//
// Turns count twists (real and imaginary parts in place; positions x) to the output's advance,
// keeping their magnitudes. The loop has no branches and no library calls, so the compiler runs
// it four bands at a time: a minimax arctangent (within about 1e-5 rad, which moves a partial by
// a thousandth of a hertz) and Taylor sine and cosine after a three-part reduction by quarter
// turns (within about 3e-7 for the few hundred radians that occur).
void turnToOutputAdvance (float* __restrict real, float* __restrict imag, const float* __restrict position, int count, float radiansPerBand, float factor) noexcept
{
    constexpr float pi = 3.14159274f;
    constexpr float halfPi = 1.57079637f;
    constexpr float inverseTwoPi = 0.159154943f;
    constexpr float twoOverPi = 0.636619772f;
    // Quarter turn in three parts: the first has few enough bits that whole multiples of it are exact.
    constexpr float quarterHigh = 1.5703125f;
    constexpr float quarterMiddle = 4.83751297e-4f;
    constexpr float quarterLow = 7.54978995e-8f;

    const auto roundToWhole = [] (float x)
    { return static_cast<float> (static_cast<int> (x + (x < 0.0f ? -0.5f : 0.5f))); };

    for (int b = 0; b < count; ++b)
    {
        const float re = real[b];
        const float im = imag[b];
        const float magnitude = std::sqrt (re * re + im * im);

        // The measured phase, atan2 (im, re).
        const float ax = std::abs (re);
        const float ay = std::abs (im);
        const float largest = std::max (ax, ay);
        const float a = std::min (ax, ay) / (largest > 0.0f ? largest : 1.0f);
        const float s = a * a;
        float measured = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
        measured = ay > ax ? halfPi - measured : measured;
        measured = re < 0.0f ? pi - measured : measured;
        measured = im < 0.0f ? -measured : measured;

        const float centreAdvance = (position[b] + 0.5f) * radiansPerBand;
        const float turns = roundToWhole ((centreAdvance - measured) * inverseTwoPi);
        const float advance = factor * (measured + turns * twoPiFloat);

        // Its sine and cosine.
        const float quarters = roundToWhole (advance * twoOverPi);
        const float r = ((advance - quarters * quarterHigh) - quarters * quarterMiddle) - quarters * quarterLow;
        const float r2 = r * r;
        const float sine = r + r * r2 * (-1.0f / 6.0f + r2 * (1.0f / 120.0f + r2 * (-1.0f / 5040.0f)));
        const float cosine = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24.0f + r2 * (-1.0f / 720.0f + r2 * (1.0f / 40320.0f))));
        const int quadrant = static_cast<int> (quarters) & 3;
        const float swappedSine = (quadrant & 1) != 0 ? cosine : sine;
        const float swappedCosine = (quadrant & 1) != 0 ? sine : cosine;
        const float outSine = (quadrant & 2) != 0 ? -swappedSine : swappedSine;
        const float outCosine = ((quadrant + 1) & 2) != 0 ? -swappedCosine : swappedCosine;

        real[b] = magnitude * outCosine;
        imag[b] = magnitude * outSine;
    }
}

// int(floorf(x)) without a library call: truncation, one down for negative non-integers. Exact
// for every float in int range (truncated floats below 2^24 are representable, and above it
// every float is a whole number).
inline int floorToInt (float x) noexcept
{
    const auto truncated = static_cast<int> (x);
    return static_cast<float> (truncated) > x ? truncated - 1 : truncated;
}

// A fractional band position: band k = floor(x) and the fraction x - k. Bands outside
// 0 .. bandCount - 1 read as zero, so content moved past either edge falls silent.
struct FractionalBand
{
    static FractionalBand at (float position, int bandCount) noexcept
    {
        const int k = floorToInt (position);
        return { k, position - static_cast<float> (k), bandCount };
    }

    // Linear interpolation of one field of a channel's bands: v(k) + (v(k + 1) - v(k)) f.
    template <typename Value>
    Value read (const SpectralPitchShifter::Band* bands, Value SpectralPitchShifter::Band::*field) const noexcept
    {
        if (index >= 0 && index + 1 < bandCount) // nearly always
        {
            const Value low = bands[index].*field;
            const Value high = bands[index + 1].*field;
            return low + (high - low) * fraction;
        }

        const Value low = index >= 0 && index < bandCount ? bands[index].*field : Value {};
        const Value high = index + 1 >= 0 && index + 1 < bandCount ? bands[index + 1].*field : Value {};
        return low + (high - low) * fraction;
    }

    int index;
    float fraction;
    int bandCount;
};
} // namespace

SpectralPitchShifter::SpectralPitchShifter()
    : random (std::random_device {}())
{
}

void SpectralPitchShifter::seedRandom (std::uint32_t seed)
{
    random.seed (seed);
}

void SpectralPitchShifter::configure()
{
    channels = channelCount;
    blockSamples = frameSamples;
    intervalSamples = stepSamples;

    // Transform length: at least eight times a power of two per interval, times a small odd
    // factor, four times over. For a 144-sample interval: a = 32, k = 5, so 640 = 2^7 x 5, a
    // little longer than the frame, which pads it and gives 320 bands of sample rate / 640.
    int a = 16;
    while (8 * a < intervalSamples)
        a *= 2;

    int k = (intervalSamples + a - 1) / a;
    if (k == 7)
        k = 8;

    fftSize = 4 * a * k;
    bandCount = fftSize / 2;

    transform.setSize (channels, blockSamples, intervalSamples, fftSize);
    transform.setKaiserWindow (intervalSamples);
    transform.reset (resetPrefillWeight);

    const auto recordCount = static_cast<std::size_t> (channels * bandCount);
    const auto bands = static_cast<std::size_t> (bandCount);
    channelBands.assign (recordCount, Band {});
    channelPredictions.resize (recordCount);
    energy.resize (bands);
    smoothedEnergy.resize (bands);
    outputMap.resize (bands);
    predictedEnergies.assign (bands, 0.0f);
    upperLocks.assign (bands, 0.0f);
    lockScales.assign (bands, 0.0f);
    locks.assign (bands, ComplexFloat {});
    gains.assign (bands, 0.0f);
    loudBands.assign (bands, 0);
    twistReal.assign (bands, 0.0f);
    twistImag.assign (bands, 0.0f);
    twistPosition.assign (bands, 0.0f);
    previousEnergies.assign (bands, 0.0f);
    peaks.reserve (bands / 2); // runs are separated by at least one band
    inputScratch.resize (static_cast<std::size_t> (blockSamples + intervalSamples));

    samplesSinceStep = stepDue;
    reanalysePrev = false;
    mappedFrequencies = false;
}

int SpectralPitchShifter::inputLatency() const noexcept
{
    return blockSamples - static_cast<int> (transform.getAnalysisOffset());
}

int SpectralPitchShifter::outputLatency() const noexcept
{
    return static_cast<int> (transform.getSynthesisOffset());
}

void SpectralPitchShifter::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    float blockEnergy = 0.0f;

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < inputSamples; ++i)
            blockEnergy += inputs[c][i] * inputs[c][i];

    if (blockEnergy < silentBlockEnergy)
    {
        // After two frames of silence the shifter has nothing left to say: pass the (silent)
        // input straight through and skip the steps until sound returns.
        if (silenceCounter >= static_cast<std::uint64_t> (2 * blockSamples))
        {
            if (hadInput)
            {
                hadInput = false;
                samplesSinceStep = stepDue;
                reanalysePrev = false;
                mappedFrequencies = false;
                clearBands();
            }

            for (int c = 0; c < channels; ++c)
            {
                if (inputSamples > 0)
                    for (int i = 0; i < outputSamples; ++i)
                        outputs[c][i] = inputs[c][i % inputSamples];
                else
                    std::fill (outputs[c], outputs[c] + std::max (0, outputSamples), 0.0f);
            }

            int copied = 0;
            copyInputHistory (inputs, inputSamples, copied);
            return;
        }

        silenceCounter += static_cast<std::uint64_t> (std::max (0, inputSamples));
    }
    else
    {
        hadInput = true;
        silenceCounter = 0;
    }

    int copied = 0;

    const auto interval = static_cast<std::uint64_t> (intervalSamples);

    for (int i = 0; i < outputSamples;)
    {
        if (samplesSinceStep >= interval)
        {
            samplesSinceStep = 0;
            const auto inputOffset = static_cast<int> (std::round (static_cast<float> (i) * static_cast<float> (inputSamples) / static_cast<float> (outputSamples)));
            runStep (inputs, inputOffset, copied);
        }

        // Output samples up to the next step, each read from the ring and consumed.
        const auto run = static_cast<int> (std::min (static_cast<std::uint64_t> (outputSamples - i), interval - samplesSinceStep));
        transform.readOutputs (outputs, i, run);
        samplesSinceStep += static_cast<std::uint64_t> (run);
        i += run;
    }

    copyInputHistory (inputs, inputSamples, copied);
    prevInputOffset -= inputSamples; // relative to the start of the next block
}

// Writes the block's input up to (not including) offset `upTo` into the history, from where the
// previous copy stopped. Only the newest frame plus interval can ever be analysed, so a longer
// stretch is cut to its newest 720 samples.
void SpectralPitchShifter::copyInputHistory (const float* const* inputs, int upTo, int& copied) noexcept
{
    const int count = std::min (upTo - copied, intervalSamples + blockSamples);

    if (count > 0)
    {
        const int from = upTo - count;

        for (int c = 0; c < channels; ++c)
        {
            std::copy (inputs[c] + from, inputs[c] + from + count, inputScratch.begin());
            transform.writeInput (c, count, inputScratch.data());
        }

        transform.advanceInput (count);
    }

    copied = upTo;
}

void SpectralPitchShifter::runStep (const float* const* inputs, int inputOffset, int& copied) noexcept
{
    const int inputAdvance = inputOffset - prevInputOffset;
    prevInputOffset = inputOffset;

    copyInputHistory (inputs, inputOffset, copied);

    // When the input did not move by one interval (the first step, or the first after a
    // bypass), the previous frame in the band records is not the one an interval back:
    // analyse that one afresh.
    reanalysePrev = std::abs (inputAdvance - intervalSamples) > 1;
    mappedFrequencies = freqMultiplier != 1.0f;
    timeFactor = static_cast<float> (intervalSamples) / static_cast<float> (std::max (1, inputAdvance));

    const auto bands = static_cast<std::size_t> (bandCount);

    if (reanalysePrev)
    {
        for (int c = 0; c < channels; ++c)
            transform.analyse (c, intervalSamples);

        for (int c = 0; c < channels; ++c)
        {
            const ComplexFloat* spectrum = transform.getSpectrum (c);
            Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;

            for (std::size_t b = 0; b < bands; ++b)
                channel[b].prevInput = spectrum[b];
        }
    }

    for (int c = 0; c < channels; ++c)
        transform.analyse (c, 0);

    for (int c = 0; c < channels; ++c)
    {
        const ComplexFloat* spectrum = transform.getSpectrum (c);
        Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;

        for (std::size_t b = 0; b < bands; ++b)
            channel[b].input = spectrum[b];
    }

    processSpectrum();

    for (int c = 0; c < channels; ++c)
    {
        ComplexFloat* spectrum = transform.getSpectrum (c);
        const Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;

        for (std::size_t b = 0; b < bands; ++b)
            spectrum[b] = channel[b].output;
    }

    for (int c = 0; c < channels; ++c)
        transform.synthesise (c);
}

void SpectralPitchShifter::clearBands() noexcept
{
    std::fill (channelBands.begin(), channelBands.end(), Band {});
}

void SpectralPitchShifter::processSpectrum() noexcept
{
    if (mappedFrequencies)
    {
        mapFrequencies(); // stage 2
    }
    else
    {
        for (auto& band : channelBands)
            band.inputEnergy = squaredMagnitude (band.input);

        mapEveryBandToItself();
    }

    predictBands(); // stages 3 and 4

    for (auto& band : channelBands)
        band.prevInput = band.input;
}

// Stage 2: band energies, their smoothed copy, the peaks standing above it and the frequency
// map anchored on them.
//
// The smoothing is one long serial chain from band to band. The peak scan and the map, which
// need each band's final smoothed energy in ascending order, run inside its last pass, where the
// processor can overlap them with the chain. Every value is computed as it would be on its own.
void SpectralPitchShifter::mapFrequencies() noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    std::fill (energy.begin(), energy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        for (int b = 0; b < bandCount; ++b)
        {
            Band& band = bandAt (c, b);
            band.inputEnergy = squaredMagnitude (band.input);
            energy[static_cast<std::size_t> (b)] += band.inputEnergy;
        }
    }

    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());

    // A one-pole smoother run backwards then forwards, twice, so that it has no lean to either
    // side; its reach, about two bands, follows the frame overlap. The state runs in a local: a
    // member could alias the array, and a store and reload per band would lengthen the chain.
    const float smoothing = 1.0f / (0.5f * (static_cast<float> (fftSize) / static_cast<float> (intervalSamples)) + 1.0f);
    float state = 0.0f;
    float* smoothed = smoothedEnergy.data();
    const float* energies = energy.data();

    const auto smooth = [&state, smoothed, smoothing] (std::size_t b)
    {
        state = state + (smoothed[b] - state) * smoothing;
        smoothed[b] = state;
    };

    for (std::size_t b = bands; b-- > 0;)
        smooth (b);

    for (std::size_t b = 0; b < bands; ++b)
        smooth (b);

    for (std::size_t b = bands; b-- > 0;)
        smooth (b);

    // Last pass, forwards: a run of bands whose energy exceeds its smoothed energy is a peak.
    peaks.clear();
    bool inRun = false;
    float runEnergy = 0.0f;
    float weightedBands = 0.0f;

    for (std::size_t b = 0; b < bands; ++b)
    {
        smooth (b);

        if (energies[b] > smoothed[b])
        {
            if (! inRun)
            {
                inRun = true;
                runEnergy = 0.0f;
                weightedBands = 0.0f;
            }

            runEnergy += energies[b];
            weightedBands += static_cast<float> (b) * energies[b];
        }
        else if (inRun)
        {
            inRun = false;
            addPeak (runEnergy, weightedBands);
        }
    }

    if (inRun)
        addPeak (runEnergy, weightedBands);

    smoothingState = state;
    mapAboveLastPeak();
}

// A peak: the run's energy-weighted centre and where it lands after transposition. The map up to
// it can be built at once.
void SpectralPitchShifter::addPeak (float runEnergy, float weightedBands) noexcept
{
    const auto n = static_cast<float> (fftSize);
    const float centre = weightedBands / runEnergy;
    const float normalisedFrequency = (centre + 0.5f) / n; // band b sits at b + 1/2
    peaks.push_back ({ centre, n * (freqMultiplier * normalisedFrequency) - 0.5f });

    if (peaks.size() == 1)
        mapBelowFirstPeak();
    else
        mapBetweenPeaks (peaks[peaks.size() - 2], peaks.back());
}

void SpectralPitchShifter::setMap (int b, float inputBin, float freqGrad) noexcept
{
    outputMap[static_cast<std::size_t> (b)] = { inputBin, freqGrad };
}

// The map passes through every peak: the output band where a peak lands reads the peak's centre.
// Between and beyond the peaks the bands are transposed too, each reading the input position
// whose frequency times the factor is its own. (Holding the offset flat beyond the outer peaks
// and gliding it along a smoothstep between them moved everything between far-apart peaks by
// about the lower peak's offset. A bass note's harmonics crowd below the window's resolution,
// so only the fundamental stands out as a peak, and its harmonics came out at the fundamental's
// shift of a few hertz instead of a semitone's: each harmonic band then read a blend of its
// neighbours and came out several cents, up to 17, away from its pitch.)

// Below the first peak: the transposition itself, which meets the first peak's offset there.
void SpectralPitchShifter::mapBelowFirstPeak() noexcept
{
    for (int b = 0; b < std::min (bandCount, static_cast<int> (std::ceil (peaks.front().output))); ++b)
        setTransposedMap (b);
}

// Between two peaks the offset changes linearly from one peak's to the other's. Every peak lies
// on the transposition, so this is the transposition again, up to rounding, anchored at both.
void SpectralPitchShifter::mapBetweenPeaks (const Peak& lower, const Peak& upper) noexcept
{
    const float lowerOffset = lower.input - lower.output;
    const float offsetChange = (upper.input - upper.output) - lowerOffset;
    const float gradient = 1.0f / (upper.output - lower.output);
    const float freqGrad = offsetChange * gradient + 1.0f;
    const int end = std::min (bandCount, static_cast<int> (std::ceil (upper.output)));

    for (int b = std::max (0, static_cast<int> (std::ceil (lower.output))); b < end; ++b)
    {
        const float t = (static_cast<float> (b) - lower.output) * gradient;
        setMap (b, t * offsetChange + static_cast<float> (b) + lowerOffset, freqGrad);
    }
}

// Above the last peak: the transposition. The start is truncated, not rounded up, so the band
// just below a fractional last peak is rewritten with it. With no peaks at all, every band
// reads itself.
void SpectralPitchShifter::mapAboveLastPeak() noexcept
{
    if (peaks.empty())
    {
        mapEveryBandToItself();
        return;
    }

    for (int b = std::max (0, static_cast<int> (peaks.back().output)); b < bandCount; ++b)
        setTransposedMap (b);
}

void SpectralPitchShifter::mapEveryBandToItself() noexcept
{
    for (int b = 0; b < bandCount; ++b)
        setMap (b, static_cast<float> (b), 1.0f);
}

// Output band b reads the input position whose frequency, times the factor, is band b's centre
// frequency; its slope, the inverse factor, weights the energy as between peaks.
void SpectralPitchShifter::setTransposedMap (int b) noexcept
{
    setMap (b, (static_cast<float> (b) + 0.5f) / freqMultiplier - 0.5f, 1.0f / freqMultiplier);
}

// Stages 3 and 4, for every band.
void SpectralPitchShifter::predictBands() noexcept
{
    const auto neighbourStride = static_cast<int> (std::round (static_cast<float> (fftSize) / static_cast<float> (intervalSamples)));
    const float clampedTimeFactor = std::max (smallestTimeFactor, timeFactor);

    for (int c = 0; c < channels; ++c)
        predictAlongTime (c);

    if (clampedTimeFactor <= largestUnjitteredTimeFactor)
    {
        for (int c = 0; c < channels; ++c)
            predictAcrossFrequencySteadily (c, neighbourStride);

        return;
    }

    for (int b = 0; b < bandCount; ++b)
        predictAcrossFrequency (b, clampedTimeFactor, neighbourStride);
}

// Stage 4 in steady state, for one channel.
//
// Each band's neighbours, one and K bands away, are related to it through the phases stage 3
// predicted for them: a neighbour's term is its output turned by the band's prediction times
// the conjugate of the neighbour's. (Relating them through the input's phase difference between
// their mapped positions, as the first steps after a restart must, carries the input's phase
// drift between two partials into the output unscaled: each harmonic above the lowest then came
// out sharp by the semitone's share of its distance from it, a G string's sixth harmonic by
// about 80 cents.)
//
// Every term therefore carries the band's prediction as a factor: the sum is that prediction
// times a lock, the neighbours' outputs times the conjugates of their predictions. An upper
// neighbour still holds its prediction, so its share of the lock is its squared magnitude and
// is known before the pass. A lower neighbour's share is known once it is finished, and is real
// unless its neighbourhood fell silent and it took its own input's phase. Only that share runs
// from band to band; the rest is worked out for all bands first.
void SpectralPitchShifter::predictAcrossFrequencySteadily (int c, int neighbourStride) noexcept
{
    const auto base = static_cast<std::size_t> (c) * static_cast<std::size_t> (bandCount);
    Band* channel = channelBands.data() + base;
    const Prediction* predictions = channelPredictions.data() + base;
    const auto bands = static_cast<std::size_t> (bandCount);
    const auto stride = static_cast<std::size_t> (neighbourStride);
    float* predictedEnergy = predictedEnergies.data();
    float* upperLock = upperLocks.data();
    float* lockScale = lockScales.data();
    ComplexFloat* lock = locks.data();
    float* gain = gains.data();
    auto* loud = loudBands.data();

    for (std::size_t band = 0; band < bands; ++band)
    {
        predictedEnergy[band] = squaredMagnitude (channel[band].output);
        lockScale[band] = std::sqrt (predictedEnergy[band] * predictions[band].energy);
    }

    for (std::size_t band = 0; band < bands; ++band)
        upperLock[band] = (band + 1 < bands ? predictedEnergy[band + 1] : 0.0f) + (band + stride < bands ? predictedEnergy[band + stride] : 0.0f);

    // While every lower neighbour's lock is real and positive, so is the sum of locks, and a
    // band's own lock comes out as its scale. That holds for every band below the first whose
    // neighbourhood is too quiet to carry a phase; those bands go several at a time. (A gain is
    // only used where the band is loud, so where its predicted energy is not zero.)
    for (std::size_t band = 0; band < bands; ++band)
    {
        float sumLock = upperLock[band];
        sumLock += band >= stride ? lockScale[band - stride] : 0.0f;
        sumLock += band >= 1 ? lockScale[band - 1] : 0.0f;
        loud[band] = predictedEnergy[band] * (sumLock * sumLock) > energyFloor;
        gain[band] = lockScale[band] / predictedEnergy[band];
    }

    std::size_t band = 0;

    for (; band < bands && loud[band]; ++band)
    {
        channel[band].output = channel[band].output * gain[band];
        lock[band] = { lockScale[band], 0.0f };
    }

    // From there on, the locks are worked out in full, band after band.
    for (; band < bands; ++band)
    {
        ComplexFloat sumLock { upperLock[band], 0.0f };

        if (band >= stride)
            sumLock = sumLock + lock[band - stride];

        if (band >= 1)
            sumLock = sumLock + lock[band - 1];

        // The neighbours' sum is prediction x sumLock. Scaled to the predicted energy, the band's
        // output is prediction x sumLock x sqrt(energy) / |sum|, and its own lock that times the
        // conjugate prediction.
        const float lockEnergy = squaredMagnitude (sumLock);
        ComplexFloat& output = channel[band].output;

        if (predictedEnergy[band] * lockEnergy > energyFloor)
        {
            lock[band] = sumLock * (lockScale[band] / std::sqrt (lockEnergy));
            output = output * lock[band] / predictedEnergy[band];
        }
        else
        {
            // Too quiet to carry a phase: the band takes its own input's. Nothing here waits
            // for the neighbours.
            const ComplexFloat ownInput = predictions[band].input;
            const ComplexFloat quietOutput = ownInput * std::sqrt (predictions[band].energy / (squaredMagnitude (ownInput) + energyFloor));
            lock[band] = quietOutput * conjugate (output);
            output = quietOutput;
        }
    }
}

// Stage 3 for one channel: read the input at each output band's mapped position, and advance
// the band's previous output by the phase the partial there advances, transposed. The division
// keeps the output's magnitude near 1 for now; stage 4 sets the magnitude. In three passes, so
// that the phase arithmetic in the middle runs several bands at a time.
void SpectralPitchShifter::predictAlongTime (int c) noexcept
{
    const auto base = static_cast<std::size_t> (c) * static_cast<std::size_t> (bandCount);
    Band* channel = channelBands.data() + base;
    Prediction* predictions = channelPredictions.data() + base;

    for (int b = 0; b < bandCount; ++b)
    {
        const auto band = static_cast<std::size_t> (b);
        const MapPoint point = outputMap[band];
        Prediction& prediction = predictions[band];
        const auto at = FractionalBand::at (point.inputBin, bandCount);

        previousEnergies[band] = prediction.energy;
        prediction.energy = at.read (channel, &Band::inputEnergy) * std::max (point.freqGrad, 0.0f);
        prediction.input = at.read (channel, &Band::input);
        const ComplexFloat twist = prediction.input * conjugate (at.read (channel, &Band::prevInput));
        twistReal[band] = twist.real;
        twistImag[band] = twist.imag;
        twistPosition[band] = point.inputBin;
    }

    // Untransposed, the input's own advance is the output's.
    if (freqMultiplier != 1.0f)
        turnToOutputAdvance (twistReal.data(), twistImag.data(), twistPosition.data(), bandCount, static_cast<float> (intervalSamples) / static_cast<float> (fftSize) * twoPiFloat, freqMultiplier);

    for (std::size_t band = 0; band < static_cast<std::size_t> (bandCount); ++band)
    {
        const ComplexFloat twist { twistReal[band], twistImag[band] };
        channel[band].output = channel[band].output * twist / (std::max (predictions[band].energy, previousEnergies[band]) + energyFloor);
    }
}

// Band n's predicted input times the conjugate of the input read `offset` bands below n's mapped
// position: the phase difference between the two positions, weighted by both magnitudes.
inline ComplexFloat SpectralPitchShifter::neighbourTwist (std::size_t channelBase, int band, float offset) const noexcept
{
    const auto n = static_cast<std::size_t> (band);
    const auto at = FractionalBand::at (outputMap[n].inputBin - offset, bandCount);
    return channelPredictions[channelBase + n].input * conjugate (at.read (channelBands.data() + channelBase, &Band::input));
}

// Stage 4 for one band in the first steps after a restart, when the input jumped by much less
// than an interval: its phase from its neighbours, one and K strides away, each neighbour's
// output turned by the input's phase difference between the two mapped positions, the strides
// jittered; its magnitude from the predicted energy. Bands go in ascending order and in place:
// the lower neighbours are already of this stage, the upper ones still of stage 3.
void SpectralPitchShifter::predictAcrossFrequency (int b, float clampedTimeFactor, int neighbourStride) noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    const auto band = static_cast<std::size_t> (b);
    const auto strideScale = static_cast<float> (neighbourStride);

    // The loudest channel leads; the others follow its phase.
    int lead = 0;
    for (int c = 1; c < channels; ++c)
        if (channelPredictions[static_cast<std::size_t> (c) * bands + band].energy > channelPredictions[static_cast<std::size_t> (lead) * bands + band].energy)
            lead = c;

    const std::size_t leadBase = static_cast<std::size_t> (lead) * bands;
    Band* channel = channelBands.data() + leadBase;
    const Prediction prediction = channelPredictions[leadBase + band];

    ComplexFloat sum;

    if (b > 0)
    {
        const float stride = drawStride (clampedTimeFactor);
        sum = sum + channel[band - 1].output * neighbourTwist (leadBase, b, stride);

        if (b >= neighbourStride)
            sum = sum + channel[band - static_cast<std::size_t> (neighbourStride)].output * neighbourTwist (leadBase, b, strideScale * stride);
    }

    if (b < bandCount - 1)
    {
        const float stride = drawStride (clampedTimeFactor);
        sum = sum + channel[band + 1].output * conjugate (neighbourTwist (leadBase, b + 1, stride));

        if (b < bandCount - neighbourStride)
            sum = sum + channel[band + static_cast<std::size_t> (neighbourStride)].output * conjugate (neighbourTwist (leadBase, b + neighbourStride, strideScale * stride));
    }

    float sumEnergy = squaredMagnitude (sum);

    if (sumEnergy <= energyFloor)
    {
        sum = prediction.input;
        sumEnergy = squaredMagnitude (prediction.input) + energyFloor;
    }

    channel[band].output = sum * std::sqrt (prediction.energy / sumEnergy);
    const ComplexFloat leadOutput = channel[band].output;

    for (int c = 0; c < channels; ++c)
    {
        if (c == lead)
            continue;

        const std::size_t index = static_cast<std::size_t> (c) * bands + band;
        const Prediction& follower = channelPredictions[index];
        ComplexFloat value = leadOutput * (follower.input * conjugate (prediction.input));
        float valueEnergy = squaredMagnitude (value);

        if (valueEnergy <= energyFloor)
        {
            value = follower.input;
            valueEnergy = squaredMagnitude (value) + energyFloor;
        }

        channelBands[index].output = value * std::sqrt (follower.energy / valueEnergy);
    }
}

// The neighbour stride, in bands. In steady state it is the time factor (1); where the input
// jumped by much less than an interval the factor is large, and a fresh uniform value in
// [4 - factor, factor) is drawn each time instead.
float SpectralPitchShifter::drawStride (float clampedTimeFactor) noexcept
{
    if (clampedTimeFactor <= largestUnjitteredTimeFactor)
        return clampedTimeFactor;

    const auto draw = static_cast<std::uint32_t> (random());
    const float low = 4.0f - clampedTimeFactor;
    return low + static_cast<float> (draw >> 8) * unitFromTop24Bits * (clampedTimeFactor - low);
}
