/*
 * Takes a DICOM file to a grey PNG in three steps that share no state: the caller hands the
 * SourceImage filled by ReadSourceImage to RenderGrey, and its GreyImage to WritePng. Each step
 * returns false with a reason in `error`. RenderGrey checks the sample buffer again, because it
 * can be given an image that was not read from a file.
 */
#include "ImageRender.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/pixelpipe/PixelPipeline.h"

namespace renderimage {

namespace {

constexpr std::uint32_t kTagWindowCentre = dicomkit::Tag(0x0028, 0x1050);
constexpr std::uint32_t kTagWindowWidth = dicomkit::Tag(0x0028, 0x1051);
// The image object's cut of the automatic window: 0.5 % at each end.
constexpr double kAutomaticWindowCut = 0.005;

// An absent element and one without a usable number both give 0. For the window width that 0 makes
// RenderGrey choose a window itself.
double FirstDouble(const dicomkit::LDicomDS& ds, std::uint32_t tag) {
    const dicomkit::pDICOMELEMENT element = ds.FindFirstElement(nullptr, tag, false);
    if (element == nullptr) return 0;
    return ds.GetDoubleValue(element, 0).value_or(0);
}

struct Display {
    int width, height;
};

}  // namespace

// The checks go from the file inwards to the pixel format, and `image` is filled only after the
// last one has passed, so a refused file leaves it as it was.
bool ReadSourceImage(const std::filesystem::path& path, SourceImage& image, std::string& error) {
    const std::string name = path.string() + ": ";
    // A missing or unreadable file is told apart from one that is no DICOM.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        error = name + std::strerror(errno);
        return false;
    }
    dicomkit::LDicomDS ds;
    if (ds.LoadDS(path) != dicomkit::kSuccess) {
        error = name + "not a DICOM file, or one cut short";
        return false;
    }
    dicomkit::KitImage pixels;
    if (ds.GetImage(pixels) != dicomkit::kSuccess) {
        error = name + "the pixel data cannot be decoded";
        return false;
    }
    if (pixels.samplesPerPixel != 1 ||
        (pixels.photometric != "MONOCHROME1" && pixels.photometric != "MONOCHROME2")) {
        error = name + "not a grey image (" + pixels.photometric + ")";
        return false;
    }
    if (pixels.bitsAllocated != 8 && pixels.bitsAllocated != 16) {
        error = name + "bits allocated " + std::to_string(pixels.bitsAllocated) + " is not shown";
        return false;
    }
    // Widened before multiplying so that large images do not overflow: 160 rows × 200 columns at
    // 16 bits need 64000 bytes.
    const std::size_t bytes = std::size_t{pixels.rows} * pixels.columns * (pixels.bitsAllocated / 8);
    if (pixels.rows == 0 || pixels.columns == 0 || pixels.samples.size() < bytes) {
        error = name + "the pixel data is shorter than rows × columns samples";
        return false;
    }
    image.rows = pixels.rows;
    image.columns = pixels.columns;
    image.bitsAllocated = pixels.bitsAllocated;
    image.bitsStored = pixels.bitsStored;
    image.highBit = pixels.highBit;
    image.pixelRepresentation = pixels.pixelRepresentation;
    image.photometric = pixels.photometric;
    // Copies exactly the bytes the description accounts for; anything after them, such as padding,
    // is dropped.
    image.samples.assign(pixels.samples.begin(), pixels.samples.begin() + static_cast<std::ptrdiff_t>(bytes));
    image.windowCentre = FirstDouble(ds, kTagWindowCentre);
    image.windowWidth = FirstDouble(ds, kTagWindowWidth);
    return true;
}

// Runs the samples through the stages in a fixed order: input, modality, flip, turn, scaling,
// output. `result` is written only at the end, so a refusal leaves it untouched.
bool RenderGrey(const SourceImage& image, const RenderOptions& options, GreyImage& result, std::string& error) {
    using namespace pixelpipe;
    if (options.centre.has_value() != options.width.has_value()) {
        error = "give the window's centre and width together";
        return false;
    }
    if (options.rotate != 0 && options.rotate != 90 && options.rotate != 180 && options.rotate != 270) {
        error = "rotation must be 0, 90, 180 or 270";
        return false;
    }
    const int code = RepresentationCodeFor(image.pixelRepresentation, image.bitsAllocated);
    // Cannot overflow: 65535 × 65535 is 4294836225, which still fits 32 bits.
    const std::uint32_t count = std::uint32_t{image.rows} * image.columns;
    if ((image.bitsAllocated != 8 && image.bitsAllocated != 16) || count == 0 ||
        image.samples.size() < std::size_t{count} * (image.bitsAllocated / 8)) {
        error = "the samples do not match the image description";
        return false;
    }
    std::unique_ptr<DiInputPixel> input =
        CreateInputStage(code, image.bitsAllocated, image.bitsStored, image.highBit, count);
    if (input == nullptr || input->GetSamples() == nullptr) {
        error = "out of memory";
        return false;
    }
    // The buffer was made for `count` samples, and the check above ensures that the source holds
    // at least as many.
    std::memcpy(input->GetSamples(), image.samples.data(), std::size_t{count} * (image.bitsAllocated / 8));
    input->ExtractStoredBits();
    std::unique_ptr<DiMonoPixel> modality = CreateModalityStage(input.get());
    input.reset();

    double centre = options.centre.value_or(image.windowCentre);
    double width = options.width.value_or(image.windowWidth);
    // Only when no width was asked for and the file's is below 1. Centre and width are then
    // replaced together. It runs before the scaling, so the window does not depend on the zoom.
    if (!options.width && width < 1) modality->HistogramWindow(kAutomaticWindowCut, centre, width);

    // The image object's order: the flip, then the clockwise turn.
    std::uint16_t columns = image.columns, rows = image.rows;
    // Both stages get the size before the turn; the swap follows only for a quarter turn, so 200 ×
    // 160 becomes 160 × 200 for the scaling.
    FlipStage(modality.get(), columns, rows, options.flipHorizontal, options.flipVertical);
    RotateStage(modality.get(), columns, rows, options.rotate);
    if (options.rotate == 90 || options.rotate == 270) std::swap(columns, rows);

    const double displayWidth = columns * options.zoom, displayHeight = rows * options.zoom;
    // Written as !(zoom > 0) so that NaN is refused too. The upper limit keeps the size within the
    // 16 bits it is cast to below.
    if (!(options.zoom > 0) || displayWidth < 1 || displayHeight < 1 || displayWidth > 65535 || displayHeight > 65535) {
        error = "the zoom gives no displayable size";
        return false;
    }
    const Display display{static_cast<int>(displayWidth), static_cast<int>(displayHeight)};
    std::unique_ptr<DiMonoPixel> scaled = CreateDisplayStage(modality.get(), columns, rows,
                                                             static_cast<std::uint16_t>(display.width),
                                                             static_cast<std::uint16_t>(display.height));
    // MONOCHROME1 shows its lowest value white; the operator's inversion
    // exchanges that again.
    const bool inverse = (image.photometric == "MONOCHROME1") != options.invert;
    // Plain MONOCHROME1 passes 255 then 0; with `invert` set as well the two cancel out and it
    // passes 0 then 255, as plain MONOCHROME2 does. The modality stage is needed here besides the
    // scaled one, so it has to live this long.
    std::unique_ptr<DiMonoOutputPixel> output =
        CreateOutputStage(modality.get(), scaled.get(), centre, width, inverse ? 255 : 0, inverse ? 0 : 255,
                          static_cast<std::uint32_t>(display.width), static_cast<std::uint32_t>(display.height));
    if (output == nullptr || output->GetOutput() == nullptr) {
        error = "out of memory";
        return false;
    }
    result.width = display.width;
    result.height = display.height;
    // Copied, because the output stage and its buffer go away on return.
    result.pixels.assign(output->GetOutput(), output->GetOutput() + output->GetFrameSize());
    result.windowCentre = centre;
    result.windowWidth = width;
    return true;
}

bool WritePng(const std::filesystem::path& path, const GreyImage& image, std::string& error) {
    // Closes the file on every return path, including the one taken after a libpng error.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null `info` covers both failed allocations; png_destroy_write_struct accepts a null `png`.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // libpng reports errors by jumping back here with a non-zero value. Create no object with a
    // destructor between this point and the end of writing, since the jump would skip it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path.string();
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may still sit in the stdio buffer, so a full disk can first show here.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace renderimage
