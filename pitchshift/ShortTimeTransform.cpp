#include "pitchshift/ShortTimeTransform.h"
#include "pitchshift/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Where the output ring has received no frame since a sample was consumed, the divisor stays
// defined and the (zero) output stays zero.
constexpr float windowSumFloor = 1e-30f;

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

// target[i] += source[i]
void addInto (const float* __restrict source, float* __restrict target, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        target[i] += source[i];
}

// target[i] = numerator[i] / denominator[i]
void divideInto (const float* __restrict numerator, const float* __restrict denominator, float* __restrict target, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        target[i] = numerator[i] / denominator[i];
}
} // namespace

void ShortTimeTransform::setSize (int newFrameLength, int newHopLength, int newFftSize)
{
    frameLength = static_cast<std::size_t> (newFrameLength);
    hopLength = static_cast<std::size_t> (newHopLength);
    fftSize = newFftSize;
    fft.setSize (fftSize);

    // One sample more than a frame plus a hop, so that the frame one hop back is still whole
    // when the newest hop has been written.
    inputRingLength = frameLength + hopLength + 1;
    inputRing.assign (inputRingLength, 0.0f);
    outputRing.assign (frameLength, 0.0f);
    windowSum.assign (frameLength, 0.0f);
    spectrum.assign (static_cast<std::size_t> (fftSize / 2), ComplexFloat {});
    timeBuffer.assign (std::max (static_cast<std::size_t> (fftSize), frameLength), 0.0f);
    analysisWindow.assign (frameLength, 0.0f);
    synthesisWindow.assign (frameLength, 0.0f);
    windowProduct.assign (frameLength, 0.0f);
    inputWritePos = 0;
    outputReadPos = 0;
}

void ShortTimeTransform::setKaiserWindow()
{
    const auto length = frameLength;
    const auto hop = hopLength;

    // The Kaiser shape parameter follows the overlap ratio: a wider, smoother window the more
    // frames overlap. Four-fold overlap gives beta = 5.7356.
    double shape = static_cast<double> (length) / static_cast<double> (hop);
    shape = 8.0 / ((shape + 3.0) * (shape + 3.0)) + shape + std::max (0.0, 3.0 - shape) * 0.25;
    shape = std::max (2.0, shape);
    shape = shape * shape * 0.25 - 1.0;
    const double beta = SignalMath::pi * std::sqrt (shape);

    const double oddOffset = (length % 2 == 1) ? 1.0 : 0.0;
    const double peakValue = SignalMath::besselI0 (beta);

    for (std::size_t i = 0; i < length; ++i)
    {
        const double p = (2.0 * static_cast<double> (i) + oddOffset) / static_cast<double> (length) - 1.0;
        const double radius = std::sqrt (std::max (0.0, 1.0 - p * p));
        synthesisWindow[i] = static_cast<float> (SignalMath::besselI0 (beta * radius) / peakValue);
    }

    // Perfect reconstruction: the analysis-times-synthesis products of the frames overlapping
    // any output sample (those I apart) must sum to 1, and both windows are equal, so scale
    // each residue class so that its squares sum to 1.
    for (std::size_t residue = 0; residue < hop; ++residue)
    {
        double sumOfSquares = 0.0;

        for (std::size_t i = residue; i < length; i += hop)
        {
            const float square = synthesisWindow[i] * synthesisWindow[i];
            sumOfSquares += static_cast<double> (square);
        }

        const double scale = 1.0 / std::sqrt (sumOfSquares);

        for (std::size_t i = residue; i < length; i += hop)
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

    // The window product a frame adds, the same for every frame. The factor N matches the gain
    // of the inverse transform, so a steady-state sum of N x 1 turns the overlap-added frames
    // back into unit gain. Where the shifted analysis window has ended, nothing is added.
    const auto shift = static_cast<std::ptrdiff_t> (synthesisOffset) - static_cast<std::ptrdiff_t> (analysisOffset);
    const auto signedLength = static_cast<std::ptrdiff_t> (length);
    const auto gain = static_cast<float> (fftSize);

    for (std::ptrdiff_t j = 0; j < signedLength; ++j)
    {
        const std::ptrdiff_t analysisIndex = j - shift;
        windowProduct[static_cast<std::size_t> (j)] = analysisIndex >= 0 && analysisIndex < signedLength
                                                          ? analysisWindow[static_cast<std::size_t> (analysisIndex)] * synthesisWindow[static_cast<std::size_t> (j)] * gain
                                                          : 0.0f;
    }
}

void ShortTimeTransform::reset (float prefillWeight) noexcept
{
    inputWritePos = frameLength;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), ComplexFloat {});
    restartOutput (prefillWeight);
}

void ShortTimeTransform::restartOutput (float prefillWeight) noexcept
{
    outputReadPos = 0;
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (windowSum.begin(), windowSum.end(), 0.0f);

    addWindowProduct (0);

    // Fold the one frame's product onto itself one hop apart, from the top down: each position
    // then holds what the current and all earlier overlapping frames would have added in steady
    // state.
    if (frameLength > hopLength)
        for (std::size_t i = frameLength - hopLength; i-- > 0;)
            windowSum[i] += windowSum[i + hopLength];

    for (auto& sum : windowSum)
        sum = sum * prefillWeight + windowSumFloor;

    advanceOutput (static_cast<int> (hopLength));
}

void ShortTimeTransform::writeInput (const float* samples, int count) noexcept
{
    float* ring = inputRing.data();
    std::size_t position = inputWritePos;

    for (int i = 0; i < count; ++i)
    {
        ring[position] = samples[i];

        if (++position == inputRingLength)
            position = 0;
    }

    inputWritePos = (inputWritePos + static_cast<std::size_t> (count)) % inputRingLength;
}

void ShortTimeTransform::analyse (int samplesInPast) noexcept
{
    const float* ring = inputRing.data();
    const auto n = static_cast<std::size_t> (fftSize);
    const auto offset = analysisOffset;

    const std::size_t start = (inputWritePos + 2 * inputRingLength - frameLength - static_cast<std::size_t> (samplesInPast)) % inputRingLength;

    // Rotate the frame so that the window's peak lands at time 0. The part before the peak wraps
    // to the end with its sign flipped: the half-bin basis changes sign over one full length, so
    // this is the same as giving those samples negative times.
    forEachRingSegment (start, inputRingLength, frameLength, [&] (std::size_t ringIndex, std::size_t frameIndex, std::size_t count)
                        {
        const std::size_t beforePeak = frameIndex < offset ? std::min (count, offset - frameIndex) : 0;

        if (beforePeak > 0)
            windowInto (ring + ringIndex, analysisWindow.data() + frameIndex, timeBuffer.data() + (n - offset + frameIndex), beforePeak, -1.0f);

        if (count > beforePeak)
            windowInto (ring + ringIndex + beforePeak, analysisWindow.data() + frameIndex + beforePeak,
                        timeBuffer.data() + (frameIndex + beforePeak - offset), count - beforePeak, 1.0f); });

    // The transform is longer than the frame; the gap between the frame's two ends is silence.
    std::fill (timeBuffer.begin() + static_cast<std::ptrdiff_t> (frameLength - offset),
               timeBuffer.begin() + static_cast<std::ptrdiff_t> (n - offset),
               0.0f);

    fft.forward (timeBuffer.data(), spectrum.data());
}

void ShortTimeTransform::synthesise() noexcept
{
    addWindowProduct (outputReadPos);
    fft.inverse (spectrum.data(), timeBuffer.data());

    float* ring = outputRing.data();
    const auto n = static_cast<std::size_t> (fftSize);
    const auto offset = synthesisOffset;

    // Frame sample j is timeBuffer[j - O], or the negated timeBuffer[N - O + j] before the peak.
    forEachRingSegment (outputReadPos, frameLength, frameLength, [&] (std::size_t ringIndex, std::size_t frameIndex, std::size_t count)
                        {
        const std::size_t beforePeak = frameIndex < offset ? std::min (count, offset - frameIndex) : 0;

        if (beforePeak > 0)
            overlapAdd (timeBuffer.data() + (n - offset + frameIndex), synthesisWindow.data() + frameIndex, ring + ringIndex, beforePeak, -1.0f);

        if (count > beforePeak)
            overlapAdd (timeBuffer.data() + (frameIndex + beforePeak - offset), synthesisWindow.data() + frameIndex + beforePeak,
                        ring + ringIndex + beforePeak, count - beforePeak, 1.0f); });
}

float ShortTimeTransform::readOutput() const noexcept
{
    return outputRing[outputReadPos] / windowSum[outputReadPos];
}

void ShortTimeTransform::advanceOutput (int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        outputRing[outputReadPos] = 0.0f;
        windowSum[outputReadPos] = windowSumFloor;

        if (++outputReadPos == frameLength)
            outputReadPos = 0;
    }
}

void ShortTimeTransform::readOutputs (float* output, int count) noexcept
{
    forEachRingSegment (outputReadPos, frameLength, static_cast<std::size_t> (count), [&] (std::size_t ringIndex, std::size_t done, std::size_t length)
                        {
        float* ring = outputRing.data() + ringIndex;
        divideInto (ring, windowSum.data() + ringIndex, output + done, length);
        std::fill (ring, ring + length, 0.0f);
        std::fill (windowSum.begin() + static_cast<std::ptrdiff_t> (ringIndex), windowSum.begin() + static_cast<std::ptrdiff_t> (ringIndex + length), windowSumFloor); });

    outputReadPos = (outputReadPos + static_cast<std::size_t> (count)) % frameLength;
}

// Adds one frame's analysis-times-synthesis window product at `position` onwards.
void ShortTimeTransform::addWindowProduct (std::size_t position) noexcept
{
    forEachRingSegment (position, frameLength, frameLength, [&] (std::size_t ringIndex, std::size_t frameIndex, std::size_t count)
                        { addInto (windowProduct.data() + frameIndex, windowSum.data() + ringIndex, count); });
}
