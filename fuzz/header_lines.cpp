// The DICOM header dialog splits the lines a data set is shown as into its
// five columns and builds the clipboard table from them. The input is
// taken twice: as text lines of any shape, and, when it reads as a DICOM
// file, as the lines of its dump. Every field must be trimmed, the shading
// only 0 or 1, and the table one "\r\n"-ended row per line plus the header
// rows.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/DicomDictionary.h"
#include "support/TempInput.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/panels/HeaderLine.h"

namespace {

struct Table {
    ws::GroupShading shading;
    std::vector<std::vector<std::string>> rows;

    void Add(const std::string& line) {
        ws::HeaderFields f;
        if (!ws::SplitHeaderLine(line, f)) return;
        for (const std::string* field : {&f.tag, &f.length, &f.vr, &f.value, &f.description}) {
            if (*field != ws::TrimText(*field)) std::abort();
            if (field->size() > line.size()) std::abort();
        }
        if (f.vr.size() > 2) std::abort();
        const int shade = shading.Next(f.tag);
        if (shade != 0 && shade != 1) std::abort();
        rows.push_back({f.tag, f.length, f.vr, f.value, f.description});
    }

    void Check() const {
        const std::string text =
            ws::FormatHeaderTable({"Element Tag", "Length", "VR", "Value", "Description"}, rows);
        std::size_t ends = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++ends;
        if (ends != rows.size() + 2) std::abort();
        if (text.size() < 4 || text.compare(text.size() - 2, 2, "\r\n") != 0) std::abort();
    }
};

class Dump : public ws::DICOMView {
public:
    explicit Dump(Table& table) : table_(table) {
        static const ws::RTC* names = new ws::RTC(true, WS_FUZZ_DICTIONARY);
        SetDictionary(names);
    }
    void ShowLine(const char* text) override { table_.Add(text ? text : ""); }

private:
    Table& table_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Table lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.Add(text.substr(start, end - start));
        start = end + 1;
    }
    lines.Check();

    Table dumped;
    Dump dump(dumped);
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "header.dcm");
    if (dump.ShowFile(path.c_str())) dumped.Check();
    return 0;
}
