#include "pitchshift/MonoPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// The interpolator: a sinc under a Kaiser window (beta 10) over 12 input samples, tabulated at
// 512 fractional positions with linear interpolation between them. It reads a sine within
// -90 dB of its exact value up to a fifth of the sample rate, far above the partials of a bass.
constexpr int kernelTaps = 12; // a multiple of four: the sums run four taps at a time
constexpr int tapsBefore = kernelTaps / 2 - 1; // samples read before the read position's older neighbour
constexpr int tapsAfter = kernelTaps / 2; // samples read after it: the delay can never be shorter
constexpr int kernelPhases = 512;
constexpr double kernelBeta = 10.0;

// The delay at an attack: the interpolator's six samples of look-ahead and about a millisecond
// for the attack detector to notice a pluck before the read position reaches it.
constexpr double attackDelaySeconds = 0.0015;

// Fundamentals the period search covers: below A0 (27.5 Hz, a five-string's low B tuned down a
// whole step) up to well above the highest fretted note of a bass (G4, 392 Hz).
constexpr double lowestFundamentalHz = 26.0;
constexpr double highestFundamentalHz = 900.0;

// The coarse search runs on the input decimated to about 6 kHz, low-passed at 40 % of that rate
// (2.4 kHz: a bass note's fundamental and the partials that shape its period) by a windowed sinc
// of four taps per decimated sample, and freed of DC below 20 Hz.
constexpr double analysisRateHz = 6000.0;
constexpr double analysisCutoffRatio = 0.4;
constexpr int decimatorTapsPerStep = 4;
constexpr double decimatorBeta = 6.0;
constexpr double analysisDcCornerHz = 20.0;

// Work per analysis sample: four coarse lags (about a thousand multiply-adds), or full-rate
// lags up to 4096 samples of window in all; at least one. A search never costs a block more
// than a few microseconds.
constexpr int coarseLagsPerTick = 4;
constexpr int refineBudgetPerTick = 4096;

// The coarse search trusts a period whose windows correlate at 0.6 or more, and takes the
// shortest lag within 0.02 of the best, so that a period is not mistaken for two of them.
constexpr float confidentCorrelation = 0.6f;
constexpr float multipleTolerance = 0.02f;

// A join needs the two read positions' waveforms to correlate at 0.8 or more; below that the
// period is searched for anew.
constexpr double joinCorrelation = 0.8;

// Jumps of at least 4 ms of input, so that a high note's joins come no more often than every
// 70 ms or so; a join crossfades over one jump, kept between 4 and 20 ms.
constexpr double shortestJumpSeconds = 0.004;
constexpr double shortestJoinFadeSeconds = 0.004;
constexpr double longestJoinFadeSeconds = 0.02;

// An attack's crossfade is short, so the new read position plays at full gain before the
// attack reaches it; the fallback jump, between waveforms that do not match, is long.
constexpr double attackFadeSeconds = 0.001;
constexpr double fallbackFadeSeconds = 0.025;

// After an attack the coarse search waits until all the input it reads belongs to the new note;
// a note out of silence has nothing else before it, and is searched 30 ms in. After finding
// nothing the search tries again 10 ms later.
constexpr double silenceHoldOffSeconds = 0.03;
constexpr double retryHoldOffSeconds = 0.01;

// Two attack detectors share a peak envelope that falls over 50 ms, longer than any period, and
// a slower reference behind it (20 ms up, 300 ms down); a detector fires when its envelope
// rises 10 dB above its reference and above -80 dBFS, and either may fire at most once every
// 50 ms. One follows the input high-passed at 500 Hz: a pluck's transient out of silence or
// a quiet note. The other, while a period is known, follows what the input adds to its own
// last period: nearly nothing while a note sustains, the new note itself when a string is
// plucked again however loud the old note still rings. It fires only when that new part
// reaches a quarter of the input's level and the input's power over the last 2 ms is at least
// half the new part's (a damped note leaves a new part too, the old note's negative, over an
// input fallen silent), and starts 50 ms after a period becomes known, once its reference has
// caught up.
constexpr double attackHighPassHz = 500.0;
constexpr double fastReleaseSeconds = 0.05;
constexpr double referenceAttackSeconds = 0.02;
constexpr double referenceReleaseSeconds = 0.3;
constexpr float attackRatio = 3.0f;
constexpr float attackFloor = 1.0e-4f;
constexpr float newPartShare = 0.25f;
constexpr double powerSmoothingSeconds = 0.002;
constexpr float addedShare = 0.5f;
constexpr double refractorySeconds = 0.05;
constexpr double predictionWarmUpSeconds = 0.05;

// Input at or below -100 dBFS counts as silence, where the delay may go back to its minimum
// without a crossfade.
constexpr float silenceLevel = 1.0e-5f;

// Windows with less mean-square energy than this (-80 dBFS) have no period worth finding.
constexpr double energyFloorPerSample = 1.0e-8;

// Below this, the envelopes and filters are flushed to zero rather than decay into denormals.
constexpr float denormalFloor = 1.0e-20f;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50; ++k)
    {
        const double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
    }

    return sum;
}

// Kaiser window at `offset` from the centre of a window `halfWidth` either side.
double kaiser (double offset, double halfWidth, double beta)
{
    const double u = offset / halfWidth;
    return std::abs (u) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - u * u)) / besselI0 (beta);
}

// Exactly zero at every other whole number, so that the interpolator reads a sample that lies
// right on the read position unchanged.
double sinc (double x)
{
    if (x == std::round (x))
        return x == 0.0 ? 1.0 : 0.0;

    return std::sin (pi * x) / (pi * x);
}

std::int64_t nextPowerOfTwo (std::int64_t value)
{
    std::int64_t power = 1;

    while (power < value)
        power *= 2;

    return power;
}

// The largest whole number not above `value`: std::floor without the library call it becomes
// on processors that lack a rounding instruction.
std::int64_t wholePart (double value)
{
    const auto truncated = static_cast<std::int64_t> (value);
    return static_cast<double> (truncated) > value ? truncated - 1 : truncated;
}

// Moves a read position on by `step` (at most one) input samples.
template <typename Voice>
void advance (Voice& voice, double step)
{
    voice.fraction += step;

    if (voice.fraction >= 1.0)
    {
        voice.fraction -= 1.0;
        ++voice.older;
    }
}

float flushDenormal (float value)
{
    return std::abs (value) < denormalFloor ? 0.0f : value;
}

// Single-precision dot product with eight partial sums, which the compiler keeps in vectors.
float dotProduct (const float* a, const float* b, int count) noexcept
{
    float partial[8] = {};
    int i = 0;

    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 8; ++j)
            partial[j] += a[i + j] * b[i + j];

    float sum = 0.0f;

    for (; i < count; ++i)
        sum += a[i] * b[i];

    for (auto value : partial)
        sum += value;

    return sum;
}

// Offset of a parabola's vertex through (-1, before), (0, centre), (1, after), within half a step.
double parabolaVertex (double before, double centre, double after)
{
    const double curvature = before - 2.0 * centre + after;

    if (curvature >= 0.0)
        return 0.0;

    return std::clamp (0.5 * (before - after) / curvature, -0.5, 0.5);
}
} // namespace

void MonoPitchShifter::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    // Below 8 kHz (or not a rate at all) the buffers are sized as for 8 kHz.
    constexpr double lowestSampleRate = 8000.0;
    sampleRate = newSampleRate >= lowestSampleRate ? newSampleRate : lowestSampleRate;
    decimation = std::max (1, static_cast<int> (std::lround (sampleRate / analysisRateHz)));
    const double analysisRate = sampleRate / decimation;

    const auto samples = [this] (double seconds)
    { return std::max (1, static_cast<int> (std::lround (seconds * sampleRate))); };
    const auto ticks = [analysisRate] (double seconds)
    { return std::max (1, static_cast<int> (std::lround (seconds * analysisRate))); };

    minimumDelay = std::max (tapsAfter + 2, samples (attackDelaySeconds));
    longestPeriod = sampleRate / lowestFundamentalHz;
    shortestJump = samples (shortestJumpSeconds);
    shortestJoinFade = samples (shortestJoinFadeSeconds);
    longestJoinFade = samples (longestJoinFadeSeconds);
    attackFade = samples (attackFadeSeconds);
    fallbackFade = samples (fallbackFadeSeconds);
    refineWindow = static_cast<int> (std::ceil (longestPeriod));
    silenceHoldOffTicks = ticks (silenceHoldOffSeconds);
    retryHoldOffTicks = ticks (retryHoldOffSeconds);
    refractorySamples = samples (refractorySeconds);
    predictionWarmUpSamples = samples (predictionWarmUpSeconds);
    powerSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (powerSmoothingSeconds * sampleRate)));

    coarseLowestLag = std::max (2, static_cast<int> (std::floor (analysisRate / highestFundamentalHz)));
    coarseHighestLag = static_cast<int> (std::ceil (analysisRate / lowestFundamentalHz)) + 1;
    coarseWindow = coarseHighestLag;
    attackHoldOffTicks = coarseWindow + coarseHighestLag;

    // The longest full-rate climb: four periods' worth of coarse error on the longest period.
    largestReach = 4 * decimation + static_cast<int> (0.01 * longestPeriod) + 2;

    // The delay waits for its period until it has grown a quarter of the longest period past
    // it; then it jumps back anyway. It can grow further only while a crossfade and an analysis
    // step finish, at most at an octave down's drift of half a sample per sample.
    hardDelay = minimumDelay + 1.25 * longestPeriod + largestReach;
    constexpr double steepestDrift = 0.5;
    delayBound = static_cast<int> (std::ceil (hardDelay + steepestDrift * (std::max (fallbackFade, longestJoinFade) + decimation + 1))) + 1;

    const int decimatorLength = decimatorTapsPerStep * decimation + 1;
    decimatorTaps.assign (static_cast<std::size_t> (decimatorLength), 0.0f);
    {
        const double cutoff = analysisCutoffRatio / decimation; // cycles per input sample
        const double centre = 0.5 * (decimatorLength - 1);
        double sum = 0.0;
        std::vector<double> taps (decimatorTaps.size());

        for (int j = 0; j < decimatorLength; ++j)
        {
            const double offset = j - centre;
            taps[static_cast<std::size_t> (j)] = 2.0 * cutoff * sinc (2.0 * cutoff * offset) * kaiser (offset, centre + 1.0, decimatorBeta);
            sum += taps[static_cast<std::size_t> (j)];
        }

        for (std::size_t j = 0; j < taps.size(); ++j)
            decimatorTaps[j] = static_cast<float> (taps[j] / sum);
    }

    // Row p holds the taps for a read position p / kernelPhases of a sample after the older
    // neighbour; tap j multiplies the input sample j - tapsBefore after it. Each row sums to
    // one, so a DC offset passes unchanged at every position.
    kernelCoefficients.assign (static_cast<std::size_t> ((kernelPhases + 1) * kernelTaps), 0.0f);
    kernelSlopes.assign (static_cast<std::size_t> (kernelPhases * kernelTaps), 0.0f);
    {
        std::vector<double> row (kernelTaps);

        for (int p = 0; p <= kernelPhases; ++p)
        {
            const double fraction = static_cast<double> (p) / kernelPhases;
            double sum = 0.0;

            for (int j = 0; j < kernelTaps; ++j)
            {
                const double offset = (j - tapsBefore) - fraction;
                row[static_cast<std::size_t> (j)] = sinc (offset) * kaiser (offset, kernelTaps / 2, kernelBeta);
                sum += row[static_cast<std::size_t> (j)];
            }

            for (int j = 0; j < kernelTaps; ++j)
                kernelCoefficients[static_cast<std::size_t> (p * kernelTaps + j)] = static_cast<float> (row[static_cast<std::size_t> (j)] / sum);
        }

        for (int p = 0; p < kernelPhases; ++p)
            for (int j = 0; j < kernelTaps; ++j)
            {
                const auto index = static_cast<std::size_t> (p * kernelTaps + j);
                kernelSlopes[index] = kernelCoefficients[index + kernelTaps] - kernelCoefficients[index];
            }
    }

    attackHighPass = static_cast<float> (std::exp (-2.0 * pi * attackHighPassHz / sampleRate));
    fastEnvelopeDecay = static_cast<float> (std::exp (-1.0 / (fastReleaseSeconds * sampleRate)));
    referenceRise = static_cast<float> (1.0 - std::exp (-1.0 / (referenceAttackSeconds * sampleRate)));
    referenceFall = static_cast<float> (1.0 - std::exp (-1.0 / (referenceReleaseSeconds * sampleRate)));
    analysisDcBlock = static_cast<float> (std::exp (-2.0 * pi * analysisDcCornerHz / analysisRate));

    // The history reaches back past the longest delay by a full-rate search's window, and holds
    // it for as long as a search runs (two reaches' worth of lags, one per analysis sample at worst).
    historySize = nextPowerOfTwo (delayBound + refineWindow + (2 * largestReach + 4) * decimation + kernelTaps + decimatorLength);
    historyMask = historySize - 1;
    history.assign (static_cast<std::size_t> (2 * historySize), 0.0f);

    const int coarseTicks = (coarseHighestLag - coarseLowestLag) / coarseLagsPerTick + 2;
    analysisSize = nextPowerOfTwo (coarseWindow + coarseHighestLag + coarseTicks + 2);
    analysisMask = analysisSize - 1;
    analysis.assign (static_cast<std::size_t> (2 * analysisSize), 0.0f);

    coarseCorrelations.assign (static_cast<std::size_t> (coarseHighestLag + 1), 0.0f);
    refineCorrelations.assign (static_cast<std::size_t> (2 * largestReach + 1), 0.0);

    reset();
}

void MonoPitchShifter::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (analysis.begin(), analysis.end(), 0.0f);
    newest = -1;
    analysisNewest = -1;

    voices = {};
    mainVoice = 0;
    voices[0].active = true;
    setDelay (voices[0], minimumDelay);
    voices[0].gain = 1.0f;
    tickCountdown = decimation;

    period = 0.0;
    coarseHoldOff = 0;
    coarse = {};
    refine = {};

    previousInput = 0.0f;
    highPassed = 0.0f;
    inputEnvelope = 0.0f;
    highFrequencyRise = {};
    newPartRise = {};
    predicting = false;
    predictionWarmUp = 0;
    inputPower = 0.0f;
    newPartPower = 0.0f;
    samplesSinceAttack = refractorySamples;
    lastAudible = std::numeric_limits<std::int64_t>::min() / 2;

    previousDecimated = 0.0f;
    dcBlocked = 0.0f;
}

void MonoPitchShifter::setTransposeFactor (float factor) noexcept
{
    // Written so that a NaN lands on the lower end too.
    const float clamped = factor > 1.0f ? 1.0f : (factor >= 0.5f ? factor : 0.5f);
    speed = static_cast<double> (clamped);
}

void MonoPitchShifter::process (const float* input, float* output, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // A sample that is not a finite number is taken as silence: kept, it would stay in the
        // filters and envelopes for good, and in the output for as long as the delay line holds it.
        const float sample = std::isfinite (input[i]) ? input[i] : 0.0f;
        processSample (sample, output[i]);
    }
}

void MonoPitchShifter::processSample (float input, float& output) noexcept
{
    writeInput (input);

    if (detectAttack (input))
        restartAtAttack();

    if (std::abs (input) > silenceLevel)
    {
        lastAudible = newest;
    }
    else
    {
        // Everything from the first sample the read position reads on is silent: it can go back
        // to the shortest delay without a crossfade, and the next note comes out on time.
        auto& main = voices[static_cast<std::size_t> (mainVoice)];

        if (lastAudible < main.older - tapsBefore && delayOf (main) > minimumDelay && ! anyVoiceFading())
        {
            setDelay (main, minimumDelay);
            forgetPeriod (silenceHoldOffTicks);
        }
    }

    if (--tickCountdown == 0)
    {
        tickCountdown = decimation;
        runAnalysisTick();
    }

    output = renderVoices();
}

void MonoPitchShifter::writeInput (float input) noexcept
{
    ++newest;
    const auto index = static_cast<std::size_t> (newest & historyMask);
    history[index] = input;
    history[index + static_cast<std::size_t> (historySize)] = input;
}

bool MonoPitchShifter::rises (RiseDetector& detector, float level) const noexcept
{
    detector.envelope = std::max (level, detector.envelope * fastEnvelopeDecay);
    const bool rising = detector.envelope > attackRatio * detector.reference && detector.envelope > attackFloor;
    const float rate = detector.envelope > detector.reference ? referenceRise : referenceFall;
    detector.reference += rate * (detector.envelope - detector.reference);
    return rising;
}

bool MonoPitchShifter::detectAttack (float input) noexcept
{
    highPassed = attackHighPass * (highPassed + input - previousInput);
    previousInput = input;
    inputEnvelope = std::max (std::abs (input), inputEnvelope * fastEnvelopeDecay);
    bool attack = rises (highFrequencyRise, std::abs (highPassed));

    if (period > 0.0)
    {
        if (! predicting)
        {
            predicting = true;
            newPartRise = {};
            inputPower = 0.0f;
            newPartPower = 0.0f;
            predictionWarmUp = predictionWarmUpSamples;
        }

        // The input one period ago, read between samples; linear reading is exact enough for
        // the partials that carry a bass note's period.
        const float* pair = history.data() + ((newest - predictionLag) & historyMask);
        const float newPart = input - (pair[0] + predictionBlend * (pair[1] - pair[0]));
        // A new note adds to the input; a note damped leaves a new part as large as the old
        // note, and an input that has fallen far below it.
        inputPower += powerSmoothing * (input * input - inputPower);
        newPartPower += powerSmoothing * (newPart * newPart - newPartPower);
        const bool added = inputPower >= addedShare * newPartPower;
        const bool newPartRose = rises (newPartRise, std::abs (newPart)) && newPartRise.envelope > newPartShare * inputEnvelope && added;

        if (predictionWarmUp > 0)
            --predictionWarmUp;
        else
            attack = attack || newPartRose;
    }
    else
    {
        predicting = false;
    }

    if (samplesSinceAttack < refractorySamples)
    {
        ++samplesSinceAttack;
        return false;
    }

    if (! attack)
        return false;

    samplesSinceAttack = 0;
    return true;
}

void MonoPitchShifter::runAnalysisTick() noexcept
{
    const auto length = static_cast<int> (decimatorTaps.size());
    const float* span = history.data() + ((newest - length + 1) & historyMask);
    const float decimated = dotProduct (span, decimatorTaps.data(), length);

    dcBlocked = flushDenormal (decimated - previousDecimated + analysisDcBlock * dcBlocked);
    previousDecimated = decimated;

    ++analysisNewest;
    const auto index = static_cast<std::size_t> (analysisNewest & analysisMask);
    analysis[index] = dcBlocked;
    analysis[index + static_cast<std::size_t> (analysisSize)] = dcBlocked;

    flushDenormals();

    if (coarseHoldOff > 0)
        --coarseHoldOff;

    if (coarse.running)
        continueCoarseSearch();
    else if (period <= 0.0 && coarseHoldOff == 0 && ! refine.running)
        startCoarseSearch();

    if (refine.running)
        continueRefineSearch();
    else
        considerJump();
}

void MonoPitchShifter::setDelay (Voice& voice, double delay) const noexcept
{
    const double position = static_cast<double> (newest) - delay;
    voice.older = wholePart (position);
    voice.fraction = position - static_cast<double> (voice.older);
}

float MonoPitchShifter::read (const Voice& voice) const noexcept
{
    const auto position = static_cast<float> (voice.fraction * kernelPhases);
    const int phase = std::min (static_cast<int> (position), kernelPhases - 1);
    const float blend = position - static_cast<float> (phase);

    const float* samples = history.data() + ((voice.older - tapsBefore) & historyMask);
    const float* coefficients = kernelCoefficients.data() + phase * kernelTaps;
    const float* slopes = kernelSlopes.data() + phase * kernelTaps;

    // Four running sums, so that the additions do not wait for one another.
    float partial[4] = {};

    for (int j = 0; j < kernelTaps; j += 4)
        for (int k = 0; k < 4; ++k)
            partial[k] += (coefficients[j + k] + blend * slopes[j + k]) * samples[j + k];

    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

float MonoPitchShifter::renderVoices() noexcept
{
    float output = 0.0f;
    float fadingGain = 0.0f;

    for (int v = 0; v < static_cast<int> (voices.size()); ++v)
    {
        auto& voice = voices[static_cast<std::size_t> (v)];

        if (! voice.active || v == mainVoice)
            continue;

        voice.gain = voice.fadeFrom * 0.5f * (1.0f + static_cast<float> (voice.fadeCos));
        output += voice.gain * read (voice);
        fadingGain += voice.gain;

        const double nextCos = voice.fadeRecurrence * voice.fadeCos - voice.fadePreviousCos;
        voice.fadePreviousCos = voice.fadeCos;
        voice.fadeCos = nextCos;
        advance (voice, speed);

        if (--voice.fadeLeft <= 0)
        {
            voice.active = false;
            voice.fading = false;
            voice.gain = 0.0f;
        }
    }

    auto& main = voices[static_cast<std::size_t> (mainVoice)];
    main.gain = 1.0f - fadingGain;
    output += main.gain * read (main);
    advance (main, speed);
    return output;
}

//==============================================================================
void MonoPitchShifter::startCoarseSearch() noexcept
{
    const std::int64_t start = analysisNewest - coarseWindow + 1;
    const float* reference = analysis.data() + (start & analysisMask);
    const double energy = static_cast<double> (dotProduct (reference, reference, coarseWindow));

    if (energy < coarseWindow * energyFloorPerSample)
    {
        coarseHoldOff = retryHoldOffTicks;
        return;
    }

    const float* lagged = analysis.data() + ((start - coarseLowestLag) & analysisMask);
    coarse.running = true;
    coarse.windowStart = start;
    coarse.nextLag = coarseLowestLag;
    coarse.referenceEnergy = energy;
    coarse.laggedEnergy = static_cast<double> (dotProduct (lagged, lagged, coarseWindow));
}

void MonoPitchShifter::continueCoarseSearch() noexcept
{
    const float* reference = analysis.data() + (coarse.windowStart & analysisMask);
    const double energyFloor = coarseWindow * energyFloorPerSample;

    for (int done = 0; done < coarseLagsPerTick && coarse.nextLag <= coarseHighestLag; ++done)
    {
        const int lag = coarse.nextLag;
        const std::int64_t laggedStart = coarse.windowStart - lag;
        const float* lagged = analysis.data() + (laggedStart & analysisMask);
        const double cross = static_cast<double> (dotProduct (reference, lagged, coarseWindow));

        coarseCorrelations[static_cast<std::size_t> (lag)] = coarse.laggedEnergy > energyFloor
                                                                 ? static_cast<float> (cross / std::sqrt (coarse.referenceEnergy * coarse.laggedEnergy))
                                                                 : 0.0f;

        // Slide the lagged window one sample further back for the next lag.
        const double entering = static_cast<double> (analysis[static_cast<std::size_t> ((laggedStart - 1) & analysisMask)]);
        const double leaving = static_cast<double> (analysis[static_cast<std::size_t> ((laggedStart + coarseWindow - 1) & analysisMask)]);
        coarse.laggedEnergy = std::max (0.0, coarse.laggedEnergy + entering * entering - leaving * leaving);
        ++coarse.nextLag;
    }

    if (coarse.nextLag > coarseHighestLag)
        finishCoarseSearch();
}

void MonoPitchShifter::finishCoarseSearch() noexcept
{
    coarse.running = false;

    const auto correlation = [this] (int lag)
    { return coarseCorrelations[static_cast<std::size_t> (lag)]; };
    const auto isPeak = [&] (int lag)
    { return correlation (lag) > correlation (lag - 1) && correlation (lag) >= correlation (lag + 1); };

    float best = -1.0f;

    for (int lag = coarseLowestLag + 1; lag < coarseHighestLag; ++lag)
        if (isPeak (lag))
            best = std::max (best, correlation (lag));

    if (best < confidentCorrelation)
    {
        coarseHoldOff = retryHoldOffTicks;
        return;
    }

    for (int lag = coarseLowestLag + 1; lag < coarseHighestLag; ++lag)
    {
        if (isPeak (lag) && correlation (lag) >= best - multipleTolerance)
        {
            const double vertex = parabolaVertex (static_cast<double> (correlation (lag - 1)),
                                                  static_cast<double> (correlation (lag)),
                                                  static_cast<double> (correlation (lag + 1)));
            setPeriod ((lag + vertex) * decimation);
            return;
        }
    }
}

//==============================================================================
int MonoPitchShifter::reachFor (int periods) const noexcept
{
    // The coarse period is good to about a decimated sample a period; the note may also have
    // moved by a percent since it was measured.
    return periods * decimation + static_cast<int> (0.01 * periods * period) + 2;
}

void MonoPitchShifter::considerJump() noexcept
{
    if (anyVoiceFading())
        return;

    const auto& main = voices[static_cast<std::size_t> (mainVoice)];

    const double delay = delayOf (main);

    if (delay >= hardDelay)
    {
        // No period came in time: back to the shortest delay under a long crossfade.
        jumpBy (delay - minimumDelay, fallbackFade);
        forgetPeriod (0);
        return;
    }

    if (period <= 0.0)
        return;

    // The most whole periods the delay has room for, searched over their reach, that still
    // leave it at or above its minimum.
    const double room = delay - minimumDelay - 1.0;
    const int fewest = std::max (1, static_cast<int> (std::ceil (shortestJump / period)));
    int periods = static_cast<int> (std::floor (room / period));

    while (periods >= fewest && (periods * period + reachFor (periods) > room || reachFor (periods) > largestReach))
        --periods;

    if (periods >= fewest)
        startRefineSearch (periods);
}

void MonoPitchShifter::startRefineSearch (int periods) noexcept
{
    const auto& main = voices[static_cast<std::size_t> (mainVoice)];

    refine = {};
    refine.running = true;
    refine.periods = periods;
    refine.centre = static_cast<int> (std::lround (periods * period));
    refine.reach = reachFor (periods);
    // The window spans the longest period searched, so that a lag that is no period of the note
    // cannot pass for one however slowly its waveform moves: on a low note, a window shorter
    // than the period would see a nearly straight stretch of waveform, alike at any lag.
    refine.window = refineWindow;
    refine.referenceEnd = main.older;
    refine.low = refine.centre;
    refine.high = refine.centre - 1;
}

double MonoPitchShifter::refineCorrelation (int lag) const noexcept
{
    // Pearson's correlation of the window ending at the read position with the one `lag`
    // samples later: the means come out, so a DC offset does not count as similarity.
    const int window = refine.window;
    const std::int64_t start = refine.referenceEnd - window + 1;
    const float* reference = history.data() + (start & historyMask);
    const float* lagged = history.data() + ((start + lag) & historyMask);
    double sum[2] = {}, energy[2] = {}, cross[2] = {};
    int i = 0;

    for (; i + 2 <= window; i += 2)
        for (int j = 0; j < 2; ++j)
        {
            const double value = static_cast<double> (lagged[i + j]);
            sum[j] += value;
            energy[j] += value * value;
            cross[j] += static_cast<double> (reference[i + j]) * value;
        }

    for (; i < window; ++i)
    {
        const double value = static_cast<double> (lagged[i]);
        sum[0] += value;
        energy[0] += value * value;
        cross[0] += static_cast<double> (reference[i]) * value;
    }

    const double laggedSum = sum[0] + sum[1];
    const double laggedCentred = energy[0] + energy[1] - laggedSum * laggedSum / window;
    const double centredCross = cross[0] + cross[1] - refine.referenceSum * laggedSum / window;
    const double product = refine.referenceCentredEnergy * laggedCentred;
    const double floor = window * energyFloorPerSample;

    return refine.referenceCentredEnergy > floor && laggedCentred > floor ? centredCross / std::sqrt (product) : 0.0;
}

void MonoPitchShifter::continueRefineSearch() noexcept
{
    int budget = refineBudgetPerTick;

    if (! refine.referenceReady)
    {
        const float* reference = history.data() + ((refine.referenceEnd - refine.window + 1) & historyMask);
        double sum = 0.0, energy = 0.0;

        for (int i = 0; i < refine.window; ++i)
        {
            const double value = static_cast<double> (reference[i]);
            sum += value;
            energy += value * value;
        }

        refine.referenceSum = sum;
        refine.referenceCentredEnergy = energy - sum * sum / refine.window;
        refine.referenceReady = true;
        budget -= refine.window;
    }

    const int lowest = refine.centre - refine.reach;
    const int highest = refine.centre + refine.reach;
    const auto stored = [this, lowest] (int lag) -> double&
    { return refineCorrelations[static_cast<std::size_t> (lag - lowest)]; };

    do
    {
        // The centre and its neighbours first, then a climb towards the better end until the
        // best lag has a worse one on either side, or the reach runs out.
        int next = 0;

        if (refine.high < refine.low)
            next = refine.centre;
        else if (refine.low == refine.high)
            next = refine.centre - 1;
        else if (refine.high == refine.centre)
            next = refine.centre + 1;
        else if (refine.best == refine.low && refine.low > lowest)
            next = refine.low - 1;
        else if (refine.best == refine.high && refine.high < highest)
            next = refine.high + 1;
        else
        {
            finishRefineSearch();
            return;
        }

        stored (next) = refineCorrelation (next);
        const bool first = refine.high < refine.low;
        refine.low = first ? next : std::min (refine.low, next);
        refine.high = first ? next : std::max (refine.high, next);

        if (first || stored (next) > stored (refine.best))
            refine.best = next;

        budget -= refine.window;
    } while (budget >= refine.window);
}

void MonoPitchShifter::finishRefineSearch() noexcept
{
    refine.running = false;

    const int lowest = refine.centre - refine.reach;
    const int best = refine.best;
    const auto correlation = [this, lowest] (int lag)
    { return refineCorrelations[static_cast<std::size_t> (lag - lowest)]; };

    // A best lag on the edge of the reach is no peak: the coarse period was off.
    if (best <= refine.low || best >= refine.high || correlation (best) < joinCorrelation)
    {
        forgetPeriod (0);
        return;
    }

    const double lag = best + parabolaVertex (correlation (best - 1), correlation (best), correlation (best + 1));
    const auto& main = voices[static_cast<std::size_t> (mainVoice)];

    if (anyVoiceFading() || delayOf (main) - lag < minimumDelay)
        return;

    setPeriod (lag / refine.periods);
    jumpBy (lag, std::clamp (static_cast<int> (std::lround (lag)), shortestJoinFade, longestJoinFade));
}

//==============================================================================
void MonoPitchShifter::jumpBy (double lag, int fadeLength) noexcept
{
    for (int v = 0; v < static_cast<int> (voices.size()); ++v)
    {
        auto& fresh = voices[static_cast<std::size_t> (v)];

        if (fresh.active)
            continue;

        auto& old = voices[static_cast<std::size_t> (mainVoice)];
        fresh = Voice {};
        fresh.active = true;
        setDelay (fresh, delayOf (old) - lag);
        fadeOut (old, fadeLength);
        mainVoice = v;
        return;
    }
}

void MonoPitchShifter::restartAtAttack() noexcept
{
    const double delay = delayOf (voices[static_cast<std::size_t> (mainVoice)]);

    if (delay - minimumDelay < 1.0)
        return;

    // Whatever still fades out finishes within the attack's crossfade.
    for (auto& voice : voices)
        if (voice.fading)
            fadeOut (voice, std::min (voice.fadeLeft, attackFade));

    jumpBy (delay - minimumDelay, attackFade);
    forgetPeriod (attackHoldOffTicks);
}

void MonoPitchShifter::fadeOut (Voice& voice, int length) noexcept
{
    voice.fading = true;
    voice.fadeFrom = voice.gain;
    voice.fadeLeft = std::max (1, length);
    voice.fadeCos = 1.0;
    voice.fadePreviousCos = std::cos (pi / voice.fadeLeft);
    voice.fadeRecurrence = 2.0 * voice.fadePreviousCos;
}

void MonoPitchShifter::flushDenormals() noexcept
{
    // The envelopes and filters decay towards zero in silence; once an analysis sample is
    // often enough to keep them out of the slow denormal range.
    highPassed = flushDenormal (highPassed);
    inputEnvelope = flushDenormal (inputEnvelope);
    inputPower = flushDenormal (inputPower);
    newPartPower = flushDenormal (newPartPower);

    for (auto* detector : { &highFrequencyRise, &newPartRise })
    {
        detector->envelope = flushDenormal (detector->envelope);
        detector->reference = flushDenormal (detector->reference);
    }
}

bool MonoPitchShifter::anyVoiceFading() const noexcept
{
    for (const auto& voice : voices)
        if (voice.fading)
            return true;

    return false;
}

void MonoPitchShifter::setPeriod (double newPeriod) noexcept
{
    period = newPeriod;
    const double position = -period; // relative to the newest sample
    const auto whole = wholePart (position);
    predictionLag = -whole;
    predictionBlend = static_cast<float> (position - static_cast<double> (whole));
}

void MonoPitchShifter::forgetPeriod (int holdOffTicks) noexcept
{
    period = 0.0;
    coarse.running = false;
    refine.running = false;
    coarseHoldOff = holdOffTicks;
}
