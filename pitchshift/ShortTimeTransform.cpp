#include "pitchshift/ShortTimeTransform.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238462643383280;

// Where the output ring has received no frame since a sample was consumed, the divisor stays
// defined and the (zero) output stays zero.
constexpr float windowSumFloor = 1e-30f;

// Series terms of I0 at or below this no longer change the window at single precision.
constexpr double besselTermLimit = 1e-4;

// Calls segment (ringIndex, frameIndex, count) for the contiguous pieces of `length` samples
// starting at `start` in a ring of `ringLength`: at most two, split where the ring wraps.
template <typename Segment>
void forEachRingSegment (std::size_t start, std::size_t ringLength, std::size_t length, Segment&& segment)
{
    const std::size_t firstCount = std::min (length, ringLength - start);
    segment (start, std::size_t { 0 }, firstCount);

    if (length > firstCount)
        segment (std::size_t { 0 }, firstCount, length - firstCount);
}

// target[i] = sign x (source[i] x window[i]); the sign is exact, and the loops below take their
// buffers as __restrict (see PowerOfTwoFft) so that the compiler vectorises them.
void windowInto (const float* __restrict source, const float* __restrict window, float* __restrict target, std::size_t count, float sign) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        target[i] = sign * (source[i] * window[i]);
}

// ring[i] += (sign x frame[i]) x window[i]
void overlapAdd (const float* __restrict frame, const float* __restrict window, float* __restrict ring, std::size_t count, float sign) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        ring[i] += (sign * frame[i]) * window[i];
}

// target[i] = numerator[i] / denominator[i]
void divideInto (const float* __restrict numerator, const float* __restrict denominator, float* __restrict target, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        target[i] = numerator[i] / denominator[i];
}

// Modified Bessel function of the first kind, order zero, by its power series
// sum of (x^2 / 4)^k / (k!)^2.
double besselI0 (double x) noexcept
{
    const double xSquared = x * x;
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1;; ++k)
    {
        term = term * xSquared / (4.0 * static_cast<double> (k) * static_cast<double> (k));

        if (term <= besselTermLimit)
            break;

        sum += term;
    }

    return sum;
}
} // namespace

void ShortTimeTransform::setSize (int numChannels, int newBlockSamples, int newIntervalSamples, int newFftSize)
{
    channels = numChannels;
    blockSamples = static_cast<std::size_t> (newBlockSamples);
    intervalSamples = static_cast<std::size_t> (newIntervalSamples);
    fftSize = newFftSize;
    fft.setSize (fftSize);

    const auto channelCount = static_cast<std::size_t> (channels);
    const auto bandCount = static_cast<std::size_t> (fftSize / 2);

    // One sample more than a frame plus an interval, so that the frame one interval back is
    // still whole when the newest interval has been written.
    inputRingLength = blockSamples + intervalSamples + 1;
    inputRing.assign (channelCount * inputRingLength, 0.0f);
    outputRing.assign (channelCount * blockSamples, 0.0f);
    windowSum.assign (blockSamples, 0.0f);
    spectrum.assign (channelCount * bandCount, ComplexFloat {});
    timeBuffer.assign (std::max (static_cast<std::size_t> (fftSize), blockSamples), 0.0f);
    analysisWindow.assign (blockSamples, 0.0f);
    synthesisWindow.assign (blockSamples, 0.0f);
    inputWritePos = 0;
    outputReadPos = 0;
}

void ShortTimeTransform::setKaiserWindow (int newIntervalSamples)
{
    const auto length = blockSamples;
    const auto interval = static_cast<std::size_t> (newIntervalSamples);

    // The Kaiser shape parameter follows the overlap ratio: a wider, smoother window the more
    // frames overlap. Four-fold overlap gives beta = 5.7356.
    double shape = static_cast<double> (length) / static_cast<double> (interval);
    shape = 8.0 / ((shape + 3.0) * (shape + 3.0)) + shape + std::max (0.0, 3.0 - shape) * 0.25;
    shape = std::max (2.0, shape);
    shape = shape * shape * 0.25 - 1.0;
    const double beta = pi * std::sqrt (shape);

    const double oddOffset = (length % 2 == 1) ? 1.0 : 0.0;
    const double peakValue = besselI0 (beta);

    for (std::size_t i = 0; i < length; ++i)
    {
        const double p = (2.0 * static_cast<double> (i) + oddOffset) / static_cast<double> (length) - 1.0;
        const double radius = std::sqrt (std::max (0.0, 1.0 - p * p));
        synthesisWindow[i] = static_cast<float> (besselI0 (beta * radius) / peakValue);
    }

    // Perfect reconstruction: the analysis-times-synthesis products of the frames overlapping
    // any output sample (those I apart) must sum to 1, and both windows are equal, so scale
    // each residue class so that its squares sum to 1.
    for (std::size_t residue = 0; residue < interval; ++residue)
    {
        double sumOfSquares = 0.0;

        for (std::size_t i = residue; i < length; i += interval)
        {
            const float square = synthesisWindow[i] * synthesisWindow[i];
            sumOfSquares += static_cast<double> (square);
        }

        const double scale = 1.0 / std::sqrt (sumOfSquares);

        for (std::size_t i = residue; i < length; i += interval)
            synthesisWindow[i] = static_cast<float> (static_cast<double> (synthesisWindow[i]) * scale);
    }

    analysisWindow = synthesisWindow;

    // The offsets mark each window's peak: the sample that the frame's time reference sits on.
    analysisOffset = length / 2;
    synthesisOffset = length / 2;

    for (std::size_t i = 0; i < length; ++i)
    {
        if (analysisWindow[i] > analysisWindow[analysisOffset])
            analysisOffset = i;

        if (synthesisWindow[i] > synthesisWindow[synthesisOffset])
            synthesisOffset = i;
    }
}

void ShortTimeTransform::reset (float prefillWeight) noexcept
{
    inputWritePos = blockSamples;
    outputReadPos = 0;

    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), ComplexFloat {});
    std::fill (windowSum.begin(), windowSum.end(), 0.0f);

    addWindowProduct (0);

    // Fold the one frame's product onto itself one interval apart, from the top down: each
    // position then holds what the current and all earlier overlapping frames would have
    // added in steady state.
    if (blockSamples > intervalSamples)
        for (std::size_t i = blockSamples - intervalSamples; i-- > 0;)
            windowSum[i] += windowSum[i + intervalSamples];

    for (auto& sum : windowSum)
        sum = sum * prefillWeight + windowSumFloor;

    advanceOutput (static_cast<int> (intervalSamples));
}

void ShortTimeTransform::writeInput (int channel, int count, const float* samples) noexcept
{
    float* ring = inputRing.data() + static_cast<std::size_t> (channel) * inputRingLength;
    std::size_t position = inputWritePos;

    for (int i = 0; i < count; ++i)
    {
        ring[position] = samples[i];

        if (++position == inputRingLength)
            position = 0;
    }
}

void ShortTimeTransform::advanceInput (int count) noexcept
{
    inputWritePos = (inputWritePos + static_cast<std::size_t> (count)) % inputRingLength;
}

void ShortTimeTransform::analyse (int channel, int samplesInPast) noexcept
{
    const float* ring = inputRing.data() + static_cast<std::size_t> (channel) * inputRingLength;
    const auto n = static_cast<std::size_t> (fftSize);
    const auto offset = analysisOffset;

    const std::size_t start = (inputWritePos + 2 * inputRingLength - blockSamples - static_cast<std::size_t> (samplesInPast)) % inputRingLength;

    // Rotate the frame so that the window's peak lands at time 0. The part before the peak wraps
    // to the end with its sign flipped: the half-bin basis changes sign over one full length, so
    // this is the same as giving those samples negative times.
    forEachRingSegment (start, inputRingLength, blockSamples, [&] (std::size_t ringIndex, std::size_t frameIndex, std::size_t count)
                        {
        const std::size_t beforePeak = frameIndex < offset ? std::min (count, offset - frameIndex) : 0;

        if (beforePeak > 0)
            windowInto (ring + ringIndex, analysisWindow.data() + frameIndex, timeBuffer.data() + (n - offset + frameIndex), beforePeak, -1.0f);

        if (count > beforePeak)
            windowInto (ring + ringIndex + beforePeak, analysisWindow.data() + frameIndex + beforePeak,
                        timeBuffer.data() + (frameIndex + beforePeak - offset), count - beforePeak, 1.0f); });

    // The transform is longer than the frame; the gap between the frame's two ends is silence.
    std::fill (timeBuffer.begin() + static_cast<std::ptrdiff_t> (blockSamples - offset),
               timeBuffer.begin() + static_cast<std::ptrdiff_t> (n - offset),
               0.0f);

    fft.forward (timeBuffer.data(), getSpectrum (channel));
}

void ShortTimeTransform::synthesise (int channel) noexcept
{
    if (channel == 0)
        addWindowProduct (outputReadPos);

    fft.inverse (getSpectrum (channel), timeBuffer.data());

    float* ring = outputRing.data() + static_cast<std::size_t> (channel) * blockSamples;
    const auto n = static_cast<std::size_t> (fftSize);
    const auto offset = synthesisOffset;

    // Frame sample j is timeBuffer[j - O], or the negated timeBuffer[N - O + j] before the peak.
    forEachRingSegment (outputReadPos, blockSamples, blockSamples, [&] (std::size_t ringIndex, std::size_t frameIndex, std::size_t count)
                        {
        const std::size_t beforePeak = frameIndex < offset ? std::min (count, offset - frameIndex) : 0;

        if (beforePeak > 0)
            overlapAdd (timeBuffer.data() + (n - offset + frameIndex), synthesisWindow.data() + frameIndex, ring + ringIndex, beforePeak, -1.0f);

        if (count > beforePeak)
            overlapAdd (timeBuffer.data() + (frameIndex + beforePeak - offset), synthesisWindow.data() + frameIndex + beforePeak,
                        ring + ringIndex + beforePeak, count - beforePeak, 1.0f); });
}

float ShortTimeTransform::readOutput (int channel) const noexcept
{
    return outputRing[static_cast<std::size_t> (channel) * blockSamples + outputReadPos] / windowSum[outputReadPos];
}

void ShortTimeTransform::advanceOutput (int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        for (int c = 0; c < channels; ++c)
            outputRing[static_cast<std::size_t> (c) * blockSamples + outputReadPos] = 0.0f;

        windowSum[outputReadPos] = windowSumFloor;

        if (++outputReadPos == blockSamples)
            outputReadPos = 0;
    }
}

void ShortTimeTransform::readOutputs (float* const* outputs, int offset, int count) noexcept
{
    forEachRingSegment (outputReadPos, blockSamples, static_cast<std::size_t> (count), [&] (std::size_t ringIndex, std::size_t done, std::size_t length)
                        {
        for (int c = 0; c < channels; ++c)
        {
            float* ring = outputRing.data() + static_cast<std::size_t> (c) * blockSamples + ringIndex;
            divideInto (ring, windowSum.data() + ringIndex, outputs[c] + static_cast<std::size_t> (offset) + done, length);
            std::fill (ring, ring + length, 0.0f);
        }

        std::fill (windowSum.begin() + static_cast<std::ptrdiff_t> (ringIndex), windowSum.begin() + static_cast<std::ptrdiff_t> (ringIndex + length), windowSumFloor); });

    outputReadPos = (outputReadPos + static_cast<std::size_t> (count)) % blockSamples;
}

ComplexFloat* ShortTimeTransform::getSpectrum (int channel) noexcept
{
    return spectrum.data() + static_cast<std::size_t> (channel) * static_cast<std::size_t> (fftSize / 2);
}

const ComplexFloat* ShortTimeTransform::getSpectrum (int channel) const noexcept
{
    return spectrum.data() + static_cast<std::size_t> (channel) * static_cast<std::size_t> (fftSize / 2);
}

// Adds one frame's analysis-times-synthesis window product at `position` onwards. The factor N
// matches the gain of the inverse transform, so a steady-state sum of N x 1 turns the
// overlap-added frames back into unit gain.
void ShortTimeTransform::addWindowProduct (std::size_t position) noexcept
{
    const auto shift = static_cast<std::ptrdiff_t> (synthesisOffset) - static_cast<std::ptrdiff_t> (analysisOffset);
    const auto length = static_cast<std::ptrdiff_t> (blockSamples);
    const auto gain = static_cast<float> (fftSize);

    for (std::ptrdiff_t j = 0; j < length; ++j)
    {
        const std::ptrdiff_t analysisIndex = j - shift;

        if (analysisIndex >= 0 && analysisIndex < length)
            windowSum[position] += analysisWindow[static_cast<std::size_t> (analysisIndex)] * synthesisWindow[static_cast<std::size_t> (j)] * gain;

        if (++position == blockSamples)
            position = 0;
    }
}
