// DICOMDIR media, both ways: the reader of a medium's DICOMDIR (its records
// walked by their offsets, the file IDs they name), and the writer's reader
// of a file of an export folder (its directory records' keys and
// references).

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TempInput.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomkit/LDicomDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path medium = [] {
        // The writer's own work folder comes from the temporary folder: keep
        // it in memory too, or every input waits on the disk's journal for
        // its folder's creation and removal (seconds on a busy disk).
        setenv("TMPDIR", fuzzsupport::InputFolder().c_str(), 1);
        std::filesystem::path folder = fuzzsupport::InputFolder() / "medium";
        std::filesystem::create_directories(folder / "IMAGES");
        return folder;
    }();
    const std::filesystem::path read = fuzzsupport::WriteInput(data, size, "medium/DICOMDIR");
    std::vector<dicomfiles::MediaPatient> patients;
    dicomfiles::CLeadToolsUtil({}, {}).LoadDicomDir(read, patients);

    const std::filesystem::path input = fuzzsupport::WriteInput(data, size, "medium/IMAGES/0000ABCD.dcm");
    dicomkit::LDicomDir directory(medium, "2.25.1");
    if (directory.InsertDicomFile(input) == dicomkit::kSuccess) directory.SaveDicomDir();
    return 0;
}
