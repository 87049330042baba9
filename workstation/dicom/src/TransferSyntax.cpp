/*
 * Reads and writes the transfer syntax item and translates its UID into the encoding code, the
 * codec with its quality, and the element coding. Each translation compares the name with known
 * UIDs, exact matches before prefixes, so the order of the tests decides the result.
 */
#include "dicom/TransferSyntax.h"

#include "ItemIO.h"
#include "dicom/Buffer.h"

namespace ws {

namespace {
// Codec numbers of the codec dispatch.
constexpr int kCodecNone = -1;
constexpr int kCodecJPEGLS = 1;
constexpr int kCodecRLE = 2;
constexpr int kCodecJPEG = 3;
constexpr int kCodecJPEG2000 = 4;
constexpr int kCodecZip = 6;
// Quality codes beside lossless.
constexpr int kQualityNearLossless = 201;
constexpr int kQualityLossy = 202;
}  // namespace

bool TransferSyntax::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!itemio::ReadItemHeader(in, reserved, length)) return false;
    bool ok = itemio::ReadText(in, length, name);
    // Uses the same 4-byte header as WireSize: the 17 characters of the implicit little endian UID
    // give 21. The count stays 0 when the header cannot be read.
    bytesRead = 4u + length;
    return ok && !in.InputFailed();
}

void TransferSyntax::Write(Buffer& out) const { itemio::WriteTextItem(out, itemType, name); }

// The JPEG-LS and JPEG 2000 UIDs also begin with the JPEG family prefix, so they must be tested
// before it; otherwise they would all get 34. Explicit little endian has no test of its own and
// ends at 8, below the uncompressed limit of 10.
int TransferSyntax::GetEncodingCode() const {
    if (name.Equals(uid::kExplicitBig)) return 0;
    if (name.Equals(uid::kImplicitLittle)) return kEncodingUncompressed;
    if (name.Equals(uid::kRLE)) return 20;
    if (name.Equals(uid::kJPEGLSLossless)) return 22;
    if (name.Equals(uid::kJPEG2000Lossless)) return 24;
    if (name.Equals(uid::kDeflate)) return 26;
    if (name.Equals(uid::kJPEGLSNearLossless)) return 30;
    if (name.Equals(uid::kJPEG2000)) return 32;
    if (name.StartsWith(uid::kJPEGFamily)) return 34;
    return 8;
}

void TransferSyntax::GetCodec(int& codec, int& quality) const {
    struct Row {
        const char* uid;
        int codec, quality;
    };
    static constexpr Row kRows[] = {
        {uid::kJPEGLSLossless, kCodecJPEGLS, kQualityLossless},
        {uid::kJPEGLSNearLossless, kCodecJPEGLS, kQualityNearLossless},
        {uid::kJPEG2000Lossless, kCodecJPEG2000, kQualityLossless},
        {uid::kJPEG2000, kCodecJPEG2000, kQualityLossy},
        {uid::kRLE, kCodecRLE, kQualityLossless},
        {uid::kDeflate, kCodecZip, kQualityLossless}};
    for (const Row& row : kRows) {
        if (name.Equals(row.uid)) {
            codec = row.codec, quality = row.quality;
            return;
        }
    }
    if (name.StartsWith(uid::kJPEGFamily)) {
        codec = kCodecJPEG, quality = kQualityLossy;
        return;
    }
    codec = kCodecNone, quality = 0;
}

// Quality 100 and the code 200 both select the lossless UID, so codec 1 with quality 90 becomes
// JPEG-LS near-lossless. RLE and deflate ignore the quality.
void TransferSyntax::SetForCodec(int codec, int quality) {
    bool lossless = quality == 100 || quality == kQualityLossless;
    switch (codec) {
        case kCodecJPEGLS: name.Set(lossless ? uid::kJPEGLSLossless : uid::kJPEGLSNearLossless); break;
        case kCodecRLE: name.Set(uid::kRLE); break;
        case kCodecJPEG2000: name.Set(lossless ? uid::kJPEG2000Lossless : uid::kJPEG2000); break;
        case kCodecZip: name.Set(uid::kDeflate); break;
        default: name.Set(uid::kJPEGBaseline); break;
    }
}

int TransferSyntax::GetCoding() const {
    if (name.Equals(uid::kImplicitLittle)) return kCodingImplicitLittle;
    if (name.Equals(uid::kExplicitBig)) return kCodingExplicitBig;
    // Compressed syntaxes share this root and so are coded as explicit little endian. Explicit big
    // endian shares it too, which is why it is tested first.
    if (name.StartsWith(uid::kTransferSyntaxRoot)) return kCodingExplicitLittle;
    return kCodingUnknown;
}

int ByteOrderOfCoding(int coding) {
    return coding == kCodingImplicitLittle || coding == kCodingExplicitLittle ? kLittleEndian
                                                                              : kBigEndian;
}

}  // namespace ws
