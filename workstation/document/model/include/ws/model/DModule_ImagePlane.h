#pragma once
// The geometry of one image: where its pixels lie in patient space (pixel
// spacing, row and column directions, normal, position), the slice values
// around it, a few acquisition values used for ordering, and a box of
// interest (the plane's origin, its three axes and three extents) that the
// 3-D cursor, the crop tool and the volume views work with. The rest of the
// program converts between pixel and patient coordinates only through it.
//
// Pixel coordinates are (x, y) = (column, row); voxel coordinates add z, the
// slice index. Spacing x (the first value of (0028,0030)) is the step along
// the row direction, spacing y the step along the column direction. The
// patient point of a pixel is position + x sx row + y sy column. Box faces:
// 2k is the face through the origin across axis k (0 row, 1 column, 2
// normal), 2k + 1 the opposite one.

#include "ws/foundation/DateTime.h"
#include "ws/foundation/Polygon2D.h"
#include "ws/foundation/Vector3D.h"
#include "ws/model/DModule.h"

#include <array>

namespace ws {

// Marks an unset position coordinate and an unset slice location; compared
// exactly.
inline constexpr double UnsetCoordinate = -196819762004.0;

// Where another plane lies over an image: its four corners, four projected
// points and the two ends of the reference line, each (x, y, z).
struct ReferenceOutline {
    std::array<Vector3D, 10> points{};
};

class DModule_ImagePlane : public DModule {
public:
    DModule_ImagePlane() { Clear(); }
    DModule_ImagePlane(const DModule_ImagePlane& other) : DModule() { Assign(other); }
    DModule_ImagePlane& operator=(const DModule_ImagePlane& other) {
        Assign(other);
        return *this;
    }

    // Module operations (FromRecord does nothing).
    void Clear() override;
    // Both pixel spacings above 0.
    bool IsPresent() const override;
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) override;
    bool Write(DICOMObject& dataSet) override;

    // Queries and conversions.
    bool HasPosition() const;
    // True only with both spacings above 0 and a slice spacing other than 0.
    bool GetVoxelSize(double& sx, double& sy, double& sz) const;
    // Axis k mod 3: row direction, column direction, normal.
    Vector3D GetAxis(int k) const;
    // Row order: row direction, column direction, normal (each with 0),
    // then the position (zeros without the flag) and 1.
    std::array<double, 16> GetMatrix(bool withPosition) const;
    Vector3D PixelToPatient(double x, double y) const;
    Vector3D VoxelToPatient(double x, double y, double z) const;
    // Pixel coordinates of a patient point; a spacing below 1e-10 counts as
    // 1. distance (when given) is the signed distance from the plane (mm).
    Point2D PatientToPixel(const Vector3D& point, double* distance = nullptr) const;
    Vector3D LocalToPatient(double a, double b, double c) const;
    // Millimetres with both spacings, else the input.
    Point2D PixelToMillimetres(double dx, double dy) const;
    double PixelArea(double n) const;
    double NormalDot(const DModule_ImagePlane& other) const;
    bool IsSamePlane(const DModule_ImagePlane& other) const;
    // -1, 0 or +1 by slice location, mid-scan time, time, echo time, then
    // position: the order of a series' images.
    int Compare(const DModule_ImagePlane& other) const;

    // Changes.
    void Assign(const DModule_ImagePlane& other);
    void ScaleSpacing(double fx, double fy);
    void MoveBySlices(double n);
    void Translate(const Vector3D& v);
    void SetBoxExtents(double a, double b, double c);
    void UpdateNormal();
    void SetPlane(const Vector3D& position, const Vector3D& row, const Vector3D& column);
    void Transform(const Vector3D& shift, const Vector3D& angles, const Vector3D& centre);
    // Mode 0 gets, mode 1 fills what is unset, mode 2 sets; any pointer may
    // be null. Always true.
    bool ExchangeGeometry(double* spacing, double* position, double* sliceSpacing, int mode);
    void HalfSliceCopy(DModule_ImagePlane& out, bool forward) const;

    // Two planes: reference lines.
    // (a, b, c) with a x + b y + c = 0 for this plane's pixels lying in the
    // other plane; false without geometry or for parallel planes.
    bool IntersectionLine(const DModule_ImagePlane& other, Vector3D& coefficients) const;
    static bool ClipLine(double a, double b, double c, Point2D& p1, Point2D& p2, double x0, double y0, double x1,
                         double y1);
    bool ReferenceLine(const DModule_ImagePlane& other, Point2D& p1, Point2D& p2, double x0, double y0, double x1,
                       double y1) const;
    void ProjectOutline(ReferenceOutline& outline, const DModule_ImagePlane& other, int width, int height) const;
    bool SlabOutline(const DModule_ImagePlane& other, Polygon2D& polygon, double x0, double y0, double x1,
                     double y1) const;

    // The box of interest.
    void MoveBoxFace(int face, double delta);
    void DragBoxFace(int face, const Vector3D& v);
    void ExpandBoxTo(const Vector3D& point);
    void ScaleBox(double factor);
    bool IsInBox(const Vector3D& point) const;
    Vector3D GetBoxCentre() const;
    std::array<Vector3D, 8> GetBoxCorners() const;
    void GetBoxFace(int face, Vector3D& c0, Vector3D& c1, Vector3D& c2, Vector3D& c3) const;
    void GetBoxPixelRange(const DModule_ImagePlane& other, Vector3D& min, Vector3D& max) const;
    // The face a ray from the point along the direction meets first; -1 for none.
    int HitBoxFace(const Vector3D& point, const Vector3D& direction) const;
    bool IsBoxFaceFront(int face, const Vector3D& direction) const;
    // The face whose centre lies nearest the point in the other plane's
    // pixels, within 20 pixels; -1 otherwise.
    int PickBoxFace(const DModule_ImagePlane& other, const Point2D& point, bool& isFront) const;

    // Fields.
    int exposureTime = -1;            // ms; -1 unset
    double sliceThickness = 0.0;      // mm
    double sliceSpacing = 0.0;        // spacing between slices, mm, signed
    double sliceLocation = UnsetCoordinate;
    double echoTime = -1.0;           // ms
    double midScanTime = -1.0;        // s, private (0019,1024)
    double kvp = -1.0;
    double spacingX = -1.0;           // mm along the row direction
    double spacingY = -1.0;           // mm along the column direction
    Vector3D row{1, 0, 0};
    Vector3D column{0, 1, 0};
    Vector3D normal{0, 0, 1};
    Vector3D position{UnsetCoordinate, UnsetCoordinate, UnsetCoordinate};
    std::array<double, 3> boxExtents{};  // mm along row, column, normal
    DateTime acquired;                 // acquisition date and time

private:
    bool HasSpacings() const { return spacingX > 0 && spacingY > 0; }
    double VoxelSide(int k) const;
};

}  // namespace ws
