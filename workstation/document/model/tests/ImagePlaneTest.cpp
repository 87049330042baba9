/*
 * Exercises the image plane, which places a slice in patient space by its position, its row,
 * column and normal vectors and its spacings. Data goes from DICOM elements into the fields
 * through Read or Decode and back through Write or Encode. The geometry tests build planes
 * directly with Axial and Sagittal, so that expected values can be worked by hand. Unset values
 * have markers, such as -1 for spacings and times, and several checks keep those apart from real
 * data. The last test uses a plane as a box with its origin at the position, and its steps build
 * on one another.
 */
#include "DataSets.h"
#include "dicom_files/DicomFixtures.h"
#include "testing/TempFolder.h"
#include "ws/model/DModule_ImagePlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using modeltest::Has;
using modeltest::PutText;
using modeltest::TextOf;
using ws::DModule_ImagePlane;
using ws::Point2D;
using ws::UnsetCoordinate;
using ws::Vector3D;

Vector3D V(double x, double y, double z) {
    Vector3D v;
    v.Set(x, y, z);
    return v;
}

// An axial plane at height z: rows along x, columns along y.
DModule_ImagePlane Axial(double z, double spacing = 1.0) {
    // Row, column and normal are left at their defaults, (1, 0, 0), (0, 1, 0) and (0, 0, 1), which
    // are already axial. A change of those defaults would break the tests that use this helper.
    DModule_ImagePlane p;
    p.spacingX = p.spacingY = spacing;
    p.position = V(0, 0, z);
    p.sliceSpacing = p.sliceThickness = 2;
    return p;
}

// A sagittal plane at x: rows along y, columns down z.
DModule_ImagePlane Sagittal(double x) {
    DModule_ImagePlane p;
    p.spacingX = p.spacingY = 1;
    p.row = V(0, 1, 0);
    p.column = V(0, 0, -1);
    // Must follow the assignments to row and column, from which the normal is computed: (0, 1, 0)
    // x (0, 0, -1) = (-1, 0, 0). Without the call the normal would still be the axial default.
    p.UpdateNormal();
    p.position = V(x, 0, 50);
    // The slab test takes its 1 mm from this value, as the thickness is left unset here.
    p.sliceSpacing = 1;
    return p;
}

TEST(ImagePlane, ReadTakesWhatIsPresentAndCompletesSpacings) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::string>> elements;
        double spacingX, spacingY, thickness, sliceSpacing, midScan;
    };
    // A missing or zero spacing is taken from the other one. Thickness and slice spacing complete
    // each other too, but only the slice spacing keeps a sign: -3 gives a thickness of 3. The
    // mid-scan time counts only if it is above 0 and its companion element is there, otherwise it
    // stays -1.
    const Case cases[] = {
        {"one spacing", {{0x00280030, "0.5\\0"}}, 0.5, 0.5, 0, 0, -1},
        {"second spacing", {{0x00280030, "0\\0.7"}}, 0.7, 0.7, 0, 0, -1},
        {"no spacing", {{0x00280030, "0\\0"}}, -1, -1, 0, 0, -1},
        {"thickness only", {{0x00180050, "2"}}, -1, -1, 2, 2, -1},
        {"spacing only", {{0x00180088, "-3"}}, -1, -1, 3, -3, -1},
        {"mid-scan alone", {{0x00191024, "12.5"}}, -1, -1, 0, 0, -1},
        {"mid-scan with its companion", {{0x00191024, "12.5"}, {0x0043101E, "1"}}, -1, -1, 0, 0, 12.5},
        {"mid-scan 0", {{0x00191024, "0"}, {0x0043101E, "1"}}, -1, -1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        ws::DICOMDataObject set;
        // Each tag packs the group into the high 16 bits and the element into the low 16:
        // 0x00280030 is (0028,0030).
        for (const auto& [tag, text] : c.elements)
            PutText(set, static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag), ws::vr::DS, text);
        DModule_ImagePlane plane;
        // Read succeeds even if the set has no spacing, so callers must ask IsPresent whether
        // there is a usable plane.
        EXPECT_TRUE(plane.Read(set, nullptr, false));
        EXPECT_EQ(plane.spacingX, c.spacingX) << c.name;
        EXPECT_EQ(plane.spacingY, c.spacingY) << c.name;
        EXPECT_EQ(plane.IsPresent(), c.spacingX > 0) << c.name;
        EXPECT_EQ(plane.sliceThickness, c.thickness) << c.name;
        EXPECT_EQ(plane.sliceSpacing, c.sliceSpacing) << c.name;
        EXPECT_EQ(plane.midScanTime, c.midScan) << c.name;
        EXPECT_FALSE(plane.HasPosition()) << c.name;
    }
}

TEST(ImagePlane, AFileOfDcmtkReadsAndTheWrittenPlaneReadsBack) {
    testing_support::TempFolder dir("plane");
    std::string error;
    ASSERT_TRUE(fixtures::WriteFromDump(dir / "ct.dcm",
                                        "(0008,0016) UI =CTImageStorage\n"
                                        "(0008,0018) UI [1.2.3.4.5]\n"
                                        "(0008,0022) DA [20240105]\n"
                                        "(0008,0032) TM [101500]\n"
                                        "(0008,0033) TM [101502.25]\n"
                                        "(0018,0050) DS [1.25]\n"
                                        "(0018,0060) DS [0.05]\n"
                                        "(0018,0081) DS [4.5]\n"
                                        "(0018,1150) IS [0]\n"
                                        "(0020,0032) DS [-125.5\\-130\\42.25]\n"
                                        "(0020,0037) DS [0\\1\\0\\0\\0\\-1]\n"
                                        "(0020,1041) DS [42.25]\n"
                                        "(0028,0030) DS [0.48828125\\0.5]\n",
                                        &error))
        << error;
    DModule_ImagePlane plane;
    ASSERT_TRUE(plane.Decode((dir / "ct.dcm").c_str(), true, nullptr));
    EXPECT_DOUBLE_EQ(plane.spacingX, 0.48828125);
    EXPECT_DOUBLE_EQ(plane.spacingY, 0.5);
    EXPECT_DOUBLE_EQ(plane.position.x, -125.5);
    EXPECT_DOUBLE_EQ(plane.position.z, 42.25);
    EXPECT_DOUBLE_EQ(plane.normal.x, -1);  // (0, 1, 0) x (0, 0, -1)
    // The file has no (0018,0088), so the thickness of 1.25 stands in for the slice spacing.
    EXPECT_DOUBLE_EQ(plane.sliceSpacing, 1.25);
    EXPECT_DOUBLE_EQ(plane.sliceLocation, 42.25);
    EXPECT_EQ(plane.kvp, -1.0);  // below 0.1
    EXPECT_EQ(plane.echoTime, 4.5);
    // The file gives an exposure time of 0, which is treated as not set.
    EXPECT_EQ(plane.exposureTime, -1);
    EXPECT_EQ(plane.acquired.Hour(), 10);
    EXPECT_EQ(plane.acquired.Second(), 2.25) << "the content time comes first";
    EXPECT_EQ(plane.acquired.Year(), 2024);

    // Pixel and patient coordinates are each other's inverse.
    const Vector3D p = plane.PixelToPatient(10, 20);
    EXPECT_DOUBLE_EQ(p.y, -130 + 10 * 0.48828125);
    // The column vector is (0, 0, -1), so going 20 pixels down lowers z by 20 x 0.5 = 10, to
    // 32.25.
    EXPECT_DOUBLE_EQ(p.z, 42.25 - 20 * 0.5);
    double distance = 99;
    const Point2D back = plane.PatientToPixel(p, &distance);
    EXPECT_NEAR(back.x, 10, 1e-12);
    EXPECT_NEAR(back.y, 20, 1e-12);
    EXPECT_NEAR(distance, 0, 1e-12);

    // A positive time makes Encode write both (0019,1024) and (0043,101e). The second is needed
    // for the reread below, since the time is ignored without it.
    plane.midScanTime = 3;
    ASSERT_TRUE(plane.Encode((dir / "out.dcm").c_str(), nullptr));
    const std::string dump = fixtures::DataSetDump(dir / "out.dcm");
    // The written text is shorter than the fields: spacing 0.48828125 becomes 0.488281 and the
    // 2.25 seconds become 02. That is why the reread plane is not compared on its spacing. The
    // slice location goes into two elements, and the slice spacing completed on reading is now
    // written out.
    for (const char* line : {"(0020,0032) DS [-125.5\\-130\\42.25]", "(0020,0037) DS [0\\1\\0\\0\\0\\-1]",
                             "(0028,0030) DS [0.488281\\0.5]", "(0018,0050) DS [1.25]", "(0018,0088) DS [1.25]",
                             "(0020,1041) DS [42.25]", "(0020,0050) DS [42.25]", "(0008,0032) TM [101502]",
                             "(0008,0033) TM [101502]", "(0019,1024)", "(0043,101e)"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_EQ(dump.find("(0018,0081)"), std::string::npos) << "echo time, KVP and the date are not written";

    DModule_ImagePlane reread;
    ASSERT_TRUE(reread.Decode((dir / "out.dcm").c_str(), false, nullptr));
    EXPECT_EQ(reread.midScanTime, 3);
    EXPECT_DOUBLE_EQ(reread.position.y, -130);

    // Without a position no (0020,0032), but the orientation always.
    ws::DICOMDataObject set;
    // The set is filled beforehand so that the checks show Write removing elements the plane has
    // no value for, not just leaving them out.
    PutText(set, 0x0020, 0x0032, ws::vr::DS, "1\\2\\3");
    PutText(set, 0x0028, 0x0030, ws::vr::DS, "1\\1");
    DModule_ImagePlane bare;
    EXPECT_TRUE(bare.Write(set));
    EXPECT_FALSE(Has(set, 0x0020, 0x0032));
    EXPECT_FALSE(Has(set, 0x0028, 0x0030));
    EXPECT_EQ(TextOf(set, 0x0020, 0x0037), "1\\0\\0\\0\\1\\0");
    EXPECT_FALSE(Has(set, 0x0020, 0x1041));
}

TEST(ImagePlane, CompareFallsThroughItsRules) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one starts
        // from two default planes and sets only the fields its rule needs.
        void (*setUp)(DModule_ImagePlane& a, DModule_ImagePlane& b);
        int expect;
    };
    const Case cases[] = {
        {"slice location", [](auto& a, auto& b) { a.sliceLocation = 1; b.sliceLocation = 2; }, 1},
        {"equal locations, then mid-scan time",
         [](auto& a, auto& b) { a.sliceLocation = b.sliceLocation = 5; a.midScanTime = 3; b.midScanTime = 2; }, 1},
        {"equal locations and mid-scan, then time",
         [](auto& a, auto& b) {
             // Both earlier rules must tie before the acquisition time is looked at, so location
             // and mid-scan time are made equal here.
             a.sliceLocation = b.sliceLocation = 5;
             a.midScanTime = b.midScanTime = 2;
             a.acquired.SetTime(10, 0, 0);
             b.acquired.SetTime(11, 0, 0);
         },
         -1},
        {"echo time", [](auto& a, auto& b) { a.echoTime = 20; b.echoTime = 10; }, 1},
        {"position x", [](auto& a, auto& b) { a.position = V(-1, 9, 9); b.position = V(0, 0, 0); }, -1},
        {"position z", [](auto& a, auto& b) { a.position = V(0, 0, 5); b.position = V(0, 0, 4); }, 1},
        {"one location only, nothing else", [](auto& a, auto&) { a.sliceLocation = 1; }, 0},
        {"nothing to tell them apart", [](auto&, auto&) {}, 0},
    };
    for (const Case& c : cases) {
        DModule_ImagePlane a, b;
        c.setUp(a, b);
        EXPECT_EQ(a.Compare(b), c.expect) << c.name;
        // Swapping the planes must reverse the sign, and a tie must stay 0, or sorting with
        // Compare would depend on the order of its input.
        EXPECT_EQ(b.Compare(a), -c.expect) << c.name;
    }
}

TEST(ImagePlane, ReferenceLinesAndClipping) {
    struct Clip {
        double a, b, c;
        bool ok;
        Point2D p1, p2;
    };
    // The line is a x + b y + c = 0, clipped to the rectangle 0..10 on both axes. With (1, 1, -5)
    // it is x + y = 5, which meets the left edge at (0, 5) and the top edge at (5, 0).
    const Clip clips[] = {
        {0, 1, 0, false, {-1, -1}, {-1, -1}},      // y = 0: on the top edge, not inside
        {0, 1, -5, true, {0, 5}, {10, 5}},         // y = 5
        {1, 0, -3, true, {3, 0}, {3, 10}},         // x = 3
        {1, -1, 0, false, {-1, -1}, {-1, -1}},     // the diagonal meets only the corners
        {1, 1, -5, true, {0, 5}, {5, 0}},          // x + y = 5
        {0.00001, 0.00001, 1, false, {-1, -1}, {-1, -1}},
    };
    for (const Clip& c : clips) {
        // The starting value 7 is no expected result, so a refused line passes only if ClipLine
        // itself writes -1 into both points.
        Point2D p1{7, 7}, p2{7, 7};
        EXPECT_EQ(DModule_ImagePlane::ClipLine(c.a, c.b, c.c, p1, p2, 0, 0, 10, 10), c.ok) << c.a << "," << c.b;
        EXPECT_NEAR(p1.x, c.p1.x, 1e-12);
        EXPECT_NEAR(p1.y, c.p1.y, 1e-12);
        EXPECT_NEAR(p2.x, c.p2.x, 1e-12);
        EXPECT_NEAR(p2.y, c.p2.y, 1e-12);
    }
    Point2D q1, q2;
    EXPECT_FALSE(DModule_ImagePlane::ClipLine(0, 1, -5, q1, q2, 0, 0, 0, 10)) << "an empty rectangle";

    // A sagittal plane at x = 20 cuts an axial image along its column 20.
    const DModule_ImagePlane axial = Axial(30), sagittal = Sagittal(20);
    Point2D a, b;
    ASSERT_TRUE(axial.ReferenceLine(sagittal, a, b, 0, 0, 100, 100));
    EXPECT_NEAR(a.x, 20, 1e-9);
    EXPECT_NEAR(b.x, 20, 1e-9);
    // The absolute value is taken because the order of the two ends is not part of what is
    // checked.
    EXPECT_NEAR(std::fabs(b.y - a.y), 100, 1e-9);
    EXPECT_FALSE(axial.ReferenceLine(Axial(40), a, b, 0, 0, 100, 100)) << "parallel planes";
    // The refused call has overwritten the 20 left by the successful one, so an old line cannot be
    // drawn by mistake.
    EXPECT_EQ(a.x, -1);
    DModule_ImagePlane unplaced = sagittal;
    unplaced.position = V(UnsetCoordinate, UnsetCoordinate, UnsetCoordinate);
    EXPECT_FALSE(axial.ReferenceLine(unplaced, a, b, 0, 0, 100, 100));

    // The slab of the sagittal plane (1 mm thick) over the axial image.
    ws::Polygon2D slab;
    ASSERT_TRUE(axial.SlabOutline(sagittal, slab, 0, 0, 100, 100));
    Point2D min, max;
    slab.GetBounds(min, max);
    // The slab reaches half the 1 mm to either side of the plane at x = 20.
    EXPECT_NEAR(min.x, 19.5, 1e-9);
    EXPECT_NEAR(max.x, 20.5, 1e-9);
    ws::ReferenceOutline outline;
    axial.ProjectOutline(outline, sagittal, 100, 100);
    EXPECT_NEAR(outline.points[8].x, 20, 1e-9);
    EXPECT_NEAR(outline.points[4].x, 20, 1e-9) << "the sagittal corners project onto column 20";
    EXPECT_NEAR(outline.points[4].y, 5, 1e-9);

    EXPECT_TRUE(axial.IsSamePlane(Axial(30)));
    EXPECT_FALSE(axial.IsSamePlane(Axial(30.1)));
    EXPECT_NEAR(axial.NormalDot(sagittal), 0, 1e-12);
}

TEST(ImagePlane, ConversionsAndChanges) {
    DModule_ImagePlane plane;
    plane.spacingX = 0;
    plane.spacingY = 0;
    plane.position = V(10, 20, 0);
    const Point2D p = plane.PatientToPixel(V(13, 24, 0));
    EXPECT_EQ(p.x, 3) << "a spacing of 0 divides by 1";
    EXPECT_EQ(p.y, 4);
    // The same fallback applies to multiplication: a spacing of 0 counts as 1, so pixel 2 lies at
    // 2 mm and 7 pixels have an area of 7, not 0.
    EXPECT_EQ(plane.PixelToMillimetres(2, 3).x, 2);
    EXPECT_EQ(plane.PixelArea(7), 7);

    DModule_ImagePlane axial = Axial(0, 0.5);
    // 8 pixels x 0.5 x 0.5 = 2.
    EXPECT_EQ(axial.PixelArea(8), 2);
    double sx, sy, sz;
    EXPECT_TRUE(axial.GetVoxelSize(sx, sy, sz));
    // Moves along the normal by 3 x the slice spacing of 2, so z goes from 0 to 6.
    axial.MoveBySlices(3);
    EXPECT_DOUBLE_EQ(axial.position.z, 6);
    axial.ScaleSpacing(2, 0);
    EXPECT_EQ(axial.spacingX, 0.5) << "both factors must be above 0";
    const auto m = axial.GetMatrix(true);
    EXPECT_EQ(m[10], 1);
    // Element 14 is the z of the translation. Passing false leaves the position out, so the same
    // element is 0 there.
    EXPECT_EQ(m[14], 6);
    EXPECT_EQ(axial.GetMatrix(false)[14], 0);

    // A quarter turn about the normal through the origin.
    DModule_ImagePlane turned = Axial(0);
    // The first vector is a shift, the second holds the angles and the third the centre. The turn
    // takes the row from x to y and the column from y to -x, and the shift then shows in z.
    turned.Transform(V(0, 0, 5), V(0, 0, std::numbers::pi / 2), V(0, 0, 0));
    EXPECT_NEAR(turned.row.y, 1, 1e-12);
    EXPECT_NEAR(turned.column.x, -1, 1e-12);
    EXPECT_NEAR(turned.position.z, 5, 1e-12);
    EXPECT_EQ(turned.spacingX, 1);

    DModule_ImagePlane imported;
    double spacing[2] = {0.3, 0.4}, at[3] = {1, 2, 3}, slice = -2;
    // The last argument picks the direction: 2 stores the given values, 1 fills only what is unset
    // and 0 copies the fields out. A negative slice keeps its sign in the slice spacing, while the
    // thickness takes its size.
    imported.ExchangeGeometry(spacing, at, &slice, 2);
    EXPECT_EQ(imported.spacingY, 0.4);
    EXPECT_EQ(imported.sliceThickness, 2);
    EXPECT_EQ(imported.sliceLocation, 6);
    double other[2] = {9, 9};
    imported.ExchangeGeometry(other, nullptr, nullptr, 1);
    EXPECT_EQ(imported.spacingX, 0.3) << "fill keeps what is set";
    double out[2], where[3], outSlice = 0;
    imported.ExchangeGeometry(out, where, &outSlice, 0);
    EXPECT_EQ(out[1], 0.4);
    EXPECT_EQ(where[2], 3);
    EXPECT_EQ(outSlice, -2);

    DModule_ImagePlane half;
    Axial(10).HalfSliceCopy(half, false);
    // Half of the slice spacing of 2 is taken off along the normal: 10 - 1 = 9.
    EXPECT_EQ(half.position.z, 9);
    EXPECT_EQ(half.sliceSpacing, 0);
}

TEST(ImagePlane, TheBoxOfInterest) {
    DModule_ImagePlane box = Axial(0, 1.0);  // voxels 1 x 1 x 2
    box.SetBoxExtents(10, 10, 20);
    // A negative extent means that the axis keeps its value, so only the second one changes.
    box.SetBoxExtents(-1, 12, -1);
    EXPECT_EQ(box.boxExtents[0], 10);
    EXPECT_EQ(box.boxExtents[1], 12);

    // The far face moves alone; the near face moves the origin and keeps
    // the far face; neither makes the box smaller than 2.5 voxels.
    box.MoveBoxFace(1, -100);
    // The step of -100 is first limited to the extent of 10, which would leave nothing, and then
    // the floor of 2.5 voxels x 1 mm applies.
    EXPECT_EQ(box.boxExtents[0], 2.5);
    EXPECT_EQ(box.position.x, 0);
    // The step is cut to the present extent of 2.5, giving 5. Reaching 10 therefore takes the
    // second call.
    box.MoveBoxFace(1, 7.5);  // a step moves at most the extent
    EXPECT_EQ(box.boxExtents[0], 5);
    box.MoveBoxFace(1, 5);
    EXPECT_EQ(box.boxExtents[0], 10);
    // Axis is face / 2, and even faces are the near ones. The origin moves to 4 and the extent
    // shrinks to 6, so the far face stays at 10.
    box.MoveBoxFace(0, 4);
    EXPECT_EQ(box.boxExtents[0], 6);
    EXPECT_EQ(box.position.x, 4);
    box.MoveBoxFace(0, 50);  // clamped to the extent, then to the floor
    EXPECT_EQ(box.boxExtents[0], 2.5);
    // The far face is still at 10, so the origin stops at 10 - 2.5 = 7.5.
    EXPECT_EQ(box.position.x, 7.5);
    box.MoveBoxFace(10, 6);  // face 4: the near normal face, axis 2, floor 5
    EXPECT_EQ(box.boxExtents[2], 14);
    box.MoveBoxFace(4, 100);
    // Slices are 2 apart on this axis, so the floor is 2.5 x 2 = 5.
    EXPECT_EQ(box.boxExtents[2], 5);

    DModule_ImagePlane cube = Axial(0, 1.0);
    cube.SetBoxExtents(10, 10, 10);
    EXPECT_TRUE(cube.IsInBox(V(10, 0, 5)));
    EXPECT_FALSE(cube.IsInBox(V(10.1, 0, 5)));
    EXPECT_DOUBLE_EQ(cube.GetBoxCentre().z, 5);
    // On x the near face goes out to -2 and the extent grows to 10 + 2 = 12. On y only the far
    // face moves, and z already contains the point.
    cube.ExpandBoxTo(V(-2, 15, 5));
    EXPECT_EQ(cube.position.x, -2);
    EXPECT_EQ(cube.boxExtents[0], 12);
    EXPECT_EQ(cube.boxExtents[1], 15);
    cube.ScaleBox(0.5);
    EXPECT_EQ(cube.boxExtents[2], 5);
    // Scaling keeps the centre: z ran 0..10 about 5 and now runs 2.5..7.5.
    EXPECT_EQ(cube.position.z, 2.5);
    cube.DragBoxFace(3, V(0, 2, 0));
    // Scaling left 7.5 on this axis, and the far y face follows the drag by 2.
    EXPECT_EQ(cube.boxExtents[1], 9.5);

    // Seen from above (an axial view plane at z = -100), the box's lower
    // face is in front and its upper face behind; the picked face says so.
    DModule_ImagePlane view = Axial(-100);
    DModule_ImagePlane seen = Axial(0, 1.0);
    seen.SetBoxExtents(40, 40, 40);
    bool front = false;
    EXPECT_EQ(seen.PickBoxFace(view, {20, 20}, front), 4);  // both centres map to (20, 20); the first wins
    EXPECT_TRUE(front);
    EXPECT_EQ(seen.PickBoxFace(view, {0, 20}, front), 0);  // the x face through the origin, seen edge on
    EXPECT_EQ(seen.PickBoxFace(view, {90, 20}, front), -1);
    DModule_ImagePlane tilted = Axial(-100);
    tilted.position = V(0, 0, 200);  // now the upper face is nearer
    tilted.normal = V(0, 0, -1);
    EXPECT_EQ(seen.PickBoxFace(tilted, {20, 20}, front), 4);
    EXPECT_FALSE(front) << "the lower face is the far one from this side";

    // The arguments are a start point and a direction. Going up from z = -50 the ray meets the
    // lower face first, and coming down from 90 it meets the upper face at z = 40.
    EXPECT_EQ(seen.HitBoxFace(V(20, 20, -50), V(0, 0, 1)), 4);
    EXPECT_EQ(seen.HitBoxFace(V(20, 20, 90), V(0, 0, -1)), 5);
    EXPECT_EQ(seen.HitBoxFace(V(90, 90, -50), V(0, 0, 1)), -1);
    // Face 4 points toward -z, so it faces someone looking along +z, and face 5 is turned away.
    EXPECT_TRUE(seen.IsBoxFaceFront(4, V(0, 0, 1)));
    EXPECT_FALSE(seen.IsBoxFaceFront(5, V(0, 0, 1)));
    ws::Vector3D min, max;
    seen.GetBoxPixelRange(view, min, max);
    EXPECT_EQ(min.x, 0);
    EXPECT_EQ(max.y, 40);
    EXPECT_EQ(max.z, 70);  // (40 - -100) / 2
}

}  // namespace
