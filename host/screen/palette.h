#pragma once
// The standard 16-colour VGA palette: colour index 0..15 to RGB.

#include <array>
#include <cstdint>

namespace host::screen {

struct Rgb {
    std::uint8_t r, g, b;
};

// Index order is the PC's: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright.
extern const std::array<Rgb, 16> kVgaPalette;

// Squared distance between two palette colours (for choosing the nearer one).
int ColourDistance(int a, int b);

}  // namespace host::screen
