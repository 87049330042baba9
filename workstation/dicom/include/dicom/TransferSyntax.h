#pragma once
// Transfer syntax item (0x40) and the transfer-syntax codes shared with the
// data-set coder and the codecs: encoding codes (a higher code is a stronger
// compression), codec numbers and the element coding codes.

#include "dicom/UIDText.h"

#include <cstdint>

namespace ws {

class Buffer;

namespace uid {
inline constexpr const char* kImplicitLittle = "1.2.840.10008.1.2";
inline constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
inline constexpr const char* kDeflate = "1.2.840.10008.1.2.1.99";
inline constexpr const char* kExplicitBig = "1.2.840.10008.1.2.2";
inline constexpr const char* kJPEGBaseline = "1.2.840.10008.1.2.4.50";
inline constexpr const char* kJPEGLSLossless = "1.2.840.10008.1.2.4.80";
inline constexpr const char* kJPEGLSNearLossless = "1.2.840.10008.1.2.4.81";
inline constexpr const char* kJPEG2000Lossless = "1.2.840.10008.1.2.4.90";
inline constexpr const char* kJPEG2000 = "1.2.840.10008.1.2.4.91";
inline constexpr const char* kRLE = "1.2.840.10008.1.2.5";
inline constexpr const char* kJPEGFamily = "1.2.840.10008.1.2.4";
inline constexpr const char* kTransferSyntaxRoot = "1.2.840.10008.1.2";
}  // namespace uid

// Element coding codes of the data-set coder.
inline constexpr int kCodingUnknown = 0;
inline constexpr int kCodingImplicitLittle = 100;
inline constexpr int kCodingExplicitLittle = 101;
inline constexpr int kCodingExplicitBig = 102;

// Encoding code of uncompressed implicit VR little endian: the acceptance
// limit that means "no compression".
inline constexpr int kEncodingUncompressed = 10;

// Quality code of a lossless transfer syntax.
inline constexpr int kQualityLossless = 200;

class TransferSyntax {
public:
    static constexpr std::uint8_t kItemType = 0x40;

    TransferSyntax() { name.Set(uid::kImplicitLittle); }
    explicit TransferSyntax(const char* text) { name.Set(text); }

    // After the item type byte; bytesRead is what was taken from the stream.
    bool Read(Buffer& in, std::uint32_t& bytesRead);
    void Write(Buffer& out) const;
    std::uint32_t WireSize() const { return 4 + static_cast<std::uint32_t>(name.Length()); }

    int GetEncodingCode() const;
    // Codec number and quality; codec -1 and quality 0 when none.
    void GetCodec(int& codec, int& quality) const;
    void SetForCodec(int codec, int quality);
    int GetCoding() const;

    std::uint8_t itemType = kItemType;
    std::uint8_t reserved = 0;
    std::uint16_t length = 0;
    UIDText name;
};

// 1 (little endian) for the little-endian codings, 2 otherwise.
int ByteOrderOfCoding(int coding);

}  // namespace ws
