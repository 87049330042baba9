// The AVI writer's files as FFmpeg reads them (ffprobe for the stream,
// ffmpeg decoding every frame without a word, framemd5 against the frames
// written), its refusals, and the ends of a writer that failed: a non-zero
// Close and nothing at the path.

#include "ws/files/AviWriter.h"
#include "ws/files/Pictures.h"

#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunProgram;
using testing_support::TempFolder;
using ws::AviWriter;

// Frame k of a w x h picture, top row first, packed: blue, green, red (or
// grey) from the position and k.
std::vector<std::uint8_t> FrameRows(int w, int h, int k, int channels) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                rows[(static_cast<std::size_t>(y) * w + x) * channels + c] =
                    static_cast<std::uint8_t>(x * 3 + y * 5 + k * 17 + c * 60);
    return rows;
}

// The packed bitmap of a frame (a bitmap file less its 14-byte header).
std::vector<std::uint8_t> FrameDib(int w, int h, int k, int channels = 3) {
    const std::vector<std::uint8_t> rows = FrameRows(w, h, k, channels);
    std::vector<std::uint8_t> file =
        ws::EncodeBitmap(rows.data(), static_cast<std::size_t>(w) * channels, w, h, channels == 3, nullptr);
    return {file.begin() + 14, file.end()};
}

std::string Ffprobe(const std::filesystem::path& file) {
    return RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1",
                       file.string()})
        .out;
}

std::string Md5(const std::vector<std::uint8_t>& bytes, const TempFolder& dir) {
    const std::filesystem::path raw = dir / "frame.raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const std::string out = RunProgram({"/usr/bin/md5sum", raw.string()}).out;
    return out.substr(0, out.find(' '));
}

// The hashes of ffmpeg's framemd5 lines, in frame order.
std::vector<std::string> FrameHashes(const std::filesystem::path& file) {
    const std::string out =
        RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-f", "framemd5", "-"}).out;
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
        hashes.back().erase(0, hashes.back().find_first_not_of(' '));
    }
    return hashes;
}

struct Movie {
    int width, height, frames, period, channels;
    const char* probe;  // what ffprobe says
};

std::string MovieName(const ::testing::TestParamInfo<Movie>& info) {
    const Movie& m = info.param;
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "_" + std::to_string(m.channels * 8) + "bit_" +
           std::to_string(m.period) + "ms";
}

class AviWriterFiles : public ::testing::TestWithParam<Movie> {};

TEST_P(AviWriterFiles, FfmpegReadsTheStreamAndEveryFrameAsWritten) {
    const Movie m = GetParam();
    TempFolder dir("avi");
    const std::filesystem::path path = dir / "cine.avi";
    auto writer = AviWriter::Open(path.string(), m.period);
    ASSERT_TRUE(writer);
    for (int k = 0; k < m.frames; ++k)
        ASSERT_EQ(AviWriter::AddFrame(writer.get(), FrameDib(m.width, m.height, k, m.channels)), ws::kAviOk);
    ASSERT_EQ(AviWriter::Close(std::move(writer)), ws::kAviOk);

    EXPECT_EQ(Ffprobe(path), m.probe);
    const auto decoded = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out + decoded.err, "");
    if (m.channels == 3) {
        const std::vector<std::string> hashes = FrameHashes(path);
        ASSERT_EQ(hashes.size(), static_cast<std::size_t>(m.frames));
        for (int k = 0; k < m.frames; ++k)
            EXPECT_EQ(hashes[static_cast<std::size_t>(k)], Md5(FrameRows(m.width, m.height, k, 3), dir)) << k;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Movies, AviWriterFiles,
    ::testing::Values(
        // 24 fps: period (int)(1000 / 24 + 0.5) = 42 ms.
        Movie{64, 48, 5, 42, 3, "codec_name=rawvideo\nwidth=64\nheight=48\nr_frame_rate=500/21\nnb_read_frames=5\n"},
        // An odd width: rows padded to 4 bytes in the file, not in the frames.
        Movie{101, 33, 4, 42, 3, "codec_name=rawvideo\nwidth=101\nheight=33\nr_frame_rate=500/21\nnb_read_frames=4\n"},
        // A period below 5 ms is written as 5 ms (200 frames a second).
        Movie{16, 16, 3, 1, 3, "codec_name=rawvideo\nwidth=16\nheight=16\nr_frame_rate=200/1\nnb_read_frames=3\n"},
        // 8-bit frames carry their grey colour table.
        Movie{30, 20, 2, 1000, 1, "codec_name=rawvideo\nwidth=30\nheight=20\nr_frame_rate=1/1\nnb_read_frames=2\n"}),
    MovieName);

// The period clamp as the stream header's scale holds it.
TEST(AviWriter, PeriodIsClampedToFiveMillisecondsToAThousandSeconds) {
    const struct {
        int asked, kept;
    } cases[] = {{-3, 5}, {4, 5}, {5, 5}, {42, 42}, {1000000, 1000000}, {1000001, 1000000}};
    TempFolder dir("avi");
    for (const auto& c : cases) {
        auto writer = AviWriter::Open((dir / "p.avi").string(), c.asked);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->period, c.kept) << c.asked;
        EXPECT_EQ(AviWriter::Close(std::move(writer)), ws::kAviNoFrames);
    }
}

TEST(AviWriter, RefusalsByTheirCodes) {
    TempFolder dir("avi");
    const std::vector<std::uint8_t> good = FrameDib(8, 8, 0);
    EXPECT_EQ(AviWriter::Open("", 40), nullptr);
    EXPECT_EQ(AviWriter::Open("/dev/null", 40), nullptr);  // never replaced by the rename
    EXPECT_EQ(AviWriter::Open((dir / "no-folder" / "x.avi").string(), 40), nullptr);
    EXPECT_EQ(AviWriter::AddFrame(nullptr, good), ws::AVIERR_BADHANDLE);
    EXPECT_EQ(AviWriter::ChooseCompression(nullptr, good, nullptr, true), ws::AVIERR_BADHANDLE);
    EXPECT_EQ(AviWriter::Close(nullptr), ws::AVIERR_BADHANDLE);

    // Bitmaps that are not uncompressed packed DIBs are refused, and the
    // writer goes on.
    std::vector<std::uint8_t> compressed = good, cut = good, planes = good;
    compressed[16] = 1;  // BI_RLE8
    cut.resize(cut.size() - 1);
    planes[12] = 2;
    auto writer = AviWriter::Open((dir / "r.avi").string(), 40);
    ASSERT_TRUE(writer);
    for (const auto* bad : {&compressed, &cut, &planes})
        EXPECT_EQ(AviWriter::AddFrame(writer.get(), *bad), ws::AVIERR_BADPARAM);
    EXPECT_EQ(AviWriter::AddFrame(writer.get(), {}), ws::AVIERR_BADPARAM);
    EXPECT_FALSE(writer->errorFlag);
    EXPECT_EQ(AviWriter::AddFrame(writer.get(), good), ws::kAviOk);
    // The stream exists now: no compressor can be chosen for it.
    EXPECT_EQ(AviWriter::ChooseCompression(writer.get(), good, nullptr, false), ws::AVIERR_COMPRESSOR);
    EXPECT_EQ(AviWriter::Close(std::move(writer)), ws::kAviOk);
}

// There are no compressors: the chosen "divx" stream stays uncompressed.
TEST(AviWriter, ChosenCompressionKeepsTheUncompressedStream) {
    TempFolder dir("avi");
    const std::filesystem::path path = dir / "c.avi";
    auto writer = AviWriter::Open(path.string(), 100);
    ws::AviCompressOptions options;
    options.handler = 'd' | 'i' << 8 | 'v' << 16 | 'x' << 24;
    EXPECT_EQ(AviWriter::ChooseCompression(writer.get(), FrameDib(20, 10, 0), &options, true), ws::kAviOk);
    EXPECT_EQ(AviWriter::ChooseCompression(writer.get(), FrameDib(20, 10, 0), &options, true), ws::AVIERR_COMPRESSOR);
    EXPECT_EQ(AviWriter::AddFrame(writer.get(), FrameDib(20, 10, 0)), ws::kAviOk);
    EXPECT_EQ(AviWriter::Close(std::move(writer)), ws::kAviOk);
    EXPECT_EQ(Ffprobe(path), "codec_name=rawvideo\nwidth=20\nheight=10\nr_frame_rate=10/1\nnb_read_frames=1\n");
}

TEST(AviWriter, CloseWithoutFramesAnswersOneAndLeavesNoFile) {
    TempFolder dir("avi");
    const std::filesystem::path path = dir / "empty.avi";
    EXPECT_EQ(AviWriter::Close(AviWriter::Open(path.string(), 40)), ws::kAviNoFrames);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A failure after frames were written used to close with 0, so the caller
// never retried nor said "Failed to create AVI.": now Close answers the
// failure and the path keeps what it held.
TEST(AviWriter, AFailureAfterFramesMakesCloseFailAndLeavesThePathAlone) {
    const struct {
        const char* name;
        std::uint64_t limit;
        std::vector<std::uint8_t> third;  // the frame that fails
        ws::AviResult code;
    } cases[] = {
        // Past the file limit (1 GiB in use; lowered here so that no
        // gigabyte is written): the frame that would cross it.
        {"limit", 2000, FrameDib(16, 16, 2), ws::AVIERR_BADSIZE},
        {"other size", AviWriter::kRiffLimit, FrameDib(17, 16, 2), ws::AVIERR_BADFORMAT},
    };
    for (const auto& c : cases) {
        TempFolder dir("avi");
        const std::filesystem::path path = dir / "cine.avi";
        std::ofstream(path) << "the old file";
        auto writer = AviWriter::Open(path.string(), 40);
        writer->byteLimit = c.limit;
        ASSERT_EQ(AviWriter::AddFrame(writer.get(), FrameDib(16, 16, 0)), ws::kAviOk) << c.name;
        ASSERT_EQ(AviWriter::AddFrame(writer.get(), FrameDib(16, 16, 1)), ws::kAviOk) << c.name;
        EXPECT_EQ(AviWriter::AddFrame(writer.get(), c.third), c.code) << c.name;
        EXPECT_TRUE(writer->errorFlag);
        EXPECT_EQ(AviWriter::AddFrame(writer.get(), FrameDib(16, 16, 3)), ws::AVIERR_ERROR) << c.name;
        EXPECT_EQ(writer->frameCount, 2);
        EXPECT_EQ(AviWriter::Close(std::move(writer)), c.code) << c.name;
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "the old file") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << c.name;
    }
}

// Frames up to the limit are taken and make a file FFmpeg reads whole.
TEST(AviWriter, AFileJustUnderTheLimitIsWhole) {
    TempFolder dir("avi");
    const std::filesystem::path path = dir / "full.avi";
    const std::vector<std::uint8_t> frame = FrameDib(16, 16, 0);
    // The headers up to the "movi" list (164, strf 8 + 40, the list's 12),
    // 4 frames of 8 + 768, idx1 of 8 + 4 x 16.
    const std::uint64_t exact = 164 + 48 + 12 + 4 * (8 + 768) + 8 + 4 * 16;
    auto writer = AviWriter::Open(path.string(), 40);
    writer->byteLimit = exact;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(AviWriter::AddFrame(writer.get(), frame), ws::kAviOk) << k;
    ASSERT_EQ(AviWriter::Close(std::move(writer)), ws::kAviOk);
    EXPECT_EQ(std::filesystem::file_size(path), exact);
    EXPECT_EQ(Ffprobe(path), "codec_name=rawvideo\nwidth=16\nheight=16\nr_frame_rate=25/1\nnb_read_frames=4\n");
}

}  // namespace
