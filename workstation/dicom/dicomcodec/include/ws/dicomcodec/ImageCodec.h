#pragma once
// The codec dispatch: one ImageCodec serves one compression or one
// decompression of a frame of samples, with a codec chosen by number, by
// quality code, from the process-wide preference or from the command-line
// override.
//
// Codec numbers: 1 "jpegls" (JPEG-LS), 2 "rle", 3 "jpeg" (baseline JPEG
// below quality 100, lossless JPEG at 100; JpegCodec.h), 4 "jpeg2" (JPEG
// 2000 codestreams, reversible at quality 100; Jpeg2000Codec.h), 5 "arithm"
// (the toolkit's arithmetic coder), 6 "zip" (the bytes as entry "t" of a ZIP
// archive in memory, for whole serialised data sets), 7 automatic. Quality:
// 1 to 100 (100 lossless), or the codes 200 lossless, 201 nearly lossless,
// 202 lossy with a high ratio, 203 lossy with a medium ratio.
//
// Lossy coding happens only where a caller asks for it by quality: the
// options dialog's lossy choices, the command-line override, the JPEG
// export. Objects sent to peers are recoded losslessly (PixelDataCodec.h).
//
// Buffers returned by Compress and Decompress come from std::malloc and are
// the caller's (std::free). The preference and override are process-wide
// and change only at start-up and from the options dialog.

#include "ws/dicomcodec/ArithmeticCodec.h"
#include "ws/dicomcodec/JpegLSCodec.h"
#include "ws/dicomcodec/PixelFrame.h"
#include "ws/dicomcodec/RleCodec.h"

#include <cstddef>
#include <cstdint>

namespace ws {

inline constexpr int kCodecJpegLS = 1;
inline constexpr int kCodecRle = 2;
inline constexpr int kCodecJpeg = 3;
inline constexpr int kCodecJpeg2000 = 4;
inline constexpr int kCodecArithmetic = 5;
inline constexpr int kCodecZip = 6;
inline constexpr int kCodecAutomatic = 7;

inline constexpr int kQualityCodeLossless = 200;
inline constexpr int kQualityCodeNearLossless = 201;
inline constexpr int kQualityCodeHighRatio = 202;
inline constexpr int kQualityCodeMediumRatio = 203;

// JPEG-LS runs again with NEAR 1 when NEAR 2 or more compressed more than
// this much: such a ratio means the image is mostly flat, where the larger
// error shows as banding.
inline constexpr double kNearLosslessRatioLimit = 30.0;

// "jpegls", "rle", ... or with asOption "/jpegls:", ...; "" for any other number.
const char* GetCodecName(int codec, bool asOption);
// A command-line argument: "/jpeg2:N", "/jpeg:N", "/jpegls:N" (N from 1 to
// 100) or "/rle:" set the override for the rest of the run.
void ParseCodecOption(const char* argument);
// The options dialog's choice 0 to 4 ("Codec.PrefCodecIndex").
int GetCompressionChoice();
int SetCompressionChoice(int choice);
// The preferred codec and quality code (the options dialog's choice, or the
// command-line override), as recompression asks for them.
void GetPreferredCompression(int& qualityCode, int& codec);
// Whether a command-line override fixes codec and quality for the run.
bool CodecOverrideInForce();

class ImageCodec {
public:
    ImageCodec() = default;
    ImageCodec(const ImageCodec&) = delete;
    ImageCodec& operator=(const ImageCodec&) = delete;

    // Samples of bitsStored bits (one byte each up to 8 bits, else two), or
    // 8-bit RGB pixels with colour. size: in, the input's byte count; out,
    // the result's. Null on failure (Error() tells why). Sample bits above
    // bitsStored are not coded (left out on a copy): the caller's buffer is
    // never changed. The ZIP codec packs rows x columns x bytes per sample
    // bytes and fails when its archive does not fit in one and a half times
    // that (so inputs of a few dozen bytes fail).
    std::uint8_t* Compress(const std::uint8_t* pixels, int rows, int columns, int bitsStored, std::size_t& size,
                           int quality, bool colour, int codec);
    // The same for a frame of any precision up to 16 bits, grey or 8-bit
    // RGB, signed samples included (JPEG-LS and JPEG 2000 code them as
    // signed; baseline JPEG refuses them below quality 100).
    std::uint8_t* Compress(const std::uint8_t* pixels, const FrameFormat& format, std::size_t& size, int quality,
                           int codec);
    // size: in, the data's byte count; out, the samples'. lossy (optional)
    // tells whether the codec knew the data to be coded lossily. A codec of
    // 0 or 7 tries codecs 1 to 6 in turn; `codec` then names the one that
    // succeeded. expectedSize: the frame's byte count (RLE gives its byte
    // planes one after the other in that many bytes; no codec gives more).
    // signedBits > 0: the samples are two's complement in that many bits
    // (two-byte samples) and get their sign back.
    std::uint8_t* Decompress(const std::uint8_t* data, std::size_t& size, bool* lossy, int codec,
                             std::size_t expectedSize, int signedBits = 0);

    // The codec and codec-specific quality for a request (the override, the
    // quality codes); sets the members and returns the quality.
    int ChooseParameters(int quality, int codec, int bitsStored, int rows, int columns);

    const CodecError& Error() const { return error_; }

    // After Compress: the codec and quality used; after an automatic
    // Decompress: the codec that succeeded.
    int codec = 0;
    int quality = 0;
    // 1.0 unless baseline JPEG reduced two-byte samples to 8 bits: then the
    // factor they were multiplied by.
    double scale = 1.0;
    // Set by callers whose image the override's lossy coding would break
    // (signed samples for JPEG-LS, palette indices): the request stands.
    bool ignoreOverride = false;

private:
    std::uint8_t* Refuse(const char* why);
    CodecBuffer DecompressWith(int codec, const std::uint8_t* data, std::size_t size, bool* lossy,
                               std::size_t expectedSize);

    RleCodec rle_;
    JpegLSCodec jpegls_;
    ArithmeticCodec arithmetic_;
    CodecError error_;
};

// Wrappers of the raw pixel classes. bits < 0: colour of -bits bits per
// sample. quality and codec: in, the request; out, what was used.
std::uint8_t* CompressPixels(const std::uint8_t* pixels, std::size_t& size, int rows, int columns, int bits,
                             int& quality, int& codec, double* scale = nullptr);
// Automatic decompression; codec receives the codec that succeeded, or 7.
std::uint8_t* DecompressPixels(const std::uint8_t* data, std::size_t& size, bool* lossy, int& codec,
                               std::size_t expectedSize, int signedBits = 0);

}  // namespace ws
