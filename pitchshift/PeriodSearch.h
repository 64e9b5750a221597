#pragma once

#include "pitchshift/MirroredRing.h"

#include <cstdint>
#include <optional>
#include <vector>

// The single-note shifter's ear for the period of the note: it finds the note's period, and,
// asked for a join, the lag of whole periods at which the input read at some position matches
// itself. It measures and reports; what the shifter does with a lag is the shifter's business.
//
// It works on the input history the shifter writes, in two searches that both correlate the
// input with itself:
// - the coarse search, on the input decimated to about 6 kHz: the newest 40 ms or so against
//   each lag from a 900 Hz period to a 26 Hz one, a few lags per analysis sample, taking the
//   shortest lag that correlates nearly as well as the best (a period, not two of them);
// - the join search, at full rate around a whole number of coarse periods, on windows that end at
//   a read position: a hill climb over whole lags, then a parabola through the best three
//   places the lag below a sample. A join it cannot find makes it forget the period and search
//   anew.
// Both spread their work over the analysis samples in fixed slices, so that no block carries a
// whole search and the results do not depend on how the input is cut into blocks.
//
// prepare() allocates; nothing else does, locks or calls the system.
class PeriodSearch final
{
public:
    // When a coarse search may start again once the period is forgotten.
    enum class Resume
    {
        atOnce,
        // When all the input it reads belongs to the note that has just begun.
        afterAttack,
        // 30 ms into a note out of silence.
        afterSilence
    };

    // Sizes every table and buffer for the rate (at least 8 kHz) and resets. Allocates.
    void prepare (double sampleRate);

    // No period known, nothing searched, the decimator silent. Never allocates.
    void reset() noexcept;

    // Input samples per analysis sample: analyse() runs once every decimation() input samples.
    int decimation() const noexcept { return decimationFactor; }

    // The longest period searched for, in input samples (a 26 Hz note's).
    double longestPeriod() const noexcept { return longestPeriodSamples; }

    // The farthest a join's lag can lie from the whole periods it was asked for, in samples.
    int largestReach() const noexcept { return largestReachSamples; }

    // How much input the join search reads behind the read position it starts from, with what
    // arrives while it runs, and the decimator's span: the history must hold this much more
    // than the longest delay.
    int historyNeeded() const noexcept;

    // The note's period in input samples, refined by the last join found; 0 when none is known.
    double period() const noexcept { return currentPeriod; }

    // Takes one analysis sample from the newest input in `input` and runs a slice of the coarse
    // search: one under way goes on, and one starts when no period is known and none waits.
    // Audio thread.
    void analyse (const MirroredRing& input) noexcept;

    // Takes one analysis sample from the newest input in `input` and searches nothing, so that a
    // search started later reads current input. Audio thread.
    void takeAnalysisSample (const MirroredRing& input) noexcept;

    // Starts a join search from input sample number `readPosition` back into the past: over the
    // most whole periods, spanning at least `shortestLag` samples, whose lags the search can reach
    // within `room` samples. Does nothing without a period or without such a number of them.
    void startJoinSearch (std::int64_t readPosition, double room, int shortestLag) noexcept;

    bool isSearchingJoin() const noexcept { return refine.running; }

    // Runs a slice of the join search under way. When it ends it reports the lag, to a fraction
    // of a sample, at which the input behind the read position matches itself, and keeps the
    // period that lag measures; a search that finds no match ends with no lag and forgets the
    // period. Audio thread.
    std::optional<double> continueJoinSearch (const MirroredRing& input) noexcept;

    // Forgets the period and stops any search; the next coarse search starts as `resume` says.
    void forgetPeriod (Resume resume) noexcept;

private:
    // The coarse search: the normalised correlation of the newest window with each lag.
    struct CoarseSearch
    {
        bool running = false;
        std::int64_t windowStart = 0;
        int nextLag = 0;
        double referenceEnergy = 0.0;
        double laggedEnergy = 0.0;
    };

    // The join search around `periods` coarse periods, on windows that end at `referenceEnd`.
    struct RefineSearch
    {
        bool running = false;
        bool referenceReady = false;
        std::int64_t referenceEnd = 0;
        int window = 0;
        int periods = 1;
        int centre = 0;
        int reach = 0;
        int low = 0;
        int high = -1;
        int best = 0;
        double referenceSum = 0.0;
        double referenceCentredEnergy = 0.0;
    };

    void startCoarseSearch() noexcept;
    void continueCoarseSearch() noexcept;
    void finishCoarseSearch() noexcept;
    std::optional<double> finishRefineSearch() noexcept;
    double refineCorrelation (const MirroredRing& input, int lag) const noexcept;
    int reachFor (int periods) const noexcept;
    void setPeriod (double newPeriod) noexcept { currentPeriod = newPeriod; }

    // Fixed by prepare().
    int decimationFactor = 1;
    double longestPeriodSamples = 0.0;
    int coarseLowestLag = 0;
    int coarseHighestLag = 0;
    int coarseWindow = 0;
    int refineWindow = 0;
    int largestReachSamples = 0;
    int attackHoldOffTicks = 0;
    int silenceHoldOffTicks = 0;
    int retryHoldOffTicks = 0;
    float analysisDcBlock = 0.0f;
    std::vector<float> decimatorTaps;

    MirroredRing analysis; // the decimated input, freed of DC
    std::vector<float> coarseCorrelations; // by lag
    std::vector<double> refineCorrelations; // by lag - (centre - reach)

    // Running state.
    double currentPeriod = 0.0;
    int coarseHoldOff = 0; // analysis samples before a coarse search may start
    CoarseSearch coarse;
    RefineSearch refine;
    float previousDecimated = 0.0f;
    float dcBlocked = 0.0f;
};

// Inline: the shifter forgets the period on its per-sample path, at attacks and in silence.
inline void PeriodSearch::forgetPeriod (Resume resume) noexcept
{
    currentPeriod = 0.0;
    coarse.running = false;
    refine.running = false;
    coarseHoldOff = resume == Resume::afterAttack ? attackHoldOffTicks : (resume == Resume::afterSilence ? silenceHoldOffTicks : 0);
}
