#pragma once
// An instance for tests: created, initialised and closed around each use.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Quillon.h"
#include "QuillonInstance.h"

namespace quillon::testing {

class Instance {
public:
    explicit Instance(const char* logName = nullptr) { EXPECT_EQ(QuillonCreate(&handle_, logName), 0); }
    ~Instance() { QuillonClose(&handle_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    QuillonHandle get() const { return handle_; }
    QuillonInstance& operator*() const { return *handle_; }
    QuillonInstance* operator->() const { return handle_; }

    // Dimensions and the controller's input options (16 bits, as stored, no
    // diagnostic files, no overscan mask) unless told otherwise.
    void Init(int width, int height, int overscanMode = 2, int noDumps = 1) {
        EXPECT_EQ(QuillonInit(handle_, width, height, 16, 1, 1, noDumps, overscanMode), 0);
    }
    int SetParams(QuillonParams p) { return QuillonSetParams(handle_, &p); }
    void Threads(int count) { SetProcessorCount(handle_, count); }

    std::vector<std::uint16_t> Run(const std::vector<std::uint16_t>& input, int mode, int* status = nullptr) {
        std::vector<std::uint16_t> out(input.size());
        int s = QuillonGetImage(handle_, input.data(), out.data(), mode);
        if (status != nullptr)
            *status = s;
        else
            EXPECT_EQ(s, 0);
        return out;
    }

private:
    QuillonHandle handle_ = nullptr;
};

// Parameters that leave every layer untouched.
inline QuillonParams NoEnhancement(int lutMode = 0) { return QuillonParams{0, 0, 0, 0, 0, 0, lutMode}; }

// An exam's parameters as the controller passes them.
inline QuillonParams ExamParams(float nsr = 0.0f, int lutMode = 1) {
    return QuillonParams{10, 2, 2, 0.1f, 3.2f, nsr, lutMode};
}

}  // namespace quillon::testing
