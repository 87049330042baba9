// The head of a listed file (at most 11 132 bytes, read locally or by an FTP
// byte range) from which the file-tree archive takes the file's keys.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DicomDictionary.h"
#include "ws/sources/DICOMFTP.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > ws::kMaxHeadBytes) size = ws::kMaxHeadBytes;
    std::vector<std::uint8_t> head(data, data + size);
    ws::DICOMRecord keys;
    ws::KeysFromFileHead(head, keys);
    return 0;
}
