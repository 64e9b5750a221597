#pragma once

// The hot loops of the spectral shifter and its transform are written once as always-inline
// bodies and compiled twice: for the baseline instruction set, and for 256-bit registers (AVX2),
// the copy picked once at set-up where the processor has it. The wide copy is built without
// fused multiply-add (the avx2 target does not enable it), so each lane does the same roundings in
// the same order as the baseline code and both give the same bits.
//
// Only GCC or Clang on x86-64, and not for Windows, where GCC does not align the 32-byte stack
// spills such code may make.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && ! defined(_WIN32)
    #define DEEPCUT_PITCHSHIFT_WIDE 1
#else
    #define DEEPCUT_PITCHSHIFT_WIDE 0
#endif

namespace WideCode
{
// Whether this processor runs the 256-bit copies. Reads the CPU's feature flags; not for the
// audio thread.
inline bool available() noexcept
{
#if DEEPCUT_PITCHSHIFT_WIDE
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}
} // namespace WideCode
