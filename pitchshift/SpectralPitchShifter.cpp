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

// 2 pi rounded to single precision, as the band rotations are computed in single precision.
constexpr float twoPiFloat = 6.2831855f;

// Below this time factor the neighbour stride is the factor itself; above it (the first steps
// after construction or a bypass, when the input jumped by much less than an interval) the
// stride is jittered so that phase comparisons spread over the band range.
constexpr float largestUnjitteredTimeFactor = 2.0f;
constexpr float smallestTimeFactor = 0.5f;

// 2^-24 turns the top 24 bits of a 32-bit draw into a float in [0, 1) exactly.
constexpr float unitFromTop24Bits = 1.0f / 16777216.0f;

constexpr std::uint64_t stepDue = ~std::uint64_t { 0 };

// Linear interpolation of one field of a channel's bands at a fractional band position; bands
// outside 0 .. bandCount - 1 read as zero, so content moved past either edge falls silent.
template <typename Value>
Value readFractional (const SpectralPitchShifter::Band* bands, int bandCount, float position, Value SpectralPitchShifter::Band::*field) noexcept
{
    const auto index = static_cast<int> (std::floor (position));
    const float fraction = position - static_cast<float> (index);
    const auto valueAt = [&] (int band) { return band >= 0 && band < bandCount ? bands[band].*field : Value {}; };
    const Value low = valueAt (index);
    const Value high = valueAt (index + 1);
    return low + (high - low) * fraction;
}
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

    for (int i = 0; i < outputSamples; ++i)
    {
        if (samplesSinceStep >= static_cast<std::uint64_t> (intervalSamples))
        {
            samplesSinceStep = 0;
            const auto inputOffset = static_cast<int> (std::round (static_cast<float> (i) * static_cast<float> (inputSamples) / static_cast<float> (outputSamples)));
            runStep (inputs, inputOffset, copied);
        }

        ++samplesSinceStep;

        for (int c = 0; c < channels; ++c)
            outputs[c][i] = transform.readOutput (c);

        transform.advanceOutput (1);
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
    bringToCurrentTime();

    if (mappedFrequencies)
    {
        mapFrequencies();
    }
    else
    {
        for (auto& band : channelBands)
            band.inputEnergy = squaredMagnitude (band.input);

        for (int b = 0; b < bandCount; ++b)
            outputMap[static_cast<std::size_t> (b)] = { static_cast<float> (b), 1.0f };
    }

    predictAlongTime();
    predictAcrossFrequency();

    for (auto& band : channelBands)
        band.prevInput = band.input;
}

// Stage 1: the previous frame's spectrum and the previous outputs are one interval old. Turn
// each band by the phase a sinusoid at the band's centre advances over one interval, so that
// what remains of a phase difference is the partial's deviation from the band centre.
void SpectralPitchShifter::bringToCurrentTime() noexcept
{
    const auto n = static_cast<float> (fftSize);
    const auto interval = static_cast<float> (intervalSamples);
    const float firstAngle = interval * (0.5f / n) * twoPiFloat;
    const float angleStep = (1.5f / n - 0.5f / n) * interval * twoPiFloat;
    const ComplexFloat rotationStep { std::cos (angleStep), std::sin (angleStep) };
    const auto bands = static_cast<std::size_t> (bandCount);

    for (int c = 0; c < channels; ++c)
    {
        Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;
        ComplexFloat rotation { std::cos (firstAngle), std::sin (firstAngle) };

        for (std::size_t b = 0; b < bands; ++b)
        {
            channel[b].prevInput = channel[b].prevInput * rotation;
            channel[b].output = channel[b].output * rotation;
            rotation = rotation * rotationStep;
        }
    }
}

// Stage 2: band energies, their smoothed copy, the peaks standing above it and the frequency
// map anchored on them.
void SpectralPitchShifter::mapFrequencies() noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    std::fill (energy.begin(), energy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;

        for (std::size_t b = 0; b < bands; ++b)
        {
            channel[b].inputEnergy = squaredMagnitude (channel[b].input);
            energy[b] += channel[b].inputEnergy;
        }
    }

    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());
    smoothingState = 0.0f;

    // A one-pole smoother run backwards then forwards, twice, so that it has no lean to either
    // side; its reach, about two bands, follows the frame overlap.
    const float smoothing = 1.0f / (0.5f * (static_cast<float> (fftSize) / static_cast<float> (intervalSamples)) + 1.0f);

    for (int round = 0; round < 2; ++round)
    {
        for (std::size_t b = bands; b-- > 0;)
        {
            smoothingState = smoothingState + (smoothedEnergy[b] - smoothingState) * smoothing;
            smoothedEnergy[b] = smoothingState;
        }

        for (std::size_t b = 0; b < bands; ++b)
        {
            smoothingState = smoothingState + (smoothedEnergy[b] - smoothingState) * smoothing;
            smoothedEnergy[b] = smoothingState;
        }
    }

    findPeaks();
    buildOutputMap();
}

void SpectralPitchShifter::findPeaks() noexcept
{
    peaks.clear();
    const auto n = static_cast<float> (fftSize);
    int b = 0;

    while (b < bandCount)
    {
        if (energy[static_cast<std::size_t> (b)] > smoothedEnergy[static_cast<std::size_t> (b)])
        {
            float runEnergy = 0.0f;
            float weightedBands = 0.0f;

            while (b < bandCount && energy[static_cast<std::size_t> (b)] > smoothedEnergy[static_cast<std::size_t> (b)])
            {
                runEnergy += energy[static_cast<std::size_t> (b)];
                weightedBands += static_cast<float> (b) * energy[static_cast<std::size_t> (b)];
                ++b;
            }

            const float centre = weightedBands / runEnergy;
            const float normalisedFrequency = (centre + 0.5f) / n; // band b sits at b + 1/2
            peaks.push_back ({ centre, n * (freqMultiplier * normalisedFrequency) - 0.5f });
        }

        ++b; // the band that ended the run is not above the smoothed energy
    }
}

void SpectralPitchShifter::buildOutputMap() noexcept
{
    if (peaks.empty())
    {
        for (int b = 0; b < bandCount; ++b)
            outputMap[static_cast<std::size_t> (b)] = { static_cast<float> (b), 1.0f };

        return;
    }

    const auto setMap = [this] (int b, float inputBin, float freqGrad) { outputMap[static_cast<std::size_t> (b)] = { inputBin, freqGrad }; };

    // Below the first peak every band moves with it.
    const Peak& first = peaks.front();
    const float firstOffset = first.input - first.output;

    for (int b = 0; b < std::min (bandCount, static_cast<int> (std::ceil (first.output))); ++b)
        setMap (b, static_cast<float> (b) + firstOffset, 1.0f);

    // Between two peaks the offset glides from one to the other along a smoothstep, so both
    // partials move as wholes and the bands between stretch smoothly.
    for (std::size_t j = 1; j < peaks.size(); ++j)
    {
        const Peak& lower = peaks[j - 1];
        const Peak& upper = peaks[j];
        const float lowerOffset = lower.input - lower.output;
        const float upperOffset = upper.input - upper.output;
        const float offsetChange = upperOffset - lowerOffset;
        const float gradient = 1.0f / (upper.output - lower.output);
        const int end = std::min (bandCount, static_cast<int> (std::ceil (upper.output)));

        for (int b = std::max (0, static_cast<int> (std::ceil (lower.output))); b < end; ++b)
        {
            const float t = (static_cast<float> (b) - lower.output) * gradient;
            const float inputBin = (3.0f - 2.0f * t) * t * t * offsetChange + static_cast<float> (b) + lowerOffset;
            const float freqGrad = (1.0f - t) * t * 6.0f * (offsetChange * gradient) + 1.0f;
            setMap (b, inputBin, freqGrad);
        }
    }

    // Above the last peak every band moves with it. The start is truncated, not rounded up, so
    // the band just below a fractional last peak takes the last peak's offset too.
    const Peak& last = peaks.back();
    const float lastOffset = last.input - last.output;

    for (int b = std::max (0, static_cast<int> (last.output)); b < bandCount; ++b)
        setMap (b, static_cast<float> (b) + lastOffset, 1.0f);
}

// Stage 3: read the input at each output band's mapped position, and advance the band's
// previous output by the phase the input advanced there over the interval. The division keeps
// the output's magnitude near 1 for now; stage 4 sets the magnitude.
void SpectralPitchShifter::predictAlongTime() noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);

    for (int c = 0; c < channels; ++c)
    {
        Band* channel = channelBands.data() + static_cast<std::size_t> (c) * bands;
        Prediction* predictions = channelPredictions.data() + static_cast<std::size_t> (c) * bands;

        for (std::size_t b = 0; b < bands; ++b)
        {
            const MapPoint point = outputMap[b];
            Prediction& prediction = predictions[b];

            const float previousEnergy = prediction.energy;
            prediction.energy = readFractional (channel, bandCount, point.inputBin, &Band::inputEnergy) * std::max (point.freqGrad, 0.0f);
            prediction.input = readFractional (channel, bandCount, point.inputBin, &Band::input);
            const ComplexFloat previous = readFractional (channel, bandCount, point.inputBin, &Band::prevInput);

            const ComplexFloat twist = prediction.input * conjugate (previous);
            channel[b].output = channel[b].output * twist / (std::max (prediction.energy, previousEnergy) + energyFloor);
        }
    }
}

// Stage 4: each band's phase from its neighbours, one and K bands away, each neighbour's output
// turned by the input's phase difference between the two mapped positions; its magnitude from
// the predicted energy. Ascending and in place: the lower neighbours are already of this stage.
void SpectralPitchShifter::predictAcrossFrequency() noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    const auto neighbourStride = static_cast<int> (std::round (static_cast<float> (fftSize) / static_cast<float> (intervalSamples)));
    const auto strideScale = static_cast<float> (neighbourStride);
    const float clampedTimeFactor = std::max (smallestTimeFactor, timeFactor);

    for (int b = 0; b < bandCount; ++b)
    {
        const auto band = static_cast<std::size_t> (b);

        // The loudest channel leads; the others follow its phase.
        int lead = 0;
        for (int c = 1; c < channels; ++c)
            if (channelPredictions[static_cast<std::size_t> (c) * bands + band].energy > channelPredictions[static_cast<std::size_t> (lead) * bands + band].energy)
                lead = c;

        const std::size_t leadBase = static_cast<std::size_t> (lead) * bands;
        Band* channel = channelBands.data() + leadBase;
        const Prediction* predictions = channelPredictions.data() + leadBase;
        const Prediction prediction = predictions[band];
        const float position = outputMap[band].inputBin;

        ComplexFloat sum;

        if (b > 0)
        {
            const float stride = drawStride (clampedTimeFactor);
            const ComplexFloat near = readFractional (channel, bandCount, position - stride, &Band::input);
            sum = sum + channel[band - 1].output * (prediction.input * conjugate (near));

            if (b >= neighbourStride)
            {
                const ComplexFloat far = readFractional (channel, bandCount, position - strideScale * stride, &Band::input);
                sum = sum + channel[band - static_cast<std::size_t> (neighbourStride)].output * (prediction.input * conjugate (far));
            }
        }

        if (b < bandCount - 1)
        {
            const float stride = drawStride (clampedTimeFactor);
            const float nearPosition = outputMap[band + 1].inputBin;
            const ComplexFloat near = readFractional (channel, bandCount, nearPosition - stride, &Band::input);
            sum = sum + channel[band + 1].output * conjugate (predictions[band + 1].input * conjugate (near));

            if (b < bandCount - neighbourStride)
            {
                const auto farBand = band + static_cast<std::size_t> (neighbourStride);
                const float farPosition = outputMap[farBand].inputBin;
                const ComplexFloat far = readFractional (channel, bandCount, farPosition - strideScale * stride, &Band::input);
                sum = sum + channel[farBand].output * conjugate (predictions[farBand].input * conjugate (far));
            }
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
