/*
 * Turns a transfer syntax UID into the numbers used elsewhere: an encoding code, a codec with its
 * quality code, a dataset coding and a byte order. One function goes the other way, from codec and
 * quality to a UID. Everything works by comparing strings and keeps no state. A null UID matches
 * nothing, so it takes the fallback at the end of a lookup.
 */
#include "ws/dicomdata/TransferSyntaxUID.h"

#include "ws/dicomdata/Buffer.h"

#include <cstring>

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

bool Same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }
bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
}  // namespace

// The exact UIDs are tested before the family prefix, so that lossless JPEG 2000 gives 24 and is
// not swallowed by the general 34. Whatever matches nothing, null included, gives 8.
int EncodingCodeOfSyntax(const char* uid) {
    if (Same(uid, uid::kExplicitBig)) return 0;
    if (Same(uid, uid::kImplicitLittle)) return kEncodingUncompressed;
    if (Same(uid, uid::kRLE)) return 20;
    if (Same(uid, uid::kJPEGLSLossless)) return 22;
    if (Same(uid, uid::kJPEG2000Lossless)) return 24;
    if (Same(uid, uid::kDeflate)) return 26;
    if (Same(uid, uid::kJPEGLSNearLossless)) return 30;
    if (Same(uid, uid::kJPEG2000)) return 32;
    if (StartsWith(uid, uid::kJPEGFamily)) return 34;
    return 8;
}

void CodecOfSyntax(const char* uid, int& codec, int& quality) {
    // Exactly the syntaxes a codec writes or reads: any other one of the
    // JPEG family (video, high-throughput JPEG 2000, JPIP, ...) has no codec
    // here, and lossless JPEG is lossless.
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
        {uid::kDeflate, kCodecZip, kQualityLossless},
        {uid::kJPEGBaseline, kCodecJPEG, kQualityLossy},
        {uid::kJPEGExtended, kCodecJPEG, kQualityLossy},
        // The lossless JPEG processes: the JPEG codec, but never lossy.
        {uid::kJPEGLossless, kCodecJPEG, kQualityLossless},
        {uid::kJPEGLosslessSV1, kCodecJPEG, kQualityLossless}};
    for (const Row& row : kRows) {
        if (Same(uid, row.uid)) {
            codec = row.codec, quality = row.quality;
            return;
        }
    }
    // Both outputs are set on a miss too, so callers may pass uninitialised variables and test for
    // codec < 0.
    codec = kCodecNone, quality = 0;
}

// Not an exact inverse of CodecOfSyntax: kJPEGExtended comes back as kJPEGBaseline, and
// kJPEGLossless as kJPEGLosslessSV1. Quality plays no part for RLE and Zip, and an unknown codec,
// kCodecNone included, gives kJPEGBaseline.
const char* SyntaxForCodec(int codec, int quality) {
    bool lossless = quality == 100 || quality == kQualityLossless;
    switch (codec) {
        case kCodecJPEGLS: return lossless ? uid::kJPEGLSLossless : uid::kJPEGLSNearLossless;
        case kCodecRLE: return uid::kRLE;
        case kCodecJPEG: return lossless ? uid::kJPEGLosslessSV1 : uid::kJPEGBaseline;
        case kCodecJPEG2000: return lossless ? uid::kJPEG2000Lossless : uid::kJPEG2000;
        case kCodecZip: return uid::kDeflate;
        default: return uid::kJPEGBaseline;
    }
}

bool IsLosslessSyntax(const char* uid) {
    int codec = 0, quality = 0;
    CodecOfSyntax(uid, codec, quality);
    // Without a codec: the uncompressed syntaxes are lossless, the rest of
    // the JPEG family (video, ...) is not.
    if (codec < 0) return !StartsWith(uid, uid::kJPEGFamily);
    return quality == kQualityLossless;
}

// The two exact matches must come before the root prefix, which stands for every remaining syntax
// under that root, compressed ones included, as explicit little endian.
int CodingOfSyntax(const char* uid) {
    if (Same(uid, uid::kImplicitLittle)) return kCodingImplicitLittle;
    if (Same(uid, uid::kExplicitBig)) return kCodingExplicitBig;
    if (StartsWith(uid, uid::kTransferSyntaxRoot)) return kCodingExplicitLittle;
    return kCodingUnknown;
}

// Only the two little endian codings are named, so kCodingUnknown is answered with kBigEndian.
int ByteOrderOfCoding(int coding) {
    return coding == kCodingImplicitLittle || coding == kCodingExplicitLittle ? kLittleEndian
                                                                              : kBigEndian;
}

}  // namespace ws
