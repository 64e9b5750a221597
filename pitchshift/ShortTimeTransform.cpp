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

    std::size_t position = (inputWritePos + 2 * inputRingLength - blockSamples - static_cast<std::size_t> (samplesInPast)) % inputRingLength;

    // Rotate the frame so that the window's peak lands at time 0. The part before the peak wraps
    // to the end with its sign flipped: the half-bin basis changes sign over one full length, so
    // this is the same as giving those samples negative times.
    for (std::size_t j = 0; j < blockSamples; ++j)
    {
        const float windowed = ring[position] * analysisWindow[j];

        if (j >= offset)
            timeBuffer[j - offset] = windowed;
        else
            timeBuffer[n - offset + j] = -windowed;

        if (++position == inputRingLength)
            position = 0;
    }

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
    std::size_t position = outputReadPos;

    for (std::size_t j = 0; j < blockSamples; ++j)
    {
        const float value = j >= offset ? timeBuffer[j - offset] : -timeBuffer[n - offset + j];
        ring[position] += value * synthesisWindow[j];

        if (++position == blockSamples)
            position = 0;
    }
}

float ShortTimeTransform::readOutput (int channel) const noexcept
{
    return outputRing[static_cast<std::size_t> (channel) * blockSamples + outputReadPos] / windowSum[outputReadPos];
}

void ShortTimeTransform::advanceOutput (int count) noexcept
{
    const auto n = static_cast<std::size_t> (count);

    for (std::size_t k = 0; k < n; ++k)
    {
        const std::size_t q = (outputReadPos + k) % blockSamples;

        for (int c = 0; c < channels; ++c)
            outputRing[static_cast<std::size_t> (c) * blockSamples + q] = 0.0f;

        windowSum[q] = windowSumFloor;
    }

    outputReadPos = (outputReadPos + n) % blockSamples;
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

        if (analysisIndex < 0 || analysisIndex >= length)
            continue;

        const auto q = (position + static_cast<std::size_t> (j)) % blockSamples;
        windowSum[q] += analysisWindow[static_cast<std::size_t> (analysisIndex)] * synthesisWindow[static_cast<std::size_t> (j)] * gain;
    }
}
