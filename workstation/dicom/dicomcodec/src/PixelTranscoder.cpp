// Recompression of a data set by codec number and quality, transcoding
// into a transfer syntax without loss, and the codecs handed to the data
// layer as its IPixelTranscoder.

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace ws {

namespace {

constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010;

bool Refuse(CodecError* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The syntaxes whose pixel data are the samples themselves.
bool IsNativeSyntax(const char* uid) {
    for (const char* native : {uid::kImplicitLittle, uid::kExplicitLittle, uid::kExplicitBig, uid::kDeflate})
        if (std::strcmp(uid, native) == 0) return true;
    return false;
}

// Where the codec dispatch's choice for a quality lands: a transfer syntax
// and, for near-lossless JPEG-LS, its NEAR; null with `error` when no codec
// of this build writes it.
const char* SyntaxForChoice(int codec, int quality, int& near, CodecError* error) {
    near = 0;
    switch (codec) {
        case kCodecJpegLS:
            // As the dispatch codes it: NEAR = 100 - quality, quality outside 0..100 lossless.
            near = (quality >= 0 && quality <= 100) ? 100 - quality : 0;
            return near == 0 ? uid::kJPEGLSLossless : uid::kJPEGLSNearLossless;
        case kCodecRle: return uid::kRLE;
        case kCodecJpeg:
            if (quality >= 100) return uid::kJPEGLosslessSV1;
            Refuse(error, "baseline JPEG is decoded only: no lossy JPEG coder is part of this build");
            return nullptr;
        case kCodecJpeg2000: Refuse(error, "JPEG 2000 is not part of this build"); return nullptr;
        case kCodecZip: Refuse(error, "the ZIP codec is not part of this build"); return nullptr;
        case kCodecArithmetic:
            Refuse(error, "the arithmetic coder has no transfer syntax: data sets are not stored with it");
            return nullptr;
        default: Refuse(error, "unknown codec"); return nullptr;
    }
}

// Whether an error of NEAR in every sample leaves the image what it was,
// give or take NEAR: not for signed samples, which JPEG-LS would wrap round
// at the ends of their range, nor for palette indices, where one off is
// another colour.
bool NearLosslessKeepsValues(DICOMObject& ds) {
    if (ds.GetUShort(0x0028, 0x0103) == 1) return false;
    char photometric[32] = {};
    if (!ds.GetString(photometric, sizeof photometric, 0x0028, 0x0004)) return true;
    return std::string_view(photometric).substr(0, 13) != "PALETTE COLOR";
}

std::uint64_t PixelBytes(DICOMObject& ds) {
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    return pixels ? pixels->length : 0;
}

// Near-lossless JPEG-LS, run again with NEAR 1 when a larger NEAR
// compressed a mostly flat image so far that its error would show as
// banding (as the codec dispatch does frame by frame).
bool CompressNearLossless(DICOMObject& ds, int near, CodecError* error) {
    PixelCompression options;
    options.near = near;
    if (near < 2 || CodecOverrideInForce()) return CompressPixelData(ds, uid::kJPEGLSNearLossless, options, error);
    DICOMObject native(ds);
    native.SetTransferSyntaxUID(ds.TransferSyntaxUID());
    const std::uint64_t nativeBytes = PixelBytes(ds);
    if (!CompressPixelData(ds, uid::kJPEGLSNearLossless, options, error)) return false;
    if (static_cast<double>(nativeBytes) <= kNearLosslessRatioLimit * static_cast<double>(PixelBytes(ds)))
        return true;
    options.near = 1;
    if (!CompressPixelData(native, uid::kJPEGLSNearLossless, options, error)) return true;  // NEAR 2 stands
    ds.Reset();
    while (VR* e = native.Pop()) {
        if (e->element == 0x0000 || !ds.Push(e)) delete e;
    }
    ds.SetTransferSyntaxUID(uid::kJPEGLSNearLossless);
    return true;
}

class CodecTranscoder final : public IPixelTranscoder {
public:
    bool CanDecode(const char* uid) const override {
        SyntaxCodec codec;
        return FindSyntaxCodec(uid, codec);
    }
    bool CanEncodeLossless(const char* uid) const override {
        SyntaxCodec codec;
        return uid && (IsNativeSyntax(uid) || (FindSyntaxCodec(uid, codec) && codec.lossless));
    }
    bool Transcode(DICOMObject& dataSet, const char* uid, std::string& error) override {
        CodecError why;
        if (TranscodePixelData(dataSet, uid, &why)) return true;
        error = why;
        return false;
    }
    bool Recompress(DICOMObject& dataSet, int quality, int codec, std::string& error) override {
        CodecError why;
        if (RecompressPixelData(dataSet, quality, codec, &why)) return true;
        error = why;
        return false;
    }
};

}  // namespace

bool RecompressPixelData(DICOMObject& ds, int quality, int codec, CodecError* error) {
    if (!ds.Find(kPixelGroup, kPixelData)) return true;
    if (!ds.HasCompressedFrames() && quality <= 0) return true;
    if (!DecompressPixelData(ds, error)) return false;
    if (quality <= 0) return true;
    ImageCodec chooser;
    const int bitsStored = ds.GetUShort(0x0028, 0x0101), rows = ds.GetUShort(0x0028, 0x0010),
              columns = ds.GetUShort(0x0028, 0x0011);
    const int used = chooser.ChooseParameters(quality, codec, bitsStored, rows, columns);
    int near = 0;
    const char* syntax = SyntaxForChoice(chooser.codec, used, near, error);
    if (!syntax) return false;
    if (near > 0 && !NearLosslessKeepsValues(ds)) return CompressPixelData(ds, uid::kJPEGLSLossless, {}, error);
    if (near > 0) return CompressNearLossless(ds, near, error);
    return CompressPixelData(ds, syntax, {}, error);
}

bool TranscodePixelData(DICOMObject& ds, const char* uid, CodecError* error) {
    if (!uid || !*uid) return Refuse(error, "no transfer syntax");
    if (IsNativeSyntax(uid)) return DecompressPixelData(ds, error);
    SyntaxCodec codec;
    if (!FindSyntaxCodec(uid, codec)) return Refuse(error, std::string("no encoder for transfer syntax ") + uid);
    if (!codec.lossless) return Refuse(error, std::string("transfer syntax ") + uid + " is lossy");
    if (!ds.Find(kPixelGroup, kPixelData)) return true;
    if (ds.HasCompressedFrames()) {
        const char* frames = DICOMCoder::SyntaxOfCompressedFrames(ds);
        if (frames && std::strcmp(frames, uid) == 0) return true;
    }
    return CompressPixelData(ds, uid, {}, error);
}

void InstallPixelCodecs() {
    static CodecTranscoder transcoder;
    SetPixelTranscoder(&transcoder);
}

}  // namespace ws
