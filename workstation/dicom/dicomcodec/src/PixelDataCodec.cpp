/*
 * Converts the pixel data of a DICOM data set between native samples and compressed frames.
 * CompressPixelData and DecompressPixelData look up the codec by transfer syntax, read the image's
 * shape into an ImageLayout, and run each frame through EncodeFrame or DecodeCompressedFrame.
 * Results are gathered outside the data set and swapped in by ReplacePixels once all frames have
 * succeeded; only then are the describing attributes and the transfer syntax updated to match. In
 * memory, compressed frames lie end to end in the pixel data, and a companion element holds their
 * start offsets.
 */
#include "ws/dicomcodec/PixelDataCodec.h"

#include "PixelFrames.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/Jpeg2000Codec.h"
#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/dicomcodec/JpegLSCodec.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"
#include "ws/dicomcodec/RleCodec.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/foundation/UID.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ws {

namespace {

constexpr std::uint16_t kImageGroup = 0x0028;
constexpr std::uint16_t kSamplesPerPixel = 0x0002;
constexpr std::uint16_t kPhotometric = 0x0004;
constexpr std::uint16_t kPlanarConfiguration = 0x0006;
constexpr std::uint16_t kNumberOfFrames = 0x0008;
constexpr std::uint16_t kRows = 0x0010;
constexpr std::uint16_t kColumns = 0x0011;
constexpr std::uint16_t kBitsAllocated = 0x0100;
constexpr std::uint16_t kBitsStored = 0x0101;
constexpr std::uint16_t kHighBit = 0x0102;
constexpr std::uint16_t kPixelRepresentation = 0x0103;
constexpr std::uint16_t kLossyImageCompression = 0x2110;
constexpr std::uint16_t kLossyImageCompressionRatio = 0x2112;
constexpr std::uint16_t kLossyImageCompressionMethod = 0x2114;
constexpr std::uint16_t kPixelGroup = 0x7FE0;
constexpr std::uint16_t kPixelData = 0x0010;
// Holds a 32-bit start offset for each frame within the coded pixel data. Its presence is what
// tells compressed frames from native ones here.
constexpr std::uint16_t kFrameOffsets = 0x000F;
constexpr std::uint16_t kSOPGroup = 0x0008;
constexpr std::uint16_t kSOPInstanceUID = 0x0018;
constexpr std::uint16_t kImageType = 0x0008;

// Lossless JPEG predictor selections of LosslessJpegEncode.
constexpr int kFirstOrder = 2;
constexpr int kCheapest = kLosslessJpegTryAll;


// The false result suits functions that return bool. Those that return a buffer ignore it and
// return an empty one.
bool Refuse(CodecError* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

FrameFormat ImageLayout::Format() const {
    FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    f.components = samples;
    f.bytesPerSample = bitsAllocated / 8;
    // Counts from bit 0 up to the high bit, so samples that sit higher in their cell are coded
    // where they are: 12 bits stored with high bit 15 give a precision of 16, with high bit 11 a
    // precision of 12.
    f.precision = HighBitFits() ? highBit + 1 : bitsStored;
    f.isSigned = isSigned;
    return f;
}

// Fills in defaults for what the data set leaves out and refuses shapes that the code below cannot
// handle. The high bit is not judged here; CompressPixelData does that for the codecs that depend
// on it.
bool ReadImageLayout(DICOMObject& ds, ImageLayout& image, CodecError* error) {
    image.rows = ds.GetUShort(kImageGroup, kRows);
    image.columns = ds.GetUShort(kImageGroup, kColumns);
    image.samples = ds.Find(kImageGroup, kSamplesPerPixel) ? ds.GetUShort(kImageGroup, kSamplesPerPixel) : 1;
    image.bitsAllocated = ds.GetUShort(kImageGroup, kBitsAllocated);
    image.bitsStored = ds.GetUShort(kImageGroup, kBitsStored);
    // -1 stands for a missing High Bit until Bits Stored is settled further down.
    image.highBit = ds.Find(kImageGroup, kHighBit) ? ds.GetUShort(kImageGroup, kHighBit) : -1;
    image.planar = ds.GetUShort(kImageGroup, kPlanarConfiguration);
    image.isSigned = ds.GetUShort(kImageGroup, kPixelRepresentation) == 1;
    char photometric[32] = {};
    if (ds.GetString(photometric, sizeof photometric, kImageGroup, kPhotometric)) {
        image.photometric = photometric;
        // Text values are padded to an even length, and without trimming "RGB " would fail the
        // comparisons with "RGB" later on.
        while (!image.photometric.empty() && (image.photometric.back() == ' ' || image.photometric.back() == '\0'))
            image.photometric.pop_back();
    }
    if (VR* frames = ds.Find(kImageGroup, kNumberOfFrames)) {
        if (!frames->GetInt(image.frames, 1)) image.frames = 1;
    }
    // Has to come before the high bit's default, which is derived from it: 16 bits allocated and
    // nothing else given end up as 16 stored with high bit 15.
    if (image.bitsStored == 0) image.bitsStored = image.bitsAllocated;
    if (image.highBit < 0) image.highBit = image.bitsStored - 1;
    if (image.rows < 1 || image.columns < 1 || image.frames < 1)
        return Refuse(error, "the data set has no image (rows, columns or frames missing)");
    if (image.samples < 1 || image.samples > 4) return Refuse(error, "samples per pixel outside 1 to 4");
    if (image.bitsAllocated != 8 && image.bitsAllocated != 16 && image.bitsAllocated != 32)
        return Refuse(error, "bits allocated other than 8, 16 or 32");
    if (image.bitsStored > image.bitsAllocated) return Refuse(error, "bits stored above bits allocated");
    return true;
}

namespace {

// Samples of a colour frame by plane (planar configuration 1) and by pixel.
std::vector<std::uint8_t> Interleaved(const std::uint8_t* planes, const FrameFormat& f) {
    // Sample c of pixel i moves from plane position c * n + i to i * components + c. With 100
    // one-byte RGB pixels, the green of pixel 5 goes from byte 105 to byte 16.
    std::vector<std::uint8_t> out(f.Bytes());
    const std::size_t n = f.Pixels(), width = static_cast<std::size_t>(f.bytesPerSample);
    for (int c = 0; c < f.components; ++c)
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(&out[(i * f.components + c) * width], planes + (c * n + i) * width, width);
    return out;
}

// One decoded frame from a JPEG coder into the image's layout: one-byte
// samples widened when the image allocates two bytes.
bool FitDecoded(CodecBuffer& decoded, int rows, int columns, int components, int precision, const ImageLayout& image,
                CodecError* error) {
    // The size in the coded stream must match the data set, because the caller copies the frame
    // into a slot sized from the data set.
    if (rows != image.rows || columns != image.columns || components != image.samples)
        return Refuse(error, "a frame's size or components differ from the data set's");
    const int bytes = precision > 8 ? 2 : 1;
    if (bytes * 8 > image.bitsAllocated) return Refuse(error, "a frame's samples are wider than bits allocated");
    // The samples already have the right width, and the buffer stays as it is.
    if (bytes == image.bitsAllocated / 8) return true;
    if (image.bitsAllocated != 16) return Refuse(error, "a frame's samples do not fit bits allocated");
    const std::size_t n = decoded.size();
    CodecBuffer wide = CodecBuffer::Allocate(2 * n);
    if (!wide) return Refuse(error, "out of memory");
    // Low byte first with a zero high byte. A negative value is not yet right after this;
    // RestoreSign follows once the frame has been fitted.
    for (std::size_t i = 0; i < n; ++i) wide.data()[2 * i] = decoded.data()[i], wide.data()[2 * i + 1] = 0;
    decoded = std::move(wide);
    return true;
}

}  // namespace


// Decodes one frame and brings it to the image's sample width. An empty buffer means failure.
// notes is shared by all frames of an image, and its lossy flag is only ever set here, so one
// lossy frame marks the whole image.
CodecBuffer DecodeCompressedFrame(const SyntaxCodec& codec, const std::uint8_t* data, std::size_t size,
                                  const ImageLayout& image, DecodedNotes& notes, CodecError* error) {
    bool& lossy = notes.lossy;
    const FrameFormat format = image.Format();
    CodecBuffer out;
    switch (codec.codec) {
        case kCodecRle: {
            RleCodec rle;
            out = rle.DecodeFrame(data, size, format);
            if (!out) Refuse(error, rle.Error());
            return out;  // the byte planes give the samples exactly, sign bits included
        }
        case kCodecJpegLS: {
            if (image.bitsAllocated > 16) return Refuse(error, "JPEG-LS takes at most 16 bits"), CodecBuffer();
            JpegLSCodec jls;
            // The native frame size caps the output, so a stream whose header claims more than the
            // data set describes is refused.
            out = jls.Decode(data, size, format.Bytes());
            if (!out) return Refuse(error, jls.Error()), CodecBuffer();
            // The stream counts as well as the label: near-lossless data under the lossless syntax
            // is still noted as lossy.
            if (!codec.lossless || jls.Lossy()) lossy = true;
            const FrameFormat& got = jls.Info().format;
            if (!FitDecoded(out, got.rows, got.columns, got.components, got.precision, image, error)) return {};
            break;
        }
        case kCodecJpeg: {
            if (!codec.lossless) {
                if (image.bitsAllocated != 8) return Refuse(error, "baseline JPEG holds 8-bit samples"), CodecBuffer();
                JpegBaselineInfo info;
                CodecError why;
                // Any photometric interpretation other than RGB is passed as YCbCr, including
                // those of grey images.
                const JpegColour colour = image.photometric == "RGB" ? JpegColour::RGB : JpegColour::YCbCr;
                out = JpegBaselineDecode(data, size, colour, &info, &why, format.Bytes());
                if (!out) return Refuse(error, why), CodecBuffer();
                lossy = true;
                notes.rgb = info.components == 3;
                if (!FitDecoded(out, info.rows, info.columns, info.components, 8, image, error)) return {};
                break;
            }
            if (image.bitsAllocated > 16) return Refuse(error, "lossless JPEG takes at most 16 bits"), CodecBuffer();
            LosslessJpegInfo info;
            CodecError why;
            out = LosslessJpegDecode(data, size, &info, &why, format.Bytes());
            if (!out) return Refuse(error, why), CodecBuffer();
            // A point transform drops low bits even under a lossless transfer syntax.
            if (info.lossy) lossy = true;
            if (!FitDecoded(out, info.rows, info.columns, info.components, info.precision, image, error)) return {};
            break;
        }
        case kCodecJpeg2000: {
            if (image.bitsAllocated > 16) return Refuse(error, "JPEG 2000 takes at most 16 bits here"), CodecBuffer();
            Jpeg2000Info info;
            CodecError why;
            out = Jpeg2000DecodeFrame(data, size, &info, &why, format.Bytes());
            if (!out) return Refuse(error, why), CodecBuffer();
            // The stream, not the label, tells: .91 may hold a reversible one.
            if (!info.reversible) lossy = true;
            // Only a stream that used the component transform is noted as RGB; other
            // three-component images keep the photometric interpretation they have.
            notes.rgb = info.components == 3 && info.componentTransform;
            if (!FitDecoded(out, info.rows, info.columns, info.components, info.precision, image, error)) return {};
            break;
        }
        default: return Refuse(error, "no decoder for this transfer syntax"), CodecBuffer();
    }
    // Has to follow FitDecoded: format describes samples at the image's allocated width, which a
    // widened frame has only by now.
    RestoreSign(out.data(), format);
    return out;
}

namespace {

// The quality a lossy syntax is coded at: the caller's, or the default of
// the syntax.
constexpr int kDefaultBaselineQuality = 90;
constexpr int kDefaultJpeg2000Quality = 10;
// A quality of 0 means that the caller gave none. Negative values have been refused by
// CompressPixelData before this is reached.
int LossyQuality(const SyntaxCodec& codec, const PixelCompression& options) {
    if (options.quality > 0) return options.quality;
    return codec.codec == kCodecJpeg ? kDefaultBaselineQuality : kDefaultJpeg2000Quality;
}

// Expects the samples pixel by pixel; CompressPixelData rearranges planar frames first. An empty
// buffer means failure, with the codec's reason passed on in error.
CodecBuffer EncodeFrame(const SyntaxCodec& codec, const std::uint8_t* frame, const ImageLayout& image,
                        const PixelCompression& options, CodecError* error) {
    FrameFormat format = image.Format();
    CodecBuffer out;
    switch (codec.codec) {
        case kCodecRle: {
            RleCodec rle;
            out = rle.Encode(frame, format);
            if (!out) Refuse(error, rle.Error());
            return out;
        }
        case kCodecJpegLS: {
            // One-bit images are coded as 2-bit samples, which leaves their values unchanged.
            format.precision = std::max(format.precision, 2);
            JpegLSParameters p;
            // A NEAR from the caller has no effect under the lossless syntax.
            p.near = codec.lossless ? 0 : options.near;
            p.interleave = options.interleave;
            JpegLSCodec jls;
            out = jls.Encode(frame, format, p);
            if (!out) Refuse(error, jls.Error());
            return out;
        }
        case kCodecJpeg: {
            CodecError why;
            if (!codec.lossless) {
                out = JpegBaselineEncode(frame, format, LossyQuality(codec, options), &why);
            } else {
                // LosslessJpegEncode refuses a precision below 2, so a one-bit image is declared
                // with 2 bits.
                format.precision = std::max(format.precision, 2);
                out = LosslessJpegEncode(frame, format, codec.predictorSelection, &why);
            }
            if (!out) Refuse(error, why);
            return out;
        }
        case kCodecJpeg2000: {
            CodecError why;
            // 100 is the setting for lossless coding. Callers cannot ask for it themselves, as
            // CompressPixelData accepts 99 at most.
            out = Jpeg2000EncodeFrame(frame, format, codec.lossless ? 100 : LossyQuality(codec, options), &why);
            if (!out) Refuse(error, why);
            return out;
        }
        default: Refuse(error, "no encoder for this transfer syntax"); return {};
    }
}

}  // namespace

void PushText(DICOMObject& ds, std::uint16_t group, std::uint16_t element, char a, char b, const std::string& text) {
    auto* e = new VR(group, element, 0, false);
    e->vr = VRCode(a, b);
    // The data set owns the element once Push succeeds; until then it has to be deleted here. A
    // failure is not reported to the caller.
    if (!e->SetString(text.c_str()) || !ds.Push(e)) delete e;
}

// For elements of the image group 0028 only. Ownership passes to the data set as in PushText.
void PushUShort(DICOMObject& ds, std::uint16_t element, std::uint16_t value) {
    auto* e = new VR(kImageGroup, element, 2, &value, true, 'U', 'S');
    if (!ds.Push(e)) delete e;
}

// Changes only the first value of Image Type and keeps the rest. A data set without the element is
// left alone.
void MarkDerived(DICOMObject& ds) {
    char text[1025] = {};
    if (!ds.Find(kSOPGroup, kImageType) || !ds.GetString(text, sizeof text, kSOPGroup, kImageType)) return;
    std::string value(text);
    while (!value.empty() && (value.back() == ' ' || value.back() == 0)) value.pop_back();
    const std::size_t first = value.find('\\');
    // The rest is taken from the first backslash on, so ORIGINAL\PRIMARY\AXIAL becomes
    // DERIVED\PRIMARY\AXIAL, and a lone ORIGINAL becomes DERIVED.
    value = "DERIVED" + (first == std::string::npos ? std::string() : value.substr(first));
    PushText(ds, kSOPGroup, kImageType, 'C', 'S', value);
}

namespace {

// Replaces the pixel data (and the frame offsets, when given) of a data set.
bool ReplacePixels(DICOMObject& ds, std::unique_ptr<VR> pixels, std::unique_ptr<VR> offsets) {
    // The filter is false for just the pixel data and the frame offsets. Pointers to these old
    // elements must not be used after this call. Without new offsets the data set counts as
    // native.
    ds.WalkAndRestore([](VR* e) { return !(e->group == kPixelGroup && (e->element == kPixelData || e->element == kFrameOffsets)); });
    if (offsets) {
        if (!ds.Push(offsets.get())) return false;
        // Released only after Push has succeeded, so that the element has exactly one owner at
        // each point.
        offsets.release();
    }
    if (!ds.Push(pixels.get())) return false;
    pixels.release();
    return true;
}


// Whether coding in this syntax loses information: every lossy syntax but
// near-lossless JPEG-LS asked for NEAR 0.
bool CodesLossily(const SyntaxCodec& codec, const PixelCompression& options) {
    return !codec.lossless && (codec.codec != kCodecJpegLS || options.near > 0);
}

}  // namespace

// Names the standard behind the codec, as Lossy Image Compression Method expects. It is asked for
// lossy coding only, so RLE does not come here and the default stands for JPEG 2000.
const char* LossyMethod(int codec) {
    switch (codec) {
        case kCodecJpegLS: return "ISO_14495_1";
        case kCodecJpeg: return "ISO_10918_1";
        default: return "ISO_15444_1";
    }
}

namespace {

// What a syntax takes beyond the common checks: baseline JPEG 8-bit samples
// in 8 bits; JPEG 2000 colour as RGB (its component transform expects it,
// and the decoder gives RGB back); no lossy coding where an error breaks the
// image.
bool LossyCodingFits(const SyntaxCodec& codec, const PixelCompression& options, const ImageLayout& image,
                     CodecError* error) {
    const bool colour = image.samples > 1;
    if (codec.codec == kCodecJpeg && !codec.lossless) {
        if (image.bitsAllocated != 8 || image.bitsStored != 8 || image.highBit != 7)
            return Refuse(error, "baseline JPEG holds 8-bit samples only (Bits Allocated, Bits Stored 8)");
        if (image.samples != 1 && image.samples != 3) return Refuse(error, "baseline JPEG codes grey or RGB only");
    }
    // Unlike the lossy checks below, this one and the RGB check after it also apply to lossless
    // JPEG 2000.
    if (codec.codec == kCodecJpeg2000 && image.samples != 1 && image.samples != 3)
        return Refuse(error, "JPEG 2000 codes grey or RGB only here");
    // JPEG-LS, RLE and lossless JPEG are not held to RGB, since this code selects no colour
    // transform for them.
    if ((codec.codec == kCodecJpeg2000 || (codec.codec == kCodecJpeg && !codec.lossless)) && colour &&
        image.photometric != "RGB")
        return Refuse(error, "colour is coded from RGB only (the component transform expects it)");
    // From here on the checks concern sample errors. Near-lossless JPEG-LS with NEAR 0 makes none,
    // so it may code palettes and signed samples.
    if (!CodesLossily(codec, options)) return true;
    // A palette index off by one is another colour altogether.
    if (image.photometric == "PALETTE COLOR") return Refuse(error, "PALETTE COLOR indices are never coded lossily (near-lossless, baseline or irreversible)");
    // JPEG-LS sees the two's complement bits as an unsigned number, and
    // baseline JPEG codes unsigned samples: an error at either end of the
    // signed range wraps round to the other end, so a saturated pixel would
    // come back as a large negative one. JPEG 2000 codes signed components.
    if (image.isSigned && codec.codec == kCodecJpegLS)
        return Refuse(error, "near-lossless JPEG-LS codes unsigned samples only (signed ones would wrap round)");
    if (image.isSigned && codec.codec == kCodecJpeg)
        return Refuse(error, "baseline JPEG codes unsigned samples only (signed ones would wrap round)");
    return true;
}

}  // namespace

// Needs an exact match of the UID. When nothing matches, codec is left untouched, so it may be
// used only after a true result.
bool FindSyntaxCodec(const char* uid, SyntaxCodec& codec) {
    if (!uid) return false;
    struct Row {
        const char* uid;
        SyntaxCodec codec;
    };
    // Each row gives the codec, whether the syntax is lossless, and the predictor selection, which
    // only lossless JPEG reads. The SV1 syntax allows just predictor 1, while the general one may
    // try all.
    static const Row kRows[] = {
        {uid::kRLE, {kCodecRle, true, 0}},
        {uid::kJPEGLSLossless, {kCodecJpegLS, true, 0}},
        {uid::kJPEGLSNearLossless, {kCodecJpegLS, false, 0}},
        {uid::kJPEGLossless, {kCodecJpeg, true, kCheapest}},
        {uid::kJPEGLosslessSV1, {kCodecJpeg, true, kFirstOrder}},
        {uid::kJPEGBaseline, {kCodecJpeg, false, 0}},
        {uid::kJPEG2000Lossless, {kCodecJpeg2000, true, 0}},
        {uid::kJPEG2000, {kCodecJpeg2000, false, 0}},
    };
    for (const Row& row : kRows) {
        if (std::strcmp(uid, row.uid) == 0) {
            codec = row.codec;
            return true;
        }
    }
    return false;
}

// Decodes all frames into a new element first, so a frame that fails to decode leaves the data set
// unchanged. Data that is already native counts as success.
bool DecompressPixelData(DICOMObject& ds, CodecError* error) {
    VR* marker = ds.Find(kPixelGroup, kFrameOffsets);
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    if (!marker) return true;  // native already
    if (!pixels || !pixels->data) return Refuse(error, "compressed frames without pixel data");
    const char* syntax = DICOMCoder::SyntaxOfCompressedFrames(ds);
    SyntaxCodec codec;
    if (!FindSyntaxCodec(syntax, codec))
        return Refuse(error, std::string("no decoder for transfer syntax ") + (syntax ? syntax : "(unknown)"));
    ImageLayout image;
    if (!ReadImageLayout(ds, image, error)) return false;
    const std::uint32_t frames = marker->length / 4;
    // The offsets give one entry per frame and must agree with the header, or frames would be lost
    // or made up.
    if (frames == 0 || static_cast<int>(frames) != image.frames)
        return Refuse(error, "the frame count differs from Number of Frames");
    std::vector<std::uint32_t> offsets(frames + 1);
    std::memcpy(offsets.data(), marker->data, 4u * frames);
    // An extra entry at the end lets the last frame get its size like the others. Offsets 0 and
    // 100 with a length of 350 give frames of 100 and 250 bytes.
    offsets[frames] = pixels->length;
    const std::size_t frameBytes = image.FrameBytes();
    const std::uint64_t total = static_cast<std::uint64_t>(frameBytes) * frames;
    // Element lengths have 32 bits, and DICOM reserves 0xFFFFFFFF for an undefined length.
    if (total >= 0xFFFFFFFEu) return Refuse(error, "the decoded pixel data would exceed 4 GB");

    // Samples wider than 8 bits are stored as OW, bytes as OB.
    auto native = std::make_unique<VR>(kPixelGroup, kPixelData, static_cast<std::uint32_t>(total), nullptr, true,
                                       'O', image.bitsAllocated > 8 ? 'W' : 'B');
    if (!native->data) return Refuse(error, "out of memory");
    DecodedNotes notes;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (offsets[i] > offsets[i + 1]) return Refuse(error, "frame offsets out of order");
        CodecBuffer frame =
            DecodeCompressedFrame(codec, pixels->data + offsets[i], offsets[i + 1] - offsets[i], image, notes, error);
        if (!frame) return false;
        // The copy below takes exactly frameBytes, so a shorter frame would be read past its end.
        if (frame.size() != frameBytes) return Refuse(error, "a frame decodes to another size than the image's");
        std::memcpy(native->data + i * frameBytes, frame.data(), frameBytes);
    }
    // The element pointers found above are stale after this. The attributes change only once the
    // new pixels are in place.
    if (!ReplacePixels(ds, std::move(native), nullptr)) return Refuse(error, "out of memory");
    // The samples come out pixel by pixel.
    if (image.samples > 1) PushUShort(ds, kPlanarConfiguration, 0);
    // Baseline JPEG and JPEG 2000 with its component transform decode colour
    // to RGB.
    if (notes.rgb) PushText(ds, kImageGroup, kPhotometric, 'C', 'S', "RGB");
    // The pixels stay what lossy coding left, whatever the sender said: once
    // native, nothing else would tell.
    if (notes.lossy) PushText(ds, kImageGroup, kLossyImageCompression, 'C', 'S', "01");
    ds.SetTransferSyntaxUID(uid::kExplicitLittle);
    return true;
}

// Native pixels are coded frame by frame. Pixels that are already compressed are first decoded in
// a copy, which then goes through this same function as native data.
bool CompressPixelData(DICOMObject& ds, const char* syntax, const PixelCompression& options, CodecError* error) {
    SyntaxCodec codec;
    if (!FindSyntaxCodec(syntax, codec))
        return Refuse(error, std::string("no encoder for transfer syntax ") + (syntax ? syntax : "(none)"));
    // NEAR matters only to the lossy syntaxes, so a stray value does not stop a lossless one.
    if (!codec.lossless && (options.near < 0 || options.near > 255)) return Refuse(error, "NEAR outside 0 to 255");
    if (ds.Find(kPixelGroup, kFrameOffsets)) {
        // Work on a copy, so that a failure leaves the data set as it was.
        DICOMObject copy(ds);
        copy.SetTransferSyntaxUID(ds.TransferSyntaxUID());
        // The nested call goes no deeper than one level, because decompressing removes the frame
        // offsets that lead into this branch. A lossy source stays marked as such, since the mark
        // set by decompression is not taken off again.
        if (!DecompressPixelData(copy, error) || !CompressPixelData(copy, syntax, options, error)) return false;
        ds.Reset();
        while (VR* e = copy.Pop()) {
            // Element 0000 is a group length, which would no longer fit the changed contents. The
            // other elements move over from the copy without being duplicated.
            if (e->element == 0x0000 || !ds.Push(e)) delete e;
        }
        ds.SetTransferSyntaxUID(syntax);
        return true;
    }
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    if (!pixels || !pixels->data) return Refuse(error, "the data set has no pixel data");
    ImageLayout image;
    if (!ReadImageLayout(ds, image, error)) return false;
    // Only RLE takes 32-bit samples, because it works on byte planes instead of on sample values.
    if (codec.codec != kCodecRle && image.bitsAllocated > 16) return Refuse(error, "JPEG codes at most 16 bits");
    if (codec.codec != kCodecRle && !image.HighBitFits())
        return Refuse(error, "High Bit outside Bits Stored - 1 to Bits Allocated - 1: where the samples sit is unknown");
    // 0 passes this check and selects the default quality of the syntax.
    if (options.quality < 0 || options.quality > 99) return Refuse(error, "quality outside 1 to 99");
    if (!LossyCodingFits(codec, options, image, error)) return false;
    const std::size_t frameBytes = image.FrameBytes();
    // The loop below reads whole frames by offset alone, so the data must be known to be long
    // enough before it starts.
    if (static_cast<std::uint64_t>(frameBytes) * image.frames > pixels->length)
        return Refuse(error, "the pixel data is shorter than its frames");

    std::vector<CodecBuffer> coded;
    std::uint64_t total = 0;
    for (int i = 0; i < image.frames; ++i) {
        const std::uint8_t* frame = pixels->data + i * frameBytes;
        // Declared in the loop body so that the rearranged frame lives until EncodeFrame has read
        // it.
        std::vector<std::uint8_t> byPixel;
        if (image.samples > 1 && image.planar == 1) {
            byPixel = Interleaved(frame, image.Format());
            frame = byPixel.data();
        }
        // Coded frames are collected first because the pixel data element is allocated in one
        // piece and needs the total size.
        coded.push_back(EncodeFrame(codec, frame, image, options, error));
        if (!coded.back()) return false;
        total += coded.back().size();
    }
    if (total >= 0xFFFFFFFEu) return Refuse(error, "the compressed pixel data would exceed 4 GB");

    auto compressed = std::make_unique<VR>(kPixelGroup, kPixelData, static_cast<std::uint32_t>(total), nullptr, true, 'O', 'B');
    auto offsets = std::make_unique<VR>(kPixelGroup, kFrameOffsets, 4u * image.frames, nullptr, true, 'U', 'L');
    if (!compressed->data || !offsets->data) return Refuse(error, "out of memory");
    // Sets the exact sum again after construction. DecompressPixelData takes this length as the
    // end of the last frame.
    compressed->length = static_cast<std::uint32_t>(total);  // the frames as they are; items pad themselves
    std::uint32_t at = 0;
    for (int i = 0; i < image.frames; ++i) {
        // An offset is the sum of the sizes before it: frames of 100, 250 and 80 bytes start at 0,
        // 100 and 350. They are stored in the host's byte order, the way DecompressPixelData reads
        // them.
        std::memcpy(offsets->data + 4 * i, &at, 4);
        std::memcpy(compressed->data + at, coded[i].data(), coded[i].size());
        at += static_cast<std::uint32_t>(coded[i].size());
    }
    const std::uint64_t nativeBytes = static_cast<std::uint64_t>(frameBytes) * image.frames;
    if (!ReplacePixels(ds, std::move(compressed), std::move(offsets))) return Refuse(error, "out of memory");
    // RLE decoders lay the samples out as the data set says; the JPEG ones
    // give them pixel by pixel.
    if (image.samples > 1 && codec.codec != kCodecRle) PushUShort(ds, kPlanarConfiguration, 0);
    // The stream now holds luminance and chrominance in place of RGB, and a reader needs the label
    // to convert back. DecompressPixelData sets RGB again.
    if (image.samples == 3 && codec.codec == kCodecJpeg && !codec.lossless)
        PushText(ds, kImageGroup, kPhotometric, 'C', 'S', "YBR_FULL_422");
    // The reversible transform belongs to lossless coding and the irreversible one to lossy
    // coding, so the two get different labels.
    if (image.samples == 3 && codec.codec == kCodecJpeg2000)
        PushText(ds, kImageGroup, kPhotometric, 'C', 'S', codec.lossless ? "YBR_RCT" : "YBR_ICT");
    if (CodesLossily(codec, options)) {
        char ratio[32];
        // Native size over coded size: 524288 bytes coded in 52428 give 10.00. The fallback to 1
        // avoids a division by zero.
        std::snprintf(ratio, sizeof ratio, "%.2f", static_cast<double>(nativeBytes) / static_cast<double>(total ? total : 1));
        PushText(ds, kImageGroup, kLossyImageCompression, 'C', 'S', "01");
        PushText(ds, kImageGroup, kLossyImageCompressionRatio, 'D', 'S', ratio);
        PushText(ds, kImageGroup, kLossyImageCompressionMethod, 'C', 'S', LossyMethod(codec.codec));
        MarkDerived(ds);
        // A lossy copy is another image.
        PushText(ds, kSOPGroup, kSOPInstanceUID, 'U', 'I', GenerateUID(kMaxUIDLength));
    }
    // Set last, when pixels and attributes already match the new syntax.
    ds.SetTransferSyntaxUID(syntax);
    return true;
}

}  // namespace ws
