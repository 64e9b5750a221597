#include "pitchshift/MonoPitchShifter.h"

#include "pitchshift/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The delay at an attack: the interpolator's six samples of look-ahead and about a millisecond
// for the attack detector to notice a pluck before the read position reaches it.
constexpr double attackDelaySeconds = 0.0015;

// Jumps of at least 4 ms of input, so that a high note's joins come no more often than every
// 70 ms or so; a join crossfades over one jump, kept between 4 and 20 ms.
constexpr double shortestJumpSeconds = 0.004;
constexpr double shortestJoinFadeSeconds = 0.004;
constexpr double longestJoinFadeSeconds = 0.02;

// An attack's crossfade is short, so the new read position plays at full gain before the
// attack reaches it; the fallback jump, between waveforms that do not match, is long.
constexpr double attackFadeSeconds = 0.001;
constexpr double fallbackFadeSeconds = 0.025;

// Input at or below -100 dBFS counts as silence, where the delay may go back to its minimum
// without a crossfade.
constexpr float silenceLevel = 1.0e-5f;

// A sample that is not a finite number is taken as silence: kept, it would stay in the filters
// and envelopes for good, and in the output for as long as the delay line holds it.
inline float finiteOrSilence (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}
} // namespace

void MonoPitchShifter::prepare (double newSampleRate)
{
    // Below 8 kHz (or not a rate at all) the buffers are sized as for 8 kHz.
    constexpr double lowestSampleRate = 8000.0;
    const double sampleRate = newSampleRate >= lowestSampleRate ? newSampleRate : lowestSampleRate;
    const auto samples = [sampleRate] (double seconds)
    { return SignalMath::samplesIn (seconds, sampleRate); };

    periodSearch.prepare (sampleRate);
    attackDetector.prepare (sampleRate);

    minimumDelay = std::max (BandLimitedDelay::tapsAfter + 2, samples (attackDelaySeconds));
    shortestJump = samples (shortestJumpSeconds);
    shortestJoinFade = samples (shortestJoinFadeSeconds);
    longestJoinFade = samples (longestJoinFadeSeconds);
    attackFade = samples (attackFadeSeconds);
    fallbackFade = samples (fallbackFadeSeconds);

    // The delay waits for its period until it has grown a quarter of the longest period past
    // it; then it jumps back anyway. It can grow further only while a crossfade and an analysis
    // step finish, at most at an octave down's drift of half a sample per sample.
    hardDelay = minimumDelay + 1.25 * periodSearch.longestPeriod() + periodSearch.largestReach();
    constexpr double steepestDrift = 0.5;
    const int longestFade = std::max (fallbackFade, longestJoinFade);
    delayBound = static_cast<int> (std::ceil (hardDelay + steepestDrift * (longestFade + periodSearch.decimation() + 1))) + 1;

    // The period search reads the input behind the read position too.
    delayLine.prepare (delayBound + periodSearch.historyNeeded());

    reset();
}

void MonoPitchShifter::reset() noexcept
{
    delayLine.reset();
    periodSearch.reset();
    attackDetector.reset();

    restartVoices();
    tickCountdown = periodSearch.decimation();
    lastAudible = std::numeric_limits<std::int64_t>::min() / 2;
    listening = false;
}

void MonoPitchShifter::restartVoices() noexcept
{
    voices = {};
    mainVoice = 0;
    voices[0].active = true;
    voices[0].position = delayLine.positionAt (minimumDelay);
    voices[0].gain = 1.0f;
}

void MonoPitchShifter::setTransposeFactor (float factor) noexcept
{
    // Written so that a NaN lands on the lower end too.
    const float clamped = factor > 1.0f ? 1.0f : (factor >= 0.5f ? factor : 0.5f);
    speed = static_cast<double> (clamped);
}

void MonoPitchShifter::listen (const float* input, int numSamples) noexcept
{
    if (! listening)
    {
        listening = true;
        forgetPeriod (PeriodSearch::Resume::atOnce);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        hear (finiteOrSilence (input[i]));

        if (--tickCountdown == 0)
        {
            tickCountdown = periodSearch.decimation();
            attackDetector.flushDenormals();
            periodSearch.takeAnalysisSample (delayLine.history());
        }
    }
}

void MonoPitchShifter::process (const float* input, float* output, int numSamples) noexcept
{
    // After listening, the output starts at the shortest delay, and the period is searched for
    // at once in the input heard meanwhile.
    if (listening)
    {
        listening = false;
        restartVoices();
        forgetPeriod (PeriodSearch::Resume::atOnce);
    }

    for (int i = 0; i < numSamples; ++i)
        processSample (finiteOrSilence (input[i]), output[i]);
}

bool MonoPitchShifter::hear (float input) noexcept
{
    delayLine.write (input);

    if (std::abs (input) > silenceLevel)
        lastAudible = delayLine.history().newest();

    return attackDetector.detect (input, delayLine.history());
}

void MonoPitchShifter::processSample (float input, float& output) noexcept
{
    if (hear (input))
        restartAtAttack();

    if (std::abs (input) <= silenceLevel)
    {
        // Everything from the first sample the read position reads on is silent: it can go back
        // to the shortest delay without a crossfade, and the next note comes out on time.
        auto& main = voices[static_cast<std::size_t> (mainVoice)];

        if (lastAudible < BandLimitedDelay::firstSampleRead (main.position) && delayLine.delayOf (main.position) > minimumDelay && ! anyVoiceFading())
        {
            main.position = delayLine.positionAt (minimumDelay);
            forgetPeriod (PeriodSearch::Resume::afterSilence);
        }
    }

    if (--tickCountdown == 0)
    {
        tickCountdown = periodSearch.decimation();
        runAnalysisTick();
    }

    output = renderVoices();
}

void MonoPitchShifter::runAnalysisTick() noexcept
{
    // Once an analysis sample is often enough to keep the detector's envelopes out of the slow
    // denormal range as they decay in silence.
    attackDetector.flushDenormals();
    periodSearch.analyse (delayLine.history());

    if (! periodSearch.isSearchingJoin())
        considerJoin();
    else if (const auto lag = periodSearch.continueJoinSearch (delayLine.history()))
        join (*lag);

    // The detector follows the search's period, which changes only in a tick or where
    // forgetPeriod() forgets it.
    attackDetector.followPeriod (periodSearch.period());
}

void MonoPitchShifter::forgetPeriod (PeriodSearch::Resume resume) noexcept
{
    // The search and the detector forget it together.
    periodSearch.forgetPeriod (resume);
    attackDetector.forgetPeriod();
}

//==============================================================================
void MonoPitchShifter::considerJoin() noexcept
{
    if (anyVoiceFading())
        return;

    const auto& main = voices[static_cast<std::size_t> (mainVoice)];
    const double delay = delayLine.delayOf (main.position);

    if (delay >= hardDelay)
    {
        // No period came in time: back to the shortest delay under a long crossfade.
        jumpBy (delay - minimumDelay, fallbackFade);
        forgetPeriod (PeriodSearch::Resume::atOnce);
        return;
    }

    // A join by whole periods of at least the shortest jump that still leaves the delay at or
    // above its minimum, searched for on the input the main voice reads.
    periodSearch.startJoinSearch (main.position.older, delay - minimumDelay - 1.0, shortestJump);
}

void MonoPitchShifter::join (double lag) noexcept
{
    // The search was asked for a lag that fits, and the delay has only grown since; a join that
    // would still leave the delay below its minimum, or begin over a crossfade, is let go.
    const auto& main = voices[static_cast<std::size_t> (mainVoice)];

    if (anyVoiceFading() || delayLine.delayOf (main.position) - lag < minimumDelay)
        return;

    jumpBy (lag, std::clamp (static_cast<int> (std::lround (lag)), shortestJoinFade, longestJoinFade));
}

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
        fresh.position = delayLine.positionAt (delayLine.delayOf (old.position) - lag);
        fadeOut (old, fadeLength);
        mainVoice = v;
        return;
    }
}

void MonoPitchShifter::restartAtAttack() noexcept
{
    const double delay = delayLine.delayOf (voices[static_cast<std::size_t> (mainVoice)].position);

    if (delay - minimumDelay < 1.0)
        return;

    // Whatever still fades out finishes within the attack's crossfade.
    for (auto& voice : voices)
        if (voice.fading)
            fadeOut (voice, std::min (voice.fadeLeft, attackFade));

    jumpBy (delay - minimumDelay, attackFade);
    forgetPeriod (PeriodSearch::Resume::afterAttack);
}

//==============================================================================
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
        output += voice.gain * delayLine.read (voice.position);
        fadingGain += voice.gain;

        const double nextCos = voice.fadeRecurrence * voice.fadeCos - voice.fadePreviousCos;
        voice.fadePreviousCos = voice.fadeCos;
        voice.fadeCos = nextCos;
        voice.position.advance (speed);

        if (--voice.fadeLeft <= 0)
        {
            voice.active = false;
            voice.fading = false;
            voice.gain = 0.0f;
        }
    }

    auto& main = voices[static_cast<std::size_t> (mainVoice)];
    main.gain = 1.0f - fadingGain;
    output += main.gain * delayLine.read (main.position);
    main.position.advance (speed);
    return output;
}

void MonoPitchShifter::fadeOut (Voice& voice, int length) noexcept
{
    voice.fading = true;
    voice.fadeFrom = voice.gain;
    voice.fadeLeft = std::max (1, length);
    voice.fadeCos = 1.0;
    voice.fadePreviousCos = std::cos (SignalMath::pi / voice.fadeLeft);
    voice.fadeRecurrence = 2.0 * voice.fadePreviousCos;
}

bool MonoPitchShifter::anyVoiceFading() const noexcept
{
    for (const auto& voice : voices)
        if (voice.fading)
            return true;

    return false;
}
