/*
 * Holds the position, orientation, spacing and timing of an image slice and does the geometry
 * built on them: pixel and patient conversion, sort order, the lines where two slices cross, and a
 * box that can be dragged and picked. Read and Write carry the fields between a DICOM data set and
 * the object, with marker values for what is absent. UpdateNormal keeps the axes at unit length,
 * so dot products with them give millimetres, which the spacings turn into pixels. The box starts
 * at position and runs along the same axes, so moving a low face also moves the image origin.
 */
#include "ws/model/DModule_ImagePlane.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {
namespace {

// Elements of the module.
constexpr std::uint32_t kAcquisitionTime = DicomTag(0x0008, 0x0032);
constexpr std::uint32_t kContentTime = DicomTag(0x0008, 0x0033);
constexpr std::uint32_t kAcquisitionDate = DicomTag(0x0008, 0x0022);
constexpr std::uint32_t kContentDate = DicomTag(0x0008, 0x0023);
constexpr std::uint32_t kSliceThickness = DicomTag(0x0018, 0x0050);
constexpr std::uint32_t kKVP = DicomTag(0x0018, 0x0060);
constexpr std::uint32_t kEchoTime = DicomTag(0x0018, 0x0081);
constexpr std::uint32_t kSpacingBetweenSlices = DicomTag(0x0018, 0x0088);
constexpr std::uint32_t kExposureTime = DicomTag(0x0018, 0x1150);
// A scanner vendor's private mid-scan time; only taken beside its
// companion element, which marks the vendor's meaning of (0019,1024).
constexpr std::uint32_t kMidScanTime = DicomTag(0x0019, 0x1024);
constexpr std::uint32_t kMidScanCompanion = DicomTag(0x0043, 0x101E);
constexpr std::uint32_t kImagePosition = DicomTag(0x0020, 0x0032);
constexpr std::uint32_t kImageOrientation = DicomTag(0x0020, 0x0037);
constexpr std::uint32_t kLocation = DicomTag(0x0020, 0x0050);
constexpr std::uint32_t kSliceLocation = DicomTag(0x0020, 0x1041);
constexpr std::uint32_t kPixelSpacing = DicomTag(0x0028, 0x0030);

// Cosine limit for two axes to count as parallel; 0.99999 is an angle of about 0.26 degrees.
constexpr double kSamePlane = 0.99999;
constexpr double kSmallLength = 1e-10;
// In millimetres. Absorbs rounding when a computed point lies right on a box face, and bounds the
// origin difference in IsSamePlane.
constexpr double kBoxTolerance = 0.00001;
// A box keeps at least this many voxels along each axis.
constexpr double kSmallestBox = 2.5;
// A face is picked within this many pixels of its centre.
constexpr double kPickDistance = 20;
constexpr double kFar = 1e40;

Vector3D Make(double x, double y, double z) {
    Vector3D v;
    v.Set(x, y, z);
    return v;
}
Vector3D Plus(const Vector3D& a, const Vector3D& b) { return Make(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3D Minus(const Vector3D& a, const Vector3D& b) { return Make(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3D Times(const Vector3D& a, double f) { return Make(a.x * f, a.y * f, a.z * f); }
double Dot(const Vector3D& a, const Vector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3D Cross(const Vector3D& a, const Vector3D& b) {
    return Make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double Length(const Vector3D& a) { return std::sqrt(Dot(a, a)); }
double Component(const Vector3D& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
void AddToComponent(Vector3D& v, int k, double d) { (k == 0 ? v.x : k == 1 ? v.y : v.z) += d; }

// Brings negative values into 0 to m - 1, which a bare % does not: -1 with m = 6 gives (-1 + 6) %
// 6 = 5.
int Modulo(int v, int m) { return ((v % m) + m) % m; }

VR* Find(DICOMObject& dataSet, std::uint32_t tag) {
    return dataSet.Find(static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag & 0xFFFF));
}

// The first value of a decimal element, when present.
bool FirstDouble(DICOMObject& dataSet, std::uint32_t tag, double& out) {
    VR* e = Find(dataSet, tag);
    if (!e) return false;
    e->GetDouble(out);
    return true;
}

// Values 1..n of a decimal element; false (outputs untouched) when absent.
template <std::size_t N>
bool Doubles(DICOMObject& dataSet, std::uint32_t tag, std::array<double, N>& out) {
    VR* e = Find(dataSet, tag);
    if (!e) return false;
    for (std::size_t i = 0; i < N; ++i) e->GetDouble(out[i], static_cast<int>(i) + 1);
    return true;
}

std::string Formatted(const char* format, double a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// Puts a backslash between the values, as DICOM does for multi-valued elements: 1.5 and 2 become
// 1.5\2. The %g format keeps six significant digits, so 123.45678 is written as 123.457.
std::string Joined(std::initializer_list<double> values) {
    std::string text;
    for (double v : values) {
        if (!text.empty()) text += '\\';
        text += Formatted("%g", v);
    }
    return text;
}

// A refused element still belongs to this function and is deleted here; an accepted one is left to
// the data set.
bool Push(DICOMObject& dataSet, std::uint32_t tag, std::uint16_t code, const std::string& text) {
    auto* e = new VR(static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag & 0xFFFF),
                     static_cast<std::uint32_t>(text.size()), const_cast<char*>(text.data()), true);
    e->vr = code;
    if (dataSet.Push(e)) return true;
    delete e;
    return false;
}

}  // namespace

// Sets the markers that the other methods test for: -1 for pixel spacings, kvp and the echo,
// exposure and mid-scan times, UnsetCoordinate for location and position, 0 for slice thickness
// and spacing. The axes get the patient x, y and z directions instead, so an image without
// orientation can still be computed with.
void DModule_ImagePlane::Clear() {
    exposureTime = -1;
    sliceThickness = 0.0;
    sliceSpacing = 0.0;
    sliceLocation = UnsetCoordinate;
    echoTime = -1.0;
    midScanTime = -1.0;
    kvp = -1.0;
    spacingX = spacingY = -1.0;
    row.Set(1, 0, 0);
    column.Set(0, 1, 0);
    normal.Set(0, 0, 1);
    position.Set(UnsetCoordinate, UnsetCoordinate, UnsetCoordinate);
    boxExtents = {0, 0, 0};
    acquired.Clear();
}

bool DModule_ImagePlane::IsPresent() const { return HasSpacings(); }

// Starts from Clear, so an absent element leaves its marker in place. The result is true even when
// nothing was found; IsPresent tells whether pixel spacings came in.
bool DModule_ImagePlane::Read(DICOMObject& dataSet, const char*, bool) {
    Clear();
    std::array<double, 2> spacing{};
    if (Doubles(dataSet, kPixelSpacing, spacing)) {
        // Two positive values are taken as they are. A single positive one serves both directions,
        // so 0.5\0 gives 0.5 and 0.5; with none, both stay -1.
        if (spacing[0] > 0 && spacing[1] > 0) spacingX = spacing[0], spacingY = spacing[1];
        else if (spacing[0] > 0) spacingX = spacingY = spacing[0];
        else if (spacing[1] > 0) spacingX = spacingY = spacing[1];
    }
    std::array<double, 6> orientation{};
    if (Doubles(dataSet, kImageOrientation, orientation)) {
        row.Set(orientation[0], orientation[1], orientation[2]);
        column.Set(orientation[3], orientation[4], orientation[5]);
        UpdateNormal();
    }
    std::array<double, 3> at{};
    if (Doubles(dataSet, kImagePosition, at)) position.Set(at[0], at[1], at[2]);

    FirstDouble(dataSet, kSliceThickness, sliceThickness);
    FirstDouble(dataSet, kSpacingBetweenSlices, sliceSpacing);
    FirstDouble(dataSet, kSliceLocation, sliceLocation);
    // Thickness and spacing stand in for each other when one of them is zero. A spacing may be
    // negative and keeps its sign, while the thickness made from it does not: -3 gives a thickness
    // of 3.
    if (sliceThickness == 0 && sliceSpacing != 0) sliceThickness = std::fabs(sliceSpacing);
    else if (sliceThickness != 0 && sliceSpacing == 0) sliceSpacing = sliceThickness;

    // The content time wins, and the acquisition time is used only when that element is absent.
    // The date below follows the same order, independently of the time.
    if (VR* e = Find(dataSet, kContentTime)) e->GetTime(acquired);
    else if (VR* e2 = Find(dataSet, kAcquisitionTime)) e2->GetTime(acquired);
    if (VR* e = Find(dataSet, kContentDate)) e->GetDate(acquired);
    else if (VR* e2 = Find(dataSet, kAcquisitionDate)) e2->GetDate(acquired);

    // The negated comparison also sends a NaN back to the -1 marker.
    if (FirstDouble(dataSet, kKVP, kvp) && !(kvp >= 0.1)) kvp = -1.0;
    if (FirstDouble(dataSet, kEchoTime, echoTime) && !(echoTime >= 1e-8)) echoTime = -1.0;
    if (VR* e = Find(dataSet, kExposureTime)) {
        e->GetInt(exposureTime);
        if (exposureTime < 1) exposureTime = -1;
    }
    if (Find(dataSet, kMidScanCompanion) && FirstDouble(dataSet, kMidScanTime, midScanTime) && !(midScanTime > 0))
        midScanTime = -1.0;
    return true;
}

bool DModule_ImagePlane::Write(DICOMObject& dataSet) {
    // Old elements go first, otherwise a field that is unset now would leave its former value in
    // the data set. Dates, KVP, echo time and exposure time are neither listed here nor written
    // below.
    DropElements(dataSet, {kAcquisitionTime, kContentTime, kSliceThickness, kSpacingBetweenSlices, kMidScanTime,
                           kImagePosition, kImageOrientation, kLocation, kSliceLocation, kPixelSpacing,
                           kMidScanCompanion});
    if (sliceThickness != 0) Push(dataSet, kSliceThickness, vr::DS, Formatted("%g", sliceThickness));
    if (sliceSpacing != 0) Push(dataSet, kSpacingBetweenSlices, vr::DS, Formatted("%g", sliceSpacing));
    if (sliceLocation != UnsetCoordinate) {
        Push(dataSet, kSliceLocation, vr::DS, Formatted("%g", sliceLocation));
        Push(dataSet, kLocation, vr::DS, Formatted("%g", sliceLocation));
    }
    if (HasPosition()) Push(dataSet, kImagePosition, vr::DS, Joined({position.x, position.y, position.z}));
    // Needs no test, since Clear leaves valid default axes.
    Push(dataSet, kImageOrientation, vr::DS, Joined({row.x, row.y, row.z, column.x, column.y, column.z}));
    if (HasSpacings()) Push(dataSet, kPixelSpacing, vr::DS, Joined({spacingX, spacingY}));
    // Only one time is kept, so both elements receive it, whichever of them it was read from.
    if (acquired.HasTime()) {
        std::string time;
        acquired.FormatTime(time, true);
        Push(dataSet, kAcquisitionTime, vr::TM, time);
        Push(dataSet, kContentTime, vr::TM, time);
    }
    // The companion has to be written as well, because Read ignores a mid-scan time that stands
    // without it.
    if (midScanTime >= 0) {
        Push(dataSet, kMidScanTime, vr::DS, Formatted("%g", midScanTime));
        Push(dataSet, kMidScanCompanion, vr::DS, Formatted("%g", midScanTime));
    }
    return true;
}

// One coordinate that differs from UnsetCoordinate is enough to count as a position.
bool DModule_ImagePlane::HasPosition() const {
    return position.x != UnsetCoordinate || position.y != UnsetCoordinate || position.z != UnsetCoordinate;
}

// Fills all three outputs even when it returns false, so they may then hold the -1 and 0 markers.
// A true result still allows a negative sz.
bool DModule_ImagePlane::GetVoxelSize(double& sx, double& sy, double& sz) const {
    sx = spacingX;
    sy = spacingY;
    sz = sliceSpacing;
    return HasSpacings() && sliceSpacing != 0;
}

Vector3D DModule_ImagePlane::GetAxis(int k) const {
    switch (Modulo(k, 3)) {
        case 0: return row;
        case 1: return column;
        default: return normal;
    }
}

// Each axis fills four consecutive values and the translation the last four. The axes stay unit
// vectors, so the matrix works on millimetres, not on pixels.
std::array<double, 16> DModule_ImagePlane::GetMatrix(bool withPosition) const {
    const Vector3D p = withPosition ? position : Make(0, 0, 0);
    return {row.x,    row.y,    row.z,    0, column.x, column.y, column.z, 0,
            normal.x, normal.y, normal.z, 0, p.x,      p.y,      p.z,      1};
}

Vector3D DModule_ImagePlane::PixelToPatient(double x, double y) const {
    return Plus(position, Plus(Times(row, x * spacingX), Times(column, y * spacingY)));
}

// Here z counts slices, while x and y count pixels; a negative sliceSpacing steps against the
// normal.
Vector3D DModule_ImagePlane::VoxelToPatient(double x, double y, double z) const {
    return Plus(PixelToPatient(x, y), Times(normal, z * sliceSpacing));
}

// Undoes PixelToPatient for a point in the plane. Any other point is dropped onto the plane along
// the normal, and distance, which may be null, receives the signed offset in millimetres. A
// spacing below 1e-10, which includes the -1 marker, is replaced by 1, so the answer is then in
// millimetres rather than divided by zero or mirrored.
Point2D DModule_ImagePlane::PatientToPixel(const Vector3D& point, double* distance) const {
    const Vector3D d = Minus(point, position);
    const double sx = spacingX < kSmallLength ? 1 : spacingX;
    const double sy = spacingY < kSmallLength ? 1 : spacingY;
    if (distance) *distance = Dot(d, normal);
    return {Dot(d, row) / sx, Dot(d, column) / sy};
}

// Turns a vector only: position is not added, so a caller that wants a point adds it itself.
Vector3D DModule_ImagePlane::LocalToPatient(double a, double b, double c) const {
    return Plus(Plus(Times(row, a), Times(column, b)), Times(normal, c));
}

Point2D DModule_ImagePlane::PixelToMillimetres(double dx, double dy) const {
    if (!HasSpacings()) return {dx, dy};
    return {dx * spacingX, dy * spacingY};
}

// Scales a pixel count to square millimetres: 100 pixels of 0.5 by 0.5 give 25. Without spacings
// the count comes back unchanged.
double DModule_ImagePlane::PixelArea(double n) const { return HasSpacings() ? n * spacingX * spacingY : n; }

double DModule_ImagePlane::NormalDot(const DModule_ImagePlane& other) const { return Dot(normal, other.normal); }

// The absolute value lets an axis and its opposite count as the same direction. The origins must
// agree too, so a plane shifted within itself is reported as different. Spacings are not compared.
bool DModule_ImagePlane::IsSamePlane(const DModule_ImagePlane& other) const {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(Dot(GetAxis(k), other.GetAxis(k))) < kSamePlane) return false;
    return Length(Minus(position, other.position)) <= kBoxTolerance;
}

// A negative result puts this slice before the other. The criteria are tried in order, each only
// when both slices have the value, and a tie falls through to the next one; 0 means that none of
// them told the slices apart.
int DModule_ImagePlane::Compare(const DModule_ImagePlane& other) const {
    auto sign = [](double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
    if (sliceLocation != UnsetCoordinate && other.sliceLocation != UnsetCoordinate) {
        // Negated, so the higher location comes first: 50 against 40 gives -1.
        if (int s = -sign(sliceLocation - other.sliceLocation)) return s;
    }
    if (midScanTime >= 0 && other.midScanTime >= 0) {
        if (int s = sign(midScanTime - other.midScanTime)) return s;
    }
    if (acquired.HasTime() && other.acquired.HasTime()) {
        if (acquired.IsAfter(other.acquired)) return 1;
        if (acquired.IsBefore(other.acquired)) return -1;
    }
    if (echoTime > 0 && other.echoTime > 0) {
        if (int s = sign(echoTime - other.echoTime)) return s;
    }
    if (HasPosition() && other.HasPosition()) {
        if (int s = sign(position.x - other.position.x)) return s;
        if (int s = sign(position.y - other.position.y)) return s;
        if (int s = sign(position.z - other.position.z)) return s;
    }
    return 0;
}

void DModule_ImagePlane::Assign(const DModule_ImagePlane& other) {
    if (&other == this) return;
    spacingX = other.spacingX;
    spacingY = other.spacingY;
    row = other.row;
    column = other.column;
    // The normal is rebuilt from the copied axes instead of being copied, which also brings row
    // and column to unit length.
    UpdateNormal();
    position = other.position;
    sliceThickness = other.sliceThickness;
    sliceSpacing = other.sliceSpacing;
    sliceLocation = other.sliceLocation;
    acquired.Assign(other.acquired);
    echoTime = other.echoTime;
    kvp = other.kvp;
    exposureTime = other.exposureTime;
    midScanTime = other.midScanTime;
    boxExtents = other.boxExtents;
}

// The factors are enlargements of the pixel grid, so the spacing is divided by them: 0.5 mm at
// factor 2 becomes 0.25 mm. If either factor is zero, negative or NaN, neither spacing changes.
void DModule_ImagePlane::ScaleSpacing(double fx, double fy) {
    if (!(fx > 0 && fy > 0)) return;
    spacingX /= fx;
    spacingY /= fy;
}

// n may be fractional or negative; n = 2 at a spacing of 5 moves the origin 10 mm along the
// normal. The thickness serves as the step when there is no spacing.
void DModule_ImagePlane::MoveBySlices(double n) {
    if (std::fabs(n) < 0.0001 || !HasSpacings() || !HasPosition()) return;
    const double step = sliceSpacing != 0 ? sliceSpacing : sliceThickness;
    if (step == 0) return;
    position = Plus(position, Times(normal, n * step));
}

void DModule_ImagePlane::Translate(const Vector3D& v) { position = Plus(position, v); }

// A negative argument leaves its side alone, so (-1, 50, -1) changes only the extent along the
// column axis.
void DModule_ImagePlane::SetBoxExtents(double a, double b, double c) {
    const double values[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if (values[k] >= 0) boxExtents[static_cast<std::size_t>(k)] = values[k];
}

// Has to follow every change of row or column, since the projections rely on unit axes. Taking the
// cross product before the axes are scaled affects only its length, which is normalized
// afterwards.
void DModule_ImagePlane::UpdateNormal() {
    normal = Cross(row, column);
    row.Normalize();
    column.Normalize();
    normal.Normalize();
}

void DModule_ImagePlane::SetPlane(const Vector3D& at, const Vector3D& newRow, const Vector3D& newColumn) {
    row = newRow;
    column = newColumn;
    UpdateNormal();
    position = at;
    if (HasSpacings() && sliceSpacing != 0) {
        // The old voxel sides taken as sizes along patient x, y and z.
        const double sx = spacingX, sy = spacingY, sz = sliceSpacing;
        // Sides of 0.5, 0.5 and 2 with the new row along x and the new column along -z give
        // spacings of 0.5 and 2. The sides are copied beforehand because spacingX is overwritten
        // before spacingY is worked out.
        spacingX = Length(Make(row.x * sx, row.y * sy, row.z * sz));
        spacingY = Length(Make(column.x * sx, column.y * sy, column.z * sz));
    }
}

// Rotates the plane about centre, with the angles taken in the plane's own axes, then applies
// shift in patient axes. Either part is skipped when the absolute values of its components add up
// to less than 0.0001.
void DModule_ImagePlane::Transform(const Vector3D& shift, const Vector3D& angles, const Vector3D& centre) {
    if (std::fabs(angles.x) + std::fabs(angles.y) + std::fabs(angles.z) >= 0.0001) {
        // A rotation leaves the pixel size alone, but SetPlane recomputes the spacings for the new
        // axes, so they are saved here and put back after it.
        const double sx = spacingX, sy = spacingY;
        const Vector3D d = Minus(centre, position);
        const double m = Dot(d, row), o = Dot(d, column);
        double t = Dot(d, normal);
        if (std::fabs(t) < 0.001) t = 0;
        // w runs from the centre back to the origin in local axes. Rotated, and with the centre
        // added again, it becomes the origin's displacement: for a centre 100 mm along the row,
        // half a turn about the normal makes (-100, 0, 0) into (100, 0, 0), and the origin moves
        // 200 mm along the row.
        Vector3D u = Make(1, 0, 0), v = Make(0, 1, 0), w = Make(-m, -o, -t);
        u.Rotate(angles.x, angles.y, angles.z);
        v.Rotate(angles.x, angles.y, angles.z);
        w.Rotate(angles.x, angles.y, angles.z);
        w = Plus(w, Make(m, o, t));
        const Vector3D newRow = LocalToPatient(u.x, u.y, u.z);
        const Vector3D newColumn = LocalToPatient(v.x, v.y, v.z);
        const Vector3D at = Plus(position, LocalToPatient(w.x, w.y, w.z));
        SetPlane(at, newRow, newColumn);
        spacingX = sx;
        spacingY = sy;
    }
    if (std::fabs(shift.x) + std::fabs(shift.y) + std::fabs(shift.z) >= 0.0001) position = Plus(position, shift);
}

// Mode 0 copies the fields out, mode 1 fills in only what is still unset, and mode 2 overwrites;
// other modes do nothing. Each pointer may be null to leave its part out.
bool DModule_ImagePlane::ExchangeGeometry(double* spacing, double* at, double* slice, int mode) {
    if (mode == 0) {
        if (spacing) spacing[0] = spacingX, spacing[1] = spacingY;
        if (at) at[0] = position.x, at[1] = position.y, at[2] = position.z;
        if (slice) *slice = sliceSpacing;
        return true;
    }
    if (mode != 1 && mode != 2) return true;
    const bool set = mode == 2;
    if (spacing && (set || !HasSpacings())) spacingX = spacing[0], spacingY = spacing[1];
    if (at && (set || !HasPosition())) position.Set(at[0], at[1], at[2]);
    if (slice && (set || sliceSpacing == 0)) {
        sliceSpacing = *slice;
        if (sliceThickness == 0) sliceThickness = std::fabs(*slice);
    }
    UpdateNormal();
    // Only mode 2 replaces the slice location, by the sum of the coordinates: an origin at (10,
    // -20, 35) gives 25, the number Compare then sorts on.
    if (set) {
        if (sliceSpacing == 0) sliceSpacing = sliceThickness;
        sliceLocation = position.x + position.y + position.z;
    }
    return true;
}

// Gives one face of the slab that the slice fills, as a plane without thickness: a spacing of 4
// moves the origin 2 mm along the normal or against it. With no spacing, out is just a copy.
void DModule_ImagePlane::HalfSliceCopy(DModule_ImagePlane& out, bool forward) const {
    out.Assign(*this);
    const double s = sliceSpacing;
    if (s == 0) return;
    if (out.HasPosition()) out.position = Plus(out.position, Times(out.normal, forward ? s / 2 : -s / 2));
    out.sliceThickness = 0;
    out.sliceSpacing = 0;
}

// The coefficients a, b and c describe the line a*x + b*y + c = 0 in pixels of this image. The
// sign of that expression at a pixel tells on which side of the other plane it lies, which
// SlabOutline uses. For parallel planes w is perpendicular to both axes of this one, so a and b
// vanish and the result is false.
bool DModule_ImagePlane::IntersectionLine(const DModule_ImagePlane& other, Vector3D& coefficients) const {
    if (!HasSpacings() || !other.HasSpacings() || !HasPosition() || !other.HasPosition()) return false;
    // det(P(x, y) - Q, U, V) = (P(x, y) - Q) · (U x V), expanded in x and y.
    const Vector3D u = Times(other.row, other.spacingX), v = Times(other.column, other.spacingY);
    const Vector3D w = Cross(u, v);
    coefficients.Set(spacingX * Dot(row, w), spacingY * Dot(column, w), Dot(Minus(position, other.position), w));
    return std::fabs(coefficients.x) + std::fabs(coefficients.y) > 0.0001;
}

// Cuts the line a*x + b*y + c = 0 to a rectangle whose corners may come in either order. On
// failure both points are (-1, -1).
bool DModule_ImagePlane::ClipLine(double a, double b, double c, Point2D& p1, Point2D& p2, double x0, double y0,
                                  double x1, double y1) {
    p1 = p2 = {-1, -1};
    if (std::fabs(a) + std::fabs(b) <= 0.0001) return false;
    if (x0 == x1 || y0 == y1) return false;
    const double xmin = std::min(x0, x1), xmax = std::max(x0, x1);
    const double ymin = std::min(y0, y1), ymax = std::max(y0, y1);
    constexpr double kAxisParallel = 1e-6;
    // Lines nearly parallel to a side are handled apart, because the general case below divides by
    // both a and b.
    if (std::fabs(a) < kAxisParallel) {
        if (std::fabs(b) < kAxisParallel) return false;
        const double y = -c / b;
        if (!(ymin < y && y < ymax)) return false;
        p1 = {xmin, y};
        p2 = {xmax, y};
        return true;
    }
    if (std::fabs(b) < kAxisParallel) {
        const double x = -c / a;
        if (!(xmin < x && x < xmax)) return false;
        p1 = {x, ymin};
        p2 = {x, ymax};
        return true;
    }
    // Where the line meets the four edges; a crossing counts only strictly between the ends of its
    // edge. For x + y - 10 = 0 in a square from 0 to 20, the xmin edge gives (0, 10) and the ymin
    // edge (10, 0), while the other two give -10 and drop out.
    const Point2D candidates[4] = {{xmin, (-c - a * xmin) / b},
                                   {xmax, (-c - a * xmax) / b},
                                   {(-c - b * ymin) / a, ymin},
                                   {(-c - b * ymax) / a, ymax}};
    const bool counts[4] = {ymin < candidates[0].y && candidates[0].y < ymax,
                            ymin < candidates[1].y && candidates[1].y < ymax,
                            xmin < candidates[2].x && candidates[2].x < xmax,
                            xmin < candidates[3].x && candidates[3].x < xmax};
    bool haveFirst = false;
    // The second point has to lie more than 2 from the first, so a line that merely nips a corner
    // is treated as a miss.
    for (int i = 0; i < 4; ++i) {
        if (!counts[i]) continue;
        if (!haveFirst) {
            p1 = candidates[i];
            haveFirst = true;
        } else if (candidates[i].DistanceTo(p1) > 2) {
            p2 = candidates[i];
            return true;
        }
    }
    p1 = p2 = {-1, -1};
    return false;
}

bool DModule_ImagePlane::ReferenceLine(const DModule_ImagePlane& other, Point2D& p1, Point2D& p2, double x0,
                                       double y0, double x1, double y1) const {
    p1 = p2 = {-1, -1};
    Vector3D line;
    if (!IntersectionLine(other, line)) return false;
    return ClipLine(line.x, line.y, line.z, p1, p2, x0, y0, x1, y1);
}

// Points 0 to 3 are the image frame, 4 to 7 the inset corners of the other image projected into
// this one, with their distance from this plane in z, and 8 and 9 the ends of the crossing line.
// Without spacings only the frame is filled and the rest stay zero. The same width and height are
// used for both images.
void DModule_ImagePlane::ProjectOutline(ReferenceOutline& outline, const DModule_ImagePlane& other, int width,
                                        int height) const {
    auto& p = outline.points;
    p[0] = Make(0, 0, 0);
    p[1] = Make(width, 0, 0);
    p[2] = Make(width, height, 0);
    p[3] = Make(0, height, 0);
    for (std::size_t i = 4; i < p.size(); ++i) p[i] = Make(0, 0, 0);
    if (!HasSpacings()) return;
    // Integer division: 512 by 256 gives 256 / 20 = 12, so the inset corners lie at 12 and 500
    // across and at 12 and 244 down.
    const int m = std::min(width, height) / 20;
    const double inset[4][2] = {{static_cast<double>(m), static_cast<double>(m)},
                                {static_cast<double>(width - m), static_cast<double>(m)},
                                {static_cast<double>(width - m), static_cast<double>(height - m)},
                                {static_cast<double>(m), static_cast<double>(height - m)}};
    for (int i = 0; i < 4; ++i) {
        const Vector3D d = Minus(other.PixelToPatient(inset[i][0], inset[i][1]), position);
        p[4 + static_cast<std::size_t>(i)] = Make(Dot(d, row) / spacingX, Dot(d, column) / spacingY, Dot(d, normal));
    }
    Point2D a, b;
    if (ReferenceLine(other, a, b, m, m, width - m, height - m)) {
        p[8] = Make(a.x, a.y, 0);
        p[9] = Make(b.x, b.y, 0);
    } else {
        // With no crossing, both line ends collapse onto point 4 and the line has no length.
        p[8] = p[9] = p[4];
    }
}

// Outlines the strip that the other slice, with its full spacing, covers in this image. A slice
// without spacing yields just the two ends of its reference line.
bool DModule_ImagePlane::SlabOutline(const DModule_ImagePlane& other, Polygon2D& polygon, double x0, double y0,
                                     double x1, double y1) const {
    polygon.RemoveAll();
    Point2D a, b;
    if (other.sliceSpacing == 0) {
        if (!ReferenceLine(other, a, b, x0, y0, x1, y1)) return false;
        polygon.Add(a);
        polygon.Add(b);
        return true;
    }
    DModule_ImagePlane forward, backward;
    other.HalfSliceCopy(forward, true);
    other.HalfSliceCopy(backward, false);
    Vector3D l1, l2;
    // Both copies share the other slice's axes and pixel spacings, so the two lines have the same
    // sign convention and can be compared at the corners below.
    if (!IntersectionLine(forward, l1) || !IntersectionLine(backward, l2)) return false;
    for (const Vector3D* l : {&l1, &l2}) {
        if (!ClipLine(l->x, l->y, l->z, a, b, x0, y0, x1, y1)) continue;
        polygon.Add(a);
        polygon.Add(b);
    }
    const Point2D corners[4] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    for (const Point2D& c : corners) {
        // Opposite signs place the corner between the two faces. Without such corners the hull
        // would cut off the strip where it runs over a corner of the rectangle.
        const double v1 = l1.x * c.x + l1.y * c.y + l1.z, v2 = l2.x * c.x + l2.y * c.y + l2.z;
        if ((v1 < 0 && v2 > 0) || (v1 > 0 && v2 < 0)) polygon.Add(c);  // inside the slab
    }
    // The points were collected by line and corner, not in order around the strip; the hull turns
    // them into an outline.
    polygon.ConvexHull();
    return true;
}

double DModule_ImagePlane::VoxelSide(int k) const {
    return k == 0 ? spacingX : k == 1 ? spacingY : sliceSpacing;
}

// Faces are numbered 2k for the low and 2k + 1 for the high side of axis k, and delta counts along
// that axis. A positive delta therefore grows the box at a high face and shrinks it at a low one.
// Nothing happens without a full voxel size.
void DModule_ImagePlane::MoveBoxFace(int face, double delta) {
    face = Modulo(face, 6);
    const int k = face / 2;
    double sx, sy, sz;
    if (std::fabs(delta) <= kSmallLength || !GetVoxelSize(sx, sy, sz)) return;
    double e = boxExtents[static_cast<std::size_t>(k)];
    // A face moves by no more than the present extent in one call, so a side can at most double.
    if (e > 0 && std::fabs(delta) > e) delta = delta > 0 ? e : -e;
    // A negative slice spacing would make the lower limit negative, so it is held at 0.
    const double h = std::max(kSmallestBox * VoxelSide(k), 0.0);
    if (face % 2 == 1) {
        // With an extent of 10 and a voxel side of 1 the least extent is 2.5, so a delta of -9 is
        // cut to 2.5 - 10 = -7.5.
        delta = std::max(delta, h - e);
        e += delta;
    } else {
        delta = std::min(delta, e - h);
        e -= delta;
        position = Plus(position, Times(GetAxis(k), delta));  // the far face stays
    }
    boxExtents[static_cast<std::size_t>(k)] = e;
}

// Finds the face movement whose projection onto the drag direction is as long as the drag itself.
// A drag of 10 at 60 degrees to the axis has c = 5 and moves the face by 100 / 5 = 20. Drags
// almost square to the axis are dropped, since the quotient would grow past 100 times the drag.
void DModule_ImagePlane::DragBoxFace(int face, const Vector3D& v) {
    const double length = Length(v);
    if (length < kSmallLength) return;
    const double c = Dot(GetAxis(Modulo(face, 6) / 2), v);
    if (std::fabs(c) >= 0.01 * length) MoveBoxFace(face, length * length / c);
}

// Moves only the faces the point lies beyond: 3 mm below the low side gives g = -3 and pushes that
// face out by 3. Position is read afresh for each axis because moving a low face changes it.
void DModule_ImagePlane::ExpandBoxTo(const Vector3D& point) {
    for (int k = 0; k < 3; ++k) {
        const double g = Dot(Minus(point, position), GetAxis(k));
        if (g < 0) MoveBoxFace(2 * k, g);
        else if (g > boxExtents[static_cast<std::size_t>(k)]) MoveBoxFace(2 * k + 1, g - boxExtents[static_cast<std::size_t>(k)]);
    }
}

// Scales the three sides by one factor and shifts the origin by half of each change, which keeps
// the centre in place. A box with an empty side is left alone, which also keeps the divisions
// below from dividing by zero.
void DModule_ImagePlane::ScaleBox(double factor) {
    if (std::fabs(factor - 1) < 0.001 || factor < 0.00001) return;
    for (double e : boxExtents)
        if (!(e > 0)) return;
    // Raises the factor until each side keeps its smallest size. Extents of 100, 100 and 20 with
    // voxels of 1, 1 and 5 need at least 12.5 / 20 = 0.625, so a requested 0.5 becomes 0.625 for
    // all sides.
    factor = std::max({factor, kSmallestBox * spacingX / boxExtents[0], kSmallestBox * spacingY / boxExtents[1],
                       kSmallestBox * std::fabs(sliceSpacing) / boxExtents[2]});
    for (int k = 0; k < 3; ++k) {
        const double old = boxExtents[static_cast<std::size_t>(k)];
        boxExtents[static_cast<std::size_t>(k)] = old * factor;
        // Exact for a box whose axes are the patient axes.
        AddToComponent(position, k, (old - boxExtents[static_cast<std::size_t>(k)]) / 2);
    }
}

// Measures the point from the origin along each axis, so it also works for a tilted box.
bool DModule_ImagePlane::IsInBox(const Vector3D& point) const {
    const Vector3D d = Minus(point, position);
    for (int k = 0; k < 3; ++k) {
        const double g = Dot(d, GetAxis(k));
        if (g < -kBoxTolerance || g > boxExtents[static_cast<std::size_t>(k)] + kBoxTolerance) return false;
    }
    return true;
}

Vector3D DModule_ImagePlane::GetBoxCentre() const {
    return Plus(position, LocalToPatient(boxExtents[0] / 2, boxExtents[1] / 2, boxExtents[2] / 2));
}

// The normal direction changes fastest, so corner 4i + 2j + k lies at the far end of the axes
// whose digit is 1; corner 5 is far along row and normal.
std::array<Vector3D, 8> DModule_ImagePlane::GetBoxCorners() const {
    std::array<Vector3D, 8> corners{};
    std::size_t n = 0;
    for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1; ++j)
            for (int k = 0; k <= 1; ++k)
                corners[n++] = Plus(position, LocalToPatient(i * boxExtents[0], j * boxExtents[1], k * boxExtents[2]));
    return corners;
}

// The corners go around the face, so c0 and c2 lie diagonally opposite and their midpoint is the
// face centre, which IsBoxFaceFront and PickBoxFace rely on. Face 3 has k = 1: it is the far side
// along column, spanned by normal and row.
void DModule_ImagePlane::GetBoxFace(int face, Vector3D& c0, Vector3D& c1, Vector3D& c2, Vector3D& c3) const {
    face = Modulo(face, 6);
    const int k = face / 2, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    c0 = position;
    if (face % 2 == 1) c0 = Plus(c0, Times(GetAxis(k), boxExtents[static_cast<std::size_t>(k)]));
    c1 = Plus(c0, Times(GetAxis(k1), boxExtents[static_cast<std::size_t>(k1)]));
    c3 = Plus(c0, Times(GetAxis(k2), boxExtents[static_cast<std::size_t>(k2)]));
    c2 = Minus(Plus(c1, c3), c0);
}

// Gives the box's bounds in pixels and slices of the other image. If that image lacks spacings or
// slice spacing, min and max are left as they came in.
void DModule_ImagePlane::GetBoxPixelRange(const DModule_ImagePlane& other, Vector3D& min, Vector3D& max) const {
    if (!other.HasSpacings() || other.sliceSpacing == 0) return;
    bool first = true;
    for (const Vector3D& corner : GetBoxCorners()) {
        const Vector3D d = Minus(corner, other.position);
        const Vector3D p = Make(Dot(d, other.row) / other.spacingX, Dot(d, other.column) / other.spacingY,
                                Dot(d, other.normal) / other.sliceSpacing);
        if (first) {
            min = max = p;
            first = false;
            continue;
        }
        // Comparing all eight corners keeps min below max even when the box is tilted or the slice
        // spacing is negative.
        min.Set(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
        max.Set(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
    }
}

// Returns the face that the line through point enters first, or -1. The face planes are taken
// across patient x, y and z, as for a box whose axes are the patient axes. With x from 0 to 10, a
// point at x = 20 and direction (-1, 0, 0), the low face has t = 20 and the high one t = 10, so
// face 1 wins.
int DModule_ImagePlane::HitBoxFace(const Vector3D& point, const Vector3D& direction) const {
    int face = -1;
    double best = kFar;
    auto offer = [&](double t, int candidate) {
        // Negative t is accepted too, so faces behind the point take part. IsBoxFaceFront needs
        // this: starting on a rear face, it must find the face before it.
        if (t < best && IsInBox(Plus(point, Times(direction, t)))) {
            best = t;
            face = candidate;
        }
    };
    for (int k = 0; k < 3; ++k) {
        const double dk = Component(direction, k);
        // A line parallel to this pair of faces never meets them, and the division below would
        // fail.
        if (dk == 0) continue;
        const double near = Component(position, k);
        const double far = near + Component(GetAxis(k), k) * boxExtents[static_cast<std::size_t>(k)];
        offer((near - Component(point, k)) / dk, 2 * k);
        offer((far - Component(point, k)) / dk, 2 * k + 1);
    }
    return face;
}

// Sends a line through the face centre; the face is in front when the line meets no other face
// earlier.
bool DModule_ImagePlane::IsBoxFaceFront(int face, const Vector3D& direction) const {
    Vector3D c0, c1, c2, c3;
    GetBoxFace(face, c0, c1, c2, c3);
    return HitBoxFace(Times(Plus(c0, c2), 0.5), direction) == Modulo(face, 6);
}

// Chooses the face whose projected centre is closest to point, in pixels of the other image. A
// face's depth is that of its nearest corner along the other image's normal. isFront is set in any
// case, so it means something only when the result is not -1.
int DModule_ImagePlane::PickBoxFace(const DModule_ImagePlane& other, const Point2D& point, bool& isFront) const {
    double nearestDepth = kFar, bestDistance = kFar, chosenDepth = kFar;
    int chosen = -1;
    for (int face = 0; face < 6; ++face) {
        Vector3D c[4];
        GetBoxFace(face, c[0], c[1], c[2], c[3]);
        double depth = kFar;
        for (const Vector3D& corner : c) {
            double d = 0;
            other.PatientToPixel(corner, &d);
            depth = std::min(depth, d);
        }
        nearestDepth = std::min(nearestDepth, depth);
        const Point2D centre = other.PatientToPixel(Times(Plus(c[0], c[2]), 0.5));
        const double distance = centre.DistanceTo(point);
        if (distance < bestDistance) {
            bestDistance = distance;
            chosen = face;
            chosenDepth = depth;
        }
    }
    // In front when no face lies nearer the viewer than the chosen one.
    isFront = chosenDepth <= nearestDepth + 1e-10;
    return bestDistance < kPickDistance ? chosen : -1;
}

}  // namespace ws
