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

    // One band's records, gathered from the shifter's arrays.
    struct Band
    {
        ComplexFloat input; // spectrum of the current frame
        ComplexFloat prevInput; // spectrum of the previous frame
        ComplexFloat output; // the band's output
        float inputEnergy = 0.0f;
    };

    // One band's reading along time: the energy and the spectrum at its mapped position.
    struct Prediction
    {
        float energy = 0.0f;
        ComplexFloat input;
    };

    // Copies, in band order.
    static std::vector<Band> bands (const Shifter& s)
    {
        std::vector<Band> result (s.outputReal.size());

        for (std::size_t b = 0; b < result.size(); ++b)
        {
            const auto& spectra = s.bandSpectra[b + 1]; // one silent band below band 0
            result[b] = { { spectra.inputReal, spectra.inputImag }, { spectra.prevReal, spectra.prevImag }, { s.outputReal[b], s.outputImag[b] }, s.inputEnergies[b + 1] };
        }

        return result;
    }

    static std::vector<Prediction> predictions (const Shifter& s)
    {
        std::vector<Prediction> result (s.predictedInputEnergies.size());

        for (std::size_t b = 0; b < result.size(); ++b)
            result[b] = { s.predictedInputEnergies[b], { s.predictedInputReal[b], s.predictedInputImag[b] } };

        return result;
    }
    static const FrequencyMap& frequencyMap (const Shifter& s) { return s.frequencyMap; }
    static const ShortTimeTransform& transform (const Shifter& s) { return s.transform; }

    static std::uint64_t samplesSinceStep (const Shifter& s) { return s.samplesSinceStep; }
    static std::int32_t prevInputOffset (const Shifter& s) { return s.prevInputOffset; }
    static std::uint64_t silenceCounter (const Shifter& s) { return s.silenceCounter; }
    static bool hadInput (const Shifter& s) { return s.hadInput; }
    static float timeFactor (const Shifter& s) { return s.timeFactor; }
    static bool reanalysePrev (const Shifter& s) { return s.reanalysePrev; }
    static int bandCount (const Shifter& s) { return static_cast<int> (s.outputReal.size()); }
    static const std::mt19937& random (const Shifter& s) { return s.random; }

    static float drawStride (Shifter& s, float timeFactor) { return s.drawStride (timeFactor); }

    // Runs the spectral processing of one step with `inputs` as the current frame's bands, as a
    // step would after its analysis.
    static void processSpectrum (Shifter& s, const std::vector<ComplexFloat>& inputs, float stepTimeFactor)
    {
        setInputs (s, inputs);

        s.timeFactor = stepTimeFactor;
        s.processSpectrum();
    }

    // The first half of a steady step: the frequency map and the predictions along time, with
    // `inputs` as the current frame's bands. The previous frame is whatever the last step left.
    static void predictAlongTime (Shifter& s, const std::vector<ComplexFloat>& inputs)
    {
        setInputs (s, inputs);

        s.timeFactor = 1.0f;
        s.mapFrequencies();
        s.predictAlongTime();
    }

    static void setInputs (Shifter& s, const std::vector<ComplexFloat>& inputs)
    {
        for (std::size_t b = 0; b < inputs.size(); ++b)
        {
            s.bandSpectra[b + 1].inputReal = inputs[b].real;
            s.bandSpectra[b + 1].inputImag = inputs[b].imag;
        }
    }

    // The second half: the steady pass across frequency.
    static void predictAcrossFrequencySteadily (Shifter& s) { s.predictAcrossFrequencySteadily(); }
};
