/*
 * Builds DICOM files by handing dump text to dump2dcm, and reads files back as dcmdump text. The
 * image, directory and free-form writers all end in Convert, which owns the intermediate text file
 * and the tool call. A directory takes two conversions: WriteDicomDir turns a flat list into next
 * and child indices, WriteLinkedDicomDir writes the file with zero offsets, ItemOffsets finds
 * where the items landed, and DicomDirDump repeats the text with those offsets. CtSliceDump only
 * returns text, which a caller can pass to WriteFromDump.
 */
#include "dicom_files/DicomFixtures.h"

#include "dicom_peers/PeerProcess.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fixtures {

namespace {

bool Convert(const std::string& dump, const std::filesystem::path& path, std::string* error) {
    std::filesystem::path text = path;
    text += ".dump";
    // The temporary stream closes at the end of this statement, so the text is fully on disk
    // before the tool reads it.
    std::ofstream(text) << dump;
    // Lines as long as the longest one (dump2dcm's own limit is 4096).
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < dump.size(); start = end + 1) {
        end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        longest = std::max(longest, end - start);
    }
    // The limit is only ever raised: a longest line of 100 characters keeps 4096, one of 5000 asks
    // for 5002.
    dicom_peers::ToolResult result = dicom_peers::RunTool(
        {"dump2dcm", "+l", std::to_string(std::max<std::size_t>(longest + 2, 4096)), text.string(), path.string()});
    // Removed before the status is looked at, so a failed conversion leaves no text file behind
    // either.
    std::filesystem::remove(text);
    if (result.status != 0 && error)
        *error = result.output;
    return result.status == 0;
}

}  // namespace

std::string CtSliceDump(const std::string& study, const std::string& series, int number) {
    const std::string sop = series + "." + std::to_string(number);
    std::string pixels;
    // Sixteen values for 4 x 4 pixels, joined by backslashes. Slice 1 runs 1001, 1017 and so on to
    // 1241, and slice 2 is one higher in each pixel, so slices can be told apart by content. The
    // values must stay below 4096 to fit the 12 stored bits, which holds for slice numbers up to
    // 2855.
    for (int i = 0; i < 16; ++i) pixels += (i ? "\\" : "") + std::to_string(1000 + 16 * i + number);
    // The slice number also sets the position, two units apart along z: slice 3 lies at -2\-2\6.
    // The frame of reference is the study UID plus ".9", so slices of one study share it.
    return "(0002,0001) OB 00\\01\n(0002,0002) UI =CTImageStorage\n(0002,0003) UI [" + sop +
           "]\n(0002,0010) UI =LittleEndianExplicit\n(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n"
           "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" + sop +
           "]\n(0008,0020) DA [20240506]\n(0008,0030) TM [093005]\n(0008,0050) SH [A100]\n"
           "(0008,0060) CS [CT]\n(0008,0070) LO [NORVIK]\n(0008,0090) PN [Vet^Ann]\n(0010,0010) PN [Doe^Rex]\n"
           "(0010,0020) LO [P1]\n(0010,0030) DA [20140315]\n(0010,0040) CS [M]\n(0018,0050) DS [2.5]\n"
           "(0018,0060) DS [120]\n(0018,5100) CS [HFS]\n(0020,000d) UI [" + study + "]\n(0020,000e) UI [" +
           series + "]\n(0020,0010) SH [S1]\n(0020,0011) IS [2]\n(0020,0012) IS [1]\n(0020,0013) IS [" +
           std::to_string(number) + "]\n(0020,0020) CS [L\\P]\n(0020,0032) DS [-2\\-2\\" +
           std::to_string(number * 2) + "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI [" + study +
           ".9]\n(0020,0060) CS []\n(0020,1040) LO []\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
           "(0028,0010) US 4\n(0028,0011) US 4\n(0028,0030) DS [1\\1]\n(0028,0100) US 16\n(0028,0101) US 12\n"
           "(0028,0102) US 11\n(0028,0103) US 0\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(7fe0,0010) US " +
           pixels + "\n";
}

bool WriteImage(const std::filesystem::path& path, const ImageFields& f, std::string* error) {
    std::ostringstream dump;
    // An empty field still gives an element, with an empty value; only the view position is left
    // out altogether when empty. The pixel data are four 16-bit words for the 2 x 2 image.
    dump << "(0002,0001) OB 00\\01\n"
         << "(0002,0002) UI =ComputedRadiographyImageStorage\n"
         << "(0002,0003) UI [" << f.sopUid << "]\n"
         << "(0002,0010) UI =LittleEndianExplicit\n"
         << "(0008,0016) UI =ComputedRadiographyImageStorage\n"
         << "(0008,0018) UI [" << f.sopUid << "]\n"
         << "(0008,0020) DA [" << f.studyDate << "]\n"
         << "(0008,0030) TM [093005]\n"
         << "(0008,0050) SH [" << f.accession << "]\n"
         << "(0008,0060) CS [CR]\n"
         << "(0008,1030) LO [Thorax]\n"
         << "(0010,0010) PN [" << f.patientName << "]\n"
         << "(0010,0020) LO [" << f.patientId << "]\n"
         << "(0010,0030) DA [" << f.birthDate << "]\n"
         << "(0010,0040) CS [" << f.sex << "]\n"
         << "(0018,1030) LO [" << f.protocol << "]\n"
         << (f.viewPosition.empty() ? std::string() : "(0018,5101) CS [" + f.viewPosition + "]\n")
         << "(0020,000d) UI [" << f.studyUid << "]\n"
         << "(0020,000e) UI [" << f.seriesUid << "]\n"
         << "(0020,0010) SH [S1]\n"
         << "(0020,0011) IS [" << f.seriesNumber << "]\n"
         << "(0028,0002) US 1\n"
         << "(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0010) US 2\n"
         << "(0028,0011) US 2\n"
         << "(0028,0100) US 16\n"
         << "(0028,0101) US 12\n"
         << "(0028,0102) US 11\n"
         << "(0028,0103) US 0\n"
         << "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
    return Convert(dump.str(), path, error);
}

namespace {

std::string DicomDirDump(const std::vector<DirRecord>& records, int first, const std::vector<std::uint32_t>& offsets) {
    // Offset 0 stands for "no record", so an index of -1 becomes 0. Other indices must lie within
    // the list, as they are not checked.
    auto offset = [&](int index) { return index < 0 ? 0u : offsets[static_cast<std::size_t>(index)]; };
    // The last record of the root level (a loop of offsets has none: then
    // the one the walk stops at).
    int last = first;
    // The step count bounds the walk when the links form a loop. With two records linked 0 to 1
    // and 1 to 0, starting at 0, it goes to 1, back to 0 and stops there.
    for (std::size_t steps = 0; last >= 0 && steps < records.size(); ++steps) {
        const int next = records[static_cast<std::size_t>(last)].next;
        if (next < 0) break;
        last = next;
    }
    std::ostringstream dump;
    dump << "(0002,0001) OB 00\\01\n"
         << "(0002,0002) UI =MediaStorageDirectoryStorage\n"
         << "(0002,0003) UI [1.2.826.0.1.3680043.1.999]\n"
         << "(0002,0010) UI =LittleEndianExplicit\n"
         << "(0004,1130) CS [TEST]\n"
         << "(0004,1200) up " << offset(first) << "\n"
         << "(0004,1202) up " << offset(last) << "\n"
         << "(0004,1212) US 0\n"
         << "(0004,1220) SQ (Sequence with explicit length)\n";
    for (const DirRecord& record : records) {
        dump << "(fffe,e000) na (Item with explicit length)\n"
             << "(0004,1400) up " << offset(record.next) << "\n"
             << "(0004,1410) US 65535\n"
             << "(0004,1420) up " << offset(record.child) << "\n";
        for (const std::string& line : record.lines)
            dump << line << "\n";
        dump << "(fffe,e00d) na (ItemDelimitationItem)\n";
    }
    dump << "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    return dump.str();
}

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
    // Each byte passes through an unsigned type first, or a value of 0x80 and above could be
    // sign-extended and spoil the higher bits. The bytes FE FF 00 E0 give 0xE000FFFE. The caller
    // must make sure that four bytes remain.
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// Where dump2dcm put each record item: after the header of (0004,1220),
// items of explicit length one after the other.
std::vector<std::uint32_t> ItemOffsets(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the text contains zero bytes, at the first of which a plain
    // literal would end.
    const std::string header("\x04\x00\x20\x12SQ\x00\x00", 8);
    std::size_t at = bytes.find(header);
    if (at == std::string::npos) return {};
    // Skips the whole sequence header: four bytes of tag, two of VR, two reserved and four of
    // length.
    at += 12;
    std::vector<std::uint32_t> offsets;
    // Stops early at the end of the file or at anything but an item tag, so the list may come back
    // shorter than count.
    while (offsets.size() < count && at + 8 <= bytes.size() && Little32(bytes, at) == 0xE000FFFE) {
        offsets.push_back(std::uint32_t(at));
        // The length excludes the item's own 8-byte header: an item at 400 with length 100 puts
        // the next one at 508.
        at += 8 + Little32(bytes, at + 4);
    }
    return offsets;
}

}  // namespace

bool WriteLinkedDicomDir(const std::filesystem::path& path, const std::vector<DirRecord>& records, int first) {
    // The offsets are values of fixed size: a first pass with zeros puts
    // the items where the second, with the offsets, leaves them.
    std::vector<std::uint32_t> offsets(records.size(), 0);
    if (!Convert(DicomDirDump(records, first, offsets), path, nullptr)) return false;
    offsets = ItemOffsets(path, records.size());
    // DicomDirDump looks up an offset by record index, so a short list would be read past its end.
    if (offsets.size() != records.size()) return false;
    // The items are located again after the second pass, since the offsets just written are right
    // only if nothing moved.
    return Convert(DicomDirDump(records, first, offsets), path, nullptr) &&
           ItemOffsets(path, records.size()) == offsets;
}

bool WriteDicomDir(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& records) {
    // Each record's level by its type; it hangs below the last record of
    // the level above, or after the last one of its own level.
    auto level = [](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            if (line.rfind("(0004,1430)", 0) == 0)
                for (int depth = 0; const char* type : {"[PATIENT]", "[STUDY]", "[SERIES]", "[IMAGE]"}) {
                    if (line.find(type) != std::string::npos) return depth;
                    ++depth;
                }
        // A record without a type line, or with a type not listed above, counts as root level.
        return 0;
    };
    std::vector<DirRecord> linked;
    int first = -1;
    // Index of the latest record seen at each depth, -1 while there is none.
    int lastAt[4] = {-1, -1, -1, -1};
    for (const auto& lines : records) {
        // A record follows the last one of its own level only if that one came after the latest
        // parent; otherwise it becomes the parent's first child. For PATIENT 0, STUDY 1, STUDY 2,
        // PATIENT 3, STUDY 4, record 2 becomes the next of 1, but 4 becomes the child of 3,
        // because 2 is older than 3. If neither a sibling nor a parent exists, the record is
        // written but nothing points to it.
        const int depth = level(lines);
        const int index = int(linked.size());
        linked.push_back({lines});
        if (lastAt[depth] >= 0 && (depth == 0 || lastAt[depth] > lastAt[depth - 1]))
            linked[std::size_t(lastAt[depth])].next = index;
        else if (depth == 0)
            first = index;
        else if (lastAt[depth - 1] >= 0)
            linked[std::size_t(lastAt[depth - 1])].child = index;
        lastAt[depth] = index;
    }
    return WriteLinkedDicomDir(path, linked, first);
}

bool WriteFromDump(const std::filesystem::path& path, const std::string& dump, std::string* error) {
    return Convert(dump, path, error);
}

std::string Dump(const std::filesystem::path& path) {
    dicom_peers::ToolResult result = dicom_peers::RunTool({"dcmdump", path.string()});
    return result.status == 0 ? result.output : std::string();
}

std::string DataSetDump(const std::filesystem::path& path) {
    std::string all = Dump(path);
    size_t start = all.find("# Dicom-Data-Set");
    // A failed dump has no such heading and also ends up empty, so two unreadable files compare
    // equal; a test comparing files must check for empty text too.
    return start == std::string::npos ? std::string() : all.substr(start);
}

}  // namespace fixtures
