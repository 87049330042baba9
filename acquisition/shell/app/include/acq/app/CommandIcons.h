#pragma once
// Icons of the toolbar and the thumbnail bar's buttons, drawn in code (the
// bitmaps of the original resources are not ours): a glyph on a tile, grey
// when disabled.

#include <QIcon>
#include <QImage>

#include <span>

namespace app {

// The annotation-mode button's icons: the cell is in annotation mode (on) or not.
inline constexpr int kIconAnnotationModeOff = 261;
inline constexpr int kIconAnnotationModeOn = 262;

QIcon CommandIcon(int commandId, int size = 32);
// A command's image of `size`, its tile centred; grey when disabled.
QImage CommandImage(int commandId, QSize size, bool enabled = true);
// The images of `ids` side by side, 0 (a separator) taking none: a toolbar's strip.
QImage ToolBarStrip(std::span<const int> ids, QSize image);
// The program's icons by id, 32 × 32: the thumbnail bar's buttons (166 to
// 183, normal and disabled) and the annotation-mode states; null for others.
QImage IconResource(int iconId);

}  // namespace app
