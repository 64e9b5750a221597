#pragma once

// The test suite's window into SpectralPitchShifter: read access to its state, and a way to run
// one step's spectral processing on a hand-made spectrum.

#include "pitchshift/SpectralPitchShifter.h"

#include <cstdint>
#include <random>
#include <vector>

struct SpectralPitchShifterTestAccess
{
    using Shifter = SpectralPitchShifter;
    using Band = Shifter::Band;
    using Prediction = Shifter::Prediction;

    static const std::vector<Band>& bands (const Shifter& s) { return s.bands; }
    static const std::vector<Prediction>& predictions (const Shifter& s) { return s.predictions; }
    static const FrequencyMap& frequencyMap (const Shifter& s) { return s.frequencyMap; }
    static const ShortTimeTransform& transform (const Shifter& s) { return s.transform; }

    static std::uint64_t samplesSinceStep (const Shifter& s) { return s.samplesSinceStep; }
    static std::int32_t prevInputOffset (const Shifter& s) { return s.prevInputOffset; }
    static std::uint64_t silenceCounter (const Shifter& s) { return s.silenceCounter; }
    static bool hadInput (const Shifter& s) { return s.hadInput; }
    static float timeFactor (const Shifter& s) { return s.timeFactor; }
    static bool reanalysePrev (const Shifter& s) { return s.reanalysePrev; }
    static int bandCount (const Shifter& s) { return static_cast<int> (s.bands.size()); }
    static const std::mt19937& random (const Shifter& s) { return s.random; }

    static float drawStride (Shifter& s, float timeFactor) { return s.drawStride (timeFactor); }

    // Runs the spectral processing of one step with `inputs` as the current frame's bands, as a
    // step would after its analysis.
    static void processSpectrum (Shifter& s, const std::vector<ComplexFloat>& inputs, float stepTimeFactor)
    {
        for (std::size_t b = 0; b < inputs.size(); ++b)
            s.bands[b].input = inputs[b];

        s.timeFactor = stepTimeFactor;
        s.processSpectrum();
    }

    // The first half of a steady step: the frequency map and the predictions along time, with
    // `inputs` as the current frame's bands. The previous frame is whatever the last step left.
    static void predictAlongTime (Shifter& s, const std::vector<ComplexFloat>& inputs)
    {
        for (std::size_t b = 0; b < inputs.size(); ++b)
            s.bands[b].input = inputs[b];

        s.timeFactor = 1.0f;
        s.mapFrequencies();
        s.predictAlongTime();
    }

    // The second half: the steady pass across frequency.
    static void predictAcrossFrequencySteadily (Shifter& s) { s.predictAcrossFrequencySteadily(); }
};
