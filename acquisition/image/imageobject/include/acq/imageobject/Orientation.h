#pragma once
// How an image lies on the screen, from its orientation state (flip bits,
// applied rotation, corner of the file's first pixel): whether the display
// is mirrored and by which net clockwise angle. The image object keeps its
// state on the rows of this one table and the image box converts every
// point with it.

#include <optional>

namespace imageobject {

struct DisplayOrientation {
    bool mirror = false;
    int angle = 0;  // 0, 90, 180, 270
};

// The first row of the table that matches; nothing for a state no row names.
std::optional<DisplayOrientation> LookupOrientation(int flipState, int rotation, int orientation);

}  // namespace imageobject
