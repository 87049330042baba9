// The ".pre" presentation state: written from the working attributes,
// checked with DCMTK's dcmdump and dcmpschk, and read back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "image_files/ImageFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "acq/dicomkit/PresentationState.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/WindowLimits.h"
#include "acq/models/AnnModels.h"
#include "testing/TempFolder.h"

namespace imageobject {
namespace {

using annotation::POINT;
using dicomkit::LDicomDS;
using dicomkit::Tag;

// dcmpschk finds no error but one: the layer name this application has
// always written ("NORVIK IMAGE MARKER LAYER", which its reader looks for)
// is longer than the 16 characters of a CS value.
::testing::AssertionResult CheckedClean(const std::filesystem::path& path) {
    const dicom_peers::ToolResult check = dicom_peers::RunTool({"dcmpschk", path.string()});
    std::string rest = check.output;
    // This is the wording dcmpschk uses for a value too long for CS; the check depends on that
    // text staying the same.
    const std::string layer = "should be 16 bytes maximum for CS.";
    std::size_t errors = 0, layerErrors = 0;
    // Each search starts one character after the last match, so every occurrence is counted once.
    for (std::size_t at = rest.find("Error:"); at != std::string::npos; at = rest.find("Error:", at + 1)) ++errors;
    for (std::size_t at = rest.find(layer); at != std::string::npos; at = rest.find(layer, at + 1))
        if (rest.find("[NORVIK IMAGE MARKER LAYER]", at) != std::string::npos) ++layerErrors;
    // Passes when every error is explained by the layer name and no warning appears; a report
    // without errors passes too, as both counts are 0.
    if (errors == layerErrors && rest.find("Warning") == std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << check.output;
}

// Each test starts with one image file and no state beside it. SavedState writes a ".pre" file
// from a known set, Reload changes that file with the DICOM toolkit and loads the image again, and
// the tests then look at StoredAttributes, the set read from the file, as opposed to
// CurrentAttributes, the set being edited.
class PresentationState : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseFolders(folder / "images", folder / "spool");
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its image.
        ASSERT_TRUE(test::WriteCrImage(folder / "images" / "image.dcm", spec));
    }

    // The round trip's working set: flip, 270, a window, a LEFT marker, a
    // VHS and a polygon closed from three clicks.
    static void Edit(CImgAttb& set) {
        set.HorizontalFlip = 1;
        set.Rotation = 270;
        set.VoiCentre = 1500;
        set.VoiWidth = 800;
        set.InvertLut = 1;
        // Emptied first, because a set that came from a loaded image may already hold annotations.
        set.Annotations.clear();
        set.Annotations.push_back(std::make_unique<annotation::CAnnMarker>(annotation::Rect{5, 6, 30, 12}, "LEFT", 1));
        // The six points are what the user places; the model makes more of them, as the dump check
        // for 16 graphic points in the round trip shows.
        const POINT vhs[6] = {{10, 10}, {30, 12}, {12, 30}, {28, 32}, {5, 40}, {15, 40}};
        set.Annotations.push_back(std::make_unique<annotation::CAnnVHS>(vhs, 6));
        // The last point repeats the first to close the shape, so three clicks make a VertexCount
        // of 4.
        const POINT polygon[4] = {{10, 10}, {40, 10}, {25, 30}, {10, 10}};
        // Both arrays are filled alike; the tests compare the copy after reading back.
        for (int i = 0; i < 4; ++i) set.PolygonVertices[i] = set.PolygonVerticesCopy[i] = polygon[i];
        set.Shutter.VertexCount = 4;
        set.Shutter.PolygonalShutter = 1;
        // Pixel positions of the displayed area are counted from 1 in DICOM, so the top left is
        // (1, 1), not (0, 0).
        set.DisplayedArea.TopLeft = {1, 1};
        set.DisplayedArea.BottomRight = {48, 64};
        set.DisplayedArea.PresentationAspectRatio = {1000, 1000};
        set.DisplayedArea.Magnification = 1.0f;
    }

    std::filesystem::path SavedState() {
        // Any state left by an earlier call is removed first, so the image loads as if it had not
        // been edited and the check that no state exists can hold.
        std::filesystem::remove(folder / "images" / "image.pre");
        CAImage image("image.dcm");
        image.Load();
        EXPECT_FALSE(image.PresentationStateExists());
        // Has to follow Load, so that the edits go on top of what the image file supplied; Save
        // then writes this current set.
        Edit(image.CurrentAttributes);
        EXPECT_EQ(image.PresentationState.Save(), 1);
        return image.GetPresentationStatePath();
    }

    // The stored set of the image after changing its ".pre" file.
    void Reload(const std::function<void(LDicomDS&)>& change, const std::function<void(const CImgAttb&)>& check) {
        // A new state is written on each call, so changes made by earlier calls do not add up.
        const auto path = SavedState();
        LDicomDS ds;
        // A failed ASSERT here leaves only Reload, not the calling test; the check is then not
        // run, but the failure is still recorded.
        ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
        change(ds);
        ASSERT_EQ(ds.SaveDS(path), dicomkit::kSuccess);
        // A new image object is used, so what the check sees comes from the changed file and not
        // from memory.
        CAImage image("image.dcm");
        image.Load();
        check(image.StoredAttributes);
    }

    // Written by SetUp with its default values; the tests compare UIDs and sizes with it.
    test::ImageSpec spec;
    testing_support::TempFolder folder{"prestate"};
};

TEST_F(PresentationState, RoundTripThroughTheFile) {
    const auto path = SavedState();
    // Reading the file with DCMTK's own tool keeps this half of the test independent of the
    // application's reader, which could otherwise share a mistake with the writer.
    const std::string dump = dicom_peers::RunTool({"dcmdump", path.string()}).output;
    EXPECT_NE(dump.find("(0070,0041) CS [Y]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0070,0042) US 270"), std::string::npos);
    // The VHS is stored as 16 graphic points, and the reader later tells its kind by that count.
    EXPECT_NE(dump.find("(0070,0021) US 16"), std::string::npos);
    EXPECT_NE(dump.find("(0070,0006) ST [LEFT]"), std::string::npos);
    EXPECT_NE(dump.find("(0018,1620) IS [10\\10\\40\\10\\25\\30\\10\\10]"), std::string::npos);
    // The inversion is stored as the Presentation LUT Shape, where INVERSE stands for InvertLut =
    // 1.
    EXPECT_NE(dump.find("(2050,0020) CS [INVERSE]"), std::string::npos);
    EXPECT_NE(dump.find("(0070,0002) CS [NORVIK IMAGE MARKER LAYER]"), std::string::npos);

    EXPECT_TRUE(CheckedClean(path));

    CAImage image("image.dcm");
    image.Load();
    ASSERT_TRUE(image.PresentationStateExists());
    const CImgAttb& read = image.StoredAttributes;
    // The expected values come from running Edit on a fresh set, so they follow any change made to
    // Edit.
    CImgAttb written;
    Edit(written);
    EXPECT_EQ(read.HorizontalFlip, 1);
    EXPECT_EQ(read.Rotation, 270);
    EXPECT_EQ(read.VoiCentre, 1500);
    EXPECT_EQ(read.VoiWidth, 800);
    EXPECT_EQ(read.InvertLut, 1);
    EXPECT_EQ(read.Shutter.VertexCount, 4);
    EXPECT_EQ(read.Shutter.PolygonalShutter, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read.PolygonVerticesCopy[i], written.PolygonVerticesCopy[i]);
    EXPECT_EQ(read.DisplayedArea.BottomRight, (POINT{48, 64}));
    EXPECT_EQ(read.DisplayedArea.PresentationAspectRatio, (std::array<std::int32_t, 2>{1000, 1000}));
    ASSERT_EQ(read.Annotations.size(), 2u);
    const auto* marker = dynamic_cast<const annotation::CAnnMarker*>(read.Annotations[1].get());
    ASSERT_NE(marker, nullptr);  // graphic objects are read before text objects
    EXPECT_EQ(marker->m_bLeft, 1);
    EXPECT_EQ(marker->m_rcBounds, (annotation::Rect{5, 6, 30, 12}));
    const auto* vhs = dynamic_cast<const annotation::CAnnVHS*>(read.Annotations[0].get());
    ASSERT_NE(vhs, nullptr);
    // The order differs between the two sets: the VHS is second as written but first as read.
    const auto* writtenVhs = dynamic_cast<const annotation::CAnnVHS*>(written.Annotations[1].get());
    EXPECT_EQ(vhs->m_ptImage, writtenVhs->m_ptImage);
    // Loaded with its stored display: mirrored and turned.
    EXPECT_EQ(image.GetRows(), spec.columns);
    // The flip and the angle are applied to the display during the load itself; no further call is
    // needed.
    EXPECT_EQ(image.GetFlipState(), kFlippedHorizontally);
    EXPECT_EQ(image.GetAppliedRotation(), 270);
}

// A polygon of as many vertices as the box holds is read back as written.
TEST_F(PresentationState, APolygonShutterComesBackWithEveryVertexWritten) {
    // The counts 24 and 25 stand for 48 and 50 stored numbers, and the last is the largest polygon
    // the arrays hold.
    for (const int count : {24, 25, kMaxShutterVertices}) {
        SCOPED_TRACE(count);
        std::filesystem::remove(folder / "images" / "image.pre");
        {
            // The inner block ends this image before the second one is made, so the vertices can
            // reach that one only through the file.
            CAImage image("image.dcm");
            image.Load();
            CImgAttb& set = image.CurrentAttributes;
            Edit(set);
            // Replaces the four vertices from Edit with points inside the image that vary from one
            // to the next, so a lost or shifted vertex shows up. VertexCount has to be raised with
            // them.
            for (int i = 0; i < count; ++i)
                set.PolygonVertices[i] = set.PolygonVerticesCopy[i] = POINT{i % spec.columns, (i * 7) % spec.rows};
            set.Shutter.VertexCount = count;
            ASSERT_EQ(image.PresentationState.Save(), 1);
        }
        CAImage image("image.dcm");
        image.Load();
        const CImgAttb& read = image.StoredAttributes;
        // Fatal, because comparing the vertices means little once the count is wrong.
        ASSERT_EQ(read.Shutter.VertexCount, count);
        EXPECT_EQ(read.Shutter.PolygonalShutter, 1);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(read.PolygonVerticesCopy[i], (POINT{i % spec.columns, (i * 7) % spec.rows})) << i;
    }
}

TEST_F(PresentationState, IsAnInstanceOfItsOwnThatReferencesTheImage) {
    const auto path = SavedState();
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
    // A missing element reads as empty text, so the comparisons below fail cleanly instead of
    // using an absent value.
    auto text = [&](std::uint32_t tag) {
        return ds.GetStringValue(ds.FindFirstElement(nullptr, tag, false)).value_or("");
    };
    EXPECT_NE(text(Tag(0x0008, 0x0018)), spec.sopUid);
    // The UID in the file's meta header has to match the one in the data set.
    EXPECT_EQ(text(Tag(0x0008, 0x0018)), text(Tag(0x0002, 0x0003)));
    // A DICOM series holds a single modality, so the state, being PR, needs a series of its own,
    // while it stays in the image's study.
    EXPECT_NE(text(Tag(0x0020, 0x000E)), spec.seriesUid);
    EXPECT_EQ(text(Tag(0x0008, 0x0060)), "PR");
    EXPECT_EQ(text(Tag(0x0020, 0x000D)), spec.studyUid);
    EXPECT_NE(dicomkit::GetPresStateImageRefBySOPInstance(ds, spec.sopUid), nullptr);
    EXPECT_EQ(path.filename(), "image.pre");
}

TEST_F(PresentationState, ReaderRules) {
    // Builds a change for Reload that stores the given number of values. The count is captured by
    // copy because the inner lambda runs after this one has returned.
    auto setVertices = [](int count) {
        return [count](LDicomDS& ds) {
            std::vector<std::int32_t> values(static_cast<std::size_t>(count), 7);
            ds.SetLongValue(ds.FindFirstElement(nullptr, Tag(0x0018, 0x1620), false), values);
        };
    };
    // Two numbers make a vertex and at least three vertices make a shutter: 6 values give 3, while
    // 4 would give only 2 and so count as none. An odd number such as 7, or 102 values for 51
    // vertices, drops the polygon as a whole instead of cutting it short.
    struct Case {
        int values;
        int vertices;
    };
    // Up to the 50 vertices the box and the writer take.
    for (const Case& c : {Case{4, 0}, Case{6, 3}, Case{48, 24}, Case{50, 25}, Case{100, 50}, Case{102, 0}, Case{7, 0}})
        Reload(setVertices(c.values), [&](const CImgAttb& set) {
            EXPECT_EQ(set.Shutter.VertexCount, c.vertices) << c.values;
            EXPECT_EQ(set.Shutter.PolygonalShutter, c.vertices > 0 ? 1 : 0);
        });

    // The shape element can name several shapes, divided by a backslash, and each one sets its own
    // flag.
    Reload(
        [](LDicomDS& ds) {
            ds.SetStringValue(ds.FindFirstElement(nullptr, Tag(0x0018, 0x1600), false), "RECTANGULAR\\CIRCULAR");
        },
        [](const CImgAttb& set) {
            EXPECT_EQ(set.Shutter.RectangleShutter, 1);
            EXPECT_EQ(set.Shutter.CircularShutter, 1);
        });
}

TEST_F(PresentationState, ObjectsAreReadByPointCountAndText) {
    // Builds a change that replaces all saved objects with one graphic object of the given number
    // of points and one text object. Point i lies at (i, 2i), and the text box runs from (1, 2) to
    // (21, 12).
    auto rewrite = [](int points, std::string text) {
        return [points, text](LDicomDS& ds) {
            auto item = dicomkit::FindFirstGraphicAnnSQItem(ds);
            dicomkit::RemoveAllGraphicObjects(ds, item);
            dicomkit::RemoveAllTextObjects(ds, item);
            dicomkit::GraphicObjectInfo graphic;
            for (int i = 0; i < points; ++i) graphic.points.push_back({float(i), float(2 * i)});
            dicomkit::CreateGraphicObject(ds, item, graphic);
            dicomkit::CreateTextObject(ds, item, {text, dicomkit::kUnitsPixel, dicomkit::kJustifyLeft, {1, 2}, {21, 12}});
        };
    };
    // The text is trimmed before it is compared, so padded LEFT is still a marker. Its box becomes
    // an origin and a size: 21 − 1 = 20 wide and 12 − 2 = 10 high.
    Reload(rewrite(5, "  LEFT  "), [](const CImgAttb& set) {
        ASSERT_EQ(set.Annotations.size(), 1u);  // five points name no kind
        const auto* marker = dynamic_cast<const annotation::CAnnMarker*>(set.Annotations[0].get());
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->m_bLeft, 1);
        EXPECT_EQ(marker->m_rcBounds, (annotation::Rect{1, 2, 20, 10}));
    });
    // Sixteen points make a VHS. The marker words are matched by case, so "left" stays plain text.
    Reload(rewrite(16, "left"), [](const CImgAttb& set) {
        ASSERT_EQ(set.Annotations.size(), 2u);
        EXPECT_EQ(set.Annotations[0]->m_nType, annotation::kAnnVHS);
        EXPECT_EQ(set.Annotations[1]->m_nType, annotation::kAnnText);
    });
    // A line stored without a presentation pixel spacing is measured with
    // the image's own (0.1 mm here): points (0, 0) and (1, 2).
    Reload(rewrite(2, "x"), [](const CImgAttb& set) {
        ASSERT_EQ(set.Annotations.size(), 2u);
        const auto* line = dynamic_cast<const annotation::CAnnLineMsr*>(set.Annotations[0].get());
        ASSERT_NE(line, nullptr);
        // The points lie 1 apart in x and 2 in y, so √5 ≈ 2.236 pixels, or about 0.2236 mm at a
        // pitch of 0.1 mm.
        EXPECT_NEAR(line->m_fLength, 0.1 * std::sqrt(5.0), 1e-5);
    });
    // Twenty-six points make a TPLO, and RIGHT is the marker with m_bLeft at 0.
    Reload(rewrite(26, "RIGHT"), [](const CImgAttb& set) {
        ASSERT_EQ(set.Annotations.size(), 2u);
        EXPECT_EQ(set.Annotations[0]->m_nType, annotation::kAnnTPLO);
        const auto* marker = dynamic_cast<const annotation::CAnnMarker*>(set.Annotations[1].get());
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->m_bLeft, 0);
    });
}

TEST_F(PresentationState, SavingWithoutModelsLeavesNoObjects) {
    // Leaves a state that does hold objects, so the save below has something to clear.
    SavedState();
    CAImage image("image.dcm");
    image.Load();
    // Only the models in memory are deleted here; the file changes when Save runs.
    image.CurrentAttributes.DeleteAnnotations();
    ASSERT_EQ(image.PresentationState.Save(), 1);
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(image.GetPresentationStatePath()), dicomkit::kSuccess);
    int objects = 0;
    // Adds up graphic and text objects over every item, so an object left in any layer is noticed.
    for (auto item = dicomkit::FindFirstGraphicAnnSQItem(ds); item != nullptr;
         item = dicomkit::FindNextGraphicAnnSQItem(ds, item))
        objects += dicomkit::GetLayerGraphicObjectCount(ds, item) + dicomkit::GetLayerTextObjectCount(ds, item);
    EXPECT_EQ(objects, 0);
    EXPECT_TRUE(CheckedClean(image.GetPresentationStatePath()));
}

// A window of any DS text reaches the image within the limits every int
// cast of it can take.
TEST_F(PresentationState, AHugeWindowIsClampedBeforeAnyCast) {
    Reload(
        [](LDicomDS& ds) {
            ds.SetStringValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x1050), true), "-1e30");
            ds.SetStringValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x1051), true), "1e30");
        },
        [](const CImgAttb& set) {
            EXPECT_EQ(set.VoiCentre, -kWindowLimit);
            EXPECT_EQ(set.VoiWidth, kWindowLimit);
        });
    // The changed ".pre" file is still there, so this load takes its window from it and shows that
    // the limited values reach the image as well.
    CAImage image("image.dcm");
    image.Load();
    ASSERT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_EQ(image.GetWindowCentre(), -kWindowLimit);
    EXPECT_EQ(image.GetWindowWidth(), kWindowLimit);
    // Adding to a window already at its limits must leave it there, even with steps far larger
    // than the limits.
    image.ChangeWindow(-1e300, 1e300);
    EXPECT_EQ(image.GetWindowCentre(), -kWindowLimit);
    EXPECT_EQ(image.GetWindowWidth(), kWindowLimit);
}

// A rotation the display cannot take refuses that load; once the state is
// mended (or gone) the next load of the same image shows it.
TEST_F(PresentationState, AnUnsupportedRotationRefusesOnlyTheLoadThatMetIt) {
    const auto path = SavedState();
    // Changes only the angle of the saved state and leaves the rest, so the steps below differ in
    // nothing else.
    auto rotate = [&](std::uint16_t angle) {
        LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
        const std::uint16_t values[] = {angle};
        ds.SetShortValue(ds.FindFirstElement(nullptr, Tag(0x0070, 0x0042), true), values);
        ASSERT_EQ(ds.SaveDS(path), dicomkit::kSuccess);
    };
    // The display turns by multiples of 90 only, so 45 cannot be shown.
    rotate(45);
    // The same object goes through all the loads below, because the point is that a refusal or a
    // turn from one load must not carry over to the next.
    CAImage image("image.dcm");
    image.Load();
    EXPECT_EQ(image.GetStatus(), kStatusUnsupported);
    rotate(90);
    image.Load();
    EXPECT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_EQ(image.GetAppliedRotation(), 90);
    // Tried again after a good load, so the refusal also has to replace a ready status.
    rotate(45);
    image.Load();
    EXPECT_EQ(image.GetStatus(), kStatusUnsupported);
    // Without a state the image falls back to no rotation; the 90 applied earlier must not linger.
    std::filesystem::remove(path);
    image.Load();
    EXPECT_EQ(image.GetStatus(), kStatusReady);
    EXPECT_EQ(image.GetAppliedRotation(), 0);
}

}  // namespace
}  // namespace imageobject
