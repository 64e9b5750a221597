#pragma once

// The tuner's normalised autocorrelation over its decimated window, for every lag of a range:
// r(L) = c / sqrt (eL * e0) with c = sum x[i] x[i+L], e0 = sum x[i]^2, eL = sum x[i+L]^2 over
// i = 0 .. size-1-L, every sum accumulated in index order in single precision.
//
// The implementations give bit-identical results: the plain loops, which read as the definition,
// and the one the audio thread uses, which computes eight lags at once (one vector lane per lag),
// sixteen where the processor has AVX2, so that the heaviest moment of the audio callback stays
// short.
namespace TunerCorrelation
{
// The window the correlations read: `size` samples followed by `padding` zeros, so that a
// vector of lags may read past the end of the shorter sums without changing them.
constexpr int size = 1024;
constexpr int padding = 16;

// Both fill r[0 .. maxLag-minLag] for the lags minLag .. maxLag (1 <= minLag <= maxLag < size).
void correlatePlain (const float* window, int minLag, int maxLag, float* r) noexcept;
void correlate (const float* window, int minLag, int maxLag, float* r) noexcept;
// What correlate() runs where the processor lacks AVX2.
void correlateNarrow (const float* window, int minLag, int maxLag, float* r) noexcept;
} // namespace TunerCorrelation
