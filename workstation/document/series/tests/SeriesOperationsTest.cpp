// A series' current image, selection, order, the order of series in a
// study, the separate-file rule, new identities, merging a second file,
// and collapsing an ultrasound series.

#include "SeriesFixtures.h"

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"
#include "ws/series/Series.h"
#include "ws/series/SeriesHost.h"
#include "ws/studydb/DICOMDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using ws::rec::Filename;

// n 8 x 8 images of one series, image numbers and file names as given.
void Fill(ws::Series& series, int n, const std::string& modality = "CT", const std::string& description = "AX") {
    // Image numbers run from 1 while slice positions run from 0, so image number 1 lies at z = 0.
    // The file names are entries in the records; no file is created for them.
    for (int i = 0; i < n; ++i) {
        ws::Image& image = series.AddNew()->element;
        ASSERT_TRUE(image.Allocate(8, 8, 12));
        image.record.SetField(ws::rec::PatID, "P1");
        image.record.SetField(ws::rec::StInstUID, "1.2.3");
        image.record.SetField(ws::rec::SerInstUID, "1.2.3.4");
        image.record.SetField(ws::rec::ImgSOPInstUID, "1.2.3.4." + std::to_string(i + 1));
        image.record.SetField(ws::rec::SerModality, modality);
        image.record.SetField(ws::rec::SerDescr, description);
        image.record.SetField(ws::rec::ImgNumber, std::to_string(i + 1));
        image.record.SetField(Filename, "/data/study/img" + std::to_string(i + 1) + ".dcm");
        image.plane.spacingX = image.plane.spacingY = 1.0;
        image.plane.position = {0, 0, static_cast<double>(i)};
    }
    // Tests that use this helper start with the first image current.
    series.SetCurrentImage(0, false);
}

TEST(SeriesOperations, TheCurrentImageIsClampedToTheSeries) {
    ws::Series series;
    // With no images there is nothing to clamp to: the result is null and the index -1.
    EXPECT_EQ(series.SetCurrentImage(3, false), nullptr);
    EXPECT_EQ(series.CurrentIndex(), -1);
    Fill(series, 5);
    // Index 7 of five images is clamped to 4. The frame state of the current image is 2 and goes
    // back to 0 once another image becomes current.
    EXPECT_NE(series.SetCurrentImage(7, false), nullptr);
    EXPECT_EQ(series.CurrentIndex(), 4);
    EXPECT_EQ(series.At(4)->frameState, 2);
    series.SetCurrentImage(1, false);
    EXPECT_EQ(series.At(4)->frameState, 0);
    series.SetCurrentImage(-3, true);
    EXPECT_EQ(series.CurrentIndex(), 0);
    EXPECT_EQ(series.SetCurrentImageTo(series.At(3)), series.At(3));
    EXPECT_EQ(series.CurrentIndex(), 3);
    ws::Image stranger;
    // An image that is not in the series changes nothing, and the call returns the image that was
    // already current.
    EXPECT_EQ(series.SetCurrentImageTo(&stranger), series.At(3));
}

TEST(SeriesOperations, SelectionIsCountedAndCached) {
    ws::Series series;
    Fill(series, 6);
    EXPECT_FALSE(series.HasSelectedImages());
    // The bounds may come in either order and reach outside the series: 4 to -2 selects indices 0
    // to 4, five images.
    series.SelectImages(4, -2, true);
    EXPECT_EQ(series.CountSelectedImages(), 5);
    series.SelectImages(1, 1, false);
    EXPECT_EQ(series.CountSelectedImages(), 4);
    EXPECT_TRUE(series.HasSelectedImages());
    // Indices 1 and 5 are unselected, so two images are set aside and four stay.
    EXPECT_EQ(series.SetAsideUnselected(), 2);
    EXPECT_EQ(series.Count(), 4u);
    EXPECT_TRUE(series.RestoreSetAside());
    // A second restore has nothing left to bring back but still returns true, and the count stays
    // at six.
    EXPECT_TRUE(series.RestoreSetAside());
    EXPECT_EQ(series.Count(), 6u);
}

// Joins the image numbers in list order without a separator, which is unambiguous for the
// one-digit numbers used here.
std::string Numbers(ws::Series& series) {
    std::string out;
    for (auto* n = series.First(); n; n = n->next) out += n->element.record.GetField(ws::rec::ImgNumber);
    return out;
}

TEST(SeriesOperations, SortModesOrderTheImages) {
    ws::Series series;
    Fill(series, 4);
    // Numbers 4 3 2 1 at positions 0 1 2 3.
    int k = 4;
    // Numbers now fall while z rises, so sorting by number and sorting by position give opposite
    // orders and cannot be mistaken for each other.
    for (auto* n = series.First(); n; n = n->next) n->element.record.SetField(ws::rec::ImgNumber, std::to_string(k--));
    // Mode 7 is not accepted and becomes 1, the order by image number.
    series.SetSortMode(7);
    EXPECT_EQ(series.sortMode, 1);
    series.Sort();
    EXPECT_EQ(Numbers(series), "1234");
    // A negative mode reverses the order. No call to Sort follows, so setting the mode has to
    // reorder the images by itself.
    series.SetSortMode(-3);
    EXPECT_EQ(series.sortMode, -3);
    // Reversed by position: the highest slice first.
    EXPECT_EQ(series.First()->element.plane.position.z, 3.0);
    EXPECT_EQ(series.Last()->element.plane.position.z, 0.0);
    series.SetSortMode(3);
    EXPECT_EQ(series.First()->element.plane.position.z, 0.0);
    series.SetSortMode(-2);
    EXPECT_EQ(Numbers(series), "4321");
}

TEST(SeriesOperations, SeriesOfAStudyAreOrdered) {
    ws::Series fewer, more, empty;
    Fill(fewer, 2, "US");
    Fill(more, 3, "US");
    fewer.pendingRecords.Add(ws::DICOMRecord());
    fewer.pendingRecords.Add(ws::DICOMRecord());
    // 2 + 2 against 3: the one with fewer images and pending records first.
    EXPECT_EQ(ws::Series::Compare(&more, &fewer), -1);
    EXPECT_EQ(ws::Series::Compare(&fewer, &more), 1);
    // A series without images goes before one with three, and a series compared with itself gives
    // 0.
    EXPECT_EQ(ws::Series::Compare(&empty, &more), -1);
    EXPECT_EQ(ws::Series::Compare(&more, &more), 0);

    ws::Series shortAxis, vertical, computed;
    Fill(shortAxis, 1, "NM", "SHORT AXIS STR");
    Fill(vertical, 1, "NM", "VERT LONG");
    // Both are NM with one image, so the description decides: short axis before vertical long
    // axis. Swapping the arguments must flip the sign.
    EXPECT_EQ(ws::Series::Compare(&shortAxis, &vertical), -1);
    EXPECT_EQ(ws::Series::Compare(&vertical, &shortAxis), 1);
    Fill(computed, 1, "CT");
    // With different modalities, the CT series goes before the NM one.
    EXPECT_EQ(ws::Series::Compare(&computed, &shortAxis), -1);
}

TEST(SeriesOperations, ReferenceLinesComeFromTheOtherSeriesCurrentImage) {
    ws::Series axial, sagittal, parallel;
    Fill(axial, 3);
    Fill(sagittal, 1);
    Fill(parallel, 1);
    // The sagittal slice stands across the axial ones through their middle.
    ws::Image& cut = sagittal.First()->element;
    // The plane passes through x = 4 and runs along y and z. The axial images have eight columns
    // at spacing 1, so it crosses them near the middle.
    cut.plane.SetPlane({4, 0, -10}, {0, 1, 0}, {0, 0, 1});
    // The last argument is the tag under which the line is stored in the images of axial. The
    // lines are found and removed by it, so lines from different series can be told apart.
    axial.SyncTo(sagittal, 7);
    EXPECT_TRUE(sagittal.referenceFlag);
    for (auto* n = axial.First(); n; n = n->next) {
        const ws::Polygon2D* line = n->element.polygons.FindByTag(7);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Count(), 2u);
    }
    // This series lies at z = 0 with the same orientation as the axial one. Parallel planes have
    // no line in common, so nothing is stored under tag 8.
    axial.SyncTo(parallel, 8);
    EXPECT_EQ(axial.First()->element.polygons.FindByTag(8), nullptr);
    axial.RemoveReferenceLines(7);
    EXPECT_EQ(axial.First()->element.polygons.FindByTag(7), nullptr);
    axial.SyncTo(sagittal, 7);
    // Unlike RemoveReferenceLines, this takes no tag and must leave no polygon behind.
    axial.ClearReferenceLines();
    EXPECT_EQ(axial.Last()->element.polygons.Count(), 0u);
}

TEST(SeriesOperations, ImagesOfSeparateFilesDoNotShareASeriesWhenTheSettingIsOn) {
    ws::Series series;
    Fill(series, 1, "CR");
    ws::Image other;
    ASSERT_TRUE(other.Allocate(8, 8, 12));
    // The whole record is copied, so the file name set next is the one difference between the two
    // images.
    other.record = series.First()->element.record;
    other.record.SetField(Filename, "/data/study/other.dcm");
    // The setting is returned by reference and shared by all images, so it outlives this test. It
    // is put back to false before the last check.
    ws::Image::CompareSameModality() = false;
    EXPECT_TRUE(series.Accepts(other));
    ws::Image::CompareSameModality() = true;
    EXPECT_FALSE(series.Accepts(other));
    // With the same file name the image is accepted even while the setting is on, as frames of one
    // file must be.
    other.record.SetField(Filename, series.First()->element.record.GetField(Filename));
    EXPECT_TRUE(series.Accepts(other));
    ws::Image::CompareSameModality() = false;
    // A different series UID is refused even with the setting off.
    other.record.SetField(ws::rec::SerInstUID, "9.9");
    EXPECT_FALSE(series.Accepts(other));
}

TEST(SeriesOperations, ANewIdentityRenamesRecordsOnly) {
    testing_support::TempFolder dir("identity");
    ws::Series series;
    Fill(series, 3);
    for (auto* n = series.First(); n; n = n->next) {
        // Real files stand behind the records here, named after the old image UIDs, so a rename or
        // rewrite on disk would be noticed.
        const fs::path file = dir / (std::string(n->element.record.GetField(ws::rec::ImgSOPInstUID)) + ".dcm");
        std::ofstream(file) << "unchanged";
        n->element.record.SetField(Filename, file.string());
    }
    series.AssignNewIdentity();
    const std::string uid = series.First()->element.record.GetField(ws::rec::SerInstUID);
    ASSERT_NE(uid, "1.2.3.4");
    int number = 1;
    for (auto* n = series.First(); n; n = n->next, ++number) {
        // The new image UID is the new series UID, a dot and the image's place counted from 1. The
        // record's file name becomes the same UID in the old folder, without an extension.
        const std::string sop = uid + "." + std::to_string(number);
        EXPECT_EQ(n->element.record.GetField(ws::rec::SerInstUID), uid);
        EXPECT_EQ(n->element.record.GetField(ws::rec::ImgSOPInstUID), sop);
        EXPECT_EQ(n->element.record.GetField(Filename), (dir.Path() / sop).string());
    }
    // The files on disk are as they were, under their old names.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        std::ifstream in(entry.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unchanged");
        EXPECT_EQ(entry.path().filename().string().rfind("1.2.3.4.", 0), 0u);
        ++files;
    }
    EXPECT_EQ(files, 3);
    // The series UID must also be among the elements the series keeps apart from its image
    // records.
    EXPECT_EQ(std::string(series.remaining.Find(0x0020, 0x000E) ? "kept" : ""), "kept");
}

TEST(SeriesOperations, ASecondFileJoinsInImageNumberOrder) {
    testing_support::TempFolder dir("merge");
    seriestest::Matrix m;
    m.rows = 6, m.columns = 8;
    m.Fill([](int, int r, int c, int) { return r * 8 + c; });
    // The file with number 2 is added first, so the order checked below can come from the image
    // number but not from the order of arrival.
    m.extra = {"(0020,0013) IS 2"};
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "two.dcm", m));
    // The longer UID makes this a different image of the same series.
    m.sopUid += "0";
    m.extra = {"(0020,0013) IS 1"};
    // The offset of 100 tells the files apart by pixel (0, 0): 0 in two.dcm, 100 in one.dcm.
    m.Fill([](int, int r, int c, int) { return 100 + r * 8 + c; });
    ASSERT_TRUE(seriestest::WriteMatrix(dir / "one.dcm", m));

    ws::Series series;
    ASSERT_TRUE(series.AddImageFile((dir / "two.dcm").c_str()));
    ASSERT_TRUE(series.AddImageFile((dir / "one.dcm").c_str()));
    ASSERT_EQ(series.Count(), 2u);
    EXPECT_EQ(Numbers(series), "12");
    EXPECT_EQ(series.First()->element.GetPixel(0, 0), 100);
    EXPECT_EQ(series.numberOfFrames, 2);
    // The current image stays the one that was current.
    EXPECT_EQ(series.CurrentImage()->GetPixel(0, 0), 0);
    // Both share the series' palette.
    EXPECT_EQ(series.First()->element.palette, series.Last()->element.palette);
    // A missing file and a null path are both turned down with false.
    EXPECT_FALSE(series.AddImageFile((dir / "missing.dcm").c_str()));
    EXPECT_FALSE(series.AddImageFile(nullptr));
}

TEST(SeriesOperations, APictureBecomesASecondaryCaptureImage) {
    testing_support::TempFolder dir("picture");
    // Red at the top, blue at the bottom, coded by libjpeg-turbo's cjpeg.
    const fs::path ppm = dir / "photo.ppm", jpeg = dir / "photo.jpg";
    {
        // The block closes the stream, so the picture is complete on disk before cjpeg reads it.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n40 24\n255\n";
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 40; ++c) out << static_cast<char>(255 - r * 10) << '\0' << static_cast<char>(r * 10 + 15);
    }
    const dicom_peers::ToolResult made =
        dicom_peers::RunTool({"cjpeg", "-quality", "95", "-outfile", jpeg.string(), ppm.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    ws::Series series;
    ASSERT_TRUE(series.AddPictureFile(jpeg.c_str()));
    ASSERT_EQ(series.Count(), 1u);
    const ws::Image& image = series.First()->element;
    EXPECT_EQ(image.columns, 40);
    EXPECT_EQ(image.rows, 24);
    ASSERT_TRUE(image.colour);
    // JPEG is lossy, so the limits leave room. The source has red 255 in row 0 and blue 230 + 15 =
    // 245 in row 23, and both must come back above 200.
    EXPECT_GT(image.GetPixel(0, 20) >> 16 & 0xFF, 200);
    EXPECT_GT(image.GetPixel(23, 20) & 0xFF, 200);
    // A JPEG picture brings no DICOM identity, so the series has to give the image a UID of its
    // own.
    EXPECT_NE(std::string(image.record.GetField(ws::rec::ImgSOPInstUID)), "");
    EXPECT_FALSE(series.AddPictureFile((dir / "none.jpg").c_str()));
}

class DatabaseHost : public ws::ISeriesHost {
public:
    ws::DICOMDatabase* Database() override { return database; }
    ws::DICOMDatabase* database = nullptr;
};

// The query sets a level and no other field, so it is meant to match every image record in the
// database.
int ImagesInDatabase(ws::DICOMDatabase& database) {
    ws::DICOMRecord query;
    query.SetLevel(ws::kLevelImage);
    ws::Array<ws::DICOMRecord> found;
    database.Find(query, found);
    return static_cast<int>(found.Count());
}

TEST(SeriesOperations, RecordsGoToTheDatabaseOncePerFileAndLeaveWithTheirImages) {
    testing_support::TempFolder dir("seriesdb");
    ws::DICOMDatabase database;
    ASSERT_TRUE(database.Open((dir / "db").c_str(), nullptr, nullptr));
    DatabaseHost host;
    host.database = &database;
    // UpdateDatabase is handed the database directly, while RemoveImages takes no such argument
    // and depends on this host for it.
    ws::SetSeriesHost(&host);
    ws::Series series;
    Fill(series, 4);
    // Images 3 and 4 are two frames of one file.
    series.At(3)->record.SetField(Filename, std::string(series.At(2)->record.GetField(Filename)) + "  ");
    series.UpdateDatabase(&database, 0);
    EXPECT_EQ(ImagesInDatabase(database), 3);

    series.SetCurrentImage(1, false);
    // Argument 3 removes the current image, here index 1. Three images and two records remain.
    EXPECT_TRUE(series.RemoveImages(3));
    EXPECT_EQ(series.Count(), 3u);
    EXPECT_EQ(ImagesInDatabase(database), 2);
    series.SelectImages(0, 0, true);
    // Argument 1 removes the selected images, here the first. The two that remain are the frames
    // sharing a file, hence one record.
    EXPECT_TRUE(series.RemoveImages(1));
    EXPECT_EQ(series.Count(), 2u);
    EXPECT_EQ(ImagesInDatabase(database), 1);
    EXPECT_EQ(series.CurrentIndex(), 0);
    // An argument of 9 names no kind of removal and is refused.
    EXPECT_FALSE(series.RemoveImages(9));
    // The host and the database are local objects, so the global pointer is cleared before they
    // go. The same step sets up the last check.
    ws::SetSeriesHost(nullptr);
    // Without a database nothing is removed.
    EXPECT_FALSE(series.RemoveImages(2));
    EXPECT_EQ(series.Count(), 2u);
}

TEST(SeriesOperations, AnUltrasoundSeriesCollapsesToItsCurrentImageAndExpandsAgain) {
    testing_support::TempFolder dir("collapse");
    ws::Series series;
    for (int i = 0; i < 3; ++i) {
        seriestest::Matrix m;
        m.rows = m.columns = 8, m.bitsAllocated = 8, m.bitsStored = 8;
        // The appended digit gives each of the three files its own image UID.
        m.modality = "US", m.sopClass = "1.2.840.10008.5.1.4.1.1.6.1", m.sopUid += std::to_string(i);
        m.extra = {"(0020,0013) IS " + std::to_string(i + 1)};
        // A flat image of 0, 10 or 20 lets one pixel tell which image is current.
        m.Fill([i](int, int, int, int) { return i * 10; });
        const fs::path file = dir / ("us" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(seriestest::WriteMatrix(file, m));
        ASSERT_TRUE(series.AddImageFile(file.c_str()));
    }
    ASSERT_EQ(series.Count(), 3u);
    series.SetCurrentImage(1, false);
    ASSERT_STREQ(series.CurrentImage()->record.GetField(ws::rec::SerModality), "US");
    // The return value counts the images put away. The current one stays, and the other two are
    // kept as pending records.
    EXPECT_EQ(series.SetCollapsed(true), 2);
    EXPECT_EQ(series.Count(), 1u);
    EXPECT_EQ(series.pendingRecords.Count(), 2u);
    EXPECT_EQ(series.CurrentImage()->GetPixel(0, 0), 10);
    // Expanding turns both pending records into images again, and the image with value 10 must
    // still be the current one.
    EXPECT_EQ(series.SetCollapsed(false), 2);
    EXPECT_EQ(series.Count(), 3u);
    EXPECT_EQ(series.pendingRecords.Count(), 0u);
    EXPECT_EQ(series.CurrentImage()->GetPixel(0, 0), 10);

    ws::Series computed;
    Fill(computed, 3, "CT");
    // A CT series does not collapse: the count returned is 0 and its images stay.
    EXPECT_EQ(computed.SetCollapsed(true), 0);
    EXPECT_EQ(computed.Count(), 3u);
}

}  // namespace
