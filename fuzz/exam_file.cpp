// The controller's exam definition file ("Tessaro.exm"): length field, CRC-32
// and the exam lines with their enhancement parameters, as the controller
// reads it when a client first asks for the exam types.

#include <cstdint>
#include <string>
#include <vector>

#include "TempInput.h"
#include "exams/CExamList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "Tessaro.exm");
    exams::CExamList list;
    if (list.LoadExamFile(path) == exams::kExamsOk) {
        std::vector<std::string> names;
        list.GetExamTypes(path.parent_path(), names);
        for (const std::string& name : names) {
            list.GetExamSpeedClass(name);
            list.GetExamParams(name);
        }
    }
    return 0;
}
