// HTML templates of the web side: a page template, and the files its
// includes choose, filled from a document of request values. The input is
// the template, then (after a zero byte) the per-value include file, then
// (after another) the default include file.

#include <cstdint>
#include <string>
#include <string_view>

#include "TempInput.h"
#include "ws/foundation/XML.h"

namespace {

std::string_view NextPart(std::string_view& rest) {
    std::size_t end = rest.find('\0');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

void Write(std::string_view part, const char* name) {
    fuzzsupport::WriteInput(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    Write(NextPart(rest), "Page_tmpl.html");
    Write(NextPart(rest), "Row_study.html");
    Write(NextPart(rest), "Row_default.html");
    ws::XML xml;
    xml.SetValue("ProgramID", "Page");
    xml.SetValue("Row", "study");
    xml.SetValue("Name", "Smith & <Jones>");
    xml.SetValue("Path", "../Row");
    xml.FillHTMLTemplate(fuzzsupport::InputFolder());
    return 0;
}
