/*
 * Compresses, decompresses and compares the pixel data of DICOM files. RunCodecCommand hands the
 * arguments to one of three commands, which return 0 for success, 1 for a failure or for differing
 * pixels, and 2 for wrong usage. Compress and Decompress load a data set, recode its pixels in
 * memory and save it under the output path; for ZIP the file's raw bytes pass through ImageCodec
 * instead, and the data set plays no part in the output. PixelsEqual decodes both files to sample
 * values and compares them one by one. The helpers print the cause of a failure themselves, so
 * their callers just return.
 */
#include "CodecCommands.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/SampleValues.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace ws;

namespace wsdcm {

namespace {

struct SyntaxName {
    const char* name;
    const char* uid;
};
// Names are matched whole and case-sensitively. A name missing here is passed on as a UID, so a
// misspelt one fails in CompressPixelData and not during argument parsing.
constexpr SyntaxName kSyntaxNames[] = {
    {"rle", uid::kRLE},
    {"jpegls", uid::kJPEGLSLossless},
    {"jpegls-near", uid::kJPEGLSNearLossless},
    {"jpeg-lossless", uid::kJPEGLossless},
    {"jpeg-sv1", uid::kJPEGLosslessSV1},
    {"jpeg-baseline", uid::kJPEGBaseline},
    {"jpeg2000", uid::kJPEG2000Lossless},
    {"jpeg2000-lossy", uid::kJPEG2000},
};

// `compress zip`: the whole file as entry "t" of a ZIP archive, as the
// C-STORE requestor sends a data set; `decompress` knows it by its header.
constexpr const char* kZipName = "zip";
// A file that starts with these four bytes is unpacked; anything else is loaded as DICOM.
constexpr unsigned char kZipSignature[] = {'P', 'K', 3, 4};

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

// Leaves value untouched on failure, so an option keeps its default. The number must fill the
// text: "90" passes for 1 to 99, but "90x" leaves end at the "x" and fails. strtol clamps an
// overflowing number to the limits of long, which the range test then refuses.
bool ParseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// A file that cannot be opened puts the stream in the failed state without end of file, which is
// the reported case. An empty file is no error: it gives an empty vector and true.
bool ReadBytes(const char* path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in || in.eof()) return true;
    std::fprintf(stderr, "wsdcm: cannot read %s\n", path);
    return false;
}

bool WriteBytes(const char* path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a full disk may show up only here; testing the stream before
    // the close would miss it.
    out.close();
    if (out) return true;
    std::fprintf(stderr, "wsdcm: cannot write %s\n", path);
    return false;
}

// Frees a codec result on every return path. It calls std::free, so the pointer must come from
// malloc or be null, and the struct must not be copied, or the buffer would be freed twice.
struct Owned {
    std::uint8_t* bytes = nullptr;
    ~Owned() { std::free(bytes); }
};

int CompressZip(const char* in, const char* out) {
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(in, bytes)) return 1;
    DICOMDataObject ds;
    if (!Load(in, ds)) return 1;  // only DICOM files are packed
    // The codec takes this length as an int, so a file above 2147483647 bytes would lose its true
    // size in the cast below.
    if (bytes.size() > 0x7FFFFFFF) {
        std::fprintf(stderr, "wsdcm: %s is too large for the ZIP codec\n", in);
        return 1;
    }
    ImageCodec codec;
    // Goes in as the length of the file and comes back as the length of the archive, which
    // WriteBytes needs.
    std::size_t size = bytes.size();
    Owned zipped{codec.Compress(bytes.data(), static_cast<int>(bytes.size()), 1, 1, size, 100, false, kCodecZip)};
    if (!zipped.bytes) {
        std::fprintf(stderr, "wsdcm: cannot compress %s: %s\n", in, codec.Error().c_str());
        return 1;
    }
    return WriteBytes(out, zipped.bytes, size) ? 0 : 1;
}

int DecompressZip(const char* in, const std::vector<std::uint8_t>& bytes, const char* out) {
    ImageCodec codec;
    std::size_t size = bytes.size();
    Owned unpacked{codec.Decompress(bytes.data(), size, nullptr, kCodecZip, 0)};
    if (!unpacked.bytes) {
        std::fprintf(stderr, "wsdcm: cannot decompress %s: %s\n", in, codec.Error().c_str());
        return 1;
    }
    return WriteBytes(out, unpacked.bytes, size) ? 0 : 1;
}

int Compress(int argc, char** argv) {
    PixelCompression options;
    int i = 0;
    // Options come as name and value pairs ahead of the three plain arguments. For "--quality 80
    // jpeg-baseline a.dcm b.dcm" argc is 5, the loop stops at i = 2 and 5 - 2 = 3 passes the test
    // below. An option without a value ends the loop early and fails that count.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        const bool ok = std::strcmp(argv[i], "--near") == 0         ? ParseInt(argv[i + 1], 0, 255, options.near)
                        : std::strcmp(argv[i], "--interleave") == 0 ? ParseInt(argv[i + 1], 0, 2, options.interleave)
                        : std::strcmp(argv[i], "--quality") == 0    ? ParseInt(argv[i + 1], 1, 99, options.quality)
                                                                     : false;
        if (!ok) return 2;
    }
    if (argc - i != 3) return 2;
    if (std::strcmp(argv[i], kZipName) == 0) return CompressZip(argv[i + 1], argv[i + 2]);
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
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(argv[0], bytes)) return 1;
    // The size is tested first, since memcmp would read past the end of a file shorter than the
    // signature.
    if (bytes.size() >= sizeof kZipSignature && std::memcmp(bytes.data(), kZipSignature, sizeof kZipSignature) == 0)
        return DecompressZip(argv[0], bytes, argv[1]);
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
    // The loop below indexes both value lists with the same k, so the shapes must agree before a
    // sample is read.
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
        // Kept for differences within the tolerance too, so that an "equal" result still tells how
        // far apart the files are.
        worst = std::max(worst, d);
    }
    if (differing == 0) {
        std::printf("pixels equal (%zu samples, largest difference %ld)\n", a.values.size(), worst);
        return 0;
    }
    // Turns the flat index into a position, the samples lying frame by frame with the components
    // of a pixel side by side. With 2 rows, 4 columns and 3 components perFrame is 24; index 41 is
    // then frame 1, offset 17, pixel 5, so row 1, column 1, component 2.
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
