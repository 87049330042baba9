/*
 * Gives a vector its length, a guarded scaling to unit length and a turn by three angles in
 * radians.
 */
#include "ws/foundation/Vector3D.h"

#include <cmath>

namespace ws {
namespace {

constexpr double kShortest = 1e-6;
constexpr double kLeastAngle = 0.00001;

}  // namespace

double Vector3D::Length() const { return std::sqrt(x * x + y * y + z * z); }

// A vector shorter than 1e-6 stays unchanged and gives false, so no component is divided by a
// length near zero.
bool Vector3D::Normalize() {
    double length = Length();
    if (length < kShortest) return false;
    x /= length;
    y /= length;
    z /= length;
    return true;
}

// The order counts, since each turn works on the previous result: a in x-z, b in y-z, c in x-y.
void Vector3D::Rotate(double a, double b, double c) {
    if (std::fabs(a) > kLeastAngle) {
        // Both results are computed before either is stored, because nz still needs the old x.
        double nx = x * std::cos(a) - z * std::sin(a);
        double nz = z * std::cos(a) + x * std::sin(a);
        x = nx;
        z = nz;
    }
    if (std::fabs(b) > kLeastAngle) {
        double ny = y * std::cos(b) - z * std::sin(b);
        double nz = y * std::sin(b) + z * std::cos(b);
        y = ny;
        z = nz;
    }
    if (std::fabs(c) > kLeastAngle) {
        double nx = x * std::cos(c) - y * std::sin(c);
        double ny = y * std::cos(c) + x * std::sin(c);
        x = nx;
        y = ny;
    }
}

}  // namespace ws
