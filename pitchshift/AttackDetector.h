#pragma once

#include "pitchshift/MirroredRing.h"

#include "pitchshift/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Hears a string plucked: the single-note shifter's cue to bring its delay back so that the
// attack is never late. Two detectors, each a peak envelope falling over 50 ms (longer than any
// period) with a slower reference behind it (20 ms up, 300 ms down), fire when the envelope
// rises 10 dB above its reference and above -80 dBFS; together they fire at most once every
// 50 ms.
// - One follows the input high-passed at 500 Hz: a pluck's transient out of silence or a quiet
//   note.
// - The other, while the note's period is known, follows what the input adds to its own last
//   period: nearly nothing while a note sustains, the new note itself when a string is plucked
//   again however loud the old note still rings. It counts once that new part reaches a quarter
//   of the input's level, from 50 ms after a period becomes known (its reference has caught up
//   by then). A note damped leaves such a new part too, the old note's negative, so it holds
//   back once the input's power over the last 2 ms has fallen below half the new part's; in the
//   first milliseconds of a damping the input has not fallen that far yet, and it can fire
//   there (the shifter then goes back to its shortest delay over a note that is ending).
//
// Sample by sample, on the audio thread; never allocates, locks or calls the system.
class AttackDetector final
{
public:
    // Sets the filters and time constants for the rate (at least 8 kHz) and resets.
    void prepare (double sampleRate);

    // Silent envelopes, no period followed, ready to fire at once.
    void reset() noexcept;

    // Follows the note's period, in samples, as the period search measured it; 0 when none is
    // known. With a period, a pluck over the ringing note is heard too, 50 ms after the period
    // became known. Called whenever the period may have changed.
    void followPeriod (double period) noexcept;

    // No period known any more: the new-part detector rests until one is.
    void forgetPeriod() noexcept { period = 0.0; }

    // Whether a note starts at `input`, the newest sample of `history`. Defined below, so that
    // the shifter's per-sample loop can inline it.
    bool detect (float input, const MirroredRing& history) noexcept;

    // Flushes the envelopes and filters to zero once they fall below the denormal floor; once
    // every few samples is often enough.
    void flushDenormals() noexcept;

private:
    // A rise of 10 dB above the reference and above -80 dBFS.
    static constexpr float attackRatio = 3.0f;
    static constexpr float attackFloor = 1.0e-4f;

    // The new part counts when it reaches a quarter of the input's level, and the input's power
    // is at least half the new part's.
    static constexpr float newPartShare = 0.25f;
    static constexpr float addedShare = 0.5f;

    // A peak envelope and a slower reference behind it.
    struct RiseDetector
    {
        float envelope = 0.0f;
        float reference = 0.0f;
    };

    bool rises (RiseDetector& detector, float level) const noexcept;

    // Fixed by prepare().
    float highPassCoefficient = 0.0f;
    float fastEnvelopeDecay = 0.0f;
    float referenceRise = 0.0f;
    float referenceFall = 0.0f;
    float powerSmoothing = 0.0f;
    int refractorySamples = 0;
    int predictionWarmUpSamples = 0;

    // Running state.
    float previousInput = 0.0f;
    float highPassed = 0.0f;
    float inputEnvelope = 0.0f;
    RiseDetector highFrequencyRise, newPartRise;
    float inputPower = 0.0f;
    float newPartPower = 0.0f;
    int samplesSinceAttack = 0;

    // The period followed, and where the input one period ago lies: `predictionBlend` of a
    // sample after the sample `predictionLag` samples before the newest.
    double period = 0.0;
    std::int64_t predictionLag = 0;
    float predictionBlend = 0.0f;
    bool predicting = false;
    int predictionWarmUp = 0;
};

inline bool AttackDetector::rises (RiseDetector& detector, float level) const noexcept
{
    detector.envelope = std::max (level, detector.envelope * fastEnvelopeDecay);
    const bool rising = detector.envelope > attackRatio * detector.reference && detector.envelope > attackFloor;
    const float rate = detector.envelope > detector.reference ? referenceRise : referenceFall;
    detector.reference += rate * (detector.envelope - detector.reference);
    return rising;
}

inline bool AttackDetector::detect (float input, const MirroredRing& history) noexcept
{
    highPassed = highPassCoefficient * (highPassed + input - previousInput);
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
        const float* pair = history.from (history.newest() - predictionLag);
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
