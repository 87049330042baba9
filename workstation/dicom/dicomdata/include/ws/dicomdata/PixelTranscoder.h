#pragma once
// Pixel data moved between transfer syntaxes, as the data layer and the
// network layer ask for it: DICOMObject::Recompress, and an association
// whose peer accepted another syntax than the one an object is stored in.
// The codecs sit above this layer (dicomcodec), so they reach it through
// this interface: the program that composes the toolkit installs them once
// at start-up (ws::InstallPixelCodecs in dicomcodec/PixelDataCodec.h).
// Without them pixel data are stored and sent only as they are.

#include <string>

namespace ws {

class DICOMObject;

class IPixelTranscoder {
public:
    virtual ~IPixelTranscoder() = default;

    // Whether compressed frames in this syntax can be decoded.
    virtual bool CanDecode(const char* transferSyntaxUID) const = 0;
    // Whether pixel data can be coded into this syntax without loss: a
    // native syntax, or a lossless compressed one the codecs write.
    virtual bool CanEncodeLossless(const char* transferSyntaxUID) const = 0;
    // Brings the pixel data into the syntax (a native one decodes compressed
    // frames) without loss. On failure the data set is unchanged and
    // `error` says why.
    virtual bool Transcode(DICOMObject& dataSet, const char* transferSyntaxUID, std::string& error) = 0;
    // DICOMObject::Recompress: decodes compressed frames, then, with
    // quality above 0, codes them again with the codec and quality of the
    // codec dispatch. When only the coding fails the data set keeps the
    // decoded pixel data.
    virtual bool Recompress(DICOMObject& dataSet, int quality, int codec, std::string& error) = 0;
};

// The process-wide transcoder (null: none). Installed at start-up, before
// any thread uses it; it must outlive every user.
void SetPixelTranscoder(IPixelTranscoder* transcoder);
IPixelTranscoder* InstalledPixelTranscoder();

}  // namespace ws
