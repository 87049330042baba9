#pragma once
// ws-snap study: a study of generated series drawn as the view draws it.

namespace wssnap {

// True when the arguments name the study snapshot (its first word "study").
bool IsStudySnap(int argc, char** argv);
// Parses and draws it; the exit code of the program.
int SnapStudy(int argc, char** argv);

}  // namespace wssnap
