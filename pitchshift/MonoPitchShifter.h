#pragma once

#include "pitchshift/AttackDetector.h"
#include "pitchshift/BandLimitedDelay.h"
#include "pitchshift/PeriodSearch.h"

#include <array>
#include <cstdint>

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
// The mechanisms are parts below it, data flowing one way from each to the policy here: the
// delay line (BandLimitedDelay) holds the input and reads it at any fractional age, the period
// search (PeriodSearch) reports the note's period and the lags of joins from that input, and the
// attack detector (AttackDetector) says when a note starts. This class keeps the read positions
// and decides when they jump and how they fade.
//
// One channel, one note at a time. prepare() allocates; nothing else does, and nothing locks
// or calls the system. process() works sample by sample, the period searches spread over the
// samples in fixed slices, so its output does not depend on how the input is cut into blocks.
class MonoPitchShifter final
{
public:
    // Sizes every buffer and table for the rate and resets. The shifter works sample by
    // sample, so any block length works and none needs a buffer. Allocates.
    void prepare (double sampleRate);

    // Silence in every buffer, the delay back at latencySamples(), no period known. Never
    // allocates.
    void reset() noexcept;

    // Output frequency over input frequency, from 0.5 (an octave down) to 1 (no change);
    // 2^(-1/12) lowers by one equal-tempered semitone. Takes effect at the next sample.
    void setTransposeFactor (float factor) noexcept;

    // Shifts `numSamples` (any number, 0 included) from `input` into `output`, which may be the
    // same buffer. Must follow prepare(). Audio thread; never allocates.
    void process (const float* input, float* output, int numSamples) noexcept;

    // For a shifter nobody hears for a while: keeps the input history, the attack detector and
    // the period search's decimated input current, and renders and searches nothing, at a small
    // fraction of process()'s cost. The next process() reads from the shortest delay and starts
    // its period search at once on the history kept. Audio thread; never allocates.
    void listen (const float* input, int numSamples) noexcept;

    // The delay at an attack, in samples: about 1.5 ms.
    int latencySamples() const noexcept { return minimumDelay; }

    // The delay the output is read at now, in samples (for meters and tests).
    double currentDelaySamples() const noexcept { return delayLine.delayOf (voices[static_cast<std::size_t> (mainVoice)].position); }

    // A bound the delay never exceeds at this rate and any factor.
    int maximumDelaySamples() const noexcept { return delayBound; }

private:
    // One read position into the input. The main voice plays at the gain the fading ones
    // leave; a fading voice follows half a cosine from its gain down to silence.
    struct Voice
    {
        BandLimitedDelay::Position position;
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

    // Inline so that it joins process()'s loop, the one place that calls it.
    inline void processSample (float input, float& output) noexcept;
    // What listening and shifting both do with an input sample: the history, the attack detector
    // and the newest audible sample. True at an attack.
    inline bool hear (float input) noexcept;
    void restartVoices() noexcept;
    void runAnalysisTick() noexcept;
    void forgetPeriod (PeriodSearch::Resume resume) noexcept;
    float renderVoices() noexcept;

    void considerJoin() noexcept;
    void join (double lag) noexcept;
    void jumpBy (double lag, int fadeLength) noexcept;
    void restartAtAttack() noexcept;
    void fadeOut (Voice& voice, int length) noexcept;
    bool anyVoiceFading() const noexcept;

    // Fixed by prepare().
    int minimumDelay = 0;
    int delayBound = 0;
    double hardDelay = 0.0;
    int shortestJump = 0;
    int shortestJoinFade = 0;
    int longestJoinFade = 0;
    int attackFade = 0;
    int fallbackFade = 0;

    BandLimitedDelay delayLine;
    PeriodSearch periodSearch;
    AttackDetector attackDetector;

    // Running state.
    double speed = 1.0; // the factor: input samples read per output sample
    std::array<Voice, 3> voices {};
    int mainVoice = 0;
    int tickCountdown = 1;
    std::int64_t lastAudible = 0; // number of the newest input sample above the silence level
    bool listening = false; // listen() kept the history; the next process() starts afresh
};
