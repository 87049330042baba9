#pragma once
// Icons of the toolbar and the thumbnail bar's buttons, drawn in code (the
// bitmaps of the original resources are not ours): a glyph on a tile, grey
// when disabled.

#include <QIcon>

namespace app {

QIcon CommandIcon(int commandId, int size = 32);

}  // namespace app
