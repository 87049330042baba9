// The series as an AVI video: each image's shown part at the current
// image's display range, as 24-bit frames, through the AVI writer of the
// processing floor. The interactive export (the cine tool's "Save to avi")
// shows progress and, when it fails, runs once more without asking before
// it says "Failed to create AVI.".

#include "ws/files/AviWriter.h"
#include "ws/files/Pictures.h"
#include "ws/image/ImageHost.h"
#include "ws/series/Series.h"

#include "platform/Prompt.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ws {

namespace {

constexpr char kCreatingAvi[] = "Creating AVI video...";
constexpr char kReady[] = "Ready";
constexpr char kAviExtension[] = ".avi";
constexpr int kBitmapFileHeader = 14;
constexpr std::uint32_t kDivx = 'd' | 'i' << 8 | 'v' << 16 | 'x' << 24;

// The path with ".avi" added unless it already ends so.
std::string AviFileName(const std::string& path) {
    const std::size_t n = sizeof kAviExtension - 1;
    if (path.size() >= n && path.compare(path.size() - n, n, kAviExtension) == 0) return path;
    return path + kAviExtension;
}

// The packed 24-bit bitmap of an 8-bit grey or colour display copy (rows
// bottom-up, padded to 4 bytes); empty when the image has no pixels.
std::vector<std::uint8_t> Bitmap24(const Image& frame) {
    if (!frame.HasPixels()) return {};
    const std::uint8_t* rows = frame.Pixels();
    std::size_t rowBytes = frame.rowBytes;
    std::vector<std::uint8_t> expanded;
    if (!frame.colour) {
        expanded.resize(static_cast<std::size_t>(frame.columns) * 3 * static_cast<std::size_t>(frame.rows));
        std::uint8_t* out = expanded.data();
        for (int y = 0; y < frame.rows; ++y) {
            const std::uint8_t* in = frame.Pixels() + static_cast<std::size_t>(y) * frame.rowBytes;
            for (int x = 0; x < frame.columns; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
        }
        rows = expanded.data();
        rowBytes = static_cast<std::size_t>(frame.columns) * 3;
    }
    std::vector<std::uint8_t> file = EncodeBitmap(rows, rowBytes, frame.columns, frame.rows, true, nullptr);
    if (file.size() <= kBitmapFileHeader) return {};
    file.erase(file.begin(), file.begin() + kBitmapFileHeader);
    return file;
}

}  // namespace

bool Series::WriteAviFile(const std::string& file, bool interactive, int periodMs) {
    std::unique_ptr<AviWriter> writer = AviWriter::Open(file, periodMs);
    if (!writer) return false;
    const bool selectedOnly = HasSelectedImages();
    const Image* current = CurrentImage();
    const std::int64_t low = current->displayLow, high = current->displayHigh;
    const int count = static_cast<int>(Count());
    Image frame;  // sized by the first frame drawn
    bool sized = false, chosen = false;
    int index = 0;
    for (Node* n = First(); n; n = n->next, ++index) {
        Image& image = n->element;
        image.SetDisplayRange(low, high);
        if (selectedOnly && !image.highlighted) continue;
        if (!Image::MakeDisplayCopy(frame, image, !sized)) continue;
        sized = true;
        const std::vector<std::uint8_t> bitmap = Bitmap24(frame);
        if (bitmap.empty()) continue;
        if (interactive && !chosen) {
            AviCompressOptions options;
            options.handler = kDivx;
            AviWriter::ChooseCompression(writer.get(), bitmap, &options, true);
            chosen = true;
        }
        AviWriter::AddFrame(writer.get(), bitmap);
        if (interactive) ImageHost().ShowStatusProgress((index * 100) / count, kCreatingAvi);
    }
    return AviWriter::Close(std::move(writer)) == kAviOk;
}

bool Series::SaveAvi(const std::string& path, bool interactive, double framesPerSecond) {
    if (path.empty() || Count() < 1 || Count() > 1000000) return false;
    framesPerSecond = std::clamp(framesPerSecond, 0.001, 1000.0);
    const int period = static_cast<int>(1000 / framesPerSecond + 0.5);
    if (!CurrentImage()) return false;
    // The writer replaces the file only once the new one is whole, so a
    // failed export keeps what the path held.
    const std::string file = AviFileName(path);
    bool ok = WriteAviFile(file, interactive, period);
    if (!ok && interactive) {
        ok = WriteAviFile(file, false, period);
        if (!ok) {
            platform::PromptRequest request;
            request.text = kFailedToCreateAvi;
            request.icon = platform::PromptIcon::Exclamation;
            platform::CurrentPrompt().Ask(request);
        }
    }
    if (interactive) ImageHost().ShowStatusProgress(0, kReady);
    return ok;
}

}  // namespace ws
