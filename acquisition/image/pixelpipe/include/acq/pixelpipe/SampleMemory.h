#pragma once
// Sample arrays of the pipeline. Plate-sized arrays are placed on huge pages
// where the system allows it, so a fresh 45 MB stage costs a few dozen page
// faults instead of eleven thousand. Every array a stage hands out
// (`ReleaseSamples`, `DetachOutput`) is freed with FreeSampleMemory.

#include <cstddef>

namespace pixelpipe {

// count × size bytes, uninitialised; null when the count is 0 or the memory
// cannot be had.
void* AllocateSampleMemory(std::size_t count, std::size_t size) noexcept;
void FreeSampleMemory(void* block) noexcept;

template <typename T>
T* AllocateSamples(std::size_t count) noexcept {
    return static_cast<T*>(AllocateSampleMemory(count, sizeof(T)));
}

}  // namespace pixelpipe
