// The Part-10 reader: a file from a disk, a DICOMDIR medium or a peer, read
// from memory whole and header-only, and from a file, as the workstation
// opens them; and the bare data-set decoder in each of the coder's syntaxes
// (what arrives inside P-DATA).

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DicomDictionary.h"
#include "TempInput.h"
#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input is the file, so that real files are valid seeds; its
    // last byte picks the way it is read.
    if (size == 0) return 0;
    const std::uint8_t mode = data[size - 1];
    const std::uint8_t* bytes = data;
    const std::size_t count = size;
    switch (mode % 4) {
        case 0: {
            ws::DICOMDataObject dataSet;
            dataSet.LoadFromMemory(bytes, count, false);
            break;
        }
        case 1: {
            ws::DICOMDataObject dataSet;
            dataSet.LoadFromMemory(bytes, count, true);
            break;
        }
        case 2: {
            const auto path = fuzzsupport::WriteInput(bytes, count, "input.dcm");
            ws::DICOMDataObject dataSet;
            dataSet.LoadFile(path.c_str(), (mode >> 2) & 1);
            break;
        }
        default: {
            // The buffer owns a copy: it frees what it was given.
            auto* copy = static_cast<std::uint8_t*>(std::malloc(count + 1));
            if (count) std::memcpy(copy, bytes, count);
            ws::MemoryBuffer in(copy, count, true, ws::kLittleEndian);
            ws::DICOMCoder coder;
            ws::DICOMDataObject dataSet;
            coder.ReadDataSet(in, &dataSet, 100 + (mode >> 2) % 3, false, false);
            break;
        }
    }
    return 0;
}
