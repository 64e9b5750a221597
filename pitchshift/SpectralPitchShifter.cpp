#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/SignalMath.h"
#include "pitchshift/WideCode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
#endif

namespace
{
// The geometry, the same at every sample rate.
//
// The frame: 576 samples, 12 ms at 48 kHz. Long enough that, padded to the transform length, it
// resolves a bass note's lower partials into bands 75 Hz apart; short enough that the shifter
// delays the signal by no more than one frame.
constexpr int frameLength = 576;

// The hop from one frame to the next: a quarter frame, 144 samples (3 ms at 48 kHz). Four-fold
// overlap keeps the overlap-add smooth and a partial's phase advance from frame to frame
// readable.
constexpr int hopLength = 144;

// The transform length: the frame padded to 640 = 2^7 x 5 points, the shortest length of at
// least a frame that the mixed-radix transform takes (a power of two, or one times five).
constexpr int fftSize = 640;

// A real frame of 640 points has 320 bands; band b is centred on (b + 1/2) x sample rate / 640,
// so at 48 kHz on 37.5 Hz, 112.5 Hz, and so on, 75 Hz apart.
constexpr int bandCount = fftSize / 2;

// Stage 4's far neighbour, this many bands away: the band whose phase advance over a hop, at
// 2 pi x 144 / 640 (81 degrees) per band, differs from the band's own by nearest a whole turn.
constexpr int neighbourStride = 4;
static_assert (neighbourStride == (fftSize + hopLength / 2) / hopLength, "the transform length over the hop, rounded");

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
constexpr float twoPiFloat = static_cast<float> (SignalMath::twoPi);

// Up to this time factor (a step's input moved by at least half a hop) stage 4 locks each band
// to its neighbours' predictions. Above it, in the first step after construction, configure()
// or silence, when the input moved by much less than a hop, the previous outputs say little:
// stage 4 then compares the input at jittered distances spread over the band range instead.
constexpr float largestUnjitteredTimeFactor = 2.0f;

// The jittered strides, in bands, are spread evenly about this one.
constexpr float jitterCentreStride = 2.0f;

// 2^-24 turns the top 24 bits of a 32-bit draw into a float in [0, 1) exactly.
constexpr float unitFromTop24Bits = 1.0f / 16777216.0f;

// Stage 3's phase advance of a sinusoid per band of frequency over one hop, in radians.
constexpr float hopRadiansPerBand = static_cast<float> (hopLength) / static_cast<float> (fftSize) * twoPiFloat;

constexpr std::uint64_t stepDue = ~std::uint64_t { 0 };

// Where the last step analysed, for a shifter that listened only: far enough back that the next
// step's input advance is no hop, and near enough that the advance fits an int.
constexpr std::int32_t restartedInputOffset = -(1 << 30);

// Stage 3's phase rule. A partial's phase advance over the hop is read from the input at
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
//
// The body is written once and compiled twice: for the baseline instruction set, and where the
// processor has them, for 256-bit registers (eight bands at a time), chosen in configure(). Both
// do the same operations in the same order on every band, and neither may contract a multiply
// and an add into one rounding (the wider one is built without fused multiply-add), so the two
// give the same bits.
[[gnu::always_inline]] inline void turnToOutputAdvanceBody (float* __restrict real, float* __restrict imag, const float* __restrict position, int count, float radiansPerBand, float factor) noexcept
{
    constexpr float pi = static_cast<float> (SignalMath::pi);
    constexpr float halfPi = static_cast<float> (SignalMath::pi / 2.0);
    constexpr float inverseTwoPi = static_cast<float> (1.0 / SignalMath::twoPi);
    constexpr float twoOverPi = static_cast<float> (2.0 / SignalMath::pi);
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

void turnToOutputAdvance (float* __restrict real, float* __restrict imag, const float* __restrict position, int count, float radiansPerBand, float factor) noexcept
{
    turnToOutputAdvanceBody (real, imag, position, count, radiansPerBand, factor);
}

#if DEEPCUT_PITCHSHIFT_WIDE
[[gnu::target ("avx2")]] void turnToOutputAdvanceWide (float* __restrict real, float* __restrict imag, const float* __restrict position, int count, float radiansPerBand, float factor) noexcept
{
    turnToOutputAdvanceBody (real, imag, position, count, radiansPerBand, factor);
}
#endif

// Stage 4's work on every band before the locks run from band to band: each band's predicted
// energy, the scale of its lock, its upper neighbours' share of the lock, and, while every
// lower neighbour's lock is real and positive, so is the sum of locks, and a band's own lock
// comes out as its scale: whether the band is loud then, and the gain that scales its prediction.
// (A gain is only used where the band is loud, so where its predicted energy is not zero.)
// The predicted energies are padded with silence above the top band, the scales below band 0.
// Compiled twice, as turnToOutputAdvance is.
[[gnu::always_inline]] inline void prepareLocksBody (const float* __restrict outReal, const float* __restrict outImag, const float* __restrict predictedInput, float* __restrict predictedEnergy, float* __restrict lockScale, float* __restrict upperLock, float* __restrict gain, std::uint8_t* __restrict loud) noexcept
{
    constexpr auto count = static_cast<std::size_t> (bandCount);
    constexpr auto stride = static_cast<std::size_t> (neighbourStride);

    for (std::size_t band = 0; band < count; ++band)
    {
        predictedEnergy[band] = outReal[band] * outReal[band] + outImag[band] * outImag[band];
        lockScale[band] = std::sqrt (predictedEnergy[band] * predictedInput[band]);
    }

    for (std::size_t band = 0; band < count; ++band)
        upperLock[band] = predictedEnergy[band + 1] + predictedEnergy[band + stride];

    for (std::size_t band = 0; band < count; ++band)
    {
        float sumLock = upperLock[band];
        sumLock += lockScale[band - stride];
        sumLock += lockScale[band - 1];
        loud[band] = predictedEnergy[band] * (sumLock * sumLock) > energyFloor;
        gain[band] = lockScale[band] / predictedEnergy[band];
    }
}

void prepareLocksNarrow (const float* __restrict outReal, const float* __restrict outImag, const float* __restrict predictedInput, float* __restrict predictedEnergy, float* __restrict lockScale, float* __restrict upperLock, float* __restrict gain, std::uint8_t* __restrict loud) noexcept
{
    prepareLocksBody (outReal, outImag, predictedInput, predictedEnergy, lockScale, upperLock, gain, loud);
}

#if DEEPCUT_PITCHSHIFT_WIDE
[[gnu::target ("avx2")]] void prepareLocksWide (const float* __restrict outReal, const float* __restrict outImag, const float* __restrict predictedInput, float* __restrict predictedEnergy, float* __restrict lockScale, float* __restrict upperLock, float* __restrict gain, std::uint8_t* __restrict loud) noexcept
{
    prepareLocksBody (outReal, outImag, predictedInput, predictedEnergy, lockScale, upperLock, gain, loud);
}
#endif

// Stage 4 for the bands below the first quiet one, whose locks are all real: each output times
// its gain, each lock its scale. The buffers never overlap (__restrict, so that the compiler
// runs several bands at a time).
void scaleLoudBands (float* __restrict real, float* __restrict imag, const float* __restrict gain, const float* __restrict lockScale, float* __restrict lockReal, float* __restrict lockImag, std::size_t count) noexcept
{
    for (std::size_t band = 0; band < count; ++band)
    {
        real[band] = real[band] * gain[band];
        imag[band] = imag[band] * gain[band];
        lockReal[band] = lockScale[band];
        lockImag[band] = 0.0f;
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

// The band arrays that stage 3 reads between bands carry one silent band below band 0 and two
// above the top band: padded index k + 1 is band k.
constexpr std::size_t padBelow = 1;
constexpr std::size_t padAbove = 2;
constexpr auto paddedBandCount = static_cast<std::size_t> (bandCount) + padBelow + padAbove;

// A fractional band position: band k = floor(x) and the fraction x - k. Bands outside
// 0 .. bandCount - 1 read as zero, so content moved past either edge falls silent. A position
// beyond band -1 or band bandCount is clamped to it first: it then reads silence at both ends,
// as it would where it is (the clamp also takes a NaN to band -1).
struct FractionalBand
{
    static FractionalBand at (float position) noexcept
    {
        constexpr auto highest = static_cast<float> (bandCount);
        const float aboveLowest = position >= -1.0f ? position : -1.0f;
        const float clamped = aboveLowest <= highest ? aboveLowest : highest;
        const int k = floorToInt (clamped);
        return { static_cast<std::size_t> (k + 1), clamped - static_cast<float> (k) };
    }

    // Linear interpolation of a padded array: v(k) + (v(k + 1) - v(k)) f.
    float read (const float* padded) const noexcept
    {
        const float low = padded[index];
        return low + (padded[index + 1] - low) * fraction;
    }

    // The same for the current frame's spectrum, from padded band records.
    template <typename Spectra>
    ComplexFloat readInput (const Spectra* padded) const noexcept
    {
        const auto& low = padded[index];
        const auto& high = padded[index + 1];
        return { low.inputReal + (high.inputReal - low.inputReal) * fraction, low.inputImag + (high.inputImag - low.inputImag) * fraction };
    }

    std::size_t index; // padded index of band k
    float fraction;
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
    transform.setSize (frameLength, hopLength, fftSize);
    transform.setKaiserWindow();
    transform.reset (resetPrefillWeight);
    frequencyMap.setSize (bandCount, hopLength);

    // The predictions keep their energies: the first step's stage 3 divides by them.
    const auto count = static_cast<std::size_t> (bandCount);
    constexpr auto stride = static_cast<std::size_t> (neighbourStride);
    bandSpectra.assign (paddedBandCount, BandSpectra {});
    inputEnergies.assign (paddedBandCount, 0.0f);
    outputReal.assign (count, 0.0f);
    outputImag.assign (count, 0.0f);
    predictedInputEnergies.resize (count);
    previousEnergies.assign (count, 0.0f);
    predictedInputReal.resize (count);
    predictedInputImag.resize (count);
    predictedEnergies.assign (count + stride, 0.0f);
    upperLocks.assign (count, 0.0f);
    lockScales.assign (stride + count, 0.0f);
    gains.assign (count, 0.0f);
    lockReal.assign (count, 0.0f);
    lockImag.assign (count, 0.0f);
    loudBands.assign (count, 0);
    twistReal.assign (count, 0.0f);
    twistImag.assign (count, 0.0f);
    twistPosition.assign (count, 0.0f);
    readIndices.assign (count, 0);
    readFractions.assign (count, 0.0f);
    energyWeights.assign (count, 0.0f);
    readSpectra.assign (count, BandSpectra {});

    turnTwists = &turnToOutputAdvance;
    prepareLocks = &prepareLocksNarrow;

#if DEEPCUT_PITCHSHIFT_WIDE
    if (WideCode::available())
    {
        turnTwists = &turnToOutputAdvanceWide;
        prepareLocks = &prepareLocksWide;
    }
#endif

    samplesSinceStep = stepDue;
    reanalysePrev = false;
}

int SpectralPitchShifter::inputLatency() const noexcept
{
    return frameLength - static_cast<int> (transform.getAnalysisOffset());
}

int SpectralPitchShifter::outputLatency() const noexcept
{
    return static_cast<int> (transform.getSynthesisOffset());
}

void SpectralPitchShifter::listen (const float* input, int numSamples) noexcept
{
    if (! listening)
    {
        listening = true;
        samplesSinceStep = stepDue;
        reanalysePrev = false;
        clearBands();
        transform.restartOutput (resetPrefillWeight);
        hadInput = true;
        silenceCounter = 0;
        // Far enough back that the first step analyses the previous frame afresh too.
        prevInputOffset = restartedInputOffset;
    }

    int copied = 0;
    copyInputHistory (input, numSamples, copied);
}

void SpectralPitchShifter::process (const float* input, float* output, int numSamples) noexcept
{
    listening = false;
    float blockEnergy = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        blockEnergy += input[i] * input[i];

    if (blockEnergy < silentBlockEnergy)
    {
        // After two frames of silence the shifter has nothing left to say: pass the (silent)
        // input straight through and skip the steps until sound returns.
        if (silenceCounter >= static_cast<std::uint64_t> (2 * frameLength))
        {
            if (hadInput)
            {
                hadInput = false;
                samplesSinceStep = stepDue;
                reanalysePrev = false;
                clearBands();
            }

            std::copy (input, input + std::max (0, numSamples), output);

            int copied = 0;
            copyInputHistory (input, numSamples, copied);
            return;
        }

        silenceCounter += static_cast<std::uint64_t> (std::max (0, numSamples));
    }
    else
    {
        hadInput = true;
        silenceCounter = 0;
    }

    int copied = 0;
    constexpr auto hop = static_cast<std::uint64_t> (hopLength);

    for (int i = 0; i < numSamples;)
    {
        if (samplesSinceStep >= hop)
        {
            samplesSinceStep = 0;
            runStep (input, i, copied);
        }

        // Output samples up to the next step, each read from the ring and consumed.
        const auto run = static_cast<int> (std::min (static_cast<std::uint64_t> (numSamples - i), hop - samplesSinceStep));
        transform.readOutputs (output + i, run);
        samplesSinceStep += static_cast<std::uint64_t> (run);
        i += run;
    }

    copyInputHistory (input, numSamples, copied);
    prevInputOffset -= numSamples; // relative to the start of the next block
}

// Writes the block's input up to (not including) offset `upTo` into the history, from where the
// previous copy stopped. Only the newest frame plus hop can ever be analysed, so a longer
// stretch is cut to its newest 720 samples.
void SpectralPitchShifter::copyInputHistory (const float* input, int upTo, int& copied) noexcept
{
    const int count = std::min (upTo - copied, hopLength + frameLength);

    if (count > 0)
        transform.writeInput (input + (upTo - count), count);

    copied = upTo;
}

void SpectralPitchShifter::runStep (const float* input, int inputOffset, int& copied) noexcept
{
    const int inputAdvance = inputOffset - prevInputOffset;
    prevInputOffset = inputOffset;

    copyInputHistory (input, inputOffset, copied);

    // When the input did not move by one hop (the first step, or the first after a configure()
    // or silence), the previous frame in the band records is not the one a hop back: analyse
    // that one afresh.
    reanalysePrev = std::abs (inputAdvance - hopLength) > 1;
    timeFactor = static_cast<float> (hopLength) / static_cast<float> (std::max (1, inputAdvance));

    if (reanalysePrev)
    {
        transform.analyse (hopLength);
        const ComplexFloat* spectrum = transform.getSpectrum();

        for (std::size_t b = 0; b < static_cast<std::size_t> (bandCount); ++b)
        {
            bandSpectra[b + padBelow].prevReal = spectrum[b].real;
            bandSpectra[b + padBelow].prevImag = spectrum[b].imag;
        }
    }

    transform.analyse (0);
    ComplexFloat* spectrum = transform.getSpectrum();

    for (std::size_t b = 0; b < static_cast<std::size_t> (bandCount); ++b)
    {
        bandSpectra[b + padBelow].inputReal = spectrum[b].real;
        bandSpectra[b + padBelow].inputImag = spectrum[b].imag;
    }

    processSpectrum();

    for (std::size_t b = 0; b < static_cast<std::size_t> (bandCount); ++b)
        spectrum[b] = { outputReal[b], outputImag[b] };

    transform.synthesise();
}

void SpectralPitchShifter::clearBands() noexcept
{
    std::fill (bandSpectra.begin(), bandSpectra.end(), BandSpectra {});
    std::fill (inputEnergies.begin(), inputEnergies.end(), 0.0f);
    std::fill (outputReal.begin(), outputReal.end(), 0.0f);
    std::fill (outputImag.begin(), outputImag.end(), 0.0f);
}

void SpectralPitchShifter::processSpectrum() noexcept
{
    mapFrequencies();

    // Stages 3 and 4.
    predictAlongTime();

    if (timeFactor <= largestUnjitteredTimeFactor)
    {
        predictAcrossFrequencySteadily();
    }
    else
    {
        for (int b = 0; b < bandCount; ++b)
            predictAcrossFrequency (b);
    }

    // Stage 5.
    for (auto& band : bandSpectra)
    {
        band.prevReal = band.inputReal;
        band.prevImag = band.inputImag;
    }
}

// Stage 2: the bands' input energies, and the map built from them.
void SpectralPitchShifter::mapFrequencies() noexcept
{
    for (std::size_t b = padBelow; b < padBelow + static_cast<std::size_t> (bandCount); ++b)
        inputEnergies[b] = squaredMagnitude ({ bandSpectra[b].inputReal, bandSpectra[b].inputImag });

    frequencyMap.build (inputEnergies.data() + padBelow, transposeFactor);
}

// Stage 4 in steady state.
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
void SpectralPitchShifter::predictAcrossFrequencySteadily() noexcept
{
    constexpr auto count = static_cast<std::size_t> (bandCount);
    constexpr auto stride = static_cast<std::size_t> (neighbourStride);
    float* const outReal = outputReal.data();
    float* const outImag = outputImag.data();
    const float* const predictedInput = predictedInputEnergies.data();
    float* const predictedEnergy = predictedEnergies.data(); // silent above the top band
    float* const lockScale = lockScales.data() + stride; // silent below band 0
    float* const upperLock = upperLocks.data();
    float* const gain = gains.data();
    auto* const loud = loudBands.data();

    prepareLocks (outReal, outImag, predictedInput, predictedEnergy, lockScale, upperLock, gain, loud);

    const void* const quiet = std::memchr (loud, 0, count);
    const std::size_t firstQuiet = quiet == nullptr ? count : static_cast<std::size_t> (static_cast<const std::uint8_t*> (quiet) - loud);
    scaleLoudBands (outReal, outImag, gain, lockScale, lockReal.data(), lockImag.data(), firstQuiet);

    // From there on, the locks are worked out in full, band after band.
    for (std::size_t band = firstQuiet; band < count; ++band)
    {
        ComplexFloat sumLock { upperLock[band], 0.0f };

        if (band >= stride)
            sumLock = sumLock + ComplexFloat { lockReal[band - stride], lockImag[band - stride] };

        if (band >= 1)
            sumLock = sumLock + ComplexFloat { lockReal[band - 1], lockImag[band - 1] };

        // The neighbours' sum is prediction x sumLock. Scaled to the predicted energy, the band's
        // output is prediction x sumLock x sqrt(energy) / |sum|, and its own lock that times the
        // conjugate prediction.
        const float lockEnergy = squaredMagnitude (sumLock);
        ComplexFloat output { outReal[band], outImag[band] };
        ComplexFloat lock;

        if (predictedEnergy[band] * lockEnergy > energyFloor)
        {
            lock = sumLock * (lockScale[band] / std::sqrt (lockEnergy));
            output = output * lock / predictedEnergy[band];
        }
        else
        {
            // Too quiet to carry a phase: the band takes its own input's. Nothing here waits
            // for the neighbours.
            const ComplexFloat ownInput { predictedInputReal[band], predictedInputImag[band] };
            const ComplexFloat quietOutput = ownInput * std::sqrt (predictedInput[band] / (squaredMagnitude (ownInput) + energyFloor));
            lock = quietOutput * conjugate (output);
            output = quietOutput;
        }

        lockReal[band] = lock.real;
        lockImag[band] = lock.imag;
        outReal[band] = output.real;
        outImag[band] = output.imag;
    }
}

// Stage 3: read the input at each output band's mapped position, and advance the band's previous
// output by the phase the partial there advances, transposed. The division keeps the output's
// magnitude near 1 for now; stage 4 sets the magnitude. In three passes, so that the phase
// arithmetic in the middle runs several bands at a time.
void SpectralPitchShifter::predictAlongTime() noexcept
{
    constexpr auto count = static_cast<std::size_t> (bandCount);
    const BandSpectra* const spectra = bandSpectra.data();
    const float* const energies = inputEnergies.data();
    const FrequencyMap::MapPoint* const map = frequencyMap.getPoints().data();
    float* const predictedEnergy = predictedInputEnergies.data();
    std::int32_t* const readIndex = readIndices.data();
    float* const readFraction = readFractions.data();
    float* const weight = energyWeights.data();

    // Where each band reads, four bands at a time: FractionalBand::at, with each choice as the
    // SSE2 minimum or maximum that picks the same value (a NaN position takes the lower clamp,
    // a NaN slope stays NaN), and the floor as truncation less one where that rounded up.
#if defined(__SSE2__) || defined(_M_X64)
    static_assert (count % 4 == 0, "whole SSE2 registers of bands");
    static_assert (sizeof (FrequencyMap::MapPoint) == 2 * sizeof (float), "map points are pairs of floats, loaded two at a time");
    const __m128 lowest = _mm_set1_ps (-1.0f);
    const __m128 highest = _mm_set1_ps (static_cast<float> (bandCount));
    const __m128i padding = _mm_set1_epi32 (static_cast<int> (padBelow));

    for (std::size_t band = 0; band < count; band += 4)
    {
        const __m128 lowerPoints = _mm_loadu_ps (&map[band].inputBin);
        const __m128 upperPoints = _mm_loadu_ps (&map[band + 2].inputBin);
        const __m128 position = _mm_shuffle_ps (lowerPoints, upperPoints, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 slope = _mm_shuffle_ps (lowerPoints, upperPoints, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 clamped = _mm_min_ps (_mm_max_ps (position, lowest), highest);
        const __m128i truncated = _mm_cvttps_epi32 (clamped);
        const __m128i below = _mm_add_epi32 (truncated, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), clamped)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (readIndex + band), _mm_add_epi32 (below, padding));
        _mm_storeu_ps (readFraction + band, _mm_sub_ps (clamped, _mm_cvtepi32_ps (below)));
        _mm_storeu_ps (weight + band, _mm_max_ps (_mm_setzero_ps(), slope));
        _mm_storeu_ps (twistPosition.data() + band, position);
    }
#else
    for (std::size_t band = 0; band < count; ++band)
    {
        const auto at = FractionalBand::at (map[band].inputBin);
        readIndex[band] = static_cast<std::int32_t> (at.index);
        readFraction[band] = at.fraction;
        weight[band] = std::max (map[band].freqGrad, 0.0f);
        twistPosition[band] = map[band].inputBin;
    }
#endif

    // The reads themselves: a band record's four values are contiguous, so each read is one
    // interpolation of four values at once, into a record of the same layout.
    BandSpectra* const read = readSpectra.data();

    for (std::size_t band = 0; band < count; ++band)
    {
        const auto index = static_cast<std::size_t> (readIndex[band]);
        const BandSpectra& low = spectra[index];
        const BandSpectra& high = spectra[index + 1];
        const float f = readFraction[band];
        read[band] = { low.inputReal + (high.inputReal - low.inputReal) * f,
                       low.inputImag + (high.inputImag - low.inputImag) * f,
                       low.prevReal + (high.prevReal - low.prevReal) * f,
                       low.prevImag + (high.prevImag - low.prevImag) * f };

        const float lowEnergy = energies[index];
        previousEnergies[band] = predictedEnergy[band];
        predictedEnergy[band] = (lowEnergy + (energies[index + 1] - lowEnergy) * f) * weight[band];
    }

    for (std::size_t band = 0; band < count; ++band)
    {
        const ComplexFloat input { read[band].inputReal, read[band].inputImag };
        const ComplexFloat prevInput { read[band].prevReal, read[band].prevImag };
        predictedInputReal[band] = input.real;
        predictedInputImag[band] = input.imag;
        const ComplexFloat twist = input * conjugate (prevInput);
        twistReal[band] = twist.real;
        twistImag[band] = twist.imag;
    }

    // Untransposed, the input's own advance is the output's.
    if (transposeFactor != 1.0f)
        turnTwists (twistReal.data(), twistImag.data(), twistPosition.data(), bandCount, hopRadiansPerBand, transposeFactor);

    float* const outReal = outputReal.data();
    float* const outImag = outputImag.data();

    for (std::size_t band = 0; band < count; ++band)
    {
        const float divisor = std::max (predictedEnergy[band], previousEnergies[band]) + energyFloor;
        const float real = outReal[band] * twistReal[band] - outImag[band] * twistImag[band];
        const float imag = outReal[band] * twistImag[band] + outImag[band] * twistReal[band];
        outReal[band] = real / divisor;
        outImag[band] = imag / divisor;
    }
}

// Band n's predicted input times the conjugate of the input read `offset` bands below n's mapped
// position: the phase difference between the two positions, weighted by both magnitudes.
inline ComplexFloat SpectralPitchShifter::neighbourTwist (int band, float offset) const noexcept
{
    const auto n = static_cast<std::size_t> (band);
    const auto at = FractionalBand::at (frequencyMap.getPoints()[n].inputBin - offset);
    return ComplexFloat { predictedInputReal[n], predictedInputImag[n] } * conjugate (at.readInput (bandSpectra.data()));
}

// Stage 4 for one band in the first step after a restart, when the input moved by much less than
// a hop: its phase from its neighbours, one and K strides away, each neighbour's output turned by
// the input's phase difference between the two mapped positions, the strides jittered; its
// magnitude from the predicted energy. Bands go in ascending order and in place: the lower
// neighbours are already of this stage, the upper ones still of stage 3.
void SpectralPitchShifter::predictAcrossFrequency (int b) noexcept
{
    const auto band = static_cast<std::size_t> (b);
    constexpr auto strideScale = static_cast<float> (neighbourStride);
    constexpr auto farNeighbour = static_cast<std::size_t> (neighbourStride);
    const auto output = [this] (std::size_t n)
    { return ComplexFloat { outputReal[n], outputImag[n] }; };

    ComplexFloat sum;

    if (b > 0)
    {
        const float stride = drawStride (timeFactor);
        sum = sum + output (band - 1) * neighbourTwist (b, stride);

        if (b >= neighbourStride)
            sum = sum + output (band - farNeighbour) * neighbourTwist (b, strideScale * stride);
    }

    if (b < bandCount - 1)
    {
        const float stride = drawStride (timeFactor);
        sum = sum + output (band + 1) * conjugate (neighbourTwist (b + 1, stride));

        if (b < bandCount - neighbourStride)
            sum = sum + output (band + farNeighbour) * conjugate (neighbourTwist (b + neighbourStride, strideScale * stride));
    }

    const ComplexFloat predictedInput { predictedInputReal[band], predictedInputImag[band] };
    float sumEnergy = squaredMagnitude (sum);

    if (sumEnergy <= energyFloor)
    {
        sum = predictedInput;
        sumEnergy = squaredMagnitude (predictedInput) + energyFloor;
    }

    const ComplexFloat result = sum * std::sqrt (predictedInputEnergies[band] / sumEnergy);
    outputReal[band] = result.real;
    outputImag[band] = result.imag;
}

// A jittered neighbour stride, in bands: a fresh value drawn uniformly from [4 - factor, factor),
// about a stride of 2, spreading the wider the less the input moved since the last step.
float SpectralPitchShifter::drawStride (float stepTimeFactor) noexcept
{
    const auto draw = static_cast<std::uint32_t> (random());
    const float low = 2.0f * jitterCentreStride - stepTimeFactor;
    return low + static_cast<float> (draw >> 8) * unitFromTop24Bits * (stepTimeFactor - low);
}
