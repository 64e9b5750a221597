#pragma once

// A complex value as the pitch shifter holds it: a pair of single-precision floats.
// The operators spell each formula out, so that every product and sum is rounded once and in
// the same order on every compiler; the shifter's sound depends on that order, and
// std::complex leaves it (and its NaN recovery) to the library.
struct ComplexFloat
{
    float real = 0.0f;
    float imag = 0.0f;
};

inline ComplexFloat operator+ (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.real + b.real, a.imag + b.imag };
}

inline ComplexFloat operator- (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.real - b.real, a.imag - b.imag };
}

// (a + bi)(c + di) = (ac - bd) + (ad + bc)i
inline ComplexFloat operator* (ComplexFloat a, ComplexFloat b) noexcept
{
    return { a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real };
}

inline ComplexFloat operator* (ComplexFloat a, float scale) noexcept
{
    return { a.real * scale, a.imag * scale };
}

inline ComplexFloat operator/ (ComplexFloat a, float divisor) noexcept
{
    return { a.real / divisor, a.imag / divisor };
}

inline ComplexFloat conjugate (ComplexFloat a) noexcept
{
    return { a.real, -a.imag };
}

// |a|², the band energy.
inline float squaredMagnitude (ComplexFloat a) noexcept
{
    return a.real * a.real + a.imag * a.imag;
}
