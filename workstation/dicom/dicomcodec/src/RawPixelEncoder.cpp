/*
 * Compresses the native pixel data of a DICOM data set and rewrites the elements that describe it.
 * Encode checks the image, asks ImageCodec which codec and quality a request leads to, and copies
 * the samples into the encoder's buffer with Allocate and Append. CompressFrames then codes them
 * frame by frame into one joined block and a table of frame offsets. The data set is altered only
 * after that has succeeded, so a refused image keeps its elements. The settings for signedness,
 * precision and lossless coding are shared fields and must be in place before CompressFrames runs.
 */
#include "ws/dicomcodec/RawPixelEncoder.h"

#include "PixelFrames.h"
#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/JpegCodec.h"
#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/foundation/UID.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ws {

namespace {

constexpr std::uint16_t kImageGroup = 0x0028;
constexpr std::uint16_t kPhotometric = 0x0004, kPlanar = 0x0006;
constexpr std::uint16_t kBitsAllocated = 0x0100, kBitsStored = 0x0101, kHighBit = 0x0102;
constexpr std::uint16_t kPaddingValue = 0x0120, kRescaleIntercept = 0x1052, kRescaleSlope = 0x1053;
constexpr std::uint16_t kLossy = 0x2110, kLossyRatio = 0x2112, kLossyMethod = 0x2114;
constexpr std::uint16_t kSOPGroup = 0x0008, kImageType = 0x0008, kSOPInstanceUID = 0x0018;
constexpr std::uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010, kFrameOffsets = 0x000F;
// Bits of 8-bit colour given to Allocate.
constexpr int kColourBits = 24;
// Blocks of Append are swapped through a buffer of this size.
constexpr std::size_t kSwapPiece = 256;
constexpr std::uint64_t kLargestValue = 0xFFFFFFFEu;

// Returns false in each case, so that a check can report and leave in one statement. The caller
// may pass null when it does not want the reason.
bool Refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Whether a codec's coding at a quality (as the dispatch chose it) loses
// information.
bool IsLossy(int codec, int quality) {
    if (codec == kCodecRle) return false;
    // For JPEG-LS a negative quality also counts as lossless, unlike for the codecs handled below,
    // where anything under 100 is lossy.
    if (codec == kCodecJpegLS) return quality >= 0 && quality < 100;
    return quality < 100;
}

// The transfer syntax of frames a codec coded at a quality.
const char* SyntaxOfCoding(int codec, int quality) {
    const bool lossy = IsLossy(codec, quality);
    switch (codec) {
        case kCodecJpegLS: return lossy ? uid::kJPEGLSNearLossless : uid::kJPEGLSLossless;
        case kCodecRle: return uid::kRLE;
        case kCodecJpeg: return lossy ? uid::kJPEGBaseline : uid::kJPEGLosslessSV1;
        default: return lossy ? uid::kJPEG2000 : uid::kJPEG2000Lossless;
    }
}

// Exchanges two blocks piece by piece, so that a small stack buffer is enough: 600 bytes go as
// 256, 256 and 88. The blocks must not overlap.
void SwapBlocks(std::uint8_t* a, std::uint8_t* b, std::size_t length) {
    std::uint8_t piece[kSwapPiece];
    for (std::size_t at = 0; at < length; at += kSwapPiece) {
        const std::size_t n = std::min(kSwapPiece, length - at);
        std::memcpy(piece, a + at, n);
        std::memcpy(a + at, b + at, n);
        std::memcpy(b + at, piece, n);
    }
}

// Samples of a colour frame by plane (planar configuration 1) by pixel.
void InterleavePlanes(const std::uint8_t* planes, std::size_t pixels, std::uint8_t* to) {
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t c = 0; c < 3; ++c) to[3 * i + c] = planes[c * pixels + i];
}

// Ten significant digits keep usual slopes within the 16 characters a decimal string may have:
// 1.234567891e-05 takes 15.
std::string SlopeText(double slope) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", slope);
    return text;
}

}  // namespace

// Prepares an empty buffer for Append. bits counts a whole pixel, so 24 for colour gives a
// bytesPerSample of 3, which CompressFrames takes as the sign of colour. The frame count comes
// from the size: 1048576 bytes at 512 by 512 and 16 bits are 2 frames.
bool RawPixelEncoder::Allocate(std::size_t size, int columnCount, int rowCount, int bits) {
    Clear();
    if (size == 0 || columnCount <= 0 || rowCount <= 0 || columnCount > 0xFFFF || rowCount > 0xFFFF || bits <= 0)
        return false;
    columns = static_cast<std::uint16_t>(columnCount);
    rows = static_cast<std::uint16_t>(rowCount);
    bytesPerSample = (bits + 7) / 8;
    const std::size_t frameBytes = static_cast<std::size_t>(bytesPerSample) * columns * rows;
    const std::size_t count = size / frameBytes;
    if (count == 0 || count > 0xFFFF) return false;
    frames = static_cast<std::uint16_t>(count);
    totalSize = size;
    writeOffset = 0;
    averageScale = 1.0;
    buffer = AllocateBuffer(size);
    if (!buffer) return false;
    ownsBuffer = true;
    bufferSize = size;
    cursor = buffer;
    return true;
}

// Adds data at the running offset and returns the number of bytes taken, which is less than length
// when the buffer fills up and 0 when it is full or missing.
std::size_t RawPixelEncoder::Append(const std::uint8_t* data, std::size_t length, int blocks) {
    if (!buffer || !data || writeOffset >= totalSize) return 0;
    const std::size_t n = std::min(length, totalSize - writeOffset);
    std::uint8_t* at = buffer + writeOffset;
    std::memcpy(at, data, n);
    writeOffset += n;
    // Reverses the order of equal blocks within the data just added, so that three blocks A B C
    // become C B A and the middle one stays. It is skipped when the data was cut short, since the
    // blocks would then be incomplete.
    if (blocks > 1 && n == length) {
        const std::size_t block = length / static_cast<std::size_t>(blocks);
        for (int i = 0, j = blocks - 1; i < j; ++i, --j)
            SwapBlocks(at + static_cast<std::size_t>(i) * block, at + static_cast<std::size_t>(j) * block, block);
    }
    return n;
}

// Scales two-byte grey samples to 8 bits when the request leads to lossy baseline JPEG. In every
// other case it returns an empty buffer and leaves format, quality and codec alone. On success
// those three describe the reduced samples, and scale is the factor they were multiplied by.
CodecBuffer RawPixelEncoder::ReduceForBaseline(FrameFormat& format, int& quality, int& codec, double& scale) const {
    if (format.components != 1 || format.bytesPerSample != 2) return {};
    ImageCodec chooser;
    chooser.ignoreOverride = losslessOnly;
    const int chosen = chooser.ChooseParameters(quality, codec, format.precision, rows, columns);
    if (chooser.codec != kCodecJpeg || chosen >= 100) return {};
    // Treats the frames as one tall image so that the scale is measured over all of them. format
    // itself keeps the rows of a single frame, which the caller needs for coding.
    FrameFormat all = format;
    all.rows = rows * frames;
    // The bits above the precision are not part of the samples.
    CodecBuffer masked = MaskedCopy(buffer, all);
    const std::uint8_t* samples = masked ? masked.data() : buffer;
    const std::size_t count = all.Samples();
    scale = JpegCodec::ReductionScale(samples, count);
    CodecBuffer out = CodecBuffer::Allocate(count);
    if (!out) return {};
    // Adding 0.5 before the cut rounds to nearest, and the cap keeps the largest samples in a
    // byte. With a scale of 0.0625, 4000 becomes 250 and 4095 would reach 256 but stays at 255.
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(samples[2 * i] | samples[2 * i + 1] << 8) * scale + 0.5;
        out.data()[i] = static_cast<std::uint8_t>(std::min(255.0, v));
    }
    format.bytesPerSample = 1;
    format.precision = 8;
    // The choice was made for the original precision; passing it on keeps the frame coder from
    // starting again from the first request with 8-bit samples.
    quality = chosen;
    codec = kCodecJpeg;
    return out;
}

// Codes the buffer into pixelData and fills marker with the start of each frame. quality and codec
// go in as the request and come back as what was used; bits and allocated come back as the coded
// sample size. If the frames cannot be coded, pixelData gets the plain samples and marker stays as
// it was, which is how Encode recognises this case.
void RawPixelEncoder::CompressFrames(VR* pixelData, VR* marker, int& bits, int& allocated, int& quality,
                                     int& codec) {
    averageScale = 1.0;
    if (!pixelData) return;
    if (quality > 0 && !marker) return;
    if (quality <= 0 || !buffer) {
        GiveToElement(pixelData);
        return;
    }
    const bool colour = bytesPerSample == 3;
    const std::size_t frameSize = totalSize / frames;
    FrameFormat format;
    format.rows = rows;
    format.columns = columns;
    format.components = colour ? 3 : 1;
    format.bytesPerSample = colour ? 1 : bytesPerSample;
    format.isSigned = isSigned && !colour;
    // A bit count that belongs to another sample width is replaced: 8 bits in two-byte samples
    // become min(16, 10) = 10. Encode later sees that bits differs from codedPrecision and writes
    // the new value.
    if (!colour && (bits + 7) / 8 != bytesPerSample) bits = std::min(allocated, 8 * bytesPerSample - 6);
    format.precision = colour ? 8 : bits;

    int requestQuality = losslessOnly ? 100 : quality, requestCodec = codec;
    // Baseline JPEG reduces two-byte samples to 8 bits: with one scale for
    // every frame, since the frames share the one slope that takes their
    // values back (a scale per frame would give each frame other values).
    const std::uint8_t* source = buffer;
    std::size_t sourceFrame = frameSize;
    double sharedScale = 0;
    CodecBuffer reduced = ReduceForBaseline(format, requestQuality, requestCodec, sharedScale);
    if (reduced) {
        source = reduced.data();
        sourceFrame = format.Bytes();
    }

    std::vector<CodecBuffer> coded;
    std::vector<std::uint32_t> offsets;
    std::uint64_t total = 0;
    double scales = 0;
    int usedQuality = quality, usedCodec = codec;
    for (int f = 0; f < frames; ++f) {
        ImageCodec coder;
        coder.ignoreOverride = losslessOnly;
        std::size_t size = sourceFrame;
        std::uint8_t* out = coder.Compress(source + static_cast<std::size_t>(f) * sourceFrame, format, size,
                                           requestQuality, requestCodec);
        // One failed frame discards all the coded ones, so the count test after the loop fails and
        // no partly coded image gets out.
        if (!out) {
            coded.clear();
            break;
        }
        // Taken before the size is added: frames of 500 and 400 bytes give offsets 0 and 500 and a
        // total of 900. The narrowing to 32 bits is covered by the check of total after the loop.
        offsets.push_back(static_cast<std::uint32_t>(total));
        total += size;
        coded.emplace_back(out, size);
        scales += reduced ? sharedScale : coder.scale;
        usedQuality = coder.quality;
        usedCodec = coder.codec;
    }
    if (coded.size() != frames || total == 0 || total > kLargestValue) {
        // A frame the codec could not take: the image stays as it was.
        GiveToElement(pixelData);
        return;
    }
    auto* joined = static_cast<std::uint8_t*>(std::malloc(total + (total & 1) + 1));
    auto* table = static_cast<std::uint8_t*>(std::malloc(4u * frames));
    if (!joined || !table) {
        std::free(joined);
        std::free(table);
        GiveToElement(pixelData);
        return;
    }
    std::size_t at = 0;
    for (const CodecBuffer& frame : coded) {
        std::memcpy(joined + at, frame.data(), frame.size());
        at += frame.size();
    }
    // The offsets are written in the host's byte order, the same way RawPixelDecoder::LoadFrames
    // reads them back.
    std::memcpy(table, offsets.data(), 4u * frames);
    marker->SetData(table, 4u * frames, 1);
    // The frames as they are; the coder pads each fragment itself.
    pixelData->SetData(joined, static_cast<std::uint32_t>(total), 1);
    pixelData->vr = vr::OB;
    quality = usedQuality;
    codec = usedCodec;
    // Baseline JPEG codes 8-bit samples; at quality 100 the lossless coder
    // keeps the samples' own bits.
    if (codec == kCodecJpeg && quality < 100) allocated = bits = 8;
    if (reduced) quality = usedQuality;
    // With a shared scale this is that scale again; otherwise it is the mean of the scales the
    // coder reported. Encode divides the rescale slope by it.
    averageScale = scales / frames;
    Clear();
}

// Compresses the data set in place. It succeeds without a change when quality is 0 or less or when
// the frame offsets show that the pixels are already coded. A refusal gives its reason in error
// and comes before any element is altered.
bool RawPixelEncoder::Encode(DICOMObject& ds, int quality, int codec, std::string* error) {
    if (quality <= 0 || ds.Find(kPixelGroup, kFrameOffsets)) return true;
    VR* pixels = ds.Find(kPixelGroup, kPixelData);
    if (!pixels || !pixels->data || pixels->length == 0) return Refuse(error, "the data set has no pixel data");
    if (!ReadImageDescription(ds)) return Refuse(error, "the data set describes no image the codecs take");
    ImageLayout image;
    CodecError why;
    if (!ReadImageLayout(ds, image, &why)) return Refuse(error, why);
    if (codec == kCodecArithmetic || codec == kCodecZip)
        return Refuse(error, "the arithmetic coder and the ZIP codec have no transfer syntax: data sets are not stored with them");
    if (image.samples != 1 && image.samples != 3) return Refuse(error, "grey or three-component colour only");
    const bool colour = image.samples == 3;
    if (colour && image.bitsAllocated != 8) return Refuse(error, "colour is coded with 8-bit samples only");
    if (!colour && image.bitsAllocated > 16) return Refuse(error, "the codecs take at most 16 bits allocated");
    if (!colour && !image.HighBitFits())
        return Refuse(error, "High Bit outside Bits Stored - 1 to Bits Allocated - 1: where the samples sit is unknown");
    const std::size_t frameBytes = image.FrameBytes();
    const std::size_t nativeBytes = frameBytes * static_cast<std::size_t>(image.frames);
    if (pixels->length < nativeBytes) return Refuse(error, "the pixel data is shorter than its frames");

    // What the dispatch will do with the request, so that an image lossy
    // coding would break is coded losslessly by the same codec instead.
    isSigned = image.isSigned;
    // Counted up to High Bit, not from Bits Stored, because the samples are not shifted down: 12
    // bits stored with High Bit 15 are coded as 16 bits.
    codedPrecision = colour ? 8 : image.highBit + 1;
    ImageCodec chooser;
    const int chosenQuality = chooser.ChooseParameters(quality, codec, codedPrecision, image.rows, image.columns);
    const int chosenCodec = chooser.codec;
    if (chosenCodec == kCodecArithmetic || chosenCodec == kCodecZip)
        return Refuse(error, "the arithmetic coder and the ZIP codec have no transfer syntax: data sets are not stored with them");
    const bool lossy = IsLossy(chosenCodec, chosenQuality);
    const bool palette = image.photometric == "PALETTE COLOR";
    // Palette samples are indices, and a slightly changed index can point to an entirely different
    // colour. Such images, and signed ones with these two codecs, are therefore coded without
    // loss.
    losslessOnly = lossy && (palette || (isSigned && (chosenCodec == kCodecJpegLS || chosenCodec == kCodecJpeg)));
    if (colour && (chosenCodec == kCodecJpeg2000 || (chosenCodec == kCodecJpeg && lossy && !losslessOnly)) &&
        image.photometric != "RGB")
        return Refuse(error, "colour is coded from RGB only (the component transform expects it)");
    // Fixing the codec along with the quality matters: with quality 100 alone, the dispatch could
    // settle on another codec than the one just checked.
    if (losslessOnly) quality = 100, codec = chosenCodec;

    // Allocate begins with Clear, so the three settings worked out above are held here and put
    // back once the buffer exists.
    const bool keepLossless = losslessOnly;
    const bool keepSigned = isSigned;
    const int keepPrecision = codedPrecision;
    if (!Allocate(nativeBytes, image.columns, image.rows, colour ? kColourBits : image.bitsAllocated))
        return Refuse(error, "out of memory");
    losslessOnly = keepLossless, isSigned = keepSigned, codedPrecision = keepPrecision;
    // The coder gets colour pixel by pixel, so planes are rearranged one frame at a time through a
    // block that is reused.
    if (colour && image.planar == 1) {
        std::vector<std::uint8_t> byPixel(frameBytes);
        for (int f = 0; f < image.frames; ++f) {
            InterleavePlanes(pixels->data + static_cast<std::size_t>(f) * frameBytes, frameBytes / 3, byPixel.data());
            Append(byPixel.data(), frameBytes, 1);
        }
    } else {
        Append(pixels->data, nativeBytes, 1);
    }

    // The coded frames go into elements of their own, so that the data set
    // stays as it was until every frame is coded.
    auto coded = std::make_unique<VR>(kPixelGroup, kPixelData, 0, false);
    auto marker = std::make_unique<VR>(kPixelGroup, kFrameOffsets, 0, false);
    marker->vr = vr::UL;
    int bits = codedPrecision, allocated = image.bitsAllocated, usedQuality = quality, usedCodec = codec;
    CompressFrames(coded.get(), marker.get(), bits, allocated, usedQuality, usedCodec);
    if (marker->length == 0) return true;  // not compressed: the data set keeps its pixel data

    const bool reduced = allocated != image.bitsAllocated;
    const bool lossyResult = IsLossy(usedCodec, usedQuality);
    double oldSlope = 0;
    VR* slopeElement = ds.Find(kImageGroup, kRescaleSlope);
    if (!slopeElement || !slopeElement->GetDouble(oldSlope, 1)) oldSlope = 0;
    // Samples multiplied by a scale keep their meaning only through the
    // slope: an image without one had slope 1.
    const bool rescale = averageScale != 1.0;
    if (rescale && oldSlope <= 0) oldSlope = 1.0;
    // The samples were multiplied by the scale, so the slope is divided by it. With a scale of
    // 0.0625 a slope of 1 becomes 16, and a coded 250 still means 4000.
    const double newSlope = oldSlope / averageScale;
    // A slope is read together with an intercept, so an image that lacks one gets 0, which leaves
    // its values unchanged.
    const bool needIntercept = rescale && !ds.Find(kImageGroup, kRescaleIntercept);
    // Read now because coded gives up its element at the Push below, and the compression ratio
    // still needs the length.
    const std::uint32_t codedLength = coded->length;

    // Returning false drops an element, either because it is pushed again below or because it no
    // longer holds. After lossy coding a padding value cannot be relied on, since its pixels may
    // have changed slightly.
    ds.WalkAndRestore([&](VR* e) {
        if (e->group == kPixelGroup) return e->element != kPixelData && e->element != kFrameOffsets;
        if (e->group == kImageGroup) {
            switch (e->element) {
                case kBitsAllocated:
                case kBitsStored:
                case kHighBit: return false;
                case kRescaleSlope: return !rescale;
                case kLossy:
                case kLossyRatio:
                case kLossyMethod:
                case kPaddingValue: return !lossyResult;
                case kPlanar: return !colour;
                default: return true;
            }
        }
        if (e->group == kSOPGroup && e->element == kSOPInstanceUID) return !lossyResult;
        return true;
    });
    ds.Push(coded.release());
    ds.Push(marker.release());
    // The samples keep every bit up to High Bit unless baseline JPEG
    // reduced them to 8 (or the dispatch widened the bits it coded).
    const int storedBits = reduced ? 8 : bits == codedPrecision ? image.bitsStored : bits;
    // Both values follow the same three cases: samples reduced to 8 bits have High Bit 7, an
    // unchanged precision keeps the header's values, and a replaced one, such as 10 bits, gives
    // High Bit 9.
    const int highBit = reduced ? 7 : bits == codedPrecision ? image.highBit : bits - 1;
    PushUShort(ds, kBitsAllocated, static_cast<std::uint16_t>(allocated));
    PushUShort(ds, kBitsStored, static_cast<std::uint16_t>(storedBits));
    PushUShort(ds, kHighBit, static_cast<std::uint16_t>(highBit));
    if (rescale && newSlope > 0) PushText(ds, kImageGroup, kRescaleSlope, 'D', 'S', SlopeText(newSlope));
    if (needIntercept) PushText(ds, kImageGroup, kRescaleIntercept, 'D', 'S', "0");
    if (colour) {
        PushUShort(ds, kPlanar, 0);
        // The photometric text has to name the colour form inside the coded frames, not the RGB
        // they were made from. RLE and JPEG-LS apply no colour transform here, so their images
        // keep the text they had.
        if (usedCodec == kCodecJpeg && lossyResult) PushText(ds, kImageGroup, kPhotometric, 'C', 'S', "YBR_FULL_422");
        if (usedCodec == kCodecJpeg2000)
            PushText(ds, kImageGroup, kPhotometric, 'C', 'S', lossyResult ? "YBR_ICT" : "YBR_RCT");
    }
    if (lossyResult) {
        char ratio[32];
        // The ratio is held at 1.00 or more, even if the coded frames turn out larger than the
        // samples.
        std::snprintf(ratio, sizeof ratio, "%.2f",
                      std::max(1.0, static_cast<double>(nativeBytes) / static_cast<double>(codedLength)));
        PushText(ds, kImageGroup, kLossy, 'C', 'S', "01");
        PushText(ds, kImageGroup, kLossyRatio, 'D', 'S', ratio);
        PushText(ds, kImageGroup, kLossyMethod, 'C', 'S', LossyMethod(usedCodec));
        if (ds.Find(kSOPGroup, kImageType)) MarkDerived(ds);
        else PushText(ds, kSOPGroup, kImageType, 'C', 'S', "DERIVED");
        // A lossy copy is another image, with an identity of its own.
        PushText(ds, kSOPGroup, kSOPInstanceUID, 'U', 'I', GenerateUID(kMaxUIDLength));
    }
    // Taken from the codec and quality actually used, which can differ from the request.
    ds.SetTransferSyntaxUID(SyntaxOfCoding(usedCodec, usedQuality));
    return true;
}

}  // namespace ws
