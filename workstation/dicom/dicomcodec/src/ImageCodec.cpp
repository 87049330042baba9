/*
 * Compresses image frames with one of six codecs and turns coded data back into samples. A request
 * passes through ChooseParameters, which settles it, the command-line override and the frame's
 * shape into the codec and quality members; Compress then switches on the codec and hands the
 * coded buffer to the caller. Decompress either runs the codec it is told or tries them in turn.
 * Preference and override are atomics shared by the whole process, so an option affects only the
 * compressions started after ParseCodecOption has read it. In both directions size holds the
 * input's byte count on entry and the output's on success.
 */
#include "ws/dicomcodec/ImageCodec.h"

#include "ws/dicomcodec/ZipArchive.h"
#include "ws/dicomcodec/Jpeg2000Codec.h"
#include "ws/dicomcodec/JpegCodec.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ws {

namespace {

// Process-wide preference (the options dialog) and command-line override.
std::atomic<int> preferredCodec{kCodecJpegLS};
std::atomic<int> preferredQualityCode{kQualityCodeNearLossless};
// Both overrides start at -1, meaning none; ParseCodecOption sets them as a pair.
std::atomic<int> overrideCodec{-1};
std::atomic<int> overrideQuality{-1};

// Both values must be above 0, so a half-set pair doesn't count as an override.
bool OverrideInForce() { return overrideCodec > 0 && overrideQuality > 0; }

struct Choice {
    int codec, qualityCode;
};
// The options dialog's list: "Lossless standard (RLE)", "Lossless and fast",
// "Nearly lossless and fast", "Lossy, high quality and high compression
// ratio, slow", "Lossy, medium quality and medium compression ratio, fast".
constexpr Choice kChoices[] = {{kCodecRle, kQualityCodeLossless},
                               {kCodecJpegLS, kQualityCodeLossless},
                               {kCodecJpegLS, kQualityCodeNearLossless},
                               {kCodecJpeg2000, kQualityCodeHighRatio},
                               {kCodecJpeg, kQualityCodeMediumRatio}};

struct Name {
    const char* name;
    const char* option;
};
// Indexed by codec number minus one in GetCodecName, so the order must follow the codec numbers.
constexpr Name kNames[] = {{"jpegls", "/jpegls:"}, {"rle", "/rle:"},       {"jpeg", "/jpeg:"},
                           {"jpeg2", "/jpeg2:"},   {"arithm", "/arithm:"}, {"zip", "/zip:"}};

// Lossless JPEG through the dispatch predicts from the left sample (the
// syntax 1.2.840.10008.1.2.4.70), which every lossless JPEG reader takes.
constexpr int kFirstOrderPrediction = 2;
// The ZIP codec reserves this much of the raw size for its archive.
constexpr double kZipCapacity = 1.5;

int Clamp100(int q) { return std::clamp(q, 1, 100); }

}  // namespace

// A number outside 1 to 6 gives an empty string, never null, so the result can be printed
// directly.
const char* GetCodecName(int codec, bool asOption) {
    if (codec < 1 || codec > 6) return "";
    return asOption ? kNames[codec - 1].option : kNames[codec - 1].name;
}

// The options are looked for in table order, not in the order they appear in the argument, and the
// first one found ends the search. "/jpegls:95" stores JPEG-LS with quality 95. The colon in each
// option keeps "/jpeg:" from matching inside "/jpeg2:" or "/jpegls:".
void ParseCodecOption(const char* argument) {
    if (!argument) return;
    static constexpr struct {
        const char* option;
        int codec;
    } kQualityOptions[] = {{"/jpeg2:", kCodecJpeg2000}, {"/jpeg:", kCodecJpeg}, {"/jpegls:", kCodecJpegLS}};
    for (const auto& o : kQualityOptions) {
        const char* at = std::strstr(argument, o.option);
        if (!at) continue;
        const int quality = std::atoi(at + std::strlen(o.option));
        // atoi gives 0 for text that isn't a number, so such a value fails this range test and
        // leaves the earlier override as it was.
        if (quality >= 1 && quality <= 100) {
            overrideCodec = o.codec;
            overrideQuality = quality;
        }
        return;
    }
    if (std::strstr(argument, "/rle:")) {
        overrideCodec = kCodecRle;
        overrideQuality = 100;
    }
}

// The inverse of kChoices: each result is the index of the matching row, so both must change
// together. JPEG, and any codec without a row of its own, gives 4.
int GetCompressionChoice() {
    switch (preferredCodec) {
        case kCodecRle: return 0;
        case kCodecJpegLS: return preferredQualityCode == kQualityCodeLossless ? 1 : 2;
        case kCodecJpeg2000: return 3;
        default: return 4;
    }
}

// Any choice outside 0 to 3 becomes 4, the last row; the return value tells the caller which row
// was really stored.
int SetCompressionChoice(int choice) {
    if (choice < 0 || choice > 3) choice = 4;
    preferredCodec = kChoices[choice].codec;
    preferredQualityCode = kChoices[choice].qualityCode;
    return choice;
}

void GetPreferredCompression(int& qualityCode, int& codec) {
    qualityCode = preferredQualityCode;
    codec = preferredCodec;
}

bool CodecOverrideInForce() { return OverrideInForce(); }

// Here requested is either a quality code or a plain quality from 1 to 100. Samples under 8 bits
// are treated as 8, and the smaller side of the frame sets the JPEG 2000 quality. The results stay
// in the codec and quality members, which Compress reads next.
int ImageCodec::ChooseParameters(int requested, int requestedCodec, int bitsStored, int rows, int columns) {
    const int b = std::max(bitsStored, 8);
    const int m = std::min(rows, columns);
    int c = requestedCodec, q = requested;
    if (OverrideInForce() && !ignoreOverride) {
        // The override replaces both the requested codec and quality, and also becomes the stored
        // preference: after a compression under "/rle:", GetCompressionChoice returns 0.
        c = overrideCodec, q = overrideQuality;
        preferredCodec = c;
        preferredQualityCode = q;
    } else {
        switch (requested) {
            case kQualityCodeLossless:
                if (c == kCodecAutomatic) c = kCodecJpegLS;
                q = 100;
                break;
            case kQualityCodeNearLossless:
                if (c == kCodecAutomatic) c = kCodecJpegLS;
                // For JPEG-LS, 100 minus the quality is the error allowed per sample: 8 bits give
                // 99, an error of 1, and 12 bits give 100 - 19 / 8 = 98, an error of 2.
                q = c == kCodecJpegLS ? 100 - (b + 7) / 8 : c == kCodecJpeg2000 ? (m < 1000 ? 35 : 30) : 98;
                break;
            case kQualityCodeHighRatio:
                if (c == kCodecAutomatic) c = kCodecJpeg2000;
                // JPEG 2000 turns the quality into a ratio of 100 / quality, so a smaller side of
                // 512 gives 11, about 9:1, and one of 2048 gives 5, or 20:1. JPEG-LS at 12 bits
                // gets 97.
                q = c == kCodecJpegLS ? 100 - b / 4 : c == kCodecJpeg2000 ? (m < 100 ? 20 : m < 700 ? 11 : 5) : 90;
                break;
            case kQualityCodeMediumRatio:
                if (c == kCodecAutomatic) {
                    c = kCodecJpeg, q = 80;
                    break;
                }
                q = c == kCodecJpegLS ? 100 - b / 3 : c == kCodecJpeg2000 ? (m < 1000 ? 8 : 4) : 80;
                break;
            default:
                if (c == kCodecAutomatic) c = kCodecJpeg2000;
                // A plain quality is clamped to 1 to 100, except that JPEG-LS values below 1 pass
                // unchanged; Compress codes a negative one without loss.
                q = (c == kCodecJpegLS && q < 1) ? q : Clamp100(q);
                break;
        }
    }
    // RLE has no lossy mode, so the reported quality is 100 whatever was asked.
    if (c == kCodecRle) q = 100;
    codec = c;
    quality = q;
    return q;
}

// Returns null so that a caller can record the reason and leave in one statement.
std::uint8_t* ImageCodec::Refuse(const char* why) {
    error_ = why;
    return nullptr;
}

// Builds the frame format from plain arguments. Colour is three 8-bit components whatever
// bitsStored says, though bitsStored must still pass the range test; grey takes one byte per
// sample up to 8 bits and two above, with a precision of at least 2.
std::uint8_t* ImageCodec::Compress(const std::uint8_t* pixels, int rows, int columns, int bitsStored, std::size_t& size,
                                   int requested, bool colour, int requestedCodec) {
    error_.clear();
    if (!pixels || rows < 1 || columns < 1) return Refuse("no pixels to compress");
    if (bitsStored < 1 || bitsStored > 16) return Refuse("bits stored outside 1 to 16");
    FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    f.components = colour ? 3 : 1;
    f.precision = colour ? 8 : std::max(bitsStored, 2);
    f.bytesPerSample = (colour || bitsStored <= 8) ? 1 : 2;
    return Compress(pixels, f, size, requested, requestedCodec);
}

// On failure the result is null, size is unchanged and error_ holds the reason. On success the
// caller owns the returned buffer.
std::uint8_t* ImageCodec::Compress(const std::uint8_t* pixels, const FrameFormat& f, std::size_t& size, int requested,
                                   int requestedCodec) {
    error_.clear();
    if (!pixels || !f.IsValid() || f.bytesPerSample > 2 || (f.components != 1 && f.components != 3) ||
        (f.components == 3 && f.bytesPerSample != 1))
        return Refuse("no pixels to compress, or a frame shape the codecs cannot take");
    scale = 1.0;
    const std::size_t inputSize = size;
    const bool colour = f.components == 3;
    // The caller's byte count must cover the frame: nothing is read past it.
    if (inputSize < f.Bytes()) return Refuse("pixel buffer smaller than the frame");
    ChooseParameters(requested, requestedCodec, f.precision, f.rows, f.columns);
    const bool overridden = OverrideInForce() && !ignoreOverride;

    CodecBuffer result;
    switch (codec) {
        case kCodecJpegLS: {
            JpegLSParameters parameters;
            parameters.near = (quality >= 0 && quality <= 100) ? 100 - quality : 0;
            result = jpegls_.Encode(pixels, f, parameters);
            // When a setting of 2 or more compresses beyond the ratio limit, the frame is coded
            // again with an error of at most 1, trading size for fidelity. An override is taken
            // literally and skips this second pass.
            if (result && parameters.near >= 2 && !overridden &&
                static_cast<double>(inputSize) > kNearLosslessRatioLimit * static_cast<double>(result.size())) {
                JpegLSCodec fresh;
                parameters.near = 1;
                result = fresh.Encode(pixels, f, parameters);
                if (!result) error_ = fresh.Error();
            } else if (!result) {
                error_ = jpegls_.Error();
            }
            break;
        }
        case kCodecRle: {
            // RLE keeps every byte as it is.
            FrameFormat whole = f;
            // The precision is widened to the full sample, 16 for two-byte samples, so that bits
            // above the stored ones are kept too.
            whole.precision = 8 * f.bytesPerSample;
            result = rle_.Encode(pixels, whole);
            if (!result) error_ = rle_.Error();
            break;
        }
        case kCodecJpeg: {
            if (f.isSigned && quality < 100)
                return Refuse("baseline JPEG codes unsigned samples only (signed ones would wrap round)");
            // The bits above the precision are left out on a copy; the
            // caller's buffer stays as it was.
            CodecBuffer masked = colour ? CodecBuffer() : MaskedCopy(pixels, f);
            JpegCodec jpeg;
            std::size_t coded = 0;
            std::uint8_t* out = jpeg.Compress(masked ? masked.data() : pixels, coded, f.rows, f.columns,
                                              colour ? 3 : f.bytesPerSample, quality, kFirstOrderPrediction,
                                              f.precision);
            if (!out) return Refuse(jpeg.Error().c_str());
            result = CodecBuffer(out, coded);
            scale = jpeg.scale;
            break;
        }
        case kCodecArithmetic:
            result = arithmetic_.Encode(pixels, f.rows, f.columns, colour, f.bytesPerSample == 1, false);
            if (!result) error_ = arithmetic_.Error();
            break;
        case kCodecJpeg2000: result = Jpeg2000EncodeFrame(pixels, f, quality, &error_); break;
        case kCodecZip: {
            const std::size_t raw = f.Bytes();
            // A 512 x 512 frame of two-byte samples is 524288 bytes raw and gets a capacity of
            // 786432.
            result = ZipEncode(pixels, raw, static_cast<std::size_t>(static_cast<double>(raw) * kZipCapacity), &error_);
            break;
        }
        default: return Refuse("unknown codec");
    }
    if (!result) return nullptr;
    size = result.size();
    return result.Release();
}

// Runs one codec and leaves its message in error_ if it fails. Only the JPEG-LS, JPEG and JPEG
// 2000 branches deal with lossy; for the others it keeps the false that Decompress set beforehand.
CodecBuffer ImageCodec::DecompressWith(int c, const std::uint8_t* data, std::size_t size, bool* lossy,
                                       std::size_t expectedSize) {
    // An expectedSize of 0 means unknown and lifts the output limit. RLE and ZIP get expectedSize
    // itself instead, 0 included.
    const std::size_t limit = expectedSize > 0 ? expectedSize : JpegLSCodec::kNoLimit;
    CodecBuffer out;
    switch (c) {
        case kCodecJpegLS:
            out = jpegls_.Decode(data, size, limit);
            if (out && lossy) *lossy = jpegls_.Lossy();
            if (!out) error_ = jpegls_.Error();
            break;
        case kCodecRle:
            out = rle_.Decode(data, size, expectedSize);
            if (!out) error_ = rle_.Error();
            break;
        case kCodecJpeg: {
            JpegCodec jpeg;
            std::size_t n = size;
            std::uint8_t* samples = jpeg.Decode(data, n, lossy, JpegCodec::kBaselineThenLossless, limit);
            if (samples) out = CodecBuffer(samples, n);
            else error_ = jpeg.Error();
            break;
        }
        case kCodecArithmetic:
            out = arithmetic_.Decode(data, size, limit);
            if (!out) error_ = arithmetic_.Error();
            break;
        case kCodecJpeg2000: {
            Jpeg2000Info info;
            out = Jpeg2000DecodeFrame(data, size, &info, &error_, limit);
            if (out && lossy) *lossy = !info.reversible;
            break;
        }
        case kCodecZip: out = ZipDecode(data, size, expectedSize, &error_); break;
        default: error_ = "unknown codec"; break;
    }
    return out;
}

std::uint8_t* ImageCodec::Decompress(const std::uint8_t* data, std::size_t& size, bool* lossy, int requestedCodec,
                                     std::size_t expectedSize, int signedBits) {
    error_.clear();
    if (lossy) *lossy = false;
    if (!data || size == 0) return Refuse("no data to decompress");
    CodecBuffer out;
    if (requestedCodec >= kCodecJpegLS && requestedCodec <= kCodecZip) {
        out = DecompressWith(requestedCodec, data, size, lossy, expectedSize);
        codec = requestedCodec;
    } else {
        // Without a valid codec number, each codec is tried in numeric order and the first to give
        // output wins, so the order matters for data that more than one would accept.
        for (int c = kCodecJpegLS; c <= kCodecZip && !out; ++c) {
            out = DecompressWith(c, data, size, lossy, expectedSize);
            if (out) codec = c;
        }
        if (!out) error_ = "no codec decodes the data";
    }
    if (!out) return nullptr;
    // RLE gives byte planes: their sign comes back once they are samples.
    if (signedBits > 0 && codec != kCodecRle) {
        // The buffer is treated as a single row of two-byte samples, since only the sample count
        // matters here: 524288 bytes become 262144 columns. Callers should therefore pass
        // signedBits above 0 only for two-byte samples.
        FrameFormat f;
        f.rows = 1;
        f.columns = static_cast<int>(out.size() / 2);
        f.bytesPerSample = 2;
        f.precision = signedBits;
        f.isSigned = true;
        RestoreSign(out.data(), f);
    }
    size = out.size();
    return out.Release();
}

// A negative bits value marks colour, so -8 means 8-bit colour. On entry quality and codec carry
// the request; on return they hold what the coder settled on.
std::uint8_t* CompressPixels(const std::uint8_t* pixels, std::size_t& size, int rows, int columns, int bits,
                             int& quality, int& codec, double* scale) {
    ImageCodec coder;
    const bool colour = bits < 0;
    std::uint8_t* out = coder.Compress(pixels, rows, columns, colour ? -bits : bits, size, quality, colour, codec);
    quality = coder.quality;
    codec = coder.codec;
    if (scale) *scale = coder.scale;
    return out;
}

// The codec argument is output only: its incoming value isn't read, detection always runs, and
// failure sets it to kCodecAutomatic.
std::uint8_t* DecompressPixels(const std::uint8_t* data, std::size_t& size, bool* lossy, int& codec,
                               std::size_t expectedSize, int signedBits) {
    ImageCodec coder;
    std::uint8_t* out = coder.Decompress(data, size, lossy, kCodecAutomatic, expectedSize, signedBits);
    codec = out ? coder.codec : kCodecAutomatic;
    return out;
}

}  // namespace ws
