// "DICOM Information": the element list of a file, line by line as dcmdump
// lists the same file.

#include "acq/dicomdialogs/CDicomInfo.h"
#include "acq/dicomkit/LDicomDS.h"
#include "dicom_peers/PeerProcess.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace dicomdialogs;
using dicomkit::LDicomDS;
using dicomkit::Tag;

namespace {

// A small CR file with a sequence of two items, one holding a sequence of
// its own (an icon image with pixel data).
std::filesystem::path WriteFile(const std::filesystem::path& folder) {
    namespace vr = dicomkit::vr;
    LDicomDS ds;
    // Inserts an element under the given parent and sets its text in one step. A null parent puts
    // the element at the top level of the data set; an item as parent nests it.
    auto text = [&](dicomkit::pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t code, const std::string& value) {
        ds.SetStringValue(ds.InsertElement(parent, tag, code), value);
    };
    text(nullptr, Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    text(nullptr, Tag(0x0008, 0x0018), vr::UI, "1.2.826.0.1.3680043.10.543.1.77");
    text(nullptr, Tag(0x0010, 0x0010), vr::PN, "Hansen^Rex");
    text(nullptr, Tag(0x0010, 0x0020), vr::LO, "VET-0042");
    const auto sources = ds.InsertElement(nullptr, Tag(0x0008, 0x2112), vr::SQ);
    for (const char* uid : {"1.2.3.1", "1.2.3.2"}) {
        const auto item = ds.InsertElement(sources, dicomkit::kTagItem, 0);
        text(item, Tag(0x0008, 0x1150), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
        text(item, Tag(0x0008, 0x1155), vr::UI, uid);
    }
    // The inner call inserts the icon sequence at top level and the outer one puts a single item
    // into it, so icon is the item that takes the nested elements.
    const auto icon = ds.InsertElement(ds.InsertElement(nullptr, Tag(0x0088, 0x0200), vr::SQ), dicomkit::kTagItem, 0);
    ds.SetShortValue(ds.InsertElement(icon, Tag(0x0028, 0x0010), vr::US), std::vector<std::uint16_t>{2});
    ds.SetShortValue(ds.InsertElement(icon, dicomkit::kTagPixelData, vr::OW), std::vector<std::uint16_t>{1, 2, 3, 4});
    const std::vector<std::uint16_t> pixels(16, 7);
    // 4 × 4 pixels of 16 bits are 16 values of two bytes, so the size handed over is 32 bytes.
    ds.InsertImage({4, 4, 16, pixels.data(), pixels.size() * 2}, "MONOCHROME2");
    const auto path = folder / "tags.dcm";
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the file is
    // missing, the caller's ASSERT on LoadDS ends the test.
    EXPECT_EQ(ds.SaveDS(path), dicomkit::kSuccess);
    return path;
}

TEST(DicomInfo, OneLinePerElementItemsAfterTheirSequenceAndNoPixelData) {
    screenshots::EnsureApplication();
    testing_support::TempFolder folder("dicominfo");
    const auto path = WriteFile(folder.Path());
    LDicomDS ds;
    ASSERT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
    const std::vector<std::string> lines = DicomTagLines(ds);

    // dcmdump's elements and items of the same file, but for Pixel Data and
    // the delimiters it prints.
    const auto dump = dicom_peers::RunTool({"dcmdump", "-q", path.string()});
    ASSERT_EQ(dump.status, 0) << dump.output;
    std::istringstream in(dump.output);
    std::vector<std::string> tags;
    for (std::string line; std::getline(in, line);) {
        // dcmdump indents nested elements, so leading blanks go first. On a line of blanks only,
        // find_first_not_of gives npos and the whole line is erased.
        line.erase(0, line.find_first_not_of(' '));
        // rfind(x, 0) == 0 means "starts with x". What does not start with a bracket is no element
        // line; fffe,e00d and fffe,e0dd are the item and sequence delimiters.
        if (line.rfind("(", 0) != 0 || line.rfind("(7fe0,0010)", 0) == 0 || line.rfind("(fffe,e00d)", 0) == 0 ||
            line.rfind("(fffe,e0dd)", 0) == 0)
            continue;
        // "(0008,2112)" becomes "0008:2112": four characters from position 1, then four from
        // position 6, past the comma.
        std::string tag = line.substr(1, 4) + ":" + line.substr(6, 4);
        // dcmdump writes hex digits in lower case and the dialog's lines in upper case, so
        // "fffe:e000" must become "FFFE:E000" before the two can match.
        std::transform(tag.begin(), tag.end(), tag.begin(), ::toupper);
        tags.push_back(tag);
    }
    // The loop below indexes both lists with one counter, so unequal sizes have to stop the test
    // here.
    ASSERT_EQ(lines.size(), tags.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 9), tags[i]) << lines[i];

    // Gives the first line with this beginning, or end() if there is none.
    auto at = [&](const std::string& begin) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(begin, 0) == 0; });
    };
    ASSERT_NE(at("0010:0010 - "), lines.end());
    EXPECT_EQ(*at("0010:0010 - "), "0010:0010 - PatientName - Hansen^Rex");
    EXPECT_EQ(*at("0002:0010 - "), "0002:0010 - TransferSyntaxUID - 1.2.840.10008.1.2.1");
    const auto sequence = at("0008:2112 - ");
    ASSERT_NE(sequence, lines.end());
    EXPECT_EQ(*sequence, "0008:2112 - SourceImageSequence - ");
    // Counting from the sequence line: 1 is the first item, 2 and 3 its two UIDs, 4 the second
    // item, 5 and 6 its UIDs. Index 6 therefore only fits if the first item's elements come before
    // the second item.
    EXPECT_EQ(sequence[1], "FFFE:E000 - Item - ");
    EXPECT_EQ(sequence[3], "0008:1155 - ReferencedSOPInstanceUID - 1.2.3.1");
    EXPECT_EQ(sequence[6], "0008:1155 - ReferencedSOPInstanceUID - 1.2.3.2");
    // Holds for the image's pixel data and for the icon's nested one, since the search runs over
    // the whole list.
    EXPECT_EQ(at("7FE0:0010"), lines.end());

    CDicomInfo dialog;
    for (const std::string& line : lines) dialog.AddLine(line);
    EXPECT_EQ(dialog.Text().substr(0, lines[0].size() + 2), lines[0] + "\r\n");
    dialog.show();
    // The line break after the last line opens one more, empty block, hence the + 1.
    EXPECT_EQ(dialog.TextBox()->document()->blockCount(), int(lines.size()) + 1);
    screenshots::Save(dialog, "dicom_information", QSize(640, 420));
}

}  // namespace
