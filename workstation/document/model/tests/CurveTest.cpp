/*
 * Checks how curves are read from their data set groups, laid out, hit tested and written, alone
 * and as a series. PutCurve and Ramp build a group with known points; one curve reads one group,
 * and a series numbers its curves from 0x5000 on without gaps. Reading a series relies on that
 * numbering, so removal, rewriting and copying are all checked for the groups they leave. In the
 * file test the steps build on each other: the file with three curves is later overwritten by the
 * two that remain.
 */
#include "DataSets.h"
#include "dicom_files/DicomFixtures.h"
#include "testing/TempFolder.h"
#include "ws/model/DModule_CurveSeries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modeltest::PutShorts;
using modeltest::PutText;
using modeltest::PutUShort;
using ws::DModule_Curve;
using ws::DModule_CurveSeries;
using ws::Point2D;

// The elements of one curve group as another system writes them: no kind
// element unless one is given.
void PutCurve(ws::DICOMObject& set, std::uint16_t group, const char* type, const std::vector<std::int16_t>& xy,
              const char* label = nullptr, int kind = -1, int count = -1) {
    PutUShort(set, group, 0x0005, 2);
    // A count from the caller may contradict the data, which the test of short data needs. At -1
    // it follows from the pairs: eight numbers make 4 points.
    PutUShort(set, group, 0x0010, static_cast<std::uint16_t>(count >= 0 ? count : static_cast<int>(xy.size() / 2)));
    PutText(set, group, 0x0020, ws::vr::CS, type);
    if (kind >= 0) PutUShort(set, group, 0x0021, static_cast<std::uint16_t>(kind));
    PutShorts(set, group, 0x3000, ws::vr::SS, xy);
    if (label) PutText(set, group, 0x2500, ws::vr::LO, label);
}

std::vector<std::int16_t> Ramp(int points) {
    // Point i is (10 + i, 20 + 2i), so Ramp(3) gives 10, 20, 11, 22, 12, 24. All points lie on one
    // straight line.
    std::vector<std::int16_t> xy;
    for (int i = 0; i < points; ++i) {
        xy.push_back(static_cast<std::int16_t>(10 + i));
        xy.push_back(static_cast<std::int16_t>(20 + 2 * i));
    }
    return xy;
}

TEST(Curve, KindsOfCurvesWithoutTheKindElement) {
    struct Case {
        const char* type;
        int points;
        const char* label;
        bool read;
        int kind;
        const char* typeAfter;
        int pointCount;
    };
    // For ROI the number of points decides the kind, and pointCount is what remains after reading:
    // the 20 points of an oval shrink to the 4 corners of its box. With POLY, two points make a
    // line and nine an outline. An ROI of seven points is an outline as well, so its type comes
    // back as POLY.
    const Case cases[] = {
        {"ROI", 4, nullptr, true, 2, "ROI", 4},    // rectangle
        {"ROI", 20, nullptr, true, 3, "ROI", 4},   // oval (its box)
        {"ROI", 7, nullptr, true, 4, "POLY", 7},   // outline
        {"ROI", 3, nullptr, true, 5, "ROI", 3},    // angle
        {"ROI", 5, nullptr, true, 6, "ROI", 4},
        {"ROI", 6, nullptr, true, 7, "ROI", 3},
        {"ROI", 1, "Left", true, 0, "ROI", 1},     // marker with its text
        {"ROI", 1, nullptr, false, 0, "", 0},      // a marker needs a text
        {"POLY", 2, nullptr, true, 1, "POLY", 2},  // line
        {"POLY", 9, nullptr, true, 4, "POLY", 9},
        {"TAC", 3, nullptr, true, 4, "POLY", 3},   // any other type is POLY
    };
    for (const Case& c : cases) {
        ws::DICOMDataObject set;
        PutCurve(set, 0x5000, c.type, Ramp(c.points), c.label);
        DModule_Curve curve;
        ASSERT_EQ(curve.Read(set, nullptr, false), c.read) << c.type << " " << c.points;
        // The zeros and the empty text in the refused row are fillers, so nothing but the absence
        // is compared.
        if (!c.read) {
            EXPECT_FALSE(curve.IsPresent());
            continue;
        }
        EXPECT_EQ(curve.kind, c.kind) << c.type << " " << c.points;
        EXPECT_EQ(curve.typeText, c.typeAfter) << c.type << " " << c.points;
        EXPECT_EQ(curve.PointCount(), c.pointCount) << c.type << " " << c.points;
        // Points taken from a ramp share one line and cannot form the crossing segments of kind 6,
        // so its first point is not compared.
        if (c.kind != 6) {
            EXPECT_EQ(curve.GetPoint(0).x, 10) << c.type << " " << c.points;
        }
    }
    // The kind element wins over the type; a representation out of range is 1.
    ws::DICOMDataObject set;
    // Three ROI points alone would mean kind 5, so a 9 shows that the element decides. Kind 9
    // keeps its vertices in points, not in the fixed corners.
    PutCurve(set, 0x5000, "ROI", Ramp(3), nullptr, 9);
    PutUShort(set, 0x5000, 0x0103, 7);
    DModule_Curve polyline;
    ASSERT_TRUE(polyline.Read(set, nullptr, false));
    EXPECT_EQ(polyline.kind, 9);
    EXPECT_EQ(polyline.points.Count(), 3u);
    EXPECT_EQ(polyline.representation, 1);
}

TEST(Curve, ACurveWhoseDataIsShorterThanItsPointsIsNotRead) {
    struct Case {
        const char* type;
        int kind;
        int count;  // Number of Points
        int pairs;  // pairs in Curve Data
        bool read;
    };
    // The data must cover the count: 50 points with two pairs are refused, while 3 points with
    // five pairs are read. Kind 2 needs four pairs in any case, so one point with one pair fails
    // although the two numbers agree.
    const Case cases[] = {
        {"POLY", 4, 4, 3, false}, {"POLY", -1, 50, 2, false}, {"ROI", 2, 4, 1, false},
        {"ROI", 2, 4, 4, true},   {"POLY", 9, 3, 5, true},   {"ROI", 2, 1, 1, false},  // a box needs its four corners
    };
    for (const Case& c : cases) {
        ws::DICOMDataObject set;
        PutCurve(set, 0x5000, c.type, Ramp(c.pairs), nullptr, c.kind, c.count);
        DModule_Curve curve;
        EXPECT_EQ(curve.Read(set, nullptr, false), c.read) << c.count << " points, " << c.pairs << " pairs";
        // The series has to judge the same group as the single curve does: a refused first group
        // leaves it empty.
        DModule_CurveSeries series;
        series.Read(set, nullptr, false);
        EXPECT_EQ(series.Count(), c.read ? 1u : 0u);
    }
    // Required elements.
    for (std::uint16_t missing : {0x0010, 0x0020, 0x3000}) {
        ws::DICOMDataObject set;
        PutCurve(set, 0x5000, "POLY", Ramp(3));
        // The callback answers false for the one element number, which takes it out of an
        // otherwise complete curve.
        set.WalkAndRestore([missing](ws::VR* e) { return e->element != missing; });
        DModule_Curve curve;
        EXPECT_FALSE(curve.Read(set, nullptr, false)) << std::hex << missing;
    }
}

TEST(Curve, LayoutPlacementAndHitTests) {
    DModule_Curve box;
    box.kind = 2;
    // p[0] and p[2] are opposite corners, from which Layout derives the other two. If they
    // coincide the box would have no area, so the third corner moves to 5 + 0.1.
    box.p[0] = box.p[2] = {5, 5};
    box.Layout();
    EXPECT_DOUBLE_EQ(box.p[2].x, 5.1);  // coinciding corners: 0.1 x 0.1
    EXPECT_DOUBLE_EQ(box.p[2].y, 5.1);
    // Corners given in reverse are sorted: p[0] becomes (10, 10), p[1] lies on the right side at x
    // = 20 and p[3] on the lower side at y = 30.
    box.p[0] = {20, 30};
    box.p[2] = {10, 10};
    box.Layout();
    EXPECT_EQ(box.p[0].x, 10);
    EXPECT_EQ(box.p[0].y, 10);
    EXPECT_EQ(box.p[1].x, 20);
    EXPECT_EQ(box.p[3].y, 30);
    int index = -1;
    EXPECT_DOUBLE_EQ(box.Distance({15, 5}, index), 5);  // above the top edge
    // The margin of 2 counts from each side: x = 15 is 5 away from both, while 11 is only 1 away
    // from the left side at 10.
    EXPECT_TRUE(box.IsWellInside(15, 20, 2));
    EXPECT_FALSE(box.IsWellInside(11, 20, 2));

    DModule_Curve angle;
    angle.kind = 5;
    // The vertex p[1] goes to the given point. The arms end 8 below it and half of 8 to either
    // side: 10 + 8 = 18, 10 - 4 = 6 and 10 + 4 = 14.
    EXPECT_EQ(angle.PlaceAt(10, 10, 8), 1);
    EXPECT_EQ(angle.p[0].x, 6);
    EXPECT_EQ(angle.p[0].y, 18);
    EXPECT_EQ(angle.p[2].x, 14);

    DModule_Curve foot;
    foot.kind = 7;
    // p[0] to p[1] is the base, p[2] the free point and p[3] the foot of its perpendicular,
    // computed by Layout: (5, 5) drops to (5, 0).
    foot.p[0] = {0, 0};
    foot.p[1] = {10, 0};
    foot.p[2] = {5, 5};
    foot.Layout();
    EXPECT_NEAR(foot.p[3].x, 5, 1e-12);
    EXPECT_NEAR(foot.p[3].y, 0, 1e-12);
    foot.p[2] = {20, 4};  // beyond the end: moved back over the segment
    foot.Layout();
    EXPECT_NEAR(foot.p[2].x, 10 - 0.0001, 1e-9);
    EXPECT_NEAR(foot.p[3].x, 10 - 0.0001, 1e-9);

    DModule_Curve cross;
    cross.kind = 6;
    // The segments run from p[0] to p[2] and from p[1] to p[3]. Here they are the diagonals of a
    // square and cross at (5, 5). In the second layout they are y = 0 and y = 10, whose lines
    // never meet, so p[1] is raised by 0.1 to give them an intersection.
    cross.p = {Point2D{0, 0}, Point2D{0, 10}, Point2D{10, 10}, Point2D{10, 0}};
    cross.Layout();
    EXPECT_EQ(cross.p[3].x, 10) << "crossing segments stay";
    cross.p = {Point2D{0, 0}, Point2D{0, 10}, Point2D{10, 0}, Point2D{10, 10}};  // parallel
    cross.Layout();
    EXPECT_NEAR(cross.p[1].y, 10.1, 1e-12) << "moved off the parallel";

    DModule_Curve line;
    line.kind = 1;
    line.p[0] = {0, 0};
    line.p[1] = {10, 0};
    // (6, 3) is 3 above the line. Along it, p[1] is 4 away and p[0] is 6, and index names the
    // nearer end.
    EXPECT_DOUBLE_EQ(line.Distance({6, 3}, index), 3);
    EXPECT_EQ(index, 1);
    // The ends become (1, 2) and (11, 2). The flip in a width of 100 takes x to 100 - x, so 99 and
    // 89, the ends that the hit test further down counts on.
    line.Translate(1, 2);
    EXPECT_EQ(line.p[1].y, 2);
    line.Transform(1, 100, 50);  // left-right flip
    EXPECT_EQ(line.p[0].x, 99);

    DModule_CurveSeries series;
    // Both start at 5 to show that a search without any curve still resets the curve index; 1e20
    // is its answer for no hit.
    int curveIndex = 5, vertexIndex = 5;
    EXPECT_EQ(series.HitTest({0, 0}, curveIndex, vertexIndex), 1e20);
    EXPECT_EQ(curveIndex, 0);
    // An outline without points answers -1 ("no distance"); it must not win
    // over the line that is actually under the point.
    DModule_Curve empty;
    empty.kind = 4;
    series.Add(empty);
    series.Add(line);
    // 89 - 50 = 39. Taken as a distance, the outline's -1 would be smaller and curve 0 would win.
    EXPECT_DOUBLE_EQ(series.HitTest({50, 2}, curveIndex, vertexIndex), 39);  // the line runs from (89, 2) to (99, 2)
    EXPECT_EQ(curveIndex, 1);
}

TEST(Curve, CoordinatesAreTruncatedAndTheSeriesKeepsItsGroupsConsecutive) {
    DModule_Curve line;
    line.kind = 1;
    line.label = "d";
    // Coordinates are stored as 16-bit integers cut toward zero: 10.9 gives 10 and -3.7 gives -3,
    // where rounding down would give -4.
    line.p[0] = {10.9, -3.7};
    line.p[1] = {20, 5};
    ws::DICOMDataObject set;
    ASSERT_TRUE(line.Write(set));
    ws::VR* data = set.Find(0x5000, 0x3000);
    ASSERT_NE(data, nullptr);
    // Two points of two 2-byte numbers; asserted before the cast, because the checks read through
    // it.
    ASSERT_EQ(data->length, 8u);
    const auto* xy = reinterpret_cast<const std::int16_t*>(data->data);
    EXPECT_EQ(xy[0], 10);
    EXPECT_EQ(xy[1], -3);
    EXPECT_EQ(set.GetUShort(0x5000, 0x0021), 1);
    EXPECT_EQ(modeltest::TextOf(set, 0x5000, 0x2500), "d");

    DModule_Curve marker;
    marker.kind = 0;
    // A set of its own, so that the group written for the line cannot be mistaken for one from the
    // marker.
    ws::DICOMDataObject none;
    EXPECT_FALSE(marker.Write(none)) << "a marker without a text is not written";
    EXPECT_EQ(none.Find(0x5000, 0x0010), nullptr);

    DModule_CurveSeries series;
    DModule_Curve outline;
    outline.kind = 4;
    outline.points.SetPoints({{1, 1}, {30, 1}, {15, 20}});
    DModule_Curve angle;
    angle.kind = 5;
    angle.PlaceAt(50, 50, 10);
    // Each added curve takes the next group, so the third one gets 0x5000 + 2.
    for (const DModule_Curve* c : {&line, &outline, &angle}) ASSERT_TRUE(series.Add(*c));
    EXPECT_EQ(series.At(2)->group, 0x5002);

    testing_support::TempFolder dir("curves");
    ASSERT_TRUE(series.Encode((dir / "three.dcm").c_str(), nullptr));
    std::string dump = fixtures::DataSetDump(dir / "three.dcm");
    for (const char* g : {"(5000,3000)", "(5001,3000)", "(5002,3000)"})
        EXPECT_NE(dump.find(g), std::string::npos) << g << "\n" << dump;
    DModule_CurveSeries back;
    ASSERT_TRUE(back.Decode((dir / "three.dcm").c_str(), false, nullptr));
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(back.At(1)->kind, 4);
    EXPECT_EQ(back.At(1)->points.Count(), 3u);
    EXPECT_EQ(back.At(2)->p[1].x, 50);
    EXPECT_EQ(back.At(0)->label, "d");

    // The later curves move down by one group. Otherwise the series would start with a hole, and
    // reading ends at the first missing group.
    ASSERT_TRUE(series.RemoveCurve(series.At(0)));
    EXPECT_EQ(series.At(0)->group, 0x5000);
    EXPECT_EQ(series.At(1)->group, 0x5001);
    // Writing over a data set that held three curves leaves two.
    ws::DICOMDataObject file;
    ASSERT_TRUE(file.LoadFile((dir / "three.dcm").c_str(), false));
    // Write must clear the group it no longer uses: an old curve left in 0x5002 would follow
    // directly on 0x5001 and be read back as a third one.
    ASSERT_TRUE(series.Write(file));
    ASSERT_TRUE(file.SaveFile((dir / "two.dcm").c_str(), false, nullptr, 2));
    dump = fixtures::DataSetDump(dir / "two.dcm");
    EXPECT_NE(dump.find("(5001,3000)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(5002,"), std::string::npos) << dump;
    DModule_CurveSeries two;
    ASSERT_TRUE(two.Decode((dir / "two.dcm").c_str(), false, nullptr));
    ASSERT_EQ(two.Count(), 2u);
    EXPECT_EQ(two.At(0)->kind, 4) << "the outline is first now";

    // At most 255 curves; AppendCopies stops there too.
    DModule_CurveSeries full;
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(full.Add(line));
    EXPECT_FALSE(full.Add(line));
    // The last index, 254, is 0xFE, so the groups stay within 0x5000 to 0x50FE.
    EXPECT_EQ(full.At(254)->group, 0x50FE);
    full.AppendCopies(series);
    EXPECT_EQ(full.Count(), 255u);
    DModule_CurveSeries some;
    // The copies are numbered in their new series and get identifiers of their own, so a copy can
    // be told from its source.
    some.AppendCopies(series);
    EXPECT_EQ(some.At(1)->group, 0x5001);
    EXPECT_NE(some.At(0)->Identifier(), series.At(0)->Identifier());
}

TEST(Curve, AFileOfDcmtkWithAGapYieldsTheCurvesBeforeIt) {
    testing_support::TempFolder dir("dcmtk-curves");
    // Builds the dump text of one curve with two points. It has no 0021 element, so the kind must
    // come from the type and the count.
    auto group = [](const char* g, const char* type, const char* data, const char* label) {
        return std::string("(") + g + ",0005) US 2\n(" + g + ",0010) US 2\n(" + g + ",0020) CS [" + type + "]\n(" + g +
               ",0103) US 1\n(" + g + ",3000) SS " + data + "\n(" + g + ",2500) LO [" + label + "]\n";
    };
    std::string error;
    ASSERT_TRUE(fixtures::WriteFromDump(dir / "curves.dcm",
                                        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                        "(0008,0018) UI [1.2.3.4.6]\n" +
                                            group("5000", "POLY", "10\\20\\-30\\40", "first") +
                                            group("5002", "POLY", "1\\2\\3\\4", "third"),
                                        &error))
        << error;
    DModule_CurveSeries series;
    ASSERT_TRUE(series.Decode((dir / "curves.dcm").c_str(), false, nullptr));
    // The curve in 5002 is complete, but with 5001 absent the series ends before reaching it.
    ASSERT_EQ(series.Count(), 1u);
    const DModule_Curve& line = *series.At(0);
    EXPECT_EQ(line.kind, 1);
    EXPECT_EQ(line.label, "first");
    EXPECT_EQ(line.p[1].x, -30);
    EXPECT_EQ(line.p[1].y, 40);
}

}  // namespace
