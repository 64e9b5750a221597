#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The down-tune section's single-note shifter: pitch-synchronous, in the time domain.
//
// The output reads the input back from a delay line at `factor` times its speed through a
// band-limited interpolator (a 12-tap windowed sinc), so every partial comes out at exactly
// factor times its frequency. Reading slower than writing makes the delay grow by
// (1 - factor) samples per sample. Once it has grown by a whole number of the note's periods,
// the read position moves forward by exactly that many periods under a raised-cosine
// crossfade: the two read positions then carry the same waveform, and the join is inaudible.
// The period comes from correlating the input with itself, first coarsely at about 6 kHz on
// recent input, then at full rate around the read position, refined below one sample.
//
// While a note sustains the delay drifts between latencySamples() and about one period above
// it. At an attack it goes back to latencySamples() under a 1 ms crossfade, so attacks are
// never late: a pluck out of silence or a quiet note shows as a jump in the input's
// high-frequency envelope, a pluck over a ringing note as input that its own last period does
// not predict. In silence the delay goes back without a crossfade. Without a period (noise,
// chords) it still never exceeds maximumDelaySamples(): it then jumps back under a longer
// crossfade.
//
// One channel, one note at a time. prepare() allocates; nothing else does, and nothing locks
// or calls the system. process() works sample by sample, the period searches spread over the
// samples in fixed slices, so its output does not depend on how the input is cut into blocks.
class MonoPitchShifter final
{
public:
    // Sizes every buffer and table for the rate and resets. The shifter works sample by
    // sample, so any block length works; the largest block is accepted for symmetry with the
    // other engines and needs no buffer. Allocates.
    void prepare (double sampleRate, int maximumBlockSize);

    // Silence in every buffer, the delay back at latencySamples(), no period known. Never
    // allocates.
    void reset() noexcept;

    // Output frequency over input frequency, from 0.5 (an octave down) to 1 (no change);
    // 2^(-1/12) lowers by one equal-tempered semitone. Takes effect at the next sample.
    void setTransposeFactor (float factor) noexcept;

    // Shifts `numSamples` (any number, 0 included) from `input` into `output`, which may be the
    // same buffer. Must follow prepare(). Audio thread; never allocates.
    void process (const float* input, float* output, int numSamples) noexcept;

    // The delay at an attack, in samples: about 1.5 ms.
    int latencySamples() const noexcept { return minimumDelay; }

    // The delay the output is read at now, in samples (for meters and tests).
    double currentDelaySamples() const noexcept { return delayOf (voices[static_cast<std::size_t> (mainVoice)]); }

    // A bound the delay never exceeds at this rate and any factor.
    int maximumDelaySamples() const noexcept { return delayBound; }

private:
    // One read position into the input. The main voice plays at the gain the fading ones
    // leave; a fading voice follows half a cosine from its gain down to silence.
    struct Voice
    {
        // The read position: `fraction` (0 to 1) of a sample after the input sample `older`.
        std::int64_t older = 0;
        double fraction = 0.0;
        float gain = 0.0f;
        bool active = false;
        bool fading = false;
        float fadeFrom = 0.0f;
        int fadeLeft = 0;
        // cos (pi k / length) by recurrence: the current and previous values, and 2 cos (pi / length).
        double fadeCos = 1.0;
        double fadePreviousCos = 1.0;
        double fadeRecurrence = 2.0;
    };

    // The period search on the decimated input: the normalised correlation of the newest
    // window with each lag, a few lags per analysis sample.
    struct CoarseSearch
    {
        bool running = false;
        std::int64_t windowStart = 0;
        int nextLag = 0;
        double referenceEnergy = 0.0;
        double laggedEnergy = 0.0;
    };

    // The full-rate search around periods × the coarse period, on windows that end at the
    // main voice's read position: a hill climb over whole lags, then a parabola through the
    // best three.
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

    // A peak envelope and a slower reference behind it.
    struct RiseDetector
    {
        float envelope = 0.0f;
        float reference = 0.0f;
    };

    void processSample (float input, float& output) noexcept;
    void writeInput (float input) noexcept;
    bool detectAttack (float input) noexcept;
    bool rises (RiseDetector& detector, float level) const noexcept;
    void runAnalysisTick() noexcept;
    float read (const Voice& voice) const noexcept;
    double delayOf (const Voice& voice) const noexcept { return static_cast<double> (newest - voice.older) - voice.fraction; }
    void setDelay (Voice& voice, double delay) const noexcept;
    float renderVoices() noexcept;

    void startCoarseSearch() noexcept;
    void continueCoarseSearch() noexcept;
    void finishCoarseSearch() noexcept;
    void startRefineSearch (int periods) noexcept;
    void continueRefineSearch() noexcept;
    void finishRefineSearch() noexcept;
    double refineCorrelation (int lag) const noexcept;
    void considerJump() noexcept;
    int reachFor (int periods) const noexcept;

    void jumpBy (double lag, int fadeLength) noexcept;
    void restartAtAttack() noexcept;
    void fadeOut (Voice& voice, int length) noexcept;
    bool anyVoiceFading() const noexcept;
    void setPeriod (double newPeriod) noexcept;
    void forgetPeriod (int holdOffTicks) noexcept;
    void flushDenormals() noexcept;

    // Fixed by prepare().
    double sampleRate = 48000.0;
    int decimation = 1;
    int minimumDelay = 0;
    int delayBound = 0;
    double hardDelay = 0.0;
    double longestPeriod = 0.0;
    int shortestJump = 0;
    int shortestJoinFade = 0;
    int longestJoinFade = 0;
    int attackFade = 0;
    int fallbackFade = 0;
    int coarseLowestLag = 0;
    int coarseHighestLag = 0;
    int coarseWindow = 0;
    int refineWindow = 0;
    int largestReach = 0;
    int attackHoldOffTicks = 0;
    int silenceHoldOffTicks = 0;
    int retryHoldOffTicks = 0;
    int refractorySamples = 0;
    int predictionWarmUpSamples = 0;
    float attackHighPass = 0.0f;
    float fastEnvelopeDecay = 0.0f;
    float referenceRise = 0.0f;
    float referenceFall = 0.0f;
    float analysisDcBlock = 0.0f;
    float powerSmoothing = 0.0f;

    std::vector<float> kernelCoefficients, kernelSlopes; // kernelPhases rows of kernelTaps
    std::vector<float> decimatorTaps;

    // The input, written twice (at i and i + size) so that any span up to the size reads
    // contiguously.
    std::vector<float> history;
    std::int64_t historyMask = 0;
    std::int64_t historySize = 0;
    std::int64_t newest = -1; // index of the newest input sample

    std::vector<float> analysis; // the decimated input, written twice likewise
    std::int64_t analysisMask = 0;
    std::int64_t analysisSize = 0;
    std::int64_t analysisNewest = -1;

    std::vector<float> coarseCorrelations; // by lag
    std::vector<double> refineCorrelations; // by lag - (centre - reach)

    // Running state.
    double speed = 1.0; // the factor: input samples read per output sample
    std::array<Voice, 3> voices {};
    int mainVoice = 0;
    int tickCountdown = 1;

    double period = 0.0; // in input samples; 0 when none is known
    std::int64_t predictionLag = 0; // the input one period ago lies `predictionBlend` of a sample
    float predictionBlend = 0.0f; // after the sample predictionLag samples before the newest
    int coarseHoldOff = 0;
    CoarseSearch coarse;
    RefineSearch refine;

    float previousInput = 0.0f;
    float highPassed = 0.0f;
    float inputEnvelope = 0.0f;
    RiseDetector highFrequencyRise, newPartRise;
    float inputPower = 0.0f;
    float newPartPower = 0.0f;
    bool predicting = false;
    int predictionWarmUp = 0;
    int samplesSinceAttack = 0;
    std::int64_t lastAudible = 0; // index of the newest sample above the silence level

    float previousDecimated = 0.0f;
    float dcBlocked = 0.0f;
};
