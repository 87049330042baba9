#pragma once
// ws-snap volume: a generated volume series drawn by the view's volume pane.

namespace wssnap {

// True when the arguments name the volume snapshot (its first word "volume").
bool IsVolumeSnap(int argc, char** argv);
// Parses and draws it; the exit code of the program. Needs a display with
// OpenGL (xcb, e.g. under xvfb-run).
int SnapVolume(int argc, char** argv);

}  // namespace wssnap
