#pragma once
// ws-snap view: DICOM files opened into a study document and shown in the
// study view.

namespace wssnap {

// True when the arguments name the view snapshot (its first word "view").
bool IsViewSnap(int argc, char** argv);
// Parses, opens the files and saves the view; the exit code of the program.
int SnapView(int argc, char** argv);

}  // namespace wssnap
