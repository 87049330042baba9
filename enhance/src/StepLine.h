#pragma once
// A monotone step function of a float32 sample read off a straight line.
//
// The window bins and the display index are integer functions of a log
// sample that never decrease as the sample grows: every step of them is an
// IEEE operation that rounds monotonically. Each is close to the floor of
// a straight line x = fma(v, slope, intercept) (float32). Where x lies at
// least `margin` away from every integer, the function is floor(x),
// limited to 0..top, provided that at every step j the largest sample
// with x <= j − margin still gives less than j and the smallest sample
// with x >= j + margin gives j or more. FitStepLine checks exactly that
// for every j, which by monotony proves the line for every float32,
// infinities included; samples nearer an integer are computed the exact
// way. The check costs a few evaluations of the function per step.

#include <cstdint>
#include <functional>

namespace quillon {

struct StepLine {
    float slope = 0.0f;
    float intercept = 0.0f;
    float margin = 0.0f;
    std::int32_t top = 0;
    bool usable = false;
};

// Largest `top` for which a line is fitted: the float32 line keeps its
// precision up to there and the check stays short.
constexpr std::int32_t kLargestStepLineTop = 1 << 16;

// The exact function: values 0..top, never decreasing in v, 0 for NaN.
using StepFunction = std::function<std::int32_t(float v)>;

// A line for `exact` near x = slope · v + intercept: the float32 line and
// the smallest of a few margins that passes the check, or an unusable line
// (top above kLargestStepLineTop, a slope that is not positive and finite,
// no margin that passes). `processors` share the check.
StepLine FitStepLine(const StepFunction& exact, double slope, double intercept, std::int32_t top, int processors);

}  // namespace quillon
