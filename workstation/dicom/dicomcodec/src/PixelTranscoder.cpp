// Recompression of a data set by codec number and quality, transcoding
// into a transfer syntax without loss, and the codecs handed to the data
// layer as its IPixelTranscoder.

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomcodec/RawPixelEncoder.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace ws {

namespace {

constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010;

// Returns false in every case, so that callers can report and leave in one statement; a null error
// is allowed.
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

// Adapts the free functions below to the interface. It has no state, so one object serves every
// caller, and the error string is written only on failure.
class CodecTranscoder final : public IPixelTranscoder {
public:
    bool CanDecode(const char* uid) const override {
        SyntaxCodec codec;
        return FindSyntaxCodec(uid, codec);
    }
    bool CanEncodeLossless(const char* uid) const override {
        SyntaxCodec codec;
        // The null test comes first because IsNativeSyntax hands uid straight to strcmp.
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

// Quality 0 or less asks for decompression only; above 0 the data set is decompressed first and
// then encoded. If that encoding fails, decompression has already been applied to the data set.
bool RecompressPixelData(DICOMObject& ds, int quality, int codec, CodecError* error) {
    if (!ds.Find(kPixelGroup, kPixelData)) return true;
    if (!ds.HasCompressedFrames() && quality <= 0) return true;
    // The stored values, never the display's normalised ones.
    if (!DecompressPixelData(ds, error)) return false;
    if (quality <= 0) return true;
    RawPixelEncoder encoder;
    std::string why;
    if (encoder.Encode(ds, quality, codec, &why)) return true;
    return Refuse(error, why);
}

// The target is checked before the data set, so an unknown or lossy syntax is refused even when
// there are no pixel data to convert. A native target needs decompression only.
bool TranscodePixelData(DICOMObject& ds, const char* uid, CodecError* error) {
    if (!uid || !*uid) return Refuse(error, "no transfer syntax");
    if (IsNativeSyntax(uid)) return DecompressPixelData(ds, error);
    SyntaxCodec codec;
    if (!FindSyntaxCodec(uid, codec)) return Refuse(error, std::string("no encoder for transfer syntax ") + uid);
    if (!codec.lossless) return Refuse(error, std::string("transfer syntax ") + uid + " is lossy");
    if (!ds.Find(kPixelGroup, kPixelData)) return true;
    if (ds.HasCompressedFrames()) {
        // Frames already in the target syntax stay untouched, which avoids a needless decode and
        // encode. The syntax found may be null, and then the frames go on to be compressed like
        // native samples.
        const char* frames = DICOMCoder::SyntaxOfCompressedFrames(ds);
        if (frames && std::strcmp(frames, uid) == 0) return true;
    }
    return CompressPixelData(ds, uid, {}, error);
}

void InstallPixelCodecs() {
    // Static, because the data layer is handed a pointer that must outlive this call. Calling
    // again registers the same object.
    static CodecTranscoder transcoder;
    SetPixelTranscoder(&transcoder);
}

}  // namespace ws
