/*
 * Finds the mirror flag and angle for a flip state, rotation and orientation by searching a fixed
 * table; a combination not listed gives nullopt.
 */
#include "acq/imageobject/Orientation.h"

namespace imageobject {

namespace {
struct Row {
    int flips, rotation, orientation;
    bool mirror;
    int angle;
};
// No key occurs twice, so row order is free. The orientation matters: (1, 90, 2) gives mirrored at
// 90, (1, 90, 0) mirrored at 270.
constexpr Row kTable[] = {
    {0, 0, 0, false, 0},    {0, 90, 1, false, 90},  {0, 180, 2, false, 180}, {0, 270, 3, false, 270},
    {1, 0, 3, true, 180},   {1, 90, 2, true, 90},   {1, 180, 1, true, 0},    {1, 270, 0, true, 270},
    {1, 90, 0, true, 270},  {1, 270, 2, true, 90},  {2, 0, 1, true, 0},      {2, 90, 0, true, 270},
    {2, 180, 3, true, 180}, {2, 270, 2, true, 90},  {2, 90, 2, true, 90},    {2, 270, 0, true, 270},
    {3, 0, 2, false, 180},  {3, 90, 3, false, 270}, {3, 180, 0, false, 0},   {3, 270, 1, false, 90},
};
}  // namespace

std::optional<DisplayOrientation> LookupOrientation(int flipState, int rotation, int orientation) {
    for (const Row& row : kTable)
        if (row.flips == flipState && row.rotation == rotation && row.orientation == orientation)
            return DisplayOrientation{row.mirror, row.angle};
    return std::nullopt;
}

}  // namespace imageobject
