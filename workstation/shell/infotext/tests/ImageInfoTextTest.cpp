// The corner texts over real data sets: what a guest is not shown, the
// birth line, the laterality fallback, the magnet, exposure time, slice and
// units lines, the lossy ratio, and the two template lists.

#include "ws/infotext/ImageInfoText.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using ws::DICOMObject;

// Adds one text element, with vr given as its two letters. DICOM text values have an even length,
// so an odd one is padded below.
void PushText(DICOMObject& ds, std::uint16_t g, std::uint16_t e, const char* vr, const std::string& value) {
    auto* element = new ws::VR(g, e, static_cast<std::uint32_t>(value.size()), const_cast<char*>(value.data()), true,
                               vr[0], vr[1]);
    // "M" has length 1 and gets its blank at index 1, so the element's buffer must reach one byte
    // past the length passed in.
    if (value.size() % 2) element->data[value.size()] = ' ';
    ds.Push(element);
}

// US is a binary type: the two bytes of the number itself go in, not its digits, so 12 is stored
// as a 16-bit 12 and not as the text "12".
void PushUShort(DICOMObject& ds, std::uint16_t g, std::uint16_t e, std::uint16_t value) {
    ds.Push(new ws::VR(g, e, 2, &value, true, 'U', 'S'));
}

// The result of one build. The tests find patient and study lines in corner 0 and acquisition
// lines in corner 1; corners 2 and 3 come from the templates.
struct Texts {
    std::array<std::string, 4> corner;
    // Starts at a value no test expects, so a ratio that was never written shows up as a failure.
    double ratio = -1;
};

// The English labels these tests read (the application's string table
// holds them all; its own tests check that it installs them).
const char* Labels(int id) {
    namespace l = ws::infotext_ids;
    // Built on the first call and kept. The values are string literals, so the pointers handed out
    // stay valid.
    static const std::map<int, const char*> kLabels = {
        {l::kSeries, "Ser"}, {l::kBorn, "Born"}, {l::kSex, "Sex"}, {l::kStudy, "Study"},
        {l::kAccession, "Acc. num"}, {l::kBodyPart, "Body Part"}, {l::kReferringPhysician, "Refer. Physician"},
        {l::kPerformingPhysician, "Perf. Physician"}, {l::kDevice, "Dev."}, {l::kStation, "Stn."},
        {l::kHospital, "Hosp."}, {l::kHistory, "Hist."}, {l::kImageTime, "Img. time"}, {l::kLaterality, "Laterality"},
        {l::kContrast, "Contrast"}, {l::kMsec, "msec"}, {l::kMagnet, "Magnet"}, {l::kExposureTime, "Exposure time"},
        {l::kSec, "sec"}, {l::kCm, "cm"}, {l::kUnits, "Units"}, {l::kIn, "in"}, {l::kLossy, "Lossy"},
        {l::kSliceThickness, "Slice thck"}, {l::kSliceSpace, "Slice space"}, {l::kSpacing, "spacing"},
        {l::kBitDepth, "bit depth"}};
    const auto found = kLabels.find(id);
    // Null stands for an id the table lacks; InfoTextLabel turns it into an empty string, as the
    // last test checks.
    return found == kLabels.end() ? nullptr : found->second;
}

// Runs the builder with an empty overlay and no label output, so corners 0 and 1 depend on the
// data set alone. With withImage false the builder gets no record and no place for a ratio, and
// ratio stays -1.
Texts Build(DICOMObject& ds, bool guest, bool withImage = true) {
    ws::XML overlay;
    ws::DICOMRecord record;
    record.LoadFromObject(ds, "x.dcm");
    ws::ImageInfoSubject image;
    Texts t;
    image.record = &record;
    // The builder writes through this pointer into the Texts that is returned, so t must exist
    // before the call.
    image.compressionRatio = &t.ratio;
    ws::BuildImageInfoText(ds, withImage ? &image : nullptr, t.corner, nullptr, overlay, guest);
    return t;
}

// The label table is shared by the whole process, so each test installs it and takes it out again;
// otherwise it would leak into tests that expect none.
class ImageInfoTextTest : public ::testing::Test {
protected:
    void SetUp() override { ws::SetInfoTextLabels(&Labels); }
    void TearDown() override { ws::SetInfoTextLabels(nullptr); }
};

// Mixes values a guest must not see (name, ID, accession number, physicians, hospital, history)
// with those that stay visible (sex, study, series, device), so one set serves both views.
void FillIdentity(DICOMObject& ds) {
    PushText(ds, 0x0010, 0x0010, "PN", "Doe^Rex");
    PushText(ds, 0x0010, 0x0020, "LO", "P77");
    PushText(ds, 0x0010, 0x0030, "DA", "20140315");
    PushText(ds, 0x0010, 0x0040, "CS", "M");
    PushText(ds, 0x0008, 0x1030, "LO", "THORAX");
    PushText(ds, 0x0008, 0x103E, "LO", "LAT");
    PushText(ds, 0x0008, 0x0050, "SH", "A100");
    PushText(ds, 0x0008, 0x0090, "PN", "Vet^Anna");
    PushText(ds, 0x0008, 0x1050, "PN", "Tech^Bo");
    PushText(ds, 0x0008, 0x0080, "LO", "North Clinic");
    PushText(ds, 0x0010, 0x21B0, "LT", "Limping");
    PushText(ds, 0x0008, 0x1090, "LO", "CR-1");
    PushText(ds, 0x0008, 0x1010, "SH", "ROOM2");
}

// The full view is searched line by line, while the guest view is compared as a whole.
TEST_F(ImageInfoTextTest, AGuestSeesNoIdentityAndOnlyTheYearOfBirth) {
    DICOMObject full;
    FillIdentity(full);
    const std::string seen = Build(full, false).corner[0];
    EXPECT_NE(seen.find("Doe Rex"), std::string::npos) << seen;
    // The leading "\n" ties a label to the start of its line. Sex has none because it continues
    // the birth line after a comma and two blanks.
    for (const char* line : {"\nID: P77", "\nAcc. num: A100", "\nRefer. Physician: Vet Anna",
                             "\nPerf. Physician: Tech Bo", "\nHosp.: North Clinic", "\nHist.: Limping",
                             ",  Sex: M", "\nStudy: THORAX", "\nSer: LAT", "\nDev.: CR-1, Stn.: ROOM2"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << " in " << seen;

    // A fresh set, since Build takes the data set by non-const reference and the first run should
    // not be able to influence the second.
    DICOMObject guestSet;
    FillIdentity(guestSet);
    const std::string guest = Build(guestSet, true).corner[0];
    // Comparing the complete text also catches an identity line nobody thought to search for. The
    // birth date 20140315 is cut to 2014.
    EXPECT_EQ(guest, "\nBorn: 2014,  Sex: M\nStudy: THORAX\nSer: LAT\nDev.: CR-1, Stn.: ROOM2");
}

// The label stays although there is no date, the sex part is left out, and the exact comparison
// also proves that the name is hidden.
TEST_F(ImageInfoTextTest, ABirthLineWithoutADateStaysEmpty) {
    DICOMObject ds;
    PushText(ds, 0x0010, 0x0010, "PN", "Doe^Rex");
    const std::string text = Build(ds, true).corner[0];
    EXPECT_EQ(text, "\nBorn: ");
}

// One element (or two) against the acquisition text: whether a line shows
// and what it says.
struct AcquisitionCase {
    // Printed when a check fails, to tell which row it was.
    const char* name;
    std::vector<std::pair<std::uint32_t, std::string>> elements;  // tag, "VR:value"
    const char* expected;                                          // "" means: not there
    const char* absent;                                            // must not be there
};

TEST_F(ImageInfoTextTest, AcquisitionLinesFollowTheirRules) {
    // The rows sit on both sides of a rule. Magnet values of 15000, 1500 and 3 are scaled to 1.5,
    // 1.5 and 3.0 tesla; an exposure of 1000 stays in msec, while 1500 becomes 1.5 sec. An image
    // laterality of "*" blocks the fallback to the series value, and a thickness of 0 gives the
    // spacing a line of its own.
    const std::vector<AcquisitionCase> cases = {
        {"laterality star", {{0x00200062, "CS:*"}, {0x00200060, "CS:L"}}, "", "Laterality"},
        {"series laterality", {{0x00200060, "CS:L"}}, "\nLaterality: L", ""},
        {"magnet 15000", {{0x00180087, "DS:15000"}}, "\nMagnet: 1.5 TL", ""},
        {"magnet 1500", {{0x00180087, "DS:1500"}}, "\nMagnet: 1.5 TL", ""},
        {"magnet 3", {{0x00180087, "DS:3"}}, "\nMagnet: 3.0 TL", ""},
        {"exposure 1000", {{0x00181150, "IS:1000"}}, "\nExposure time: 1000 msec", ""},
        {"exposure 1500", {{0x00181150, "IS:1500"}}, "\nExposure time: 1.5 sec", ""},
        {"spacing alone", {{0x00180050, "DS:0"}, {0x00180088, "DS:2.5"}}, "\nSlice space: 2.50 mm", "Slice thck"},
        {"spacing with thickness",
         {{0x00180050, "DS:1.25"}, {0x00180088, "DS:2.5"}},
         "\nSlice thck: 1.25 mm, spacing: 2.50 mm",
         "Slice space"},
        {"units 0", {{0x00186024, "US:0"}}, "", "Units"},
        {"units 13", {{0x00186024, "US:13"}}, "", "Units"},
        {"units 3", {{0x00186024, "US:3"}}, "\nUnits in X: cm", ""},
        {"contrast off", {{0x00180010, "LO:Off"}}, "", "Contrast"},
        {"mr times", {{0x00180080, "DS:500"}, {0x00180081, "DS:20"}, {0x00180091, "IS:4"}},
         "\nTR: 500.0 ms, TE: 20.0 ms, ET: 4", ""},
        {"bits", {{0x00280101, "US:12"}}, "\nbit depth: 12", ""},
        {"time and date", {{0x00080033, "TM:101500"}, {0x00080023, "DA:20240105"}}, "Img. time: ", ""},
    };
    for (const AcquisitionCase& c : cases) {
        // A new data set for each row, so no element carries over from the row before.
        DICOMObject ds;
        for (const auto& [tag, typed] : c.elements) {
            // "DS:2.5" splits into the type "DS" and, past the colon at index 2, the value "2.5".
            const std::string vr = typed.substr(0, 2), value = typed.substr(3);
            // The tag holds the group in its high half: 0x00181150 gives group 0x0018 and element
            // 0x1150.
            const auto g = static_cast<std::uint16_t>(tag >> 16), e = static_cast<std::uint16_t>(tag & 0xFFFF);
            if (vr == "US") PushUShort(ds, g, e, static_cast<std::uint16_t>(std::stoi(value)));
            else PushText(ds, g, e, vr.c_str(), value);
        }
        const std::string text = Build(ds, false).corner[1];
        // An empty string means there is nothing to check; searching for it would match any text.
        if (*c.expected) {
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
        }
        if (*c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name << ": " << text;
        }
    }
}

// Covers a stated ratio, a lossy flag without one, which counts as 2.0, and a lossless flag, which
// gives 1.0.
TEST_F(ImageInfoTextTest, LossyImagesReportTheirRatio) {
    DICOMObject stated;
    PushText(stated, 0x0028, 0x2110, "CS", "01");
    PushText(stated, 0x0028, 0x2112, "DS", "7.5");
    Texts t = Build(stated, false);
    EXPECT_NE(t.corner[1].find("\nLossy (7.5:1)"), std::string::npos) << t.corner[1];
    EXPECT_DOUBLE_EQ(t.ratio, 7.5);

    DICOMObject unstated;
    PushText(unstated, 0x0028, 0x2110, "CS", "01");
    t = Build(unstated, false);
    EXPECT_NE(t.corner[1].find("\nLossy"), std::string::npos);
    // "\nLossy" alone would also match a line with a ratio, so the missing bracket is checked
    // separately.
    EXPECT_EQ(t.corner[1].find("Lossy ("), std::string::npos);
    EXPECT_DOUBLE_EQ(t.ratio, 2.0);

    DICOMObject lossless;
    PushText(lossless, 0x0028, 0x2110, "CS", "00");
    t = Build(lossless, false);
    EXPECT_DOUBLE_EQ(t.ratio, 1.0);
    // Without an image nothing is said about compression.
    EXPECT_EQ(Build(stated, false, false).corner[1].find("Lossy"), std::string::npos);
}

// The modality CR selects the <CR> list, and "@" in a template line is replaced by the value of
// the element its tag names.
TEST_F(ImageInfoTextTest, TemplateListsFeedTheLastTwoCorners) {
    DICOMObject ds;
    PushText(ds, 0x0008, 0x0060, "CS", "CR");
    PushText(ds, 0x0018, 0x0015, "CS", "PELVIS");
    PushText(ds, 0x0018, 0x1030, "LO", "DOG_THORAX");
    ws::XML templates;
    ASSERT_TRUE(templates.Parse("<CR><LB><00180015>Part: @</00180015></LB><RB><00181030>Prot: @</00181030></RB></CR>"));
    ws::XML overlay;
    ASSERT_TRUE(ds.FillCornerTexts(overlay, templates));
    std::array<std::string, 4> texts;
    std::array<std::string, 4> labels;
    ws::BuildImageInfoText(ds, nullptr, texts, &labels, overlay, false);
    // RB feeds corner 2 and LB corner 3. These lines end with "\n", whereas those of the first two
    // corners begin with it.
    EXPECT_EQ(texts[2], "Prot: DOG_THORAX\n");
    EXPECT_EQ(texts[3], "Part: PELVIS\n");
    // Reading the lists must leave the overlay's cursor back at the root.
    EXPECT_EQ(overlay.Current(), &overlay.Root());
    EXPECT_NE(texts[0].find("\nBody Part: PELVIS"), std::string::npos);
}

// Uses no fixture, because it needs to start without a table and installs one itself halfway
// through.
TEST(ImageInfoTextLabels, WithoutAnInstalledTableLabelsAreEmpty) {
    ws::SetInfoTextLabels(nullptr);
    EXPECT_EQ(ws::InfoTextLabel(ws::infotext_ids::kBorn), "");
    ws::SetInfoTextLabels(&Labels);
    EXPECT_EQ(ws::InfoTextLabel(ws::infotext_ids::kBorn), "Born");
    // This id is missing from Labels, so the null it returns must come out as an empty label.
    EXPECT_EQ(ws::InfoTextLabel(ws::infotext_ids::kScanOption), "");
    ws::SetInfoTextLabels(nullptr);
}

}  // namespace
