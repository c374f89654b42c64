#pragma once
// Rounding to whole numbers without the math library. These roundings are
// all the programs take from it, and linking it cost every start about
// 0.07 ms (its loading, mapping and relocation), a twentieth of the run of
// one small file. The baseline x86-64 has no rounding instruction: the
// compilers call the library for nearbyint, and for floor and ceil too where
// they do not expand them (clang, unoptimised builds).
//
// All are exact. From 2^52 up every double is whole; below it, adding 2^52
// lands where the doubles are exactly the whole numbers, so the sum is x
// rounded to a whole number by the default rounding (to nearest, halfway
// cases to even: 2^52 is even, so the sum's evenness is the result's), and
// taking 2^52 off again is exact.

#include <cmath>

namespace host {

// The whole number nearest to x, halfway cases to the even one: what
// std::nearbyint gives under the default rounding mode (but +0 for -0).
inline double NearestWhole(double x) {
    constexpr double kWholeFrom = 4503599627370496.0;  // 2^52
    if (!(std::fabs(x) < kWholeFrom)) return x;        // whole already, or not a number
    return x >= 0 ? (x + kWholeFrom) - kWholeFrom : -((-x + kWholeFrom) - kWholeFrom);
}

// The greatest whole number not above x: what std::floor gives.
inline double WholeAtOrBelow(double x) {
    const double nearest = NearestWhole(x);
    return nearest > x ? nearest - 1.0 : nearest;
}

// The least whole number not below x: what std::ceil gives (but +0 for a
// negative x above -1).
inline double WholeAtOrAbove(double x) { return -WholeAtOrBelow(-x); }

}  // namespace host
