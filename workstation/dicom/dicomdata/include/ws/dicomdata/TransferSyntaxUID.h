#pragma once
// Transfer syntax UIDs and what they mean to the coder and the codecs:
// element coding codes, encoding codes (a higher code is a stronger
// compression), codec numbers and quality codes. The upper layer's transfer
// syntax item (dicomnet/TransferSyntax.h) answers from these.

namespace ws {

namespace uid {
inline constexpr const char* kImplicitLittle = "1.2.840.10008.1.2";
inline constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
inline constexpr const char* kDeflate = "1.2.840.10008.1.2.1.99";
inline constexpr const char* kExplicitBig = "1.2.840.10008.1.2.2";
inline constexpr const char* kJPEGBaseline = "1.2.840.10008.1.2.4.50";
inline constexpr const char* kJPEGExtended = "1.2.840.10008.1.2.4.51";
inline constexpr const char* kJPEGLossless = "1.2.840.10008.1.2.4.57";
inline constexpr const char* kJPEGLosslessSV1 = "1.2.840.10008.1.2.4.70";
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

// Encoding code of a transfer syntax: 0 explicit big endian, 10 implicit
// little endian, 8 any other uncompressed one, 20 and up the compressed ones.
int EncodingCodeOfSyntax(const char* uid);
// Codec number and quality of exactly the syntaxes the codecs write or read;
// codec -1 and quality 0 for any other.
void CodecOfSyntax(const char* uid, int& codec, int& quality);
// The transfer syntax that a codec writes at a quality (lossless JPEG: the
// first-order prediction syntax .70, which every lossless JPEG reader takes).
const char* SyntaxForCodec(int codec, int quality);
// Whether pixel data in this syntax are exactly the original samples.
bool IsLosslessSyntax(const char* uid);
// 100, 101 or 102 (kCoding...), 0 for a UID outside the transfer syntaxes.
int CodingOfSyntax(const char* uid);
// 1 (little endian) for the little-endian codings, 2 otherwise.
int ByteOrderOfCoding(int coding);

}  // namespace ws
