// Reprocessed samples: into the display orientation, back into the file's,
// and written as a new instance.

#include <cstring>
#include <filesystem>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomkit/LDicomDS.h"
#include "dicomutil/CUidSource.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/pixelpipe/PixelPipeline.h"
#include "acq/records/CSeries.h"

namespace imageobject {

namespace {

using dicomkit::LDicomDS;
using dicomkit::Tag;

// A stage of unsigned 16-bit samples with the image's bits, from `samples`.
std::unique_ptr<pixelpipe::DiMonoPixel> SixteenBitStage(const std::uint16_t* samples, std::uint32_t count,
                                                        std::uint16_t bitsAllocated, std::uint16_t bitsStored,
                                                        std::uint16_t highBit) {
    std::unique_ptr<pixelpipe::DiInputPixel> input =
        pixelpipe::CreateInputStage(pixelpipe::kUnsigned16, bitsAllocated, bitsStored, highBit, count);
    if (input == nullptr || input->GetSamples() == nullptr) return nullptr;
    std::memcpy(input->GetSamples(), samples, std::size_t{count} * 2);
    input->ExtractStoredBits();
    auto stage = pixelpipe::CreateModalityStage(input.get());
    if (stage == nullptr || stage->GetSamples() == nullptr) return nullptr;
    return stage;
}

// The new instance names the one it was made from.
bool MarkAsNewInstance(const std::filesystem::path& path, const std::string& uid, const std::string& sourceClass,
                       const std::string& sourceInstance) {
    LDicomDS ds;
    if (ds.LoadDS(path) != dicomkit::kSuccess) return false;
    for (std::uint32_t tag : {Tag(0x0008, 0x0018), Tag(0x0002, 0x0003)})
        if (auto* e = ds.InsertElement(nullptr, tag, dicomkit::vr::UI)) ds.SetStringValue(e, uid);
    if (auto* sequence = ds.InsertElement(nullptr, Tag(0x0008, 0x2112), dicomkit::vr::SQ)) {
        if (auto* item = ds.InsertElement(sequence, dicomkit::kTagItem, dicomkit::vr::SQ)) {
            if (auto* e = ds.InsertElement(item, Tag(0x0008, 0x1150), dicomkit::vr::UI)) ds.SetStringValue(e, sourceClass);
            if (auto* e = ds.InsertElement(item, Tag(0x0008, 0x1155), dicomkit::vr::UI))
                ds.SetStringValue(e, sourceInstance);
        }
    }
    return ds.SaveDS(path) == dicomkit::kSuccess;
}

}  // namespace

bool CAImage::PrepareReprocessedPixels(int width, int height, std::vector<std::uint16_t>& block, bool flip,
                                       unsigned angle) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || block.size() != count) return false;
    auto stage = SixteenBitStage(block.data(), static_cast<std::uint32_t>(count), 16, BitsStored, HighBit);
    if (stage == nullptr) return false;
    stage->HistogramWindow(0.005, WindowCentre, WindowWidth);
    std::uint16_t columns = static_cast<std::uint16_t>(width), rows = static_cast<std::uint16_t>(height);
    if (flip) pixelpipe::FlipStage(stage.get(), columns, rows, true, false);
    if (angle != 0) pixelpipe::RotateStage(stage.get(), columns, rows, static_cast<int>(angle));
    std::memcpy(block.data(), stage->GetSamples(), count * 2);
    return true;
}

std::vector<std::uint16_t> CAImage::ModalitySamples() const {
    if (ModalityStage == nullptr || ModalityStage->GetSamples() == nullptr ||
        (ModalityStage->RepresentationCode() != pixelpipe::kUnsigned16 &&
         ModalityStage->RepresentationCode() != pixelpipe::kSigned16))
        return {};
    const auto* samples = static_cast<const std::uint16_t*>(ModalityStage->GetSamples());
    return {samples, samples + ModalityStage->GetSampleCount()};
}

bool CAImage::ReplaceModalitySamples(const std::vector<std::uint16_t>& samples) {
    if (ModalityStage == nullptr || ModalityStage->GetSamples() == nullptr ||
        samples.size() != ModalityStage->GetSampleCount() || ModalitySamples().empty())
        return false;
    std::memcpy(ModalityStage->GetSamples(), samples.data(), samples.size() * 2);
    // A zoom a little off the current one makes ScaleTo render again.
    const double zoom = Zoom;
    Zoom -= 0.00123;
    ScaleTo(zoom);
    return true;
}

bool CAImage::SaveReprocessedPixels(const std::vector<std::uint16_t>& samples, bool flipped, unsigned angle) {
    const std::uint32_t count = std::uint32_t{Rows} * Columns;
    if (samples.size() != count || count == 0) return false;
    auto stage = SixteenBitStage(samples.data(), count, BitsAllocated, BitsStored, HighBit);
    if (stage == nullptr) {
        Status = kStatusNotBuilt;
        return false;
    }
    // Back into the file's orientation.
    std::uint16_t columns = Columns, rows = Rows;
    auto turn = [&](unsigned by) {
        pixelpipe::RotateStage(stage.get(), columns, rows, static_cast<int>(by % 360));
        if (by % 180 == 90) std::swap(columns, rows);
    };
    if (flipped) {
        pixelpipe::FlipStage(stage.get(), columns, rows, true, false);
        turn(angle);
    } else {
        turn(360 - angle);
    }

    // A new instance: the file that may have been sent keeps its content and
    // UID; the raw scan data follows to the new name so that the new image
    // can be reprocessed again.
    const std::string previousUid = GetSOPInstanceUID();
    const std::string uid = NewImageUid();
    const std::filesystem::path folder = GetFilePath().parent_path();
    const std::filesystem::path path = folder / (uid + ".dcm");
    std::error_code error;
    if (!std::filesystem::copy_file(GetFilePath(), path, error)) return false;
    dicomfiles::PixelRewrite rewrite;
    rewrite.filePath = path;
    rewrite.rows = rows;
    rewrite.columns = columns;
    rewrite.bitsAllocated = BitsAllocated;
    rewrite.photometric = PhotometricInterpretation;
    rewrite.bitsStored = BitsStored;
    rewrite.highBit = GetStageHighBit();
    if (records::CSeries* series = GetSeries()) rewrite.protocolName = series->GetProtocolName();
    rewrite.pixels = {static_cast<const std::uint8_t*>(stage->GetSamples()), std::size_t{count} * 2};
    const auto environment = CurrentImageEnvironment();
    dicomfiles::CLeadToolsUtil util(environment->fileSettings, {environment->log, nullptr, environment->uids, {}});
    if (util.RewriteImagePixels(rewrite) != 1 || !MarkAsNewInstance(path, uid, SOPClassUID, previousUid)) {
        std::filesystem::remove(path, error);
        return false;
    }
    if (std::filesystem::exists(RawDataPath, error))
        std::filesystem::copy_file(RawDataPath, folder / (uid + ".dat"), error);
    SetSOPInstanceUID(uid);
    // The new instance has been sent nowhere: whatever the replaced one's
    // nodes hold, this one is not archived until a node accepts it.
    ClearArchiveMark();
    SetFile(uid + ".dcm", path);
    DeriveSidecarPaths();
    // The state beside the new file is made for it at the next save.
    PresentationState.Reset();
    PresentationState.Load();
    return true;
}

}  // namespace imageobject
