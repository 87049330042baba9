#pragma once
// Seeded plates of every kind the field search meets: collimated fields
// turned and shifted, past the border and in corners, with saturated patches
// and dead rows; gradients, noise, uniform and empty plates; sizes from one
// sample to the largest plate, at every pitch the sizes table knows and one
// it does not, with and without the whole-plate flag.

#include "plates/SyntheticPlates.h"

#include <cstdint>
#include <string>

namespace randomplates {

struct Plate {
    plates::Image16 image;
    int pixelsPerMm = 12;
    bool flag = false;
    std::string name;  // what kind of plate the seed made, for failure messages
};

// The same plate for the same seed on every platform (raw Mersenne Twister
// draws, our own arithmetic). `large` picks one of the reader's largest
// formats at the drawn pitch.
Plate Make(std::uint32_t seed, bool large = false);

}  // namespace randomplates
