#include "pitchshift/MirroredRing.h"
#include "pitchshift/PeriodSearch.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

int samplesIn (double seconds, double sampleRate)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

// The search as the shifter drives it: the input written to a history that holds a search behind
// a delay of up to 0.2 s, an analysis sample every decimation() samples, and a join search, once
// asked for, run a slice per analysis sample after it.
class SearchDriver
{
public:
    explicit SearchDriver (double sampleRate)
    {
        search.prepare (sampleRate);
        history.prepare (samplesIn (0.2, sampleRate) + search.historyNeeded());
    }

    // Plays `signal` from sample `from` on, to its end or up to the first sample after which
    // `done` holds. Returns the number of samples played.
    template <typename Done>
    int playUntil (const std::vector<float>& signal, int from, Done&& done)
    {
        int played = 0;

        for (auto i = static_cast<std::size_t> (from); i < signal.size(); ++i)
        {
            history.write (signal[i]);
            ++played;

            if (--countdown == 0)
            {
                countdown = search.decimation();
                search.analyse (history);

                if (search.isSearchingJoin())
                    if (const auto lag = search.continueJoinSearch (history))
                        lags.push_back (*lag);
            }

            if (done())
                break;
        }

        return played;
    }

    int play (const std::vector<float>& signal, int from, int count)
    {
        if (count <= 0)
            return 0;

        int played = 0;
        return playUntil (signal, from, [&]
                          { return ++played == count; });
    }

    // Asks for a join of whole periods within `room` samples, read 10 ms before the room ends at
    // the newest sample, as the shifter's read position lies behind the input.
    void askForJoin (double room, double sampleRate)
    {
        const auto readPosition = history.newest() - static_cast<std::int64_t> (room) - samplesIn (0.01, sampleRate);
        search.startJoinSearch (readPosition, room, samplesIn (shortestJoinSeconds, sampleRate));
    }

    static constexpr double shortestJoinSeconds = 0.004;

    PeriodSearch search;
    MirroredRing history;
    std::vector<double> lags; // every join lag reported, in order
    int countdown = 1;
};

struct Note
{
    const char* name;
    double hz;
};

constexpr Note notes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 }, { "D2", 73.42 }, { "G2", 98.0 }, { "G3", 196.0 }, { "G4", 392.0 } };
} // namespace

TEST (PeriodSearch, findsThePeriodOfHarmonicTonesAndReportsAJoinOfWholePeriodsOnceWhenAsked)
{
    int rows = 0;

    for (const double sampleRate : sampleRates)
    {
        for (const auto& note : notes)
        {
            SCOPED_TRACE (testing::Message() << note.name << " at " << sampleRate << " Hz");
            const double period = sampleRate / note.hz;
            const auto tone = Signals::harmonicTone (note.hz, sampleRate, samplesIn (1.0, sampleRate));
            SearchDriver driver (sampleRate);

            const int heard = driver.playUntil (tone, 0, [&]
                                                { return driver.search.period() > 0.0; });
            ASSERT_GT (driver.search.period(), 0.0) << "no period found";
            const double coarseCents = cents (driver.search.period(), period);

            // Nothing is searched for a join until the shifter asks, 0.4 s into the tone.
            const int asked = samplesIn (0.4, sampleRate);
            ASSERT_LT (heard, asked);
            driver.play (tone, heard, asked - heard);
            ASSERT_FALSE (driver.search.isSearchingJoin());

            const double room = 3.0 * period + driver.search.largestReach();
            driver.askForJoin (room, sampleRate);
            ASSERT_TRUE (driver.search.isSearchingJoin());
            const int searched = driver.playUntil (tone, asked, [&]
                                                   { return ! driver.search.isSearchingJoin(); });
            ASSERT_EQ (driver.lags.size(), 1u) << "a lag found";
            const double refinedPeriod = driver.search.period();

            // The rest of the tone: the lag was reported once, and the refined period stays.
            driver.play (tone, asked + searched, static_cast<int> (tone.size()));
            EXPECT_EQ (driver.lags.size(), 1u);
            EXPECT_EQ (driver.search.period(), refinedPeriod);

            const double lag = driver.lags.front();
            const double periods = std::round (lag / period);
            const double refinedCents = cents (refinedPeriod, period);
            EXPECT_GE (periods, 1.0);
            EXPECT_LE (lag, room);
            EXPECT_GE (lag, samplesIn (SearchDriver::shortestJoinSeconds, sampleRate));

            // At 6 kHz a decimated sample is 2 % of a G3's period; the join's parabola at full
            // rate places the lag within a few thousandths of a sample.
            EXPECT_NEAR (coarseCents, 0.0, 30.0);
            EXPECT_NEAR (lag, periods * period, 0.02) << periods << " periods";
            EXPECT_NEAR (refinedCents, 0.0, 0.05);
            EXPECT_NEAR (refinedPeriod, lag / periods, 1.0e-9);
            ++rows;
        }
    }

    EXPECT_EQ (rows, 21);
}

TEST (PeriodSearch, findsNoPeriodInSilenceNoiseOrAToneTooQuietToMatter)
{
    constexpr double sampleRate = 48000.0;
    const int length = samplesIn (1.0, sampleRate);

    const std::pair<const char*, std::vector<float>> cases[] = {
        { "silence", std::vector<float> (static_cast<std::size_t> (length), 0.0f) },
        { "noise", Signals::noise (length, 0.3f, 5) },
        { "a tone at -90 dBFS", Signals::harmonicTone (55.0, sampleRate, length, 12, 3.0e-5f) },
    };

    for (const auto& [name, signal] : cases)
    {
        SCOPED_TRACE (name);
        SearchDriver driver (sampleRate);
        const int played = driver.playUntil (signal, 0, [&]
                                             { return driver.search.period() > 0.0; });

        EXPECT_EQ (played, length);
        EXPECT_EQ (driver.search.period(), 0.0);

        // Without a period, a join is not even searched for.
        driver.askForJoin (samplesIn (0.05, sampleRate), sampleRate);
        EXPECT_FALSE (driver.search.isSearchingJoin());
    }
}

TEST (PeriodSearch, aJoinThatDoesNotMatchEndsWithoutALagAndTheNoteIsSearchedForAfresh)
{
    // E1 for half a second, then A#1 (a tritone up) in its place: the period known stays E1's
    // until a join around whole E1 periods finds nothing that matches.
    constexpr double sampleRate = 48000.0;
    const int change = samplesIn (0.5, sampleRate);
    auto input = Signals::harmonicTone (41.2, sampleRate, change);
    const auto next = Signals::harmonicTone (58.27, sampleRate, samplesIn (1.0, sampleRate));
    input.insert (input.end(), next.begin(), next.end());

    SearchDriver driver (sampleRate);
    const int asked = change + samplesIn (0.3, sampleRate);
    driver.play (input, 0, asked);
    const double oldPeriod = sampleRate / 41.2;
    ASSERT_NEAR (cents (driver.search.period(), oldPeriod), 0.0, 30.0) << "E1's period, still";

    driver.askForJoin (3.0 * oldPeriod + driver.search.largestReach(), sampleRate);
    ASSERT_TRUE (driver.search.isSearchingJoin());
    const int searched = driver.playUntil (input, asked, [&]
                                           { return ! driver.search.isSearchingJoin(); });
    EXPECT_TRUE (driver.lags.empty());
    EXPECT_EQ (driver.search.period(), 0.0);

    driver.playUntil (input, asked + searched, [&]
                      { return driver.search.period() > 0.0; });
    EXPECT_NEAR (cents (driver.search.period(), sampleRate / 58.27), 0.0, 30.0);
}

TEST (PeriodSearch, afterAnAttackOrOutOfSilenceThePeriodFoundIsTheNewNotes)
{
    // G2 in place of a ringing E1, or out of silence, with the period forgotten at its first
    // sample as the shifter forgets it. Searched at once over the change, the window still holds
    // E1 and finds E1's period: the row that shows what the wait after an attack is for.
    constexpr double sampleRate = 48000.0;
    const int change = samplesIn (0.5, sampleRate);
    const auto g2 = Signals::harmonicTone (98.0, sampleRate, samplesIn (0.5, sampleRate));
    const auto e1 = Signals::harmonicTone (41.2, sampleRate, change);
    const std::vector<float> silence (static_cast<std::size_t> (change), 0.0f);

    struct Case
    {
        const char* name;
        const std::vector<float>* before;
        PeriodSearch::Resume resume;
        double expectedHz;
        double earliestSeconds; // the wait: two windows of the longest period, or 30 ms
    };

    const Case cases[] = {
        { "E1 then G2, after an attack", &e1, PeriodSearch::Resume::afterAttack, 98.0, 0.077 },
        { "silence then G2, out of silence", &silence, PeriodSearch::Resume::afterSilence, 98.0, 0.03 },
        { "E1 then G2, searched at once", &e1, PeriodSearch::Resume::atOnce, 41.2, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = *c.before;
        input.insert (input.end(), g2.begin(), g2.end());
        SearchDriver driver (sampleRate);
        driver.play (input, 0, change);
        driver.search.forgetPeriod (c.resume);

        const int found = driver.playUntil (input, change, [&]
                                            { return driver.search.period() > 0.0; });
        ASSERT_GT (driver.search.period(), 0.0) << "a period found";
        EXPECT_NEAR (cents (driver.search.period(), sampleRate / c.expectedHz), 0.0, 30.0);
        EXPECT_GE (found, samplesIn (c.earliestSeconds, sampleRate));
    }
}
