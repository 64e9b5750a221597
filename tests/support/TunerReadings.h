#pragma once

// The tuner read as a player reads it, shared by the tuner's tests and the accuracy table in
// bench/: notes of the bass's range, readings after every block or every analysis, and the tones
// they are read from. Needs the processor's Tuner.

#include "processor/Tuner.h"
#include "support/Signals.h"

#include <cmath>
#include <string>
#include <vector>

namespace TunerReadings
{
// Notes as MIDI numbers, equal tempered from A4 = 440 Hz: the display names the nearest one.
constexpr int lowB = 23; // B0, 30.87 Hz: a five-string bass's lowest string
constexpr int lowE = 28; // E1, 41.20 Hz
constexpr int openA = 33; // A1, 55.00 Hz
constexpr int openD = 38; // D2, 73.42 Hz
constexpr int openG = 43; // G2, 98.00 Hz
constexpr int highG = 55; // G3, 196.00 Hz: the G string's twelfth fret

inline double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

inline int nearestNote (double frequencyHz) { return (int) std::lround (12.0 * std::log2 (frequencyHz / 440.0) + 69.0); }

inline const char* noteName (int midiNote)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names[midiNote % 12];
}

inline std::string noteLabel (int midiNote) { return noteName (midiNote) + std::to_string (midiNote / 12 - 1); }

// A tenth of a second of input between analyses.
inline int analysisInterval (double rate) { return (int) (rate * 0.1); }

inline std::vector<float> freshTunerReadings (double rate, const std::vector<float>& input, int block)
{
    Tuner tuner;
    tuner.prepare (rate);
    std::vector<float> readings;

    for (size_t start = 0; start + (size_t) block <= input.size(); start += (size_t) block)
    {
        tuner.push (input.data() + start, block);
        readings.push_back (tuner.frequencyHz());
    }

    return readings;
}

// The reading after each analysis: the input in pieces of one interval, each analysed once (the
// first as the ring fills, since an interval is longer than the ring from 44.1 kHz up).
inline std::vector<float> readingPerAnalysis (double rate, const std::vector<float>& input)
{
    return freshTunerReadings (rate, input, analysisInterval (rate));
}

inline double rms (const std::vector<float>& samples, size_t begin, size_t end)
{
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += (double) samples[i] * (double) samples[i];

    return std::sqrt (sum / (double) (end - begin));
}

inline std::vector<float> mix (std::vector<float> a, const std::vector<float>& b, double gainOfB = 1.0)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += (float) (gainOfB * (double) b[i]);

    return a;
}

struct ToneKind
{
    const char* name;
    std::vector<float> (*make) (double frequencyHz, double rate, int numSamples);
};

inline const ToneKind toneKinds[] = {
    { "sine", [] (double f, double rate, int n)
      { return Signals::sine (f, rate, n, 0.5f); } },
    { "harmonic", [] (double f, double rate, int n)
      { return Signals::harmonicTone (f, rate, n); } },
    { "plucked", [] (double f, double rate, int n)
      { return Signals::pluckedTone (f, rate, n); } },
};

// A new note `to` plucked `onset` samples in while the string `from` still rings, 20 dB below
// the new note over its first tenth of a second: the tuner's readings per block of `block`.
inline std::vector<float> readingsOfANewNoteOverARingingString (int from, int to, double rate, int numSamples, int onset, int block)
{
    const auto ringing = Signals::pluckedTone (noteHz (from), rate, numSamples);
    const auto plucked = Signals::pluckedTone (noteHz (to), rate, numSamples, onset);
    const auto firstTenth = (size_t) (onset + analysisInterval (rate));
    const auto twentyDbDown = 0.1 * rms (plucked, (size_t) onset, firstTenth) / rms (ringing, (size_t) onset, firstTenth);
    return freshTunerReadings (rate, mix (plucked, ringing, twentyDbDown), block);
}
} // namespace TunerReadings
