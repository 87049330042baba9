// Frame loading, pixel saving and the images' texts of a series.

#include "ws/series/Series.h"

#include "ws/dicomcodec/RawPixelDecoder.h"
#include "ws/dicomcodec/RawPixelEncoder.h"
#include "ws/image/ImageHost.h"
#include "ws/infotext/ImageInfoText.h"
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"
#include "ws/series/SeriesHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ws {
namespace {

// Kept for the user-interface thread when a worker reads the file.
void Warn(const char* text) { ShowImageWarning(text); }

// Blue and red of every 3-byte pixel of the image exchanged.
void SwapRedBlue(Image& image) {
    // Works in place and undoes itself when called twice, which SavePixelData relies on.
    for (int r = 0; r < image.rows; ++r) {
        std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(r) * image.rowBytes;
        for (int c = 0; c < image.columns; ++c) std::swap(row[3 * c], row[3 * c + 2]);
    }
}

}  // namespace

// Replaces the images of the series with the decoder's frames, then adjusts the series' pixel
// attributes to the images as they are held. Running out of memory still returns true, so callers
// learn from numberOfFrames how many frames were loaded.
bool Series::LoadFrames(RawPixelDecoder& decoder, const DICOMRecord* record) {
    // Deep-grey displays show colour data through the grey path.
    const bool colour = decoder.IsColor8Bit() && Display().mode == 0;
    const bool isCT = record && record->MatchesModality("CT", "CTA");
    WidenValueRange(decoder.displayLow, decoder.displayHigh, true);
    // Above 8 bits the depth is rounded up to an even number: 11 gives 12, 12 stays 12 and 13
    // gives 14. A positive override replaces the result.
    int bits = bitsStored <= 8 ? 8 : (bitsStored + 1) / 2 * 2;
    if (bitDepthOverride > 0) bits = bitDepthOverride;
    Empty();
    numberOfFrames = std::clamp(numberOfFrames, 0, FramesHeldBy(decoder));

    double newIntercept = 0.0, newSlope = 0.0;
    // The minimum of 1 keeps the division below defined when there are no rows or frames.
    const double frameRows = std::max(1.0, static_cast<double>(rows) * numberOfFrames);
    const double step = 100.0 / frameRows;
    decoder.SeekPixel(0);
    const std::size_t spp = std::max<std::size_t>(1, decoder.samplesPerPixel);
    std::int64_t top = 0;
    int shift = 0, factor = 1;
    const int storedLow = std::min(decoder.displayLow, decoder.displayHigh);
    const int storedHigh = std::max(decoder.displayLow, decoder.displayHigh);

    for (int m = 0; m < numberOfFrames; ++m) {
        char status[64];
        if (numberOfFrames > 1) std::snprintf(status, sizeof status, "Loading frame # %d", m);
        else std::snprintf(status, sizeof status, "Loading images ...");
        if (!SeriesHost().MemoryAvailable()) SeriesHost().UnloadIdleSeries(this);

        Node* node = AddNew();
        if (!node) break;
        Image& image = node->element;
        if (columns < 1 || !image.Allocate(columns, rows, bits, sharedPalette.get(), colour)) {
            // The frames loaded so far stay; the frame count says how many.
            Warn(kOutOfImageMemory);
            Remove(static_cast<std::uint32_t>(LastIndex()));
            numberOfFrames = m;
            break;
        }
        // The first frame settles the value range, palette and scaling for all the frames after
        // it.
        if (m == 0) {
            top = image.maxValue;
            if (isCT) {
                // Folds the decoder's offset into the intercept, since (v + shift) * slope +
                // intercept equals v * slope + this value. With shift -100, slope 2 and intercept
                // 50 it is -150.
                newIntercept = decoder.shift * rescaleSlope + rescaleIntercept;
                newSlope = rescaleSlope;
            }
            sharedPalette = std::make_unique<GrayPalette>(static_cast<int>(std::min<std::int64_t>(top, 65535)));
            // The image was allocated with the palette pointer from before the replacement, so it
            // has to be moved to the new palette.
            PutOnSharedPalette(image);
            // Gives a power of two above top: 4095 leads to shift 12 and factor 4096, 255 to 8 and
            // 256. The floor of 30 keeps the shift at 5 or more.
            shift = static_cast<int>(std::log2(std::max<double>(30.0, static_cast<double>(top))) + 1.0);
            factor = 1 << shift;
        }

        std::uint8_t* frameBuffer = nullptr;
        // Ownership of the buffer moves here: the decoder's pointer is cleared so that it is not
        // freed twice, and std::free follows once the rows are copied.
        if (static_cast<std::size_t>(m) < decoder.frameBuffers.size()) {
            frameBuffer = decoder.frameBuffers[static_cast<std::size_t>(m)];
            decoder.frameBuffers[static_cast<std::size_t>(m)] = nullptr;
        }
        // How rows are read: whole rows, or pixel by pixel once a row
        // cannot be copied (one-sample grey data then stays as allocated).
        enum class Reading { Rows, PixelByPixel, Nothing };
        // The row copy writes every sample of a pixel: a grey row takes only
        // one-sample pixels (more would run past the row).
        Reading reading = image.colour || spp == 1 ? Reading::Rows : Reading::PixelByPixel;
        const int kind = image.colour ? 3 : image.bytesPerPixel == 1 ? 1 : 2;
        const std::size_t sourceBytesPerPixel = spp * static_cast<std::size_t>(decoder.bytesPerSample);
        for (int i = 0; i < rows; ++i) {
            if (i % 60 == 0) {
                // Each frame names itself; further rows report at even
                // percentages.
                const int percent = static_cast<int>((i + static_cast<double>(m) * rows) * step);
                if (percent % 2 == 0 || i == 0) ImageHost().ShowStatusProgress(percent, status);
            }
            // WriteNext takes no position, so every row has to be sought before its pixels are
            // written.
            std::uint8_t* target = image.SeekRow(i, 0);
            image.modified = true;
            // Pixels are counted through all frames: with 512 x 512 images, row 2 of frame 1
            // starts at (2 + 512) * 512 = 263168. The std::size_t casts keep large series from
            // overflowing int.
            const std::size_t firstPixel = (static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * rows) * columns;
            if (frameBuffer) {
                const std::uint8_t* source = frameBuffer + static_cast<std::size_t>(i) * columns * sourceBytesPerPixel;
                if (image.colour) {
                    std::memcpy(target, source, static_cast<std::size_t>(image.columns) * 3);
                } else {
                    // Grey images take the mean of a pixel's samples, rounded down: 10, 20 and 40
                    // give 23.
                    for (int c = 0; c < image.columns; ++c) {
                        int sum = 0;
                        for (std::size_t s = 0; s < spp; ++s) sum += source[c * spp + s];
                        image.WriteNext(sum / static_cast<int>(spp));
                    }
                }
                continue;
            }
            if (reading == Reading::Rows) {
                const bool copied = image.bytesPerPixel <= 2 || image.colour
                                        ? decoder.GetPixels(target, static_cast<std::size_t>(image.columns), kind,
                                                            firstPixel, 0, static_cast<int>(top), static_cast<int>(top),
                                                            factor, shift)
                                        : false;
                if (copied) continue;
                // The switch holds for the remaining rows of this frame; the next frame tries
                // whole rows again.
                reading = image.colour || spp > 1 ? Reading::PixelByPixel : Reading::Nothing;
            }
            if (reading == Reading::Nothing) continue;
            for (int c = 0; c < image.columns; ++c) {
                const std::size_t pixel = firstPixel + static_cast<std::size_t>(c);
                if (image.colour) {
                    // The first sample goes into the lowest byte: samples 1, 2 and 3 are packed as
                    // 0x030201.
                    image.WriteNext(decoder.GetSample(3 * pixel) | decoder.GetSample(3 * pixel + 1) << 8 |
                                    decoder.GetSample(3 * pixel + 2) << 16);
                } else {
                    std::int64_t sum = 0;
                    for (std::size_t s = 0; s < spp; ++s) sum += decoder.GetSample(pixel * spp + s);
                    image.WriteNext(sum / static_cast<std::int64_t>(spp));
                }
            }
        }
        if (frameBuffer) {
            std::free(frameBuffer);
            // Only colour taken from a frame buffer is exchanged here; rows read through the
            // decoder's calls are kept in the order they arrive.
            if (image.colour) SwapRedBlue(image);
        }

        // Each frame starts from the reference plane and not from the frame before it, so the
        // offset is m slices and does not add up.
        image.plane.Assign(referencePlane);
        image.plane.MoveBySlices(m);
        if (record) image.record = *record;
        image.intercept = newIntercept;
        image.slope = newSlope;
        // AutoWindow later searches these limits over all images for the widest range.
        image.baseLow = storedLow;
        image.baseHigh = storedHigh;
        // The series' curves go to the first frame alone, so they are not repeated on each one.
        if (m == 0) image.curves.AppendCopies(curves);
        else image.curves.Clear();
    }

    if (Count() > 0) {
        const Image& first = First()->element;
        samplesPerPixel = first.colour ? 3 : 1;
        const int needed = BitsForMaxValue(first.maxValue);
        // bitsStored survives if the values still need the same number of bytes, as with 12 stored
        // and 12 needed. Otherwise it follows the new width: 8 stored and 10 needed give 16
        // allocated and 12 stored, while 14 needed give 16 and 16.
        if ((bitsStored + 7) / 8 == (needed + 7) / 8) {
            bitsAllocated = static_cast<std::uint16_t>((needed + 7) / 8 * 8);
        } else {
            bitsAllocated = static_cast<std::uint16_t>((needed + 7) / 8 * 8);
            bitsStored = bitsAllocated >= 16 && needed < 12 ? 12 : bitsAllocated;
        }
        highBit = static_cast<std::uint16_t>(bitsStored - 1);
        if (isCT) {
            rescaleIntercept = newIntercept;
            rescaleSlope = newSlope;
        } else {
            // Only CT keeps a rescale; other series fall back to the identity, and their images
            // hold a slope of 0.
            rescaleIntercept = 0.0;
            rescaleSlope = 1.0;
        }
        columns = static_cast<std::uint16_t>(first.columns);
        rows = static_cast<std::uint16_t>(first.rows);
        const int previous = currentImage;
        currentImage = 0;
        UpdateVisibleRange(0);
        ShowCurrent(previous);
        numberOfFrames = std::min(numberOfFrames, static_cast<int>(Count()));
    } else {
        currentImage = -1;
    }
    for (Node* n = First(); n; n = n->next) n->element.showTexts = false;
    ImageHost().ShowStatusProgress(0, "Ready");
    return true;
}

// Encodes the images into pixelData and updates the series' bit depth and rescale fields to match,
// so those fields are final only after this call. An empty series succeeds and leaves pixelData
// untouched.
bool Series::SavePixelData(VR& pixelData, VR* marker) {
    if (Count() == 0) return true;
    std::size_t total = 0;
    for (Node* n = First(); n; n = n->next) total += static_cast<std::size_t>(n->element.byteCount);
    const Image& first = First()->element;
    const int firstBits = BitsForMaxValue(first.maxValue);
    if (first.colour) {
        samplesPerPixel = 3;
        bitsAllocated = bitsStored = 8;
        highBit = 7;
        rescaleIntercept = rescaleSlope = 0.0;
    } else {
        samplesPerPixel = 1;
        // The depth comes from the first image's largest value: 12 bits give a high bit of 11 and
        // 16 allocated.
        bitsStored = static_cast<std::uint16_t>(firstBits);
        highBit = static_cast<std::uint16_t>(bitsStored - 1);
        bitsAllocated = static_cast<std::uint16_t>((bitsStored + 7) / 8 * 8);
    }
    RawPixelEncoder encoder;
    if (!encoder.Allocate(total, first.columns, first.rows, samplesPerPixel * firstBits)) {
        Warn(kErrorSavingPixels);
        return false;
    }
    for (Node* n = First(); n; n = n->next) {
        Image& image = n->element;
        // The pixels are exchanged in the image itself to avoid a copy, so they must be exchanged
        // back after the rows are appended.
        if (image.colour) SwapRedBlue(image);
        // Rows go in one at a time at their pixel length, because rowBytes may be larger and
        // padding must not reach the file.
        const std::size_t rowLength = static_cast<std::size_t>(image.columns) * image.bytesPerPixel;
        for (int r = 0; r < image.rows; ++r)
            encoder.Append(image.pixels.data() + static_cast<std::size_t>(r) * image.rowBytes, rowLength, 1);
        if (image.colour) {
            SwapRedBlue(image);
            image.modified = true;
        }
    }
    int stored = bitsStored, allocated = bitsAllocated;
    // Without a marker the quality is 0, whatever the series' compressed field says.
    int quality = marker ? compressed : 0, codec = 3;
    encoder.CompressFrames(&pixelData, marker, stored, allocated, quality, codec);
    bitsStored = static_cast<std::uint16_t>(stored);
    bitsAllocated = static_cast<std::uint16_t>(allocated);
    highBit = static_cast<std::uint16_t>(bitsStored - 1);
    // Scaled pixel values need a smaller slope to keep their real values: with slope 1 and an
    // average scale of 4 it becomes 0.25, so 400 still means 100. Images with slope 0, such as
    // those LoadFrames makes for series other than CT, leave it alone.
    if (Last()->element.slope != 0 && encoder.averageScale != 0) rescaleSlope /= encoder.averageScale;
    return true;
}

void Series::UpdateImageTexts() {
    for (Node* n = First(); n; n = n->next) {
        Image& image = n->element;
        double ratio = 1.0;
        // The subject only points at the image's record and the local ratio, so it is built afresh
        // for each image and must not outlive the call.
        ImageInfoSubject subject;
        subject.record = &image.record;
        subject.compressionRatio = &ratio;
        BuildImageInfoText(remaining, &subject, image.cornerTexts, &image.sideLabels, overlayTexts, false);
    }
}

}  // namespace ws
