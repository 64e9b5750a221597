// tuner_accuracy_bench: how exactly and how fast the tuner reads the bass, as tables. The tests
// hold the tuner to its limits (within a cent from the second reading, a new note named within
// 0.3 s); this prints where it stands inside them.
//
// - the worst reading from the second analysis on, over every semitone from B0 to G3, per sample
//   rate and kind of tone (a sine, a steady harmonic tone, a plucked note that dies away);
// - the time from plucking a new note over a ringing string to the new note's name, in blocks
//   of 64 samples;
// - two neighbouring strings plucked together: how many analyses from the second on still show
//   a note (the display should show "--"), and the readings' spread.
#include "support/Measure.h"
#include "support/TunerReadings.h"

#include <cmath>
#include <cstdio>

using namespace TunerReadings;

namespace
{
const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

void printWorstReadings()
{
    std::printf ("Worst reading from the second analysis on, B0 to G3 (cents; ! where a note was missed or misnamed)\n");
    std::printf ("%-9s", "rate");

    for (const auto& kind : toneKinds)
        std::printf (" %16s", kind.name);

    std::printf ("\n");

    for (const auto rate : rates)
    {
        std::printf ("%-9d", (int) rate);

        for (const auto& kind : toneKinds)
        {
            double worst = 0.0;
            int worstNote = lowB, misses = 0;

            for (int midiNote = lowB; midiNote <= highG; ++midiNote)
            {
                const auto readings = readingPerAnalysis (rate, kind.make (noteHz (midiNote), rate, (int) rate));

                for (size_t i = 1; i < readings.size(); ++i)
                {
                    if (readings[i] <= 0.0f || nearestNote (readings[i]) != midiNote)
                        ++misses;
                    else if (const auto cents = Measure::cents (readings[i], noteHz (midiNote)); std::abs (cents) > std::abs (worst))
                    {
                        worst = cents;
                        worstNote = midiNote;
                    }
                }
            }

            std::printf (" %+8.3f %-4s%3s", worst, noteLabel (worstNote).c_str(), misses > 0 ? "!" : "");
        }

        std::printf ("\n");
    }
}

void printTimesToANewNote()
{
    struct Change
    {
        int from, to;
    };

    const Change changes[] = { { lowE, openA }, { openA, lowE }, { lowB, lowE }, { lowE, lowB }, { openA, openD }, { openD, openG }, { openG, openD }, { lowE, lowE + 1 }, { openG, highG }, { highG, openG } };
    constexpr int block = 64;
    constexpr double newNoteAt = 0.5, watchedFor = 0.8;

    std::printf ("\nTime from a new pluck over the ringing string (20 dB below it) to the new note's name (s; - never)\n%-9s", "rate");

    for (const auto& change : changes)
        std::printf (" %7s", (noteLabel (change.from) + ">" + noteLabel (change.to)).c_str());

    std::printf ("\n");

    for (const auto rate : rates)
    {
        std::printf ("%-9d", (int) rate);

        for (const auto& change : changes)
        {
            const auto numSamples = (int) (rate * (newNoteAt + watchedFor + 0.1));
            const auto onset = (int) (rate * newNoteAt);
            const auto readings = readingsOfANewNoteOverARingingString (change.from, change.to, rate, numSamples, onset, block);

            const auto lastBlock = std::min (readings.size(), (size_t) ((double) onset + rate * watchedFor) / block);
            auto named = (size_t) onset / block;

            while (named < lastBlock && ! (readings[named] > 0.0f && nearestNote (readings[named]) == change.to))
                ++named;

            if (named < lastBlock)
                std::printf (" %7.3f", (double) ((named + 1) * block - (size_t) onset) / rate);
            else
                std::printf (" %7s", "-");
        }

        std::printf ("\n");
    }
}
void printTwoStrings()
{
    struct Pair
    {
        int lower, upper;
    };

    const Pair pairs[] = { { lowB, lowE }, { lowE, openA }, { openA, openD }, { openD, openG } };
    const double upperGainsDb[] = { 0.0, -4.0, 4.0, -10.0 };

    std::printf ("\nTwo strings plucked together, one second: analyses from the second on that show a note, of 9 (the display should show \"--\")\n%-9s", "rate");

    for (const auto& pair : pairs)
        for (const auto gainDb : upperGainsDb)
            std::printf (" %11s", (noteLabel (pair.lower) + "+" + noteLabel (pair.upper) + (gainDb == 0.0 ? "" : (gainDb > 0.0 ? "+" : "") + std::to_string ((int) gainDb))).c_str());

    std::printf ("\n");

    for (const auto rate : rates)
    {
        std::printf ("%-9d", (int) rate);

        for (const auto& pair : pairs)
        {
            for (const auto gainDb : upperGainsDb)
            {
                const auto numSamples = (int) rate;
                const auto both = mix (Signals::pluckedTone (noteHz (pair.lower), rate, numSamples),
                                       Signals::pluckedTone (noteHz (pair.upper), rate, numSamples),
                                       std::pow (10.0, gainDb / 20.0));
                const auto readings = readingPerAnalysis (rate, both);
                int shown = 0;

                for (size_t i = 1; i < readings.size(); ++i)
                    if (readings[i] > 0.0f)
                        ++shown;

                std::printf (" %11d", shown);
            }
        }

        std::printf ("\n");
    }
}
} // namespace

int main()
{
    printWorstReadings();
    printTimesToANewNote();
    printTwoStrings();
    return 0;
}
