#pragma once
// Counts the releases of image blocks a test hands to the controller. The
// receiver of an image block frees its pixels and the block with free();
// this test program's free() sees every such call of the process (the
// controller's library included) and counts those of tracked pointers.
// Under a sanitizer, which owns free() itself, nothing is counted and the
// leak checker proves the release instead.

namespace ksctrl::test {

// Whether releases are counted in this build.
bool ReleasesCounted();
// Starts watching `pointer` (at most 64 at a time).
void TrackRelease(const void* pointer);
// How many tracked pointers were freed so far.
int TrackedReleases();
// Called by the counting free(); the pointer may be anything.
void NoteFree(const void* pointer);

}  // namespace ksctrl::test
