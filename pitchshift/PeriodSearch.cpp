#include "pitchshift/PeriodSearch.h"

#include "pitchshift/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fundamentals searched for: below A0 (27.5 Hz, a five-string's low B tuned down a whole step)
// up to well above the highest fretted note of a bass (G4, 392 Hz).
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

// A join needs the two windows to correlate at 0.8 or more; below that the period is searched
// for anew.
constexpr double joinCorrelation = 0.8;

// After an attack the coarse search waits until all the input it reads belongs to the new note;
// a note out of silence has nothing else before it, and is searched 30 ms in. After finding
// nothing the search tries again 10 ms later.
constexpr double silenceHoldOffSeconds = 0.03;
constexpr double retryHoldOffSeconds = 0.01;

// Windows with less mean-square energy than this (-80 dBFS) have no period worth finding.
constexpr double energyFloorPerSample = 1.0e-8;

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

void PeriodSearch::prepare (double sampleRate)
{
    decimationFactor = std::max (1, static_cast<int> (std::lround (sampleRate / analysisRateHz)));
    const double analysisRate = sampleRate / decimationFactor;

    longestPeriodSamples = sampleRate / lowestFundamentalHz;
    // The window spans the longest period searched, so that a lag that is no period of the note
    // cannot pass for one however slowly its waveform moves: on a low note, a window shorter
    // than the period would see a nearly straight stretch of waveform, alike at any lag.
    refineWindow = static_cast<int> (std::ceil (longestPeriodSamples));
    silenceHoldOffTicks = SignalMath::samplesIn (silenceHoldOffSeconds, analysisRate);
    retryHoldOffTicks = SignalMath::samplesIn (retryHoldOffSeconds, analysisRate);

    coarseLowestLag = std::max (2, static_cast<int> (std::floor (analysisRate / highestFundamentalHz)));
    coarseHighestLag = static_cast<int> (std::ceil (analysisRate / lowestFundamentalHz)) + 1;
    coarseWindow = coarseHighestLag;
    attackHoldOffTicks = coarseWindow + coarseHighestLag;

    // The longest full-rate climb: four periods' worth of coarse error on the longest period.
    largestReachSamples = 4 * decimationFactor + static_cast<int> (0.01 * longestPeriodSamples) + 2;

    const int decimatorLength = decimatorTapsPerStep * decimationFactor + 1;
    decimatorTaps.assign (static_cast<std::size_t> (decimatorLength), 0.0f);
    {
        const double cutoff = analysisCutoffRatio / decimationFactor; // cycles per input sample
        const double centre = 0.5 * (decimatorLength - 1);
        double sum = 0.0;
        std::vector<double> taps (decimatorTaps.size());

        for (int j = 0; j < decimatorLength; ++j)
        {
            const double offset = j - centre;
            taps[static_cast<std::size_t> (j)] = SignalMath::windowedSinc (offset, cutoff, centre + 1.0, decimatorBeta);
            sum += taps[static_cast<std::size_t> (j)];
        }

        for (std::size_t j = 0; j < taps.size(); ++j)
            decimatorTaps[j] = static_cast<float> (taps[j] / sum);
    }

    analysisDcBlock = static_cast<float> (std::exp (-2.0 * SignalMath::pi * analysisDcCornerHz / analysisRate));

    // The newest window and every lag behind it, for as many analysis samples as a coarse search
    // takes to cover its lags.
    const int coarseTicks = (coarseHighestLag - coarseLowestLag) / coarseLagsPerTick + 2;
    analysis.prepare (coarseWindow + coarseHighestLag + coarseTicks + 2);

    coarseCorrelations.assign (static_cast<std::size_t> (coarseHighestLag + 1), 0.0f);
    refineCorrelations.assign (static_cast<std::size_t> (2 * largestReachSamples + 1), 0.0);

    reset();
}

int PeriodSearch::historyNeeded() const noexcept
{
    // A window behind the read position, held for as long as a join search runs: two reaches'
    // worth of lags, one per analysis sample at worst.
    const auto decimatorLength = static_cast<int> (decimatorTaps.size());
    return refineWindow + (2 * largestReachSamples + 4) * decimationFactor + decimatorLength;
}

void PeriodSearch::reset() noexcept
{
    analysis.reset();
    currentPeriod = 0.0;
    coarseHoldOff = 0;
    coarse = {};
    refine = {};
    previousDecimated = 0.0f;
    dcBlocked = 0.0f;
}

void PeriodSearch::takeAnalysisSample (const MirroredRing& input) noexcept
{
    const auto length = static_cast<int> (decimatorTaps.size());
    const float decimated = dotProduct (input.from (input.newest() - length + 1), decimatorTaps.data(), length);

    dcBlocked = SignalMath::flushDenormal (decimated - previousDecimated + analysisDcBlock * dcBlocked);
    previousDecimated = decimated;
    analysis.write (dcBlocked);
}

void PeriodSearch::analyse (const MirroredRing& input) noexcept
{
    takeAnalysisSample (input);

    if (coarseHoldOff > 0)
        --coarseHoldOff;

    if (coarse.running)
        continueCoarseSearch();
    else if (currentPeriod <= 0.0 && coarseHoldOff == 0 && ! refine.running)
        startCoarseSearch();
}

//==============================================================================
void PeriodSearch::startCoarseSearch() noexcept
{
    const std::int64_t start = analysis.newest() - coarseWindow + 1;
    const float* reference = analysis.from (start);
    const double energy = static_cast<double> (dotProduct (reference, reference, coarseWindow));

    if (energy < coarseWindow * energyFloorPerSample)
    {
        coarseHoldOff = retryHoldOffTicks;
        return;
    }

    const float* lagged = analysis.from (start - coarseLowestLag);
    coarse.running = true;
    coarse.windowStart = start;
    coarse.nextLag = coarseLowestLag;
    coarse.referenceEnergy = energy;
    coarse.laggedEnergy = static_cast<double> (dotProduct (lagged, lagged, coarseWindow));
}

void PeriodSearch::continueCoarseSearch() noexcept
{
    const float* reference = analysis.from (coarse.windowStart);
    const double energyFloor = coarseWindow * energyFloorPerSample;

    for (int done = 0; done < coarseLagsPerTick && coarse.nextLag <= coarseHighestLag; ++done)
    {
        const int lag = coarse.nextLag;
        const std::int64_t laggedStart = coarse.windowStart - lag;
        const float* lagged = analysis.from (laggedStart);
        const double cross = static_cast<double> (dotProduct (reference, lagged, coarseWindow));

        coarseCorrelations[static_cast<std::size_t> (lag)] = coarse.laggedEnergy > energyFloor
                                                                 ? static_cast<float> (cross / std::sqrt (coarse.referenceEnergy * coarse.laggedEnergy))
                                                                 : 0.0f;

        // Slide the lagged window one sample further back for the next lag.
        const double entering = static_cast<double> (analysis.at (laggedStart - 1));
        const double leaving = static_cast<double> (analysis.at (laggedStart + coarseWindow - 1));
        coarse.laggedEnergy = std::max (0.0, coarse.laggedEnergy + entering * entering - leaving * leaving);
        ++coarse.nextLag;
    }

    if (coarse.nextLag > coarseHighestLag)
        finishCoarseSearch();
}

void PeriodSearch::finishCoarseSearch() noexcept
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
            setPeriod ((lag + vertex) * decimationFactor);
            return;
        }
    }
}

//==============================================================================
int PeriodSearch::reachFor (int periods) const noexcept
{
    // The coarse period is good to about a decimated sample a period; the note may also have
    // moved by a percent since it was measured.
    return periods * decimationFactor + static_cast<int> (0.01 * periods * currentPeriod) + 2;
}

void PeriodSearch::startJoinSearch (std::int64_t readPosition, double room, int shortestLag) noexcept
{
    if (currentPeriod <= 0.0)
        return;

    const int fewest = std::max (1, static_cast<int> (std::ceil (shortestLag / currentPeriod)));
    int periods = static_cast<int> (std::floor (room / currentPeriod));

    while (periods >= fewest && (periods * currentPeriod + reachFor (periods) > room || reachFor (periods) > largestReachSamples))
        --periods;

    if (periods < fewest)
        return;

    refine = {};
    refine.running = true;
    refine.periods = periods;
    refine.centre = static_cast<int> (std::lround (periods * currentPeriod));
    refine.reach = reachFor (periods);
    refine.window = refineWindow;
    refine.referenceEnd = readPosition;
    refine.low = refine.centre;
    refine.high = refine.centre - 1;
}

double PeriodSearch::refineCorrelation (const MirroredRing& input, int lag) const noexcept
{
    // Pearson's correlation of the window ending at the read position with the one `lag`
    // samples later: the means come out, so a DC offset does not count as similarity.
    const int window = refine.window;
    const std::int64_t start = refine.referenceEnd - window + 1;
    const float* reference = input.from (start);
    const float* lagged = input.from (start + lag);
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

std::optional<double> PeriodSearch::continueJoinSearch (const MirroredRing& input) noexcept
{
    int budget = refineBudgetPerTick;

    if (! refine.referenceReady)
    {
        const float* reference = input.from (refine.referenceEnd - refine.window + 1);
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
            return finishRefineSearch();

        stored (next) = refineCorrelation (input, next);
        const bool first = refine.high < refine.low;
        refine.low = first ? next : std::min (refine.low, next);
        refine.high = first ? next : std::max (refine.high, next);

        if (first || stored (next) > stored (refine.best))
            refine.best = next;

        budget -= refine.window;
    } while (budget >= refine.window);

    return std::nullopt;
}

std::optional<double> PeriodSearch::finishRefineSearch() noexcept
{
    refine.running = false;

    const int lowest = refine.centre - refine.reach;
    const int best = refine.best;
    const auto correlation = [this, lowest] (int lag)
    { return refineCorrelations[static_cast<std::size_t> (lag - lowest)]; };

    // A best lag on the edge of the reach is no peak: the coarse period was off.
    if (best <= refine.low || best >= refine.high || correlation (best) < joinCorrelation)
    {
        forgetPeriod (Resume::atOnce);
        return std::nullopt;
    }

    const double lag = best + parabolaVertex (correlation (best - 1), correlation (best), correlation (best + 1));
    setPeriod (lag / refine.periods);
    return lag;
}
