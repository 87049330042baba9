#include "CodecCommands.h"

#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

using namespace ws;

namespace wsdcm {

namespace {

struct SyntaxName {
    const char* name;
    const char* uid;
};
constexpr SyntaxName kSyntaxNames[] = {
    {"rle", uid::kRLE},
    {"jpegls", uid::kJPEGLSLossless},
    {"jpegls-near", uid::kJPEGLSNearLossless},
    {"jpeg-lossless", uid::kJPEGLossless},
    {"jpeg-sv1", uid::kJPEGLosslessSV1},
};

const char* SyntaxFromName(const char* name) {
    for (const SyntaxName& s : kSyntaxNames)
        if (std::strcmp(name, s.name) == 0) return s.uid;
    return name;  // a UID
}

bool Load(const char* path, DICOMDataObject& ds) {
    DICOMCoder coder;
    if (coder.ReadFile(path, &ds, false)) return true;
    std::fprintf(stderr, "wsdcm: cannot read %s as DICOM (coder error %d)\n", path, coder.errorCode);
    return false;
}

bool Save(const char* path, DICOMDataObject& ds) {
    DICOMCoder coder;
    if (coder.WriteFileInCoding(path, &ds, kCodingExplicitLittle)) return true;
    std::fprintf(stderr, "wsdcm: cannot write %s (coder error %d)\n", path, coder.errorCode);
    return false;
}

bool ParseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

int Compress(int argc, char** argv) {
    PixelCompression options;
    int i = 0;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        const bool ok = std::strcmp(argv[i], "--near") == 0         ? ParseInt(argv[i + 1], 0, 255, options.near)
                        : std::strcmp(argv[i], "--interleave") == 0 ? ParseInt(argv[i + 1], 0, 2, options.interleave)
                                                                     : false;
        if (!ok) return 2;
    }
    if (argc - i != 3) return 2;
    const char* syntax = SyntaxFromName(argv[i]);
    DICOMDataObject ds;
    if (!Load(argv[i + 1], ds)) return 1;
    CodecError error;
    if (!CompressPixelData(ds, syntax, options, &error)) {
        std::fprintf(stderr, "wsdcm: cannot compress %s: %s\n", argv[i + 1], error.c_str());
        return 1;
    }
    return Save(argv[i + 2], ds) ? 0 : 1;
}

int Decompress(int argc, char** argv) {
    if (argc != 2) return 2;
    DICOMDataObject ds;
    if (!Load(argv[0], ds)) return 1;
    CodecError error;
    if (!DecompressPixelData(ds, &error)) {
        std::fprintf(stderr, "wsdcm: cannot decompress %s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return Save(argv[1], ds) ? 0 : 1;
}

bool ReadSamples(const char* path, SampleValues& s) {
    DICOMDataObject ds;
    if (!Load(path, ds)) return false;
    CodecError error;
    if (ReadSampleValues(ds, s, &error)) return true;
    std::fprintf(stderr, "wsdcm: cannot read the samples of %s: %s\n", path, error.c_str());
    return false;
}

int PixelsEqual(int argc, char** argv) {
    int tolerance = 0, i = 0;
    if (argc == 4 && std::strcmp(argv[0], "--tolerance") == 0) {
        if (!ParseInt(argv[1], 0, 65535, tolerance)) return 2;
        i = 2;
    }
    if (argc - i != 2) return 2;
    SampleValues a, b;
    if (!ReadSamples(argv[i], a) || !ReadSamples(argv[i + 1], b)) return 1;
    if (a.rows != b.rows || a.columns != b.columns || a.frames != b.frames || a.components != b.components) {
        std::printf("pixels differ: %dx%dx%d (%d frames) against %dx%dx%d (%d frames)\n", a.columns, a.rows,
                    a.components, a.frames, b.columns, b.rows, b.components, b.frames);
        return 1;
    }
    std::size_t differing = 0, first = 0;
    long worst = 0;
    for (std::size_t k = 0; k < a.values.size(); ++k) {
        const long d = std::labs(static_cast<long>(a.values[k]) - b.values[k]);
        if (d > tolerance) {
            if (differing++ == 0) first = k;
        }
        worst = std::max(worst, d);
    }
    if (differing == 0) {
        std::printf("pixels equal (%zu samples, largest difference %ld)\n", a.values.size(), worst);
        return 0;
    }
    const std::size_t perFrame = static_cast<std::size_t>(a.rows) * a.columns * a.components;
    const std::size_t pixel = (first % perFrame) / a.components;
    std::printf("pixels differ: %zu samples beyond %d, largest difference %ld; first at frame %zu row %zu column %zu "
                "component %zu (%d against %d)\n",
                differing, tolerance, worst, first / perFrame, pixel / a.columns, pixel % a.columns,
                first % a.components, a.values[first], b.values[first]);
    return 1;
}

}  // namespace

int RunCodecCommand(const std::string& command, int argc, char** argv) {
    if (command == "compress") return Compress(argc, argv);
    if (command == "decompress") return Decompress(argc, argv);
    if (command == "pixeq") return PixelsEqual(argc, argv);
    return -1;
}

}  // namespace wsdcm
