#pragma once

#include <cmath>

// The down-tune's transposition, shared by both shifters, the processor, the tests and the
// benchmarks so that every part tunes to the same factor.
namespace Transposition
{
// One equal-tempered semitone down: 2^(-1/12) (about 0.9438743). The exponent is taken in single
// precision and the power in double, as the spectral shifter's tuning was measured with.
inline const float semitoneDownFactor = (float) std::pow (2.0, (double) (-1.0f / 12.0f));
} // namespace Transposition
